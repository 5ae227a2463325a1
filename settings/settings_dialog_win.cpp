// The settings dialog "CfgDialogBox": shows the settings record, stores the
// controls back on OK and saves them.
#include "settings_dialog.h"
#include "settings.h"
#include "../core/state.h"
#include "../app/status_window.h"
#include "../dialup/dialup.h"
#include "../resources/ids.h"

namespace {

// Every edit field is read with at most 79 characters, also the two wider
// fields (Password, BaseDir): the dialog has always stored them that way.
const int kFieldRead = 80;

// Phone-book entry names are at most 256 characters (RAS_MaxEntryName).
const int kEntryNameMax = 256;

// Ras and Proxy flip in the record on every click; the values they had when
// the dialog opened are kept on the dialog so that Cancel can put them back.
const LONG_PTR kSavedMark = 0x100;
const LONG_PTR kSavedRas = 0x1;
const LONG_PTR kSavedProxy = 0x2;

void PutText(HWND dialog, int id, const char* text)
{
    SetDlgItemTextA(dialog, id, text);
}

void GetText(HWND dialog, int id, char* field)
{
    if (!GetDlgItemTextA(dialog, id, field, kFieldRead)) field[0] = '\0';
    field[kFieldRead - 1] = '\0';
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

// The selected phone-book entry into RasConnection, cut to the field; without
// a selection (or with a name longer than any entry can be) the field keeps
// its value.
void StoreSelectedEntry(HWND dialog)
{
    LRESULT index = SendDlgItemMessageA(dialog, IDC_CFG_RASCONN, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return;
    LRESULT length = SendDlgItemMessageA(dialog, IDC_CFG_RASCONN, CB_GETLBTEXTLEN, (WPARAM)index, 0);
    if (length == CB_ERR || length < 0 || length > kEntryNameMax) return;
    char name[kEntryNameMax + 1];
    name[0] = '\0';
    if (SendDlgItemMessageA(dialog, IDC_CFG_RASCONN, CB_GETLBTEXT, (WPARAM)index, (LPARAM)name) == CB_ERR)
        return;
    name[kEntryNameMax] = '\0';
    lstrcpynA(g_settings.RasConnection, name, (int)sizeof g_settings.RasConnection);
}

void InitDialog(HWND dialog)
{
    CenterWindow(dialog);
    PutText(dialog, IDC_CFG_HOST, g_settings.Host);
    PutText(dialog, IDC_CFG_USER, g_settings.User);
    PutText(dialog, IDC_CFG_PASSWORD, g_settings.Password);
    PutText(dialog, IDC_CFG_BASEDIR, g_settings.BaseDir);
    if (g_state.dialUpAvailable == 1) ListPhonebookEntries(dialog, IDC_CFG_RASCONN);
    // Prefix match, without regard to case, from the first entry on.
    SendDlgItemMessageA(dialog, IDC_CFG_RASCONN, CB_SELECTSTRING, (WPARAM)-1,
                        (LPARAM)g_settings.RasConnection);
    PutText(dialog, IDC_CFG_RASUSER, g_settings.RasUser);
    PutText(dialog, IDC_CFG_RASPASSWORD, g_settings.RasPassword);
    PutText(dialog, IDC_CFG_PROXYHOST, g_settings.ProxyHost);
    PutText(dialog, IDC_CFG_PROXYPORT, g_settings.ProxyPort);
    PutCheck(dialog, IDC_CFG_LOG, g_settings.Log);
    PutCheck(dialog, IDC_CFG_DEBUG, g_settings.Debug);
    PutCheck(dialog, IDC_CFG_QUEUE, g_settings.Queue);
    PutCheck(dialog, IDC_CFG_RAS, g_settings.Ras);
    PutCheck(dialog, IDC_CFG_PROXY, g_settings.Proxy);
    PutCheck(dialog, IDC_CFG_PASSIVE, g_settings.FtpPassive);
    PutCheck(dialog, IDC_CFG_AUTODISC, g_settings.AutoDisconnect);
    EnableDialUpControls(dialog);
    EnableProxyControls(dialog);
    Enable(dialog, IDC_CFG_RAS, g_state.dialUpAvailable == 1);
    SetWindowLongPtrA(dialog, DWLP_USER, kSavedMark | (g_settings.Ras ? kSavedRas : 0) |
                                             (g_settings.Proxy ? kSavedProxy : 0));
}

void StoreControls(HWND dialog)
{
    GetText(dialog, IDC_CFG_HOST, g_settings.Host);
    GetText(dialog, IDC_CFG_USER, g_settings.User);
    GetText(dialog, IDC_CFG_PASSWORD, g_settings.Password);
    GetText(dialog, IDC_CFG_BASEDIR, g_settings.BaseDir);
    StoreSelectedEntry(dialog);
    GetText(dialog, IDC_CFG_RASUSER, g_settings.RasUser);
    GetText(dialog, IDC_CFG_RASPASSWORD, g_settings.RasPassword);
    GetText(dialog, IDC_CFG_PROXYHOST, g_settings.ProxyHost);
    GetText(dialog, IDC_CFG_PROXYPORT, g_settings.ProxyPort);
    g_settings.Log = GetCheck(dialog, IDC_CFG_LOG);
    g_settings.Queue = GetCheck(dialog, IDC_CFG_QUEUE);
    g_settings.Debug = GetCheck(dialog, IDC_CFG_DEBUG);
    g_settings.Ras = GetCheck(dialog, IDC_CFG_RAS);
    g_settings.AutoDisconnect = GetCheck(dialog, IDC_CFG_AUTODISC);
    g_settings.Proxy = GetCheck(dialog, IDC_CFG_PROXY);
    g_settings.FtpPassive = GetCheck(dialog, IDC_CFG_PASSIVE);
}

// Cancel discards the clicks on Ras and Proxy too: the record gets back the
// values it had when the dialog opened.
void RestoreFlippedFields(HWND dialog)
{
    LONG_PTR saved = GetWindowLongPtrA(dialog, DWLP_USER);
    if (!(saved & kSavedMark)) return;
    g_settings.Ras = (saved & kSavedRas) ? 1 : 0;
    g_settings.Proxy = (saved & kSavedProxy) ? 1 : 0;
}

void Finish(HWND dialog)
{
    EndDialog(dialog, 1);
    if (g_state.configOnly == 1) PostQuitMessage(1);
}

} // namespace

int EnableDialUpControls(HWND dialog)
{
    int on = (g_state.dialUpAvailable && g_settings.Ras) ? 1 : 0;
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
    if (message == WM_INITDIALOG) {
        InitDialog(dialog);
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    switch (LOWORD(wParam)) {
    case IDOK:
        StoreControls(dialog);
        SaveSettings();
        Finish(dialog);
        return 1;
    case IDCANCEL:
        RestoreFlippedFields(dialog);
        Finish(dialog);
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
