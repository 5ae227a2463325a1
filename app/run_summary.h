// The batch run's summary line counts what the run's transfers moved: files
// and bytes. A run can move more than 4 GiB, beyond what the catalogue
// formatter's numbers hold, so the byte count goes in as digits.
// Portable: no platform headers.
#ifndef VARNEL_RUN_SUMMARY_H
#define VARNEL_RUN_SUMMARY_H

// Longest decimal text of an unsigned 64-bit count, terminator included.
enum { DECIMAL_TEXT_SIZE = 21 };

// The decimal digits of `value` into out, cut to outSize - 1 (the leading
// digits kept); returns the length written.
int FormatDecimal(unsigned long long value, char* out, int outSize);

#endif
