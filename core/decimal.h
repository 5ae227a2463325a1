// Counts as decimal digits: the catalogue formatter takes no 64-bit numbers,
// so file sizes and byte counts go into its texts as digits.
// Portable: no platform headers.
#ifndef VARNEL_DECIMAL_H
#define VARNEL_DECIMAL_H

// Longest decimal text of an unsigned 64-bit count, terminator included.
enum { DECIMAL_TEXT_SIZE = 21 };

// The decimal digits of `value` into out, cut to outSize - 1 (the leading
// digits kept); returns the length written.
int FormatDecimal(unsigned long long value, char* out, int outSize);

#endif
