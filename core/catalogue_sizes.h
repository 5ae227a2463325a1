// How much of each catalogue text is loaded: the buffer sizes the texts are
// read into, in one place. Portable: no platform headers.
#ifndef VARNEL_CATALOGUE_SIZES_H
#define VARNEL_CATALOGUE_SIZES_H

// The formatter's own limit (wsprintfA): a formatted text never exceeds
// CATALOGUE_TEXT_MAX - 1 characters.
enum { CATALOGUE_TEXT_MAX = 1024 };

// Load buffer size (terminator included) for catalogue text `id`.
int CatalogueLoadSize(unsigned id);

#endif
