// The message catalogue of the resource library: loading a text and
// formatting a catalogue format with its arguments, bounded in one place.
#ifndef VARNEL_CATALOGUE_H
#define VARNEL_CATALOGUE_H

#include <windows.h>
#include <stdarg.h>

#include "catalogue_sizes.h"

// Loads catalogue text `id` into buf, cut to its load size
// (CatalogueLoadSize) and to size - 1; empty when missing. Returns the length.
int LoadCatalogueText(UINT id, char* buf, int size);

// Formats `format` with the arguments into out, cut to size - 1 and never
// longer than CATALOGUE_TEXT_MAX - 1. The arguments are texts and numbers,
// never formats. Returns the length.
int FormatText(char* out, int size, const char* format, ...);
int FormatTextV(char* out, int size, const char* format, va_list args);

// Loads catalogue format `id` (cut to its load size) and formats the
// arguments into out as FormatText does.
int FormatCatalogue(char* out, int size, UINT id, ...);

// A catalogue text as a value: every caller has its own, so that no text is
// overwritten by another one made while it is still in use (a status
// notification inside an FTP call, a report inside a report). Always
// terminated; c_str() lives as long as the value.
struct CatalogueText {
    char text[CATALOGUE_TEXT_MAX];
    const char* c_str() const { return text; }
};

// Catalogue format `id` formatted with the arguments, as FormatCatalogue does.
CatalogueText Formatted(UINT id, ...);
// Catalogue text `id`, unformatted.
CatalogueText Loaded(UINT id);

#endif
