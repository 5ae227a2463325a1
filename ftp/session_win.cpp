// The one FTP session of a run: dial-up first when configured, then the
// Internet handle and the login; closing, with the hang-up of a line dialled
// here; status notifications and error descriptions of the FTP layer.
#include "session.h"

#include "data_socket.h"
#include "inet_call.h"
#include "inet_text.h"
#include "proxy.h"
#include "remote_dir.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "../core/status.h"
#include "../core/system_text.h"
#include "../dialup/dialup.h"
#include "../resources/ids.h"
#include "../core/settings_record.h"
#include "../settings/settings.h"
#include "../transcript/report.h"

FtpSession g_ftp;

namespace {

const char kAgent[] = "Varnel";
const INTERNET_PORT kFtpPort = FTP_CONTROL_PORT;
const DWORD_PTR kConnectContext = 1234;

// Owned by DescribeInternetError; overwritten by every call.
char s_errorText[1000];

void StatusAndInfo(HWND window, const char* text)
{
    SetStatusText(text);
    ReportInfo(window, text, 1);
}

// The dial-up step of OpenSession: 0 when the user gave up, else non-zero.
int BringUpDialUp(HWND window)
{
    g_dialUp.dialedHere = 0;
    char active[257];
    if (FindActiveConnection(active) > 0) {
        StatusAndInfo(window, Formatted(IDS_ALREADY_CONNECTED, active).c_str());
        return 2;
    }
    StatusAndInfo(window, Formatted(IDS_DIALING, g_settings.RasConnection).c_str());
    g_dialUp.attempts = 0;
    int r;
    for (;;) {
        g_dialUp.attempts++;
        r = DialConnection(g_settings.RasConnection, g_settings.RasUser, g_settings.RasPassword, "");
        if (r != 0) break;
        if (g_run.cancelRequested) break;     // the user's Cancel: no redial
        CatalogueText failed = Formatted(IDS_DIAL_FAILED_REDIAL, g_settings.RasConnection);
        SetStatusText(failed.c_str());
        INT_PTR again = RedialCountdown(window);
        if (again == 0) break;
        if (again < 0) {
            // Without the countdown nobody could ever stop the redialling:
            // give up, and say why in the transcript too.
            ReportError(window, failed.c_str(), 1);
            break;
        }
    }
    if (r == 1) g_dialUp.dialedHere = 1;
    return r;
}

// Every connect, send, receive and data call waits at most the Timeout
// setting; the handles made from this one inherit it.
void SetCallTimeouts(HINTERNET handle)
{
    static const DWORD kOptions[] = {
        INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
        INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT,
        INTERNET_OPTION_DATA_RECEIVE_TIMEOUT,
    };
    const DWORD kMsPerSecond = 1000;
    DWORD ms = (DWORD)g_settings.Timeout * kMsPerSecond;
    if (g_settings.Timeout <= 0) ms = TIMEOUT_DEFAULT_SECONDS * kMsPerSecond;
    for (DWORD option : kOptions) InternetSetOptionA(handle, option, &ms, sizeof ms);
}

void CloseHandles(HWND window)
{
    FinishCancelledClose(window);
    if (g_ftp.connection) ReportInfo(window, Loaded(IDS_CLOSING_FTP).c_str(), 1);
    g_ftp.Close();
    if (g_settings.Ras != 1 || g_dialUp.dialedHere != 1) return;
    // Nobody is there to answer in an unattended run: a line dialled here is
    // not left up.
    int hangUp = g_settings.AutoDisconnect == 1 || g_run.unattended;
    if (!hangUp) {
        CatalogueText question = Formatted(IDS_ASK_HANG_UP, g_settings.RasConnection);
        hangUp = MessageBoxA(window, question.c_str(), "", MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    if (hangUp) {
        StatusAndInfo(window, Formatted(IDS_HANGING_UP, g_settings.RasConnection).c_str());
        HangUpDialed();
    }
}

} // namespace

int OpenSession(HWND window)
{
    // A value of the settings file too long for its field is never used
    // cut: no connection (and no dial) until it is mended.
    if (!ReportSettingsFaults(window)) return 0;
    if (g_settings.Ras == 1 && g_dialUp.available == 1) {
        if (BringUpDialUp(window) == 0) return 0;
    }
    ReportInfo(window, Formatted(IDS_CONNECTING_AS, g_settings.Host, g_settings.User).c_str(), 1);

    // Whatever an earlier session left goes first.
    g_ftp.Close();
    DWORD flags = g_settings.FtpPassive == 1 ? INTERNET_FLAG_PASSIVE : 0;
    if (g_settings.Proxy == 1) {
        char proxy[sizeof g_settings.ProxyHost + 1 + sizeof g_settings.ProxyPort];
        BuildProxyString(proxy, sizeof proxy, g_settings.ProxyHost, g_settings.ProxyPort);
        ReportInfo(window, Formatted(IDS_USING_PROXY, proxy).c_str(), 1);
        g_ftp.internet.reset(InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PROXY, proxy, NULL, flags));
    } else {
        g_ftp.internet.reset(InternetOpenA(kAgent, INTERNET_OPEN_TYPE_DIRECT, NULL, NULL, flags));
    }
    if (!g_ftp.internet) {
        ReportError(window, Loaded(IDS_INTERNET_OPEN_FAIL).c_str(), 1);
        return 0;
    }
    SetCallTimeouts(g_ftp.internet.get());
    StartSessionCalls();
    NoteServerAddress("");

    // The passive flag goes to the connection as well: not every WinINet
    // carries it over from the Internet handle to the data connections.
    InternetSetStatusCallbackA(g_ftp.internet.get(), OnInternetStatus);
    HINTERNET session = NULL;
    CallConnect(g_ftp.internet.get(), g_settings.Host, kFtpPort, g_settings.User,
                g_settings.Password, flags, kConnectContext, &session);
    DWORD code = GetLastError();
    g_ftp.connection.reset(session);
    InternetSetStatusCallbackA(g_ftp.internet.get(), NULL);
    if (g_ftp.connection) {
        g_ftp.sessionOpen = 1;
        g_ftp.remoteDirReady = 0;
        return 1;
    }

    ReportError(window, Formatted(IDS_CONNECT_FAILED, DescribeInternetError(code)).c_str(), 1);
    CloseHandles(window);
    g_ftp.sessionOpen = 0;
    g_ftp.remoteDirReady = 0;
    return 0;
}

int CloseSession(HWND window)
{
    if (g_ftp.sessionOpen == 1) CloseHandles(window);
    g_ftp.sessionOpen = 0;
    g_ftp.remoteDirReady = 0;
    return 1;
}

void CALLBACK OnInternetStatus(HINTERNET handle, DWORD_PTR context, DWORD status,
                               LPVOID statusInformation, DWORD statusInformationLength)
{
    // Most notifications of a transfer (every reply's receiving and
    // received) show nothing: they are dropped here, on the worker, since
    // handing each to the interface thread costs two thread switches.
    StatusTextRule rule = StatusTextFor(status);
    if (rule.kind == STATUS_TEXT_SILENT) return;
    // A notification from inside a call on the worker is shown by the
    // interface thread.
    if (HandStatusToInterface(handle, context, status, statusInformation, statusInformationLength))
        return;
    char text[CATALOGUE_TEXT_MAX];
    switch (rule.kind) {
    case STATUS_TEXT_FIXED:
        LoadCatalogueText(rule.id, text, sizeof text);
        break;
    case STATUS_TEXT_FORMATTED: {
        // The information is a NUL-terminated text; its length, when given,
        // bounds the read as well.
        char information[256];
        DWORD limit = sizeof information - 1;
        if (statusInformationLength > 0 && statusInformationLength < limit)
            limit = statusInformationLength;
        DWORD n = 0;
        const char* source = static_cast<const char*>(statusInformation);
        if (source)
            while (n < limit && source[n]) { information[n] = source[n]; ++n; }
        information[n] = '\0';
        if (status == INTERNET_STATUS_NAME_RESOLVED) NoteServerAddress(information);
        FormatCatalogue(text, sizeof text, rule.id, information);
        break;
    }
    case STATUS_TEXT_UNKNOWN:
    default:
        FormatText(text, sizeof text, UNKNOWN_STATUS_FORMAT, (int)status);
        break;
    }
    if (!text[0]) return;
    ReportInfo(g_run.mainWindow, text, g_settings.Debug);
    SetStatusText(text);
}

const char* DescribeFailure(const char* subject, DWORD code)
{
    char reply[sizeof s_errorText];
    DWORD length = 0;
    const char* last = LastCallReply(&length);
    // A reply too long for the buffer is described by its code instead.
    if (length < sizeof reply) lstrcpynA(reply, last, sizeof reply);
    else reply[0] = '\0';
    ErrorKind kind = ClassifyError(code);
    if (kind == ERROR_KIND_TIMEOUT || (SessionTimedOut() && kind == ERROR_KIND_LOST)) {
        // The call, or one before it on this connection, waited too long.
        char words[CATALOGUE_TEXT_MAX];
        FormatCatalogue(words, sizeof words, IDS_TIMED_OUT, TimedOutSeconds());
        ComposeErrorText(s_errorText, sizeof s_errorText, subject, words, ERROR_INTERNET_TIMEOUT, 1);
        return s_errorText;
    }
    char words[sizeof s_errorText];
    lstrcpynA(words, reply, sizeof words);
    ErrorTextSource source = ChooseErrorText(words, sizeof words, code, LoadCatalogueText);
    if (source == ERROR_TEXT_REPLY) {
        lstrcpynA(s_errorText, words, sizeof s_errorText);
    } else if (source == ERROR_TEXT_CATALOGUE) {
        // The number is in the text already.
        ComposeErrorText(s_errorText, sizeof s_errorText, subject, words, code, 0);
    } else {
        SystemErrorText(code, words, sizeof words);
        if (words[0]) {
            ComposeErrorText(s_errorText, sizeof s_errorText, subject, words, code, 1);
        } else {
            FormatCatalogue(words, sizeof words, IDS_ERROR_CODE, (unsigned long)code);
            ComposeErrorText(s_errorText, sizeof s_errorText, subject, words, code, 0);
        }
    }
    return s_errorText;
}

const char* DescribeInternetError(DWORD code)
{
    return DescribeFailure("", code);
}
