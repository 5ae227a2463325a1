// Command-line rules: the start-up switches, and the batch words that are
// left: their reading and their check before anything runs.
// Portable: no platform headers.
#ifndef VARNEL_CMDLINE_H
#define VARNEL_CMDLINE_H

struct CommandLineTargets {
    char* commandString; int commandStringSize;
    int* rdocsMode;     // -D
    int* unattended;    // -Q
    int* usage;         // -? or /?
    char* host;      int hostSize;
    char* password;  int passwordSize;
    char* user;      int userSize;
};

// What ParseCommandLineText could not hold whole: one bit per buffer.
enum {
    CMDLINE_CUT_COMMAND_STRING = 1,
    CMDLINE_CUT_HOST = 2,
    CMDLINE_CUT_PASSWORD = 4,
    CMDLINE_CUT_USER = 8
};

// Takes -D, -Q, -?, /?, -H, -P and -U out of `line`; the other words go to
// commandString, joined by single blanks. Every copy is cut to its buffer
// size - 1; the result has a CMDLINE_CUT_* bit for every buffer that was
// too small, 0 when everything was held whole.
int ParseCommandLineText(const char* line, const CommandLineTargets& t);

// Next blank-delimited word of `text` into outWord (cut to outSize - 1);
// returns the start of the following word or the end of the text. `cut`,
// when given, is set to 1 if the word did not fit, else 0.
const char* NextWord(const char* text, char* outWord, int outSize, int* cut = 0);

// Copy of `line` with the value of every -P/-p switch (where a token starts,
// as ParseCommandLineText sees it) replaced by a mask. Cut to outSize - 1;
// `out` may be null with outSize 0. Returns the length of the whole masked
// line, so that a caller can size a buffer that holds it.
int MaskPasswordInCommandLine(const char* line, char* out, int outSize);

// Length of the next piece of a long echo: all of `text` when it has at
// most `longest` characters, else up to and including the last blank within
// them, or `longest` characters of a word that has no blank in reach.
int EchoPieceLength(const char* text, int longest);

// What one batch word asks for.
enum BatchKind {
    BATCH_LIST,            // a plain word or -M: send the files a list names
    BATCH_SEND,            // -S: send one file
    BATCH_RECEIVE,         // -R: receive one file
    BATCH_SETTINGS,        // -C: the settings dialog once the run is over
    BATCH_UNKNOWN_SWITCH   // any other word that starts with "-"
};

// One item of the batch words. `word` points into the text read: the file
// name (empty when the line ends after the switch), the whole word of an
// unknown switch, nothing (length 0) for -C. `letter` is the switch's letter
// as written, NUL for a plain word.
struct BatchItem {
    BatchKind kind;
    char letter;
    const char* word;
    int wordLength;
};

// Reads the item at `text` (not at its end) as the batch run takes it and
// returns the start of the next one, or the end of the text. A switch letter
// is case-insensitive; the file name may follow it directly ("-Sname") or
// after blanks; -C consumes no word, so "-Cname" is -C and then a list.
const char* NextBatchItem(const char* text, BatchItem* item);

// Why a command string cannot be run, checked before its first connection so
// that a bad word anywhere moves nothing.
enum BatchProblem {
    BATCH_GOOD,
    BATCH_BAD_SWITCH,      // a word starting with "-" that is no batch switch
    BATCH_MISSING_NAME,    // -S, -R or -M with no file name after it
    BATCH_NAME_TOO_LONG    // a file name longer than the caller can hold
};

// The first item of `commandString` that the run could not carry out, with
// its problem; kind BATCH_GOOD (and an item of no word) when all of them can.
// A switch followed directly by another batch switch ("-S -R x") lacks its
// name: a file that is called "-R" is far less likely than a slip.
// `longestName` is the most characters a file name may have.
BatchProblem CheckBatchWords(const char* commandString, int longestName, BatchItem* bad);

#endif
