/*
 * Loads texts from the library in g_run.resourceLibrary and expands them with wvsprintfA. The
 * variadic functions only gather their arguments: FormatCatalogueV fetches the format, then
 * FormatTextV expands and cuts it. Working text sits in stack buffers, so a nested call leaves an
 * outer one's text alone.
 */
#include "catalogue.h"

#include "state.h"

int LoadCatalogueText(UINT id, char* buf, int size)
{
    if (!buf || size <= 0) return 0;
    // Cleared before the library check, so that a caller ignoring the result still gets a
    // terminated text.
    buf[0] = '\0';
    if (!g_run.resourceLibrary) return 0;
    // The load size is part of the text: a larger buffer gets no more of it.
    int limit = CatalogueLoadSize(id);
    if (size > limit) size = limit;
    int n = LoadStringA(g_run.resourceLibrary, id, buf, size);
    if (n < 0) n = 0;
    // Keeps the terminator inside buf: with size 80, n is at most 79.
    if (n >= size) n = size - 1;
    buf[n] = '\0';
    return n;
}

int FormatTextV(char* out, int size, const char* format, va_list args)
{
    if (!out || size <= 0) return 0;
    // wvsprintfA writes at most CATALOGUE_TEXT_MAX bytes, terminator included.
    char buf[CATALOGUE_TEXT_MAX + 1];
    wvsprintfA(buf, format ? format : "", args);
    buf[CATALOGUE_TEXT_MAX] = '\0';
    // The size counts the terminator: 10 keeps 9 characters, and the length returned is that of
    // the cut text.
    lstrcpynA(out, buf, size);
    return lstrlenA(out);
}

int FormatText(char* out, int size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatTextV(out, size, format, args);
    va_end(args);
    return n;
}

namespace {

int FormatCatalogueV(char* out, int size, UINT id, va_list args)
{
    char format[CATALOGUE_TEXT_MAX];
    // A missing text leaves the format empty, so the output is empty too.
    LoadCatalogueText(id, format, sizeof format);
    return FormatTextV(out, size, format, args);
}

} // namespace

int FormatCatalogue(char* out, int size, UINT id, ...)
{
    va_list args;
    va_start(args, id);
    int n = FormatCatalogueV(out, size, id, args);
    va_end(args);
    return n;
}

CatalogueText Formatted(UINT id, ...)
{
    CatalogueText out;
    va_list args;
    va_start(args, id);
    FormatCatalogueV(out.text, sizeof out.text, id, args);
    va_end(args);
    return out;
}

CatalogueText Loaded(UINT id)
{
    CatalogueText out;
    LoadCatalogueText(id, out.text, sizeof out.text);
    return out;
}
