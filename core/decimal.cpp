#include "decimal.h"

int FormatDecimal(unsigned long long value, char* out, int outSize)
{
    if (!out || outSize <= 0) return 0;
    char reversed[DECIMAL_TEXT_SIZE];
    int n = 0;
    do {
        reversed[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    int length = 0;
    while (n > 0 && length < outSize - 1) out[length++] = reversed[--n];
    out[length] = '\0';
    return length;
}
