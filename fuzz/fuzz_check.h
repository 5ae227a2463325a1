// Shared helpers of the fuzz targets: a hard check and a byte reader.
#ifndef VARNEL_FUZZ_CHECK_H
#define VARNEL_FUZZ_CHECK_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define FUZZ_CHECK(cond)                                                      \
    do {                                                                      \
        if (!(cond)) {                                                        \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__,  \
                    #cond);                                                   \
            abort();                                                          \
        }                                                                     \
    } while (0)

// Takes bytes off the front of the fuzz input; past the end it yields zeros.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size), pos_(0) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t U16() { uint16_t v = Byte(); return (uint16_t)(v | (Byte() << 8)); }
    uint32_t U32() { uint32_t v = U16(); return v | ((uint32_t)U16() << 16); }
    bool Empty() const { return pos_ >= size_; }
    size_t Left() const { return size_ - pos_; }
    const uint8_t* Rest() const { return data_ + pos_; }
    // Skips n bytes (at most what is left).
    void Skip(size_t n) { pos_ += n < Left() ? n : Left(); }
private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_;
};

// Index of the first NUL in buf[0..size), or size when there is none.
inline size_t BoundedLength(const char* buf, size_t size)
{
    size_t n = 0;
    while (n < size && buf[n]) ++n;
    return n;
}

#endif
