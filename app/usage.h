// The usage text of -? as a table: each switch or batch word in a column of
// its own, its meaning in a second column that starts at the same place on
// every line, for a fixed-width font. Portable: no platform headers.
#ifndef VARNEL_USAGE_H
#define VARNEL_USAGE_H

// Joins `lines` with "\r\n". A line with a tab is a row of the table: what
// stands before the tab is padded with blanks to the widest such first
// column plus a gap of two, then comes the rest. A line without a tab (the
// heading, the exit codes) stands as it is. Cut to outSize - 1; returns the
// length of the whole text, so that a caller can tell a cut.
int FormatUsageTable(const char* const* lines, int count, char* out, int outSize);

#endif
