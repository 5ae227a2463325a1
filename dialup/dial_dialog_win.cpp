// The dial dialog: starts an asynchronous dial when it opens, shows each state
// the service reports, and ends with 1 when the line is up, 0 on failure or
// cancel.
#include "dialup.h"
#include "ras_types.h"
#include "ras_states.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "../core/window.h"
#include "../resources/ids.h"
#include "../core/settings_record.h"
#include "../transcript/report.h"

static_assert(sizeof(VRasDialParams) == 1052, "RASDIALPARAMSA 4.0 layout");
static_assert(sizeof(VRasEntryName) == 264, "RASENTRYNAMEA 4.0 layout");
static_assert(sizeof(VRasConn) == 412, "RASCONNA 4.0 layout");

namespace {

struct DialRequest {
    char entryName[sizeof g_settings.RasConnection];
    char userName[VRAS_UNLEN + 1];
    char password[VRAS_PWLEN + 1];
    char domain[VRAS_DNLEN + 1];
};

DialRequest s_request;
// Set by an event carrying an error: a later "done" state of the same dial
// must not turn the failure into success before the cancel path has run.
int s_dialFailed;

// Wipes a secret so that the compiler cannot drop the stores.
void WipeSecret(char* text, size_t size)
{
    volatile char* p = text;
    while (size--) *p++ = 0;
}

// The service's text for `error` (up to 255 characters); 0 when it has none.
int ServiceErrorText(DWORD error, char* text, int size)
{
    text[0] = '\0';
    if (g_dialUp.available != 1 || !g_RasGetErrorStringA) return 0;
    if (g_RasGetErrorStringA((UINT)error, text, (DWORD)size) != 0) {
        text[0] = '\0';
        return 0;
    }
    text[size - 1] = '\0';
    return 1;
}

// The service's error texts take at most 256 bytes; the caption holds an
// entry name of up to 256 characters.
const int kServiceTextSize = 256;
const int kCaptionSize = 256;

// The dialog while it is up. The service's thread reads it: read and written
// with the Interlocked functions only.
HWND volatile s_dialWindow;

void SetDialWindow(HWND dialog)
{
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&s_dialWindow), dialog);
}

// A dial that failed may still have handed out its connection: the
// service wants that hung up too.
void HangUpFailedStart()
{
    if (g_dialUp.rasConnection && g_RasHangUpA) g_RasHangUpA(g_dialUp.rasConnection);
    g_dialUp.rasConnection = NULL;
}

// Runs on the dial-up service's thread: it only hands the event over.
VOID WINAPI DialStateNotifier(UINT message, UINT state, DWORD error)
{
    HWND target = DialWindow();
    if (target) PostMessageA(target, WM_RASDIALEVENT_ID, (WPARAM)state, (LPARAM)error);
}

INT_PTR OnDialInit(HWND dialog)
{
    char title[kCaptionSize];
    FormatCatalogue(title, sizeof title, IDS_DIAL_CAPTION, s_request.entryName);
    SetWindowTextA(dialog, title);

    VRasDialParams params;
    ZeroMemory(&params, sizeof params);
    params.dwSize = sizeof params;
    lstrcpynA(params.szEntryName, s_request.entryName, sizeof params.szEntryName);
    lstrcpynA(params.szUserName, s_request.userName, sizeof params.szUserName);
    lstrcpynA(params.szPassword, s_request.password, sizeof params.szPassword);
    lstrcpynA(params.szDomain, s_request.domain, sizeof params.szDomain);

    SetDialWindow(dialog);
    g_dialUp.rasConnection = NULL;
    s_dialFailed = 0;
    DWORD error = g_RasDialA(NULL, NULL, &params, 0, (LPVOID)DialStateNotifier,
                             &g_dialUp.rasConnection);
    // The service has taken its copy: no trace of the password stays here.
    WipeSecret(params.szPassword, sizeof params.szPassword);
    WipeSecret(s_request.password, sizeof s_request.password);

    if (error != 0) {
        char message[kServiceTextSize];
        if (!ServiceErrorText(error, message, sizeof message))
            FormatText(message, sizeof message, "Undefined RAS Dial Error (%ld).", (long)error);
        ReportError(g_run.mainWindow, message, 0);
        HangUpFailedStart();
        EndDialog(dialog, 0);
        return 1;
    }
    CenterWindow(dialog);
    return 1;
}

INT_PTR OnDialState(HWND dialog, UINT state, DWORD error)
{
    unsigned id = RasStateMessageId(state);
    // Cut to the state texts' load size, as the known states' texts are.
    char text[CATALOGUE_TEXT_MAX];
    if (id == IDS_DIAL_STATE_OTHER)
        FormatCatalogue(text, CatalogueLoadSize(id), id, (long)state);
    else
        LoadCatalogueText(id, text, sizeof text);
    SetDlgItemTextA(dialog, IDC_DIAL_STATE, text);
    ReportInfo(g_run.mainWindow, text, g_settings.Debug);

    if (error != 0) {
        char message[kServiceTextSize];
        if (!ServiceErrorText(error, message, sizeof message)) {
            FormatCatalogue(message, sizeof message, IDS_DIAL_ERROR_NUMBER, (long)error);
        }
        ReportError(g_run.mainWindow, message, 0);
        s_dialFailed = 1;
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    } else if ((state & VRASCS_DONE) && !s_dialFailed) {
        EndDialog(dialog, 1);
    }
    return 1;
}

INT_PTR OnDialCancel(HWND dialog)
{
    // Not the failure path: the user's Cancel ends the whole connect, no redial.
    if (!s_dialFailed) g_run.cancelRequested = 1;
    ReportInfo(g_run.mainWindow, Loaded(IDS_CANCELLED).c_str(), 1);
    if (g_RasHangUpA) g_RasHangUpA(g_dialUp.rasConnection);
    EndDialog(dialog, 0);
    return 1;
}

}

INT_PTR CALLBACK DialDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnDialInit(dialog);
    case WM_RASDIALEVENT_ID:
        return OnDialState(dialog, (UINT)wParam, (DWORD)lParam);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) return OnDialCancel(dialog);
        return 0;
    }
    return 0;
}

HWND DialWindow()
{
    return static_cast<HWND>(InterlockedCompareExchangePointer(
        reinterpret_cast<PVOID volatile*>(&s_dialWindow), NULL, NULL));
}

void CancelDial()
{
    HWND dialog = DialWindow();
    if (dialog) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

int DialConnection(const char* entry, const char* user, const char* password, const char* domain)
{
    // Without the dial function there is nothing to start; the caller's
    // redial handling takes it like any failed dial.
    if (g_dialUp.available != 1 || !g_RasDialA) return 0;
    lstrcpynA(s_request.userName, user ? user : "", sizeof s_request.userName);
    lstrcpynA(s_request.password, password ? password : "", sizeof s_request.password);
    lstrcpynA(s_request.domain, domain ? domain : "", sizeof s_request.domain);
    lstrcpynA(s_request.entryName, entry ? entry : "", sizeof s_request.entryName);
    INT_PTR result = DialogBoxParamA(g_run.resourceLibrary, RES_DLG_DIAL, g_run.mainWindow,
                                     DialDialogProc, 0);
    // Also when the dialog could not be created and never took the copy.
    WipeSecret(s_request.password, sizeof s_request.password);
    // Late events of this dial must reach no window.
    SetDialWindow(NULL);
    return (int)result;
}
