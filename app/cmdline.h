// Command-line rules: the start-up switches and the word walk of the batch run.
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

#endif
