// The main window: transcript client area, menu commands, and the batch run
// of the command line (RunCommandString) that the private start message runs.
#include "main_window.h"

#include <commdlg.h>
#include <stdio.h>

#include "cmdline.h"
#include "menu_state.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "status_window.h"
#include "../ftp/session.h"
#include "../ftp/transfer.h"
#include "../resources/ids.h"
#include "../settings/settings_dialog.h"
#include "../transcript/report.h"
#include "../transcript/transcript.h"

#ifndef OPENFILENAME_SIZE_VERSION_400A
#define OPENFILENAME_SIZE_VERSION_400A 76
#endif

namespace {

const DWORD kOpenFlags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NOREADONLYRETURN;  // 0x9800
const int kTextSize = 80;
// The open-file dialog is told one byte less than the buffer holds.
const int kSelectedFileSize = 511;

enum Transfer { kSendList, kSendFile, kReceiveFile };

int RunTransfer(HWND window, Transfer kind, const char* path)
{
    switch (kind) {
    case kSendFile: return SendFile(window, path);
    case kReceiveFile: return ReceiveFile(window, path);
    default: return SendFileList(window, path);
    }
}

// The open-file dialog over selectedFile; nonzero when a file was chosen.
int ChooseSelectedFile(HWND window, UINT titleId)
{
    char title[kTextSize];
    // Two bytes more than the text can use: the pattern list always ends in
    // two NULs, even if the catalogue text lacks its closing "|".
    char filter[kTextSize + 2];
    ZeroMemory(filter, sizeof filter);
    LoadCatalogueText(titleId, title, sizeof title);
    LoadCatalogueText(IDS_FILTER, filter, kTextSize);
    return ChooseFile(window, g_state.selectedFile, kSelectedFileSize, title, kOpenFlags, filter);
}

void SendChosen(HWND window, UINT titleId, Transfer kind)
{
    if (!ChooseSelectedFile(window, titleId)) return;
    OpenStatusWindow(window, "");
    RunTransfer(window, kind, g_state.selectedFile);
    CloseStatusWindow(window);
}

void ConnectSendDisconnect(HWND window, UINT titleId, Transfer kind)
{
    if (!ChooseSelectedFile(window, titleId)) return;
    OpenStatusWindow(window, "");
    if (Connect(window)) RunTransfer(window, kind, g_state.selectedFile);
    Disconnect(window);
    CloseStatusWindow(window);
}

// Starts the text editor on the log file without waiting for it. The path is
// quoted so that a program folder with blanks in its name opens as one file.
void ViewLog()
{
    char path[256];
    ProgramDirPath(LOG_FILE_NAME, path, sizeof path);
    int n = snprintf(g_state.scratchText, sizeof g_state.scratchText, "notepad \"%s\"", path);
    if (n < 0 || n >= (int)sizeof g_state.scratchText) return;
    WinExec(g_state.scratchText, SW_SHOW);
}

// Transfer steps for one word of the command line: the word goes into
// selectedFile, the session is opened if need be, then the transfer runs.
// Returns the result flag of the run.
int TransferWord(HWND window, const char** position, Transfer kind)
{
    OpenStatusWindow(window, "");
    *position = NextWord(*position, g_state.selectedFile, sizeof g_state.selectedFile);
    g_state.cancelRequested = 0;
    if (!g_state.sessionOpen && !Connect(window)) {
        CloseStatusWindow(window);
        return 0;
    }
    return RunTransfer(window, kind, g_state.selectedFile) ? 1 : 0;
}

void ReportBadSwitch(HWND window)
{
    OpenStatusWindow(window, "");
    FormatScratch(IDS_BAD_SWITCH, g_commandString);
    ReportError(window, g_state.scratchText, 1);
    char follow[256];
    LoadCatalogueText(IDS_BAD_SWITCH_FOLLOW, follow, sizeof follow);
    ReportError(window, follow, 0);
    CloseStatusWindow(window);
}

bool IsLetter(char c, char upper)
{
    return c == upper || c == upper - 'A' + 'a';
}

LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case CMD_ABOUT:
        DialogBoxParamA(g_state.resourceLibrary, RES_DLG_ABOUT, window, AboutDialogProc, 0);
        return 0;
    case CMD_EXIT:
        if (g_state.statusWindow) return 0;
        CloseStatusWindow(window);
        CloseSession(window);
        PostQuitMessage(0);
        return 0;
    case CMD_SETTINGS:
        DialogBoxParamA(g_state.resourceLibrary, RES_DLG_SETTINGS, window, SettingsDialogProc, 0);
        return 0;
    case CMD_SEND_FILE:
        SendChosen(window, IDS_TITLE_SEND_FILE, kSendFile);
        return 0;
    case CMD_SEND_LIST:
        SendChosen(window, IDS_TITLE_SEND_LIST, kSendList);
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
        SendMessageA(window, MSG_RUN_COMMANDS, 0, 0);
        return 0;
    case CMD_NONE_10109:
        return 0;
    case CMD_CONNECT_SEND_FILE:
        ConnectSendDisconnect(window, IDS_TITLE_SEND_FILE, kSendFile);
        return 0;
    case CMD_CONNECT_SEND_LIST:
        ConnectSendDisconnect(window, IDS_TITLE_SEND_LIST, kSendList);
        return 0;
    case CMD_VIEW_LOG:
        if (!g_state.statusWindow) ViewLog();
        return 0;
    }
    return DefWindowProcA(window, WM_COMMAND, wParam, lParam);
}

} // namespace

int ChooseFile(HWND owner, char* fileBuffer, int fileBufferSize, const char* title, DWORD flags,
               char* filter)
{
    // Every "|" of the text as loaded becomes a NUL: description and pattern pairs.
    int length = lstrlenA(filter);
    for (int i = 0; i < length; ++i)
        if (filter[i] == '|') filter[i] = '\0';

    OPENFILENAMEA ofn;
    ZeroMemory(&ofn, sizeof ofn);
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = fileBuffer;
    ofn.nMaxFile = (DWORD)fileBufferSize;
    ofn.lpstrTitle = title;
    ofn.Flags = flags;
    return GetOpenFileNameA(&ofn) ? 1 : 0;
}

void RunCommandString(HWND window)
{
    int result = 1;
    const char* position = g_commandString;

    // The echo never shows a password given with -P.
    char masked[1024];
    MaskPasswordInCommandLine(g_commandLine, masked, sizeof masked);
    FormatScratch(IDS_COMMAND_RUN, masked);
    ReportInfo(window, g_state.scratchText, 1);

    // The settings command of -C is posted once the walk is over: posted at
    // once, any message box or transfer of a later word (their message
    // loops deliver posted messages) would open the dialog in the middle
    // of the run.
    int openSettings = 0;
    while (*position != '\0' && result == 1) {
        if (position[0] == '-' && IsLetter(position[1], 'C')) {
            position += 2;
            while (*position == ' ') ++position;
            g_state.configOnly = 1;
            openSettings = 1;
        } else if (position[0] == '-' && IsLetter(position[1], 'M')) {
            position += 2;
            result = TransferWord(window, &position, kSendList);
        } else if (position[0] == '-' && IsLetter(position[1], 'R')) {
            position += 2;
            result = TransferWord(window, &position, kReceiveFile);
        } else if (position[0] == '-' && IsLetter(position[1], 'S')) {
            position += 2;
            result = TransferWord(window, &position, kSendFile);
        } else if (position[0] == '-') {
            ReportBadSwitch(window);
            result = 0;
        } else {
            result = TransferWord(window, &position, kSendList);
        }
    }

    if (g_state.sessionOpen) {
        Disconnect(window);
        CloseStatusWindow(window);
    } else if (g_state.statusWindow) {
        // A transfer that lost its session must not leave the status window
        // open: the main window would refuse to close for good.
        CloseStatusWindow(window);
    }

    if (openSettings) PostMessageA(window, WM_COMMAND, CMD_SETTINGS, 0);

    if (result == 1) {
        if (g_state.configOnly != 1) PostQuitMessage(1);
    } else {
        EnableMenuItem(GetMenu(window), CMD_RUN_AGAIN, MF_BYCOMMAND | MF_ENABLED);
        ShowWindow(window, SW_RESTORE);
    }
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        CreateTranscript(window);
        SetMenuState(window, 1);
        g_state.mainWindow = window;
        if (g_commandString[0] != '\0') SendMessageA(window, MSG_RUN_COMMANDS, 0, 0);
        return 0;
    case WM_DESTROY:
        CloseSession(window);
        DestroyTranscript(window);
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        ResizeTranscript(window, HIWORD(lParam), LOWORD(lParam));
        return 0;
    case WM_PAINT:
        PaintTranscript(window);
        return 0;
    case WM_HSCROLL:
        ScrollTranscriptHorizontal(window, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_VSCROLL:
        ScrollTranscriptVertical(window, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CLOSE:
        if (g_state.statusWindow) return 0;
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are the system's own.
        if ((wParam & 0xFFF0) == SC_CLOSE && g_state.statusWindow) return 0;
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
