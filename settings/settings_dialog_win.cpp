// The settings dialog "CfgDialogBox": shows the settings record; OK stores
// and saves what the user changed.
#include "settings_dialog.h"
#include "settings.h"
#include "../core/state.h"
#include "../core/window.h"
#include "../dialup/dialup.h"
#include "../resources/ids.h"

#include <stddef.h>

namespace {

// Phone-book entry names are at most 256 characters (RAS_MaxEntryName).
const int kEntryNameMax = 256;

struct TextControl { int id; size_t offset; int width; };
#define TEXT_CONTROL(id, name) {id, offsetof(Settings, name), (int)sizeof(Settings::name)}
const TextControl kTextControls[] = {
    TEXT_CONTROL(IDC_CFG_HOST, Host),           TEXT_CONTROL(IDC_CFG_USER, User),
    TEXT_CONTROL(IDC_CFG_PASSWORD, Password),   TEXT_CONTROL(IDC_CFG_BASEDIR, BaseDir),
    TEXT_CONTROL(IDC_CFG_RASUSER, RasUser),     TEXT_CONTROL(IDC_CFG_RASPASSWORD, RasPassword),
    TEXT_CONTROL(IDC_CFG_PROXYHOST, ProxyHost), TEXT_CONTROL(IDC_CFG_PROXYPORT, ProxyPort),
    TEXT_CONTROL(IDC_CFG_FTPPORT, FtpPort),
};
#undef TEXT_CONTROL

// The check boxes read only on OK; Ras and Proxy flip the record on every
// click and are compared with what the dialog showed at opening.
struct CheckControl { int id; size_t offset; };
const CheckControl kChecks[] = {
    {IDC_CFG_LOG, offsetof(Settings, Log)},       {IDC_CFG_DEBUG, offsetof(Settings, Debug)},
    {IDC_CFG_QUEUE, offsetof(Settings, Queue)},   {IDC_CFG_AUTODISC, offsetof(Settings, AutoDisconnect)},
    {IDC_CFG_PASSIVE, offsetof(Settings, FtpPassive)},
};

// What the dialog showed when it opened: OK saves a field only when the
// user changed it, so that run-only values (-H, -U, -P on the command line)
// never reach the file. The dialog is modal and there is one at a time.
struct Shown {
    int ras;
    int proxy;
    LRESULT entry;   // selected phone-book entry, CB_ERR for none
    bool valid;
};
Shown s_shown;

char* Text(Settings& s, size_t offset) { return reinterpret_cast<char*>(&s) + offset; }
int Flag(const Settings& s, size_t offset)
{
    return *reinterpret_cast<const int*>(reinterpret_cast<const char*>(&s) + offset);
}

void PutCheck(HWND dialog, int id, int value)
{
    SendDlgItemMessageA(dialog, id, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
}

int GetCheck(HWND dialog, int id)
{
    return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

void Enable(HWND dialog, int id, int on)
{
    HWND control = GetDlgItem(dialog, id);
    if (control) EnableWindow(control, on ? TRUE : FALSE);
}

// Selects the entry whose name is RasConnection; without one, the first
// entry that begins with it (both without regard to case). Returns the
// exact match, CB_ERR otherwise: an entry found by its beginning is not
// what the field holds, so OK stores it as a choice.
LRESULT SelectEntry(HWND dialog)
{
    LRESULT index = CB_ERR;
    if (g_settings.RasConnection[0] != '\0')
        index = SendDlgItemMessageA(dialog, IDC_CFG_RASCONN, CB_FINDSTRINGEXACT, (WPARAM)-1,
                                    (LPARAM)g_settings.RasConnection);
    if (index != CB_ERR)
        return SendDlgItemMessageA(dialog, IDC_CFG_RASCONN, CB_SETCURSEL, (WPARAM)index, 0);
    SendDlgItemMessageA(dialog, IDC_CFG_RASCONN, CB_SELECTSTRING, (WPARAM)-1,
                        (LPARAM)g_settings.RasConnection);
    return CB_ERR;
}

// A chosen phone-book entry into RasConnection, cut to the field; without a
// selection, or with the entry that matched the field exactly at opening (or
// a name longer than any entry can be), the field keeps its value.
void StoreChosenEntry(HWND dialog)
{
    LRESULT index = SendDlgItemMessageA(dialog, IDC_CFG_RASCONN, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR || (s_shown.valid && index == s_shown.entry)) return;
    LRESULT length = SendDlgItemMessageA(dialog, IDC_CFG_RASCONN, CB_GETLBTEXTLEN, (WPARAM)index, 0);
    if (length == CB_ERR || length < 0 || length > kEntryNameMax) return;
    char name[kEntryNameMax + 1];
    name[0] = '\0';
    if (SendDlgItemMessageA(dialog, IDC_CFG_RASCONN, CB_GETLBTEXT, (WPARAM)index, (LPARAM)name) == CB_ERR)
        return;
    name[kEntryNameMax] = '\0';
    ChangeTextSetting(offsetof(Settings, RasConnection), name);
}

// The reconnections after a lost connection: a count of at most two digits.
void ShowRetries(HWND dialog)
{
    SendDlgItemMessageA(dialog, IDC_CFG_RETRIES, EM_LIMITTEXT, 2, 0);
    SetDlgItemInt(dialog, IDC_CFG_RETRIES, (UINT)g_settings.FtpRetries, FALSE);
}

// An empty field changes nothing.
void StoreRetries(HWND dialog)
{
    BOOL read = FALSE;
    UINT count = GetDlgItemInt(dialog, IDC_CFG_RETRIES, &read, FALSE);
    if (read && (int)count != g_settings.FtpRetries) ChangeRetriesSetting((int)count);
}

INT_PTR OnInit(HWND dialog)
{
    CenterWindow(dialog);
    // Each edit field takes no more than its field of the record holds.
    for (const TextControl& c : kTextControls) {
        SendDlgItemMessageA(dialog, c.id, EM_LIMITTEXT, (WPARAM)(c.width - 1), 0);
        SetDlgItemTextA(dialog, c.id, Text(g_settings, c.offset));
    }
    if (g_dialUp.available == 1) ListPhonebookEntries(dialog, IDC_CFG_RASCONN);
    LRESULT entry = SelectEntry(dialog);
    ShowRetries(dialog);
    for (const CheckControl& c : kChecks) PutCheck(dialog, c.id, Flag(g_settings, c.offset));
    PutCheck(dialog, IDC_CFG_RAS, g_settings.Ras);
    PutCheck(dialog, IDC_CFG_PROXY, g_settings.Proxy);
    // A value of FtpTls the program does not know checks no choice.
    for (int mode = FTP_SECURITY_PLAIN; mode <= FTP_SECURITY_IMPLICIT; ++mode)
        PutCheck(dialog, IDC_CFG_TLS_NONE + mode, g_settings.FtpTls == mode);
    EnableDialUpControls(dialog);
    EnableProxyControls(dialog);
    Enable(dialog, IDC_CFG_RAS, g_dialUp.available == 1);
    s_shown.ras = g_settings.Ras;
    s_shown.proxy = g_settings.Proxy;
    s_shown.entry = entry;
    s_shown.valid = true;
    return 1;
}

// Stores what the user changed; the fields left alone keep both their run
// value and their stored value.
void StoreChanges(HWND dialog)
{
    char text[sizeof(Settings::BaseDir)];  // the widest field
    for (const TextControl& c : kTextControls) {
        if (!GetDlgItemTextA(dialog, c.id, text, c.width)) text[0] = '\0';
        text[c.width - 1] = '\0';
        if (lstrcmpA(text, Text(g_settings, c.offset)) != 0) ChangeTextSetting(c.offset, text);
    }
    StoreChosenEntry(dialog);
    StoreRetries(dialog);
    for (const CheckControl& c : kChecks) {
        int checked = GetCheck(dialog, c.id);
        if (checked != Flag(g_settings, c.offset)) ChangeFlagSetting(c.offset, checked);
    }
    for (int mode = FTP_SECURITY_PLAIN; mode <= FTP_SECURITY_IMPLICIT; ++mode) {
        if (GetCheck(dialog, IDC_CFG_TLS_NONE + mode) && mode != g_settings.FtpTls) ChangeTlsSetting(mode);
    }
    int ras = GetCheck(dialog, IDC_CFG_RAS);
    int proxy = GetCheck(dialog, IDC_CFG_PROXY);
    g_settings.Ras = ras;
    g_settings.Proxy = proxy;
    if (!s_shown.valid || ras != s_shown.ras) ChangeFlagSetting(offsetof(Settings, Ras), ras);
    if (!s_shown.valid || proxy != s_shown.proxy) ChangeFlagSetting(offsetof(Settings, Proxy), proxy);
}

// Cancel discards the clicks on Ras and Proxy too: the record gets back the
// values it had when the dialog opened.
void RestoreFlippedFields()
{
    if (!s_shown.valid) return;
    g_settings.Ras = s_shown.ras;
    g_settings.Proxy = s_shown.proxy;
}

// A configuration run ends with the dialog: 1 when it closed normally, 0
// when the settings the user confirmed could not be saved.
void Finish(HWND dialog, int saved)
{
    s_shown.valid = false;
    EndDialog(dialog, 1);
    if (g_run.configOnly == 1) PostQuitMessage(saved ? 1 : 0);
}

INT_PTR OnCommand(HWND dialog, int command)
{
    switch (command) {
    case IDOK:
        StoreChanges(dialog);
        Finish(dialog, SaveSettings());
        return 1;
    case IDCANCEL:
        RestoreFlippedFields();
        Finish(dialog, 1);
        return 1;
    case IDC_CFG_RAS:
        g_settings.Ras = g_settings.Ras ? 0 : 1;
        PutCheck(dialog, IDC_CFG_RAS, g_settings.Ras);
        EnableDialUpControls(dialog);
        return 0;
    case IDC_CFG_PROXY:
        g_settings.Proxy = g_settings.Proxy ? 0 : 1;
        PutCheck(dialog, IDC_CFG_PROXY, g_settings.Proxy);
        EnableProxyControls(dialog);
        return 0;
    }
    return 0;
}

} // namespace

int EnableDialUpControls(HWND dialog)
{
    int on = (g_dialUp.available && g_settings.Ras) ? 1 : 0;
    Enable(dialog, IDC_CFG_RASCONN, on);
    Enable(dialog, IDC_CFG_RASUSER, on);
    Enable(dialog, IDC_CFG_RASPASSWORD, on);
    Enable(dialog, IDC_CFG_AUTODISC, on);
    return on;
}

int EnableProxyControls(HWND dialog)
{
    Enable(dialog, IDC_CFG_PROXYHOST, g_settings.Proxy);
    Enable(dialog, IDC_CFG_PROXYPORT, g_settings.Proxy);
    return g_settings.Proxy;
}

INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInit(dialog);
    case WM_COMMAND:
        return OnCommand(dialog, LOWORD(wParam));
    }
    return 0;
}
