// Pure rules of the file transfers: remote names, list lines, progress.
// Portable: no platform headers.
#ifndef VARNEL_TRANSFER_RULES_H
#define VARNEL_TRANSFER_RULES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// A local path split as the platform run-time's _splitpath does: drive ("C:"),
// directory with its trailing separator, file name, extension with its dot.
// Both '\\' and '/' separate directories. Each part holds up to 511 characters.
struct PathParts {
    char drive[3];
    char dir[512];
    char name[512];
    char ext[512];
};

// Returns 0 when a part did not fit (it is then cut), else 1.
int SplitLocalPath(const char* path, PathParts* parts);

// The name a file gets on the server. byName (queue or rdocs mode): file name
// and extension of path; otherwise "%02d%02d%02d%s" of hour, minute, second and
// the extension. Returns 0, leaving out empty, when no usable name results: an
// empty name, one that does not fit outSize, or one holding control characters
// (they would end the FTP command line early).
int BuildRemoteName(const char* path, int byName, int hour, int minute, int second,
                    char* out, size_t outSize);

// The time name a send tries as its n-th choice: n 1 is the name of
// BuildRemoteName, n 2 and on put "-n" before the extension (140509-2.txt,
// or 140509-2 without one). Returns 0, leaving out empty, as BuildRemoteName.
int NumberedTimeName(const char* path, int hour, int minute, int second, unsigned n, char* out,
                     size_t outSize);

// A send's data goes to the server under a temporary name beside its final
// one, and is renamed once whole: the final name plus TEMP_NAME_SUFFIX,
// within the TEMP_NAME_MAX characters of a supported remote name (a longer
// final name keeps its first characters; `isLeadByte`, when given, keeps a
// double-byte character of the code page from being cut in two). Returns
// 0, leaving out empty, for an empty final name or an `out` too small.
#define TEMP_NAME_SUFFIX ".part"
enum { TEMP_NAME_MAX = 80 };
int TempStoreName(const char* finalName, int (*isLeadByte)(unsigned char), char* out, size_t outSize);

// What the server says of a name before a time-named send stores under it.
enum NameLook {
    NAME_FREE,
    NAME_TAKEN,
    NAME_UNKNOWN,      // the server would not say: the name is used as it is
    NAME_LOOK_FAILED   // the connection is of no more use
};

// The server's reply to SIZE of a name: 213 is a file there; 550 is none;
// anything else (not implemented, not allowed, no code) says nothing.
NameLook JudgeSizeLook(const char* reply, size_t length);

// Asks the server about one name; the driver's side of FindFreeTimeName.
class NameLooker {
public:
    virtual ~NameLooker() {}
    virtual NameLook Look(const char* name) = 0;
};

// Names tried before a time-named send gives up: the time name and up to
// "-100" after it, more files in one second than any client sends.
enum { TIME_NAME_CHOICES = 100 };

enum FreeNameResult {
    FREE_NAME_FOUND,    // out: the first choice not taken (or not known to be)
    FREE_NAME_NONE,     // every choice is taken, or the next does not fit
    FREE_NAME_FAILED    // a look failed for good
};

// The first of the time names of NumberedTimeName that the server does not
// hold, asking `looker` from n 1 on. *tried (when given) is the last n asked.
FreeNameResult FindFreeTimeName(const char* path, int hour, int minute, int second,
                                NameLooker* looker, char* out, size_t outSize, unsigned* tried);

// A wait of about `base` ms after a send's failed lock attempt: from half of
// it to one and a half, as `random` picks. Clients that started together
// and waited the same fixed time would try again at the same moments, and
// only one of them would get through each time.
uint32_t SpreadWaitMs(uint32_t base, uint32_t random);

// Cuts trailing characters whose code is 32 or less (blanks, tabs, line ends).
void TrimListLine(char* line);

// List files. Read whole in text mode (line ends as "\n"); at most this many
// bytes: a list is a few lines, and a bigger file is no list.
enum { LIST_FILE_MAX_BYTES = 4 * 1024 * 1024, LIST_PIECE_MAX = 511 };

// 1 when the bytes are well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing beyond U+10FFFF.
int IsValidUtf8(const char* bytes, size_t length);

enum ListEncoding { LIST_CODE_PAGE, LIST_UTF8 };

// How a whole list file is to be read: UTF-8 when it starts with the UTF-8
// byte order mark (*bodyStart then skips it), or when it is valid UTF-8 and
// holds a byte above 127; otherwise in the code page, as it always was.
ListEncoding DetectListEncoding(const char* bytes, size_t length, size_t* bodyStart);

// The next line of a list from *pos: *line and *lineLength (without its
// "\n"); 0 once the text is used up.
int NextListLine(const char* text, size_t length, size_t* pos, const char** line,
                 size_t* lineLength);

// The names one line of a list gives, as reading it in pieces of at most
// LIST_PIECE_MAX characters does: each piece ends at a NUL, loses its
// trailing blanks (TrimListLine), and counts when something is left. Calls
// take(piece, context) for each; returns how many there were.
size_t ForEachListPiece(const char* line, size_t length, void (*take)(const char* piece, void* context),
                        void* context);

// done * 100 / total, exact, for every file size; 0 for an empty total.
uint32_t ProgressPercent(uint64_t done, uint64_t total);

// The progress-refresh rule: 1 when more than 500 ms have passed since
// *lastTick (then *lastTick := now). A tick count below *lastTick has wrapped
// and counts as *lastTick + 10000.
int ProgressRefreshDue(uint32_t now, uint32_t* lastTick);

// The code of a server reply: that of its final line (a multi-line reply
// ends with "NNN " or a bare "NNN"), read from `length` characters of reply
// however long they are. 0 when the final line starts with no three digits.
int FinalReplyCode(const char* reply, size_t length);

// The job a batch run sends into its job directory: every local file it
// names, in order, and how many of them the directory holds whole. A run
// that ends short says which files it holds and which not: the other end
// must not take half a job for a whole one.
class JobLedger {
public:
    JobLedger() : planned_(0), whole_(0) {}

    // The local files the run is to send, in their order; forgets the last
    // run's account.
    void Plan(const std::vector<std::string>& paths);
    void Clear();
    // The run's transfers go into the job directory `name` (empty: into no
    // job directory). A new directory starts its account anew.
    void EnterJob(const char* name);
    // The next planned file arrived whole in the job directory.
    void FileWhole();

    // 1 when the run made a job directory and it lacks some planned file.
    int Incomplete() const;
    const std::string& Directory() const { return directory_; }
    size_t WholeCount() const { return whole_; }
    size_t PlannedCount() const { return paths_.size(); }
    // The remote names (a file's own name and extension) of the planned
    // files from `first` up to `last`, not included.
    std::vector<std::string> Names(size_t first, size_t last) const;

private:
    std::vector<std::string> paths_;
    int planned_;
    std::string directory_;
    size_t whole_;
};

// `names` joined by ", ", as many whole names as keep the text within
// `longest` characters; *shown is how many went in.
std::string JoinNames(const std::vector<std::string>& names, size_t longest, size_t* shown);

#endif
