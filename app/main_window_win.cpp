// The main window: transcript client area, menu commands, and the batch run
// of the command line (RunCommandString) that the private start message runs.
#include "main_window.h"

#include <commdlg.h>

#include <string>
#include <vector>

#include "batch_files.h"
#include "cmdline.h"
#include "main_window_rules.h"
#include "connect.h"
#include "menu_state.h"
#include "run_summary.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "../core/settings_record.h"
#include "startup.h"
#include "status_window.h"
#include "../ftp/session.h"
#include "../ftp/tls_dialog.h"
#include "../ftp/transfer.h"
#include "../resources/ids.h"
#include "../settings/settings_dialog.h"
#include "../transcript/report.h"
#include "../transcript/transcript.h"

#ifndef OPENFILENAME_SIZE_VERSION_400A
#define OPENFILENAME_SIZE_VERSION_400A 76
#endif

char g_selectedFile[512];

namespace {

// A file to send must exist; it may well be read-only, and the dialog offers
// no "Open as read-only" box, which would mean nothing here. The process's
// folder stays as it is: each dialog keeps its own (see LastChoice).
const DWORD kOpenFlags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
// The pattern of the filter the list dialog opens on.
const char kListPattern[] = "*.lst";
// Characters of the command line on one echo line: with the catalogue text
// and the time in front, well within an information line.
const int kEchoPiece = 160;

// Set while RunCommandString runs: the transfers' message loops deliver menu
// commands, and a second run inside the first would cancel its transfer.
int s_running;
// The last run failed: a configuration run's settings dialog then ends the
// program with 0 instead of 1.
int s_lastRunFailed;
// The open-file dialog is told one byte less than the buffer holds.
const int kSelectedFileSize = (int)sizeof g_selectedFile - 1;

// What the last batch run moved, kept for its summary line until the exit
// code it gives is decided: at once for a run that ends the program, when
// the user ends it (or a later run does) for one that failed with the window
// shown, when the settings dialog closes for a configuration run.
struct RunCounts {
    int pending;
    unsigned long files;
    unsigned long long bytes;
};
RunCounts s_lastRun;

int RunTransfer(HWND window, BatchKind kind, const char* path)
{
    switch (kind) {
    case BATCH_SEND: return SendFile(window, path);
    case BATCH_RECEIVE: return ReceiveFile(window, path);
    default: return SendFileList(window, path);
    }
}

// The last file chosen in each of the two dialogs: a list file chosen for a
// list send is never offered (and sent) as the next single file.
struct LastChoice {
    char path[sizeof g_selectedFile];
};
LastChoice s_lastFile, s_lastList;

// The open-file dialog of a send command, starting on its own last choice;
// the file chosen goes into selectedFile. Nonzero when a file was chosen.
int ChooseSelectedFile(HWND window, UINT titleId, BatchKind kind)
{
    char title[CATALOGUE_TEXT_MAX];
    // Two bytes more than the text can use: the pattern list always ends in
    // two NULs, even if the catalogue text lacks its closing "|".
    char filter[CATALOGUE_TEXT_MAX + 2];
    ZeroMemory(filter, sizeof filter);
    LoadCatalogueText(titleId, title, sizeof title);
    LoadCatalogueText(IDS_FILTER, filter, sizeof filter);
    const int list = kind == BATCH_LIST;
    LastChoice& last = list ? s_lastList : s_lastFile;
    const int index = list ? FilterIndexOf(filter, kListPattern) : 1;
    char chosen[sizeof last.path];
    lstrcpynA(chosen, last.path, sizeof chosen);
    if (!ChooseFile(window, chosen, kSelectedFileSize, title, kOpenFlags, filter, index)) return 0;
    lstrcpynA(last.path, chosen, sizeof last.path);
    lstrcpynA(g_selectedFile, chosen, sizeof g_selectedFile);
    return 1;
}

// The menu's send commands: a chosen file, sent over the open connection or
// over one of its own.
struct SendCommand {
    WPARAM command;
    UINT titleId;
    BatchKind kind;
    int ownConnection;
};
const SendCommand kSendCommands[] = {
    {CMD_SEND_FILE, IDS_TITLE_SEND_FILE, BATCH_SEND, 0},
    {CMD_SEND_LIST, IDS_TITLE_SEND_LIST, BATCH_LIST, 0},
    {CMD_CONNECT_SEND_FILE, IDS_TITLE_SEND_FILE, BATCH_SEND, 1},
    {CMD_CONNECT_SEND_LIST, IDS_TITLE_SEND_LIST, BATCH_LIST, 1},
};

const SendCommand* FindSendCommand(WPARAM command)
{
    for (const SendCommand& c : kSendCommands)
        if (c.command == command) return &c;
    return NULL;
}

void RunSendCommand(HWND window, const SendCommand& c)
{
    if (!ChooseSelectedFile(window, c.titleId, c.kind)) return;
    OpenStatusWindow(window, "");
    if (!c.ownConnection) {
        RunTransfer(window, c.kind, g_selectedFile);
    } else {
        if (Connect(window)) RunTransfer(window, c.kind, g_selectedFile);
        Disconnect(window);
    }
    CloseStatusWindow(window);
}

// Starts the text editor of the system folder on the log file, by its full
// path (never one found along the search path), without waiting for it. The
// paths are quoted so that folders with blanks in their names stay one word.
void ViewLog(HWND window)
{
    char path[MAX_PATH];
    if (!ProgramDirPath(LOG_FILE_NAME, path, sizeof path)) return;
    // No editor on a file that is not there: it would offer to create it.
    // Say why there is none instead (and where logging is turned on). A log
    // of earlier runs is shown, logging on or off.
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        CatalogueText why = g_settings.Log ? Formatted(IDS_LOG_NONE_YET, path) : Loaded(IDS_LOG_OFF);
        MessageBoxA(window, why.c_str(), Loaded(IDS_TITLE).c_str(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    char system[MAX_PATH];
    UINT n = GetSystemDirectoryA(system, sizeof system);
    if (n == 0 || n >= sizeof system) return;
    char editor[MAX_PATH + 16];
    FormatText(editor, sizeof editor, "%s\\notepad.exe", system);
    // Room for both paths and the words around them: never cut.
    char command[sizeof editor + MAX_PATH + 8];
    FormatText(command, sizeof command, "\"%s\" \"%s\"", editor, path);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(editor, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// The window stays while an operation runs; the status window says why.
void RefuseClose()
{
    ShowStatusNote(Loaded(IDS_CLOSE_WAITS).c_str());
}

// The transfer steps for one batch item: its file name goes into
// selectedFile (the check before the run made sure it fits), the session is
// opened if need be, then the transfer runs. Returns the result flag.
int TransferItem(HWND window, const BatchItem& item)
{
    OpenStatusWindow(window, "");
    lstrcpynA(g_selectedFile, item.word, item.wordLength + 1);
    g_run.cancelRequested = 0;
    if (!g_ftp.sessionOpen && !Connect(window)) {
        CloseStatusWindow(window);
        return 0;
    }
    return RunTransfer(window, item.kind, g_selectedFile) ? 1 : 0;
}

// A command string that cannot be run whole is refused before its first
// connection, with the word that is wrong: half a job sent would be worse
// than none. 1 when every word can be carried out.
int CheckCommandString(HWND window)
{
    const int longestName = (int)sizeof g_selectedFile - 1;
    BatchItem bad;
    BatchProblem problem = CheckBatchWords(g_commandString, longestName, &bad);
    if (problem == BATCH_GOOD) return 1;
    OpenStatusWindow(window, "");
    if (problem == BATCH_BAD_SWITCH) {
        std::string word(bad.word, bad.wordLength);
        ReportError(window, Formatted(IDS_BAD_SWITCH, word.c_str()).c_str(), 1);
        ReportError(window, Loaded(IDS_BAD_SWITCH_FOLLOW).c_str(), 0);
    } else if (problem == BATCH_MISSING_NAME) {
        const char name[] = {'-', bad.letter, '\0'};
        ReportError(window, Formatted(IDS_CMDLINE_NO_NAME, name, name).c_str(), 1);
    } else {
        ReportError(window, Formatted(IDS_CMDLINE_NAME_CUT, longestName).c_str(), 1);
    }
    CloseStatusWindow(window);
    return 0;
}

void WriteRunSummary(HWND window, int exitCode)
{
    char bytes[DECIMAL_TEXT_SIZE];
    FormatDecimal(s_lastRun.bytes, bytes, sizeof bytes);
    UINT id = s_lastRun.files == 1 ? IDS_RUN_SUMMARY_ONE : IDS_RUN_SUMMARY;
    ReportInfo(window, Formatted(id, s_lastRun.files, bytes, exitCode).c_str(), 1);
    s_lastRun.pending = 0;
}

// The echo of the command line, password masked, whole: a line longer than
// an information line goes on in further lines.
void EchoCommandLine(HWND window)
{
    int length = MaskPasswordInCommandLine(g_commandLine, NULL, 0);
    std::vector<char> masked(length + 1);
    MaskPasswordInCommandLine(g_commandLine, &masked[0], length + 1);
    const char* rest = &masked[0];
    UINT id = IDS_COMMAND_RUN;
    do {
        char piece[kEchoPiece + 1];
        int n = EchoPieceLength(rest, kEchoPiece);
        lstrcpynA(piece, rest, n + 1);
        ReportInfo(window, Formatted(id, piece).c_str(), 1);
        rest += n;
        id = IDS_COMMAND_RUN_MORE;
    } while (*rest != '\0');
}

// What start-up could not hold whole, each with its own error; 1 when
// nothing was cut. A run with a cut value would log in or send with another
// value than the one given, so it does not start.
int ReportCommandLineCuts(HWND window)
{
    const int cuts = CommandLineCuts();
    const struct { int bit; const char* name; int longest; } values[] = {
        {CMDLINE_CUT_HOST, "-H", (int)sizeof g_settings.Host - 1},
        {CMDLINE_CUT_USER, "-U", (int)sizeof g_settings.User - 1},
        {CMDLINE_CUT_PASSWORD, "-P", (int)sizeof g_settings.Password - 1},
    };
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i)
        if (cuts & values[i].bit)
            ReportError(window, Formatted(IDS_CMDLINE_VALUE_CUT, values[i].name, values[i].longest).c_str(), 1);
    if (cuts & CMDLINE_CUT_COMMAND_STRING)
        ReportError(window, Formatted(IDS_CMDLINE_WORDS_CUT, (int)COMMAND_STRING_SIZE - 1).c_str(), 1);
    return cuts == 0 ? 1 : 0;
}

// The settings dialog. A configuration run ends when it closes: with 1 after
// a run that succeeded, the dialog's own doing, and with 0 after a failed
// one, so that the caller learns of the failure.
void OpenSettings(HWND window)
{
    const int failedConfigurationRun = g_run.configOnly == 1 && s_lastRunFailed;
    if (failedConfigurationRun) g_run.configOnly = 0;
    DialogBoxParamA(g_run.resourceLibrary, RES_DLG_SETTINGS, window, SettingsDialogProc, 0);
    if (failedConfigurationRun) {
        g_run.configOnly = 1;
        PostQuitMessage(0);
    }
}

LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam)
{
    if (const SendCommand* send = FindSendCommand(wParam)) {
        RunSendCommand(window, *send);
        return 0;
    }
    switch (wParam) {
    case CMD_ABOUT:
        DialogBoxParamA(g_run.resourceLibrary, RES_DLG_ABOUT, window, AboutDialogProc, 0);
        return 0;
    case CMD_EXIT:
        if (g_status.window) {
            RefuseClose();
            return 0;
        }
        CloseStatusWindow(window);
        CloseSession(window);
        PostQuitMessage(0);
        return 0;
    case CMD_SETTINGS:
        OpenSettings(window);
        return 0;
    case CMD_CONNECT:
        OpenStatusWindow(window, "");
        Connect(window);
        CloseStatusWindow(window);
        return 0;
    case CMD_DISCONNECT:
        OpenStatusWindow(window, "");
        Disconnect(window);
        CloseStatusWindow(window);
        return 0;
    case CMD_RUN_AGAIN:
        // Greyed while the status window is open, but a command can arrive
        // without the menu: never a run inside an operation.
        if (g_status.window || s_running) return 0;
        SendMessageA(window, MSG_RUN_COMMANDS, 0, 0);
        return 0;
    case CMD_NONE_10109:
        return 0;
    case CMD_VIEW_LOG:
        if (!g_status.window) ViewLog(window);
        return 0;
    case CMD_COPY:
        CopyTranscript(window);
        return 0;
    }
    return DefWindowProcA(window, WM_COMMAND, wParam, lParam);
}

} // namespace

int ChooseFile(HWND owner, char* fileBuffer, int fileBufferSize, const char* title, DWORD flags,
               char* filter, int filterIndex)
{
    // The dialog opens in the folder of the name it starts with.
    char folder[MAX_PATH];
    FolderOf(fileBuffer, folder, sizeof folder);

    // Every "|" of the text as loaded becomes a NUL: description and pattern pairs.
    int length = lstrlenA(filter);
    for (int i = 0; i < length; ++i)
        if (filter[i] == '|') filter[i] = '\0';

    OPENFILENAMEA ofn;
    ZeroMemory(&ofn, sizeof ofn);
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = (DWORD)(filterIndex > 0 ? filterIndex : 1);
    ofn.lpstrFile = fileBuffer;
    ofn.nMaxFile = (DWORD)fileBufferSize;
    ofn.lpstrTitle = title;
    ofn.lpstrInitialDir = folder[0] ? folder : NULL;
    ofn.Flags = flags;
    return GetOpenFileNameA(&ofn) ? 1 : 0;
}

void RunCommandString(HWND window)
{
    if (s_running) return;
    s_running = 1;
    // A batch run asks nobody about a certificate: it fails, naming it.
    AllowCertificateQuestions(0);
    g_run.filesMoved = 0;
    g_run.bytesMoved = 0;

    // The echo never shows a password given with -P.
    EchoCommandLine(window);
    int result = ReportCommandLineCuts(window);
    // Running again cannot mend a cut: the command line stays as it came.
    const int offerRunAgain = result;
    if (result) result = CheckCommandString(window);
    const char* position = result ? g_commandString : "";

    // The settings command of -C is posted once the walk is over: posted at
    // once, any message box or transfer of a later word (their message
    // loops deliver posted messages) would open the dialog in the middle
    // of the run.
    int openSettings = 0;
    int filesChecked = 0;
    while (*position != '\0' && result == 1) {
        BatchItem item;
        position = NextBatchItem(position, &item);
        if (item.kind == BATCH_SETTINGS) {
            g_run.configOnly = 1;
            openSettings = 1;
        } else if (!filesChecked++ && !CheckBatchFiles(window, g_commandString)) {
            // Every local file is checked before the first transfer connects:
            // a job goes whole or not at all.
            result = 0;
        } else {
            result = TransferItem(window, item);
        }
    }

    if (g_ftp.sessionOpen) {
        Disconnect(window);
        CloseStatusWindow(window);
    } else if (g_status.window) {
        // A transfer that lost its session must not leave the status window
        // open: the main window would refuse to close for good.
        CloseStatusWindow(window);
    }
    ReportUnfinishedJob(window);

    // The exit code this run gives: 1 when it succeeded (with -C, when its
    // settings dialog closes), 0 otherwise. Its summary waits until that
    // code is the program's.
    s_lastRun.pending = 1;
    s_lastRun.files = g_run.filesMoved;
    s_lastRun.bytes = g_run.bytesMoved;
    s_lastRunFailed = result == 1 ? 0 : 1;

    if (openSettings) PostMessageA(window, WM_COMMAND, CMD_SETTINGS, 0);

    if (result == 1) {
        if (g_run.configOnly != 1) {
            WriteRunSummary(window, 1);
            PostQuitMessage(1);
        }
    } else {
        if (offerRunAgain) OfferRunAgain(window);
        // Unattended, nobody waits at the window: the run ends by itself,
        // or when the settings dialog that -C asked for closes.
        if (!g_run.unattended) {
            ShowWindow(window, SW_RESTORE);
        } else if (!openSettings) {
            WriteRunSummary(window, 0);
            PostQuitMessage(0);
        }
    }
    s_running = 0;
    AllowCertificateQuestions(1);
}

void ShowSessionInTitle(HWND window)
{
    if (!window || window != g_run.mainWindow) return;
    // The login the session was opened with: settings changed meanwhile
    // are not what the window is connected to.
    static char user[sizeof g_settings.User], host[sizeof g_settings.Host];
    static int shownOpen;
    if (g_ftp.sessionOpen && !shownOpen) {
        lstrcpynA(user, g_settings.User, sizeof user);
        lstrcpynA(host, g_settings.Host, sizeof host);
    }
    shownOpen = g_ftp.sessionOpen;
    static char dash[4];
    if (!dash[0] && !AnsiCharacter(0x2014, dash, sizeof dash)) lstrcpynA(dash, "-", sizeof dash);
    char title[CATALOGUE_TEXT_MAX];
    ComposeWindowTitle(title, sizeof title, Loaded(IDS_TITLE).c_str(), dash, g_ftp.sessionOpen, user, host);
    char shown[CATALOGUE_TEXT_MAX];
    int n = GetWindowTextA(window, shown, sizeof shown);
    if (n > 0 && lstrcmpA(shown, title) == 0) return;
    SetWindowTextA(window, title);
}

void ReportRunEnd(int exitCode)
{
    if (s_lastRun.pending) WriteRunSummary(g_run.mainWindow, exitCode);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (HandleTranscriptMessage(window, message, wParam, lParam)) return 0;
    switch (message) {
    case WM_CREATE:
        CreateTranscript(window);
        SetMenuState(window, MENU_NO_SESSION);
        g_run.mainWindow = window;
        // A command line that could not be held whole fails as a run, even
        // one with no batch words: its values are not what was given.
        if (g_commandString[0] != '\0' || CommandLineCuts())
            SendMessageA(window, MSG_RUN_COMMANDS, 0, 0);
        else if (!g_settings.Host[0])
            ReportInfo(window, Loaded(IDS_FIRST_START).c_str(), 1);   // where to begin
        return 0;
    case WM_DESTROY:
        CloseSession(window);
        DestroyTranscript(window);
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        if (g_status.window) {
            RefuseClose();
            return 0;
        }
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are the system's own.
        if ((wParam & 0xFFF0) == SC_CLOSE && g_status.window) {
            RefuseClose();
            return 0;
        }
        break;
    case WM_COMMAND:
        if (wParam < CMD_FIRST || wParam > CMD_LAST) break;
        return OnCommand(window, wParam, lParam);
    case MSG_RUN_COMMANDS:
        RunCommandString(window);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
