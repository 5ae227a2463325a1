#include "status_window_rules.h"

int ProgressBarPosition(unsigned long done, unsigned long total)
{
    if (total == 0) return 0;
    if (done >= total) return kProgressBarRange;
    // In 64 bits: 4 GB times the range does not fit into 32.
    return (int)((unsigned long long)done * kProgressBarRange / total);
}
