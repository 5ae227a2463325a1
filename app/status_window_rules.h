// The status window's progress bar position. Portable: no platform headers.
#ifndef VARNEL_STATUS_WINDOW_RULES_H
#define VARNEL_STATUS_WINDOW_RULES_H

enum {
    kProgressBarRange = 1000   // bar positions 0..1000: a step per tenth of a percent
};

// The bar position for `done` of `total` bytes, rounded down and capped at
// the full bar; 0 when the total is not known (0).
int ProgressBarPosition(unsigned long done, unsigned long total);

#endif
