// Command-line rules: the start-up switches and the word walk of the batch run.
// Portable: no platform headers.
#ifndef VARNEL_CMDLINE_H
#define VARNEL_CMDLINE_H

struct CommandLineTargets {
    char* commandString; int commandStringSize;
    int* rdocsMode;
    char* host;      int hostSize;
    char* password;  int passwordSize;
    char* user;      int userSize;
};

// Takes -D, -H, -P and -U out of `line`; the other words go to commandString,
// joined by single blanks. Every copy is cut to its buffer size - 1.
void ParseCommandLineText(const char* line, const CommandLineTargets& t);

// Next blank-delimited word of `text` into outWord (cut to outSize - 1);
// returns the start of the following word or the end of the text.
const char* NextWord(const char* text, char* outWord, int outSize);

// Copy of `line` with the value of every -P/-p switch (where a token starts,
// as ParseCommandLineText sees it) replaced by a mask. Cut to outSize - 1.
void MaskPasswordInCommandLine(const char* line, char* out, int outSize);

#endif
