// The main window's title, the open-file dialog's filter index and folder.
#include <gtest/gtest.h>

#include "app/main_window_rules.h"

namespace {

// A null or empty user drops the "user@" part, while a closed session or an empty host leaves the
// bare program name.
TEST(MainWindowTitle, ServerAndUserOnlyWhileTheSessionIsOpen)
{
    // The space after \x97 also ends the hex escape, which would otherwise take in the "f" of
    // "ftp".
    const struct { int open; const char* user; const char* host; const char* title; } cases[] = {
        {1, "jobs", "ftp.example.com", "Varnel FTP \x97 jobs@ftp.example.com"},
        {1, "", "ftp.example.com", "Varnel FTP \x97 ftp.example.com"},
        {1, NULL, "10.0.0.7", "Varnel FTP \x97 10.0.0.7"},
        {0, "jobs", "ftp.example.com", "Varnel FTP"},
        {1, "jobs", "", "Varnel FTP"},
    };
    for (const auto& c : cases) {
        char out[128];
        ComposeWindowTitle(out, sizeof out, "Varnel FTP", "\x97", c.open, c.user, c.host);
        EXPECT_STREQ(out, c.title);
    }
    // 16 bytes hold 15 characters and the terminator: "Varnel FTP - " takes 13, so two of "jobs"
    // fit.
    char cut[16];
    ComposeWindowTitle(cut, sizeof cut, "Varnel FTP", "-", 1, "jobs", "ftp.example.com");
    EXPECT_STREQ(cut, "Varnel FTP - jo");
}

TEST(OpenDialog, FilterIndexOfAPattern)
{
    // Descriptions and pattern lists alternate between the bars, and the index counts these pairs
    // from 1: "*.txt" stands in the second pair, so 2. A pattern not found also gives 1.
    const char* filter = "All files (*.*)|*.*|List files (*.lst;*.txt)|*.lst;*.txt|";
    const struct { const char* filter; const char* pattern; int index; } cases[] = {
        {filter, "*.lst", 2},
        {filter, "*.txt", 2},
        {filter, "*.*", 1},
        {filter, "*.ls", 1},                           // a whole pattern only
        {filter, "*.doc", 1},
        {"Lists|*.lst|All|*.*|", "*.lst", 1},
        {"All|*.*|Text|*.txt|Lists|*.txt;*.lst", "*.lst", 3},   // no closing "|"
        {"", "*.lst", 1},
        {"broken", "*.lst", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(FilterIndexOf(c.filter, c.pattern), c.index) << c.pattern;
    }
}

TEST(OpenDialog, FolderOfTheLastChoice)
{
    // A drive root keeps its backslash, since "C:" alone means the current folder of that drive.
    const struct { const char* path; const char* folder; } cases[] = {
        {"C:\\jobs\\job1017.lst", "C:\\jobs"},
        {"C:\\job1017.lst", "C:\\"},
        {"Z:\\tmp\\out\\a.txt", "Z:\\tmp\\out"},
        {"\\\\server\\share\\a.txt", "\\\\server\\share"},
        {"a.txt", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        char out[64];
        FolderOf(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.folder) << c.path;
    }
    // Room for three characters and the terminator, so "C:\jobs" is cut to "C:\".
    char small[4];
    FolderOf("C:\\jobs\\a.txt", small, sizeof small);
    EXPECT_STREQ(small, "C:\\");
}

} // namespace
