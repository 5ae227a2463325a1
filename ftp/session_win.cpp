// The one FTP session of a run: dial-up first when configured, then the
// engine's connection and login; closing, with the hang-up of a line dialled
// here; status notifications and error descriptions of the FTP layer.
#include "session.h"

#include "inet_text.h"
#include "proxy.h"
#include "remote_dir.h"
#include "tls_dialog.h"
#include "tls_rules.h"
#include "retry_rules.h"
#include "../core/state.h"
#include "../core/catalogue.h"
#include "../core/pump.h"
#include "../core/status.h"
#include "../core/system_text.h"
#include "../dialup/dialup.h"
#include "../resources/ids.h"
#include "../core/settings_record.h"
#include "../settings/settings.h"
#include "../settings/tls_settings.h"
#include "../transcript/report.h"

FtpSession g_ftp;

namespace {

// The proxy's port when the settings name none (the engine's as well).
#define DEFAULT_PROXY_PORT "8080"

// Owned by DescribeInternetError; overwritten by every call.
char s_errorText[1000];

// What the advice after a failure of the last call is chosen from.
AdviceFacts FailureFacts(DWORD code)
{
    AdviceFacts facts = {code, g_ftp.engine.LastCode(), LastCommandVerb(), g_settings.FtpPassive == 1,
                         g_settings.Proxy == 1 && g_settings.ProxyHost[0] != '\0'};
    return facts;
}

// Why the last new connection after a cut failed, for the next attempt's line.
char s_retryReason[1000];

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

// The engine's hooks: the windows are served in every wait, Cancel is the
// user's, and what goes on is shown as the status table says.
void PumpHook(void*)
{
    PumpMessages();
}

int CancelledHook(void*)
{
    return g_run.cancelRequested ? 1 : 0;
}

void StatusHook(void*, unsigned long status, const char* information)
{
    OnInternetStatus((DWORD)status, information);
}

// A Cancel's ABOR is out: its answers are awaited, saying so; a second
// Cancel gives the wait, and the session, up.
void AbortingHook(void*)
{
    CatalogueText waiting = Formatted(IDS_CANCEL_CONFIRM_WAIT, TimeoutSeconds());
    SetStatusText(waiting.c_str());
    ReportInfo(g_run.mainWindow, waiting.c_str(), 1);
}

int GivenUpHook(void*)
{
    return g_run.cancelRequested >= 2 ? 1 : 0;
}

// Every command (the password as "****") and reply line, with Debug only.
void DebugHook(void*, FtpDebugKind kind, const char* line)
{
    if (kind == FTP_DEBUG_SENT) NoteCommandSent(line);
    if (g_settings.Debug) ReportInfo(g_run.mainWindow, line, g_settings.Debug);
}

// A certificate the system does not vouch for: in the menu's connects the
// user is asked, and one trusted there is kept in FtpCertificate.
int CertificateHook(void*, const TlsPeer* peer, const char* trusted)
{
    if (!CertificateQuestionsAllowed()) return 0;
    if (!AskAboutCertificate(g_run.mainWindow, peer, trusted)) return 0;
    ChangeTextSetting(offsetof(Settings, FtpCertificate), peer->fingerprint);
    SaveSettings();
    ReportInfo(g_run.mainWindow, Formatted(IDS_CERT_TRUSTED_NOW, peer->fingerprint).c_str(), 1);
    return 1;
}

void EndConnection(HWND window)
{
    // A lock of this run that could not be removed is tried once more.
    FinishSessionLock(window);
    if (g_ftp.engine.IsOpen()) {
        ReportInfo(window, Loaded(IDS_CLOSING_FTP).c_str(), 1);
        g_ftp.engine.Quit();
    }
    g_ftp.engine.Close();
}

void CloseHandles(HWND window)
{
    EndConnection(window);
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

// The engine's connection and login with the settings of the run, for a
// first session and for one after a cut alike: 1 with sessionOpen 1.
int ConnectEngine(HWND window)
{
    g_ftp.number++;
    g_ftp.sizeUnanswered = 0;
    FtpSettings settings = {};
    settings.host = g_settings.Host;
    settings.tls = g_settings.FtpTls;
    // ReportSettingsFaults refused a port that does not parse.
    const long port = ParseFtpPort(g_settings.FtpPort);
    settings.port = port > 0 ? (unsigned)port : 0;
    settings.trustedCertificate = g_settings.FtpCertificate;
    settings.user = g_settings.User;
    settings.password = g_settings.Password;
    settings.passive = g_settings.FtpPassive == 1;
    settings.timeoutSeconds = (unsigned)TimeoutSeconds();
    if (g_settings.Proxy == 1) {
        char proxy[sizeof g_settings.ProxyHost + 1 + sizeof g_settings.ProxyPort];
        BuildProxyString(proxy, sizeof proxy, g_settings.ProxyHost, g_settings.ProxyPort);
        ReportInfo(window, Formatted(IDS_USING_PROXY, proxy).c_str(), 1);
        settings.proxyHost = g_settings.ProxyHost;
        settings.proxyPort = g_settings.ProxyPort;
    }
    FtpHooks hooks = {};
    hooks.pump = PumpHook;
    hooks.cancelled = CancelledHook;
    hooks.status = StatusHook;
    hooks.debug = DebugHook;
    hooks.aborting = AbortingHook;
    hooks.givenUp = GivenUpHook;
    hooks.certificate = CertificateHook;
    g_ftp.engine.SetHooks(hooks);
    if (!g_ftp.engine.Connect(settings)) return 0;
    g_ftp.sessionOpen = 1;
    g_ftp.remoteDirReady = 0;
    return 1;
}

} // namespace

int WaitForMs(DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        PumpMessages();
        if (g_run.cancelRequested) return 0;
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= ms) return 1;
        WaitServingWindows(NULL, ms - elapsed);
    }
}

int TimeoutSeconds()
{
    return g_settings.Timeout > 0 ? g_settings.Timeout : TIMEOUT_DEFAULT_SECONDS;
}

int SessionGone()
{
    return g_ftp.engine.SessionLost() || !g_ftp.engine.IsOpen();
}

WireName::WireName(const char* name) : ok_(1)
{
    text_[0] = '\0';
    if (!name) name = "";
    if (!g_ftp.engine.Utf8Names()) {
        if (lstrlenA(name) >= (int)sizeof text_) ok_ = 0;
        else lstrcpynA(text_, name, sizeof text_);
        return;
    }
    if (!name[0]) return;
    WCHAR wide[sizeof text_];
    int n = MultiByteToWideChar(CP_ACP, 0, name, -1, wide, (int)(sizeof wide / sizeof wide[0]));
    int bytes = n > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, -1, text_, (int)sizeof text_, NULL, NULL) : 0;
    if (bytes <= 0) {
        text_[0] = '\0';
        ok_ = 0;
    }
}

namespace {

// The last LoginCutRetried ended with its failure reported.
int s_loginGaveUp;

// A connection that was made and then cut in the login is reconnected as a
// cut in the run is; a server that cannot be reached at all is not waited
// for. 1 once logged in.
int LoginCutRetried(HWND window)
{
    s_loginGaveUp = 0;
    RetryBudget budget(g_settings.FtpRetries);
    DWORD code = g_ftp.engine.Error();
    if (!IsCutWorthRetry(code, g_ftp.engine.LastCode(), g_ftp.engine.SessionLost(), g_run.cancelRequested))
        return 0;
    char reason[sizeof s_errorText];
    lstrcpynA(reason, DescribeInternetError(code), sizeof reason);
    for (int attempt = budget.Next(); attempt; attempt = budget.Next()) {
        switch (ReconnectAfterCut(window, reason, attempt, budget.Attempts())) {
        case RECONNECTED:
            return 1;
        case RECONNECT_AGAIN:
            lstrcpynA(reason, ReconnectFailureText(), sizeof reason);
            break;
        case RECONNECT_CANCELLED:
            ReportError(window, Loaded(IDS_CANCELLED).c_str(), 1);
            s_loginGaveUp = 1;
            return 0;
        case RECONNECT_FAILED:
        default:
            s_loginGaveUp = 1;
            return 0;
        }
    }
    if (budget.Attempts() > 0) {
        ReportError(window, Formatted(IDS_CONNECT_FAILED, reason).c_str(), 1);
        s_loginGaveUp = 1;
    }
    return 0;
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
    g_ftp.engine.Close();
    // A new run's session: what an earlier one left of its job is not this one's.
    ForgetJobAcrossCuts();
    if (ConnectEngine(window) || LoginCutRetried(window)) {
        RepostQuit();
        return 1;
    }
    RepostQuit();
    if (s_loginGaveUp) {
        // Said already, by the last attempt or the user's Cancel.
        CloseHandles(window);
        g_ftp.sessionOpen = 0;
        g_ftp.remoteDirReady = 0;
        return 0;
    }
    DWORD code = g_ftp.engine.Error();
    const char* words = DescribeInternetError(code);
    ErrorKind kind = ClassifyError(code);
    if (g_settings.Proxy == 1 && g_settings.ProxyHost[0] && kind == ERROR_KIND_NO_REPLY) {
        // Through a proxy the only place this side could not reach is the
        // proxy itself: it is named.
        char subject[sizeof g_settings.ProxyHost + sizeof g_settings.ProxyPort + 8];
        FormatText(subject, sizeof subject, "proxy %s:%s", g_settings.ProxyHost,
                   g_settings.ProxyPort[0] ? g_settings.ProxyPort : DEFAULT_PROXY_PORT);
        words = DescribeFailure(subject, code);
    }
    CatalogueText failed = Formatted(IDS_CONNECT_FAILED, words);
    AppendAdvice(failed.text, sizeof failed.text, ConnectAdviceTextId(FailureFacts(code)), g_settings.Host,
                 LoadCatalogueText);
    ReportError(window, failed.c_str(), 1);
    CloseHandles(window);
    g_ftp.sessionOpen = 0;
    g_ftp.remoteDirReady = 0;
    return 0;
}

int CloseSession(HWND window)
{
    if (g_ftp.sessionOpen == 1) CloseHandles(window);
    else g_ftp.engine.Close();
    g_ftp.sessionOpen = 0;
    g_ftp.remoteDirReady = 0;
    return 1;
}

void OnInternetStatus(DWORD status, const char* information)
{
    StatusTextRule rule = StatusTextFor(status);
    if (rule.kind == STATUS_TEXT_SILENT) return;
    char text[CATALOGUE_TEXT_MAX];
    switch (rule.kind) {
    case STATUS_TEXT_FIXED:
        LoadCatalogueText(rule.id, text, sizeof text);
        break;
    case STATUS_TEXT_FORMATTED: {
        char shown[256];
        lstrcpynA(shown, information ? information : "", sizeof shown);
        FormatCatalogue(text, sizeof text, rule.id, shown);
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

namespace {

const char* DescribeFailureWords(const char* subject, DWORD code)
{
    // TLS ended the session for safety: whatever fails after it fails for that.
    if (g_ftp.engine.TlsStop()[0]) {
        ComposeErrorText(s_errorText, sizeof s_errorText, subject, g_ftp.engine.TlsStop(), 0, 0);
        return s_errorText;
    }
    // vsftpd's "522 SSL connection failed: session reuse required" says
    // nothing a user can act on: the words say what the server wants.
    // Whatever fails after it (the server ends the session) fails for it.
    if (g_ftp.engine.TlsReuseRefusal()[0]) {
        char reply[FTP_REPLY_TEXT / 4];
        lstrcpynA(reply, g_ftp.engine.TlsReuseRefusal(), sizeof reply);
        TrimTrailingControl(reply);
        ComposeErrorText(s_errorText, sizeof s_errorText, subject, Formatted(IDS_TLS_REUSE_REQUIRED, reply).c_str(),
                         0, 0);
        return s_errorText;
    }
    ErrorKind kind = ClassifyError(code);
    if (kind == ERROR_KIND_TIMEOUT) {
        char words[CATALOGUE_TEXT_MAX];
        FormatCatalogue(words, sizeof words, IDS_TIMED_OUT, TimeoutSeconds());
        ComposeErrorText(s_errorText, sizeof s_errorText, subject, words, FTP_ERR_TIMEOUT, 1);
        return s_errorText;
    }
    if (kind == ERROR_KIND_LOST) {
        // However the platform words it, the user's point is one: the
        // connection is gone.
        ComposeErrorText(s_errorText, sizeof s_errorText, subject, Loaded(IDS_CONNECTION_LOST).c_str(), code, 1);
        return s_errorText;
    }
    if (code == FTP_ERR_ACTIVE_VIA_PROXY) {
        ComposeErrorText(s_errorText, sizeof s_errorText, subject, Loaded(IDS_ACTIVE_VIA_PROXY).c_str(), 0, 0);
        return s_errorText;
    }
    char words[sizeof s_errorText];
    // A reply that could not be read says so, and shows what came: the
    // server's words, even where they are no reply at all.
    if (code == FTP_ERR_PROTOCOL && g_ftp.engine.UnreadReply()[0]) {
        DescribeUnreadable(words, sizeof words, FTP_TEXT_PROTOCOL, g_ftp.engine.UnreadReply(),
                           UNREADABLE_SHOWN);
        ComposeErrorText(s_errorText, sizeof s_errorText, subject, words, code, 0);
        return s_errorText;
    }
    lstrcpynA(words, g_ftp.engine.LastReply(), sizeof words);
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

} // namespace

// The failure in its own words; a refusal for want of rights then says
// what to check and where.
const char* DescribeFailure(const char* subject, DWORD code)
{
    DescribeFailureWords(subject, code);
    AppendAdvice(s_errorText, sizeof s_errorText, RefusalAdviceTextId(FailureFacts(code)), g_settings.Host,
                 LoadCatalogueText);
    return s_errorText;
}

const char* DescribeInternetError(DWORD code)
{
    return DescribeFailure("", code);
}

ReconnectOutcome ReconnectAfterCut(HWND window, const char* reason, int attempt, int attempts)
{
    const DWORD kMsPerSecond = 1000;
    int seconds = RetryWaitSeconds(attempt);
    CatalogueText line = Formatted(IDS_RETRY_WAIT, reason, seconds, attempt, attempts);
    StatusAndInfo(window, line.c_str());
    // What is left of the old connection goes at once: the server sees the
    // cut, and frees what it held for it, while the run waits.
    if (g_ftp.engine.IsOpen()) g_ftp.engine.Quit();
    g_ftp.engine.Close();
    g_ftp.remoteDirReady = 0;
    if (!WaitForMs(seconds * kMsPerSecond)) {
        g_ftp.sessionOpen = 0;
        return RECONNECT_CANCELLED;
    }
    if (g_settings.Ras == 1 && g_dialUp.available == 1) {
        // The line itself may be what went: it is found up, or dialled again.
        int dialedBefore = g_dialUp.dialedHere;
        int r = BringUpDialUp(window);
        if (r == 0) {
            g_ftp.sessionOpen = 0;
            return g_run.cancelRequested ? RECONNECT_CANCELLED : RECONNECT_FAILED;
        }
        // Still up, or up again: a line this run dialled stays its own to hang up.
        if (dialedBefore == 1) g_dialUp.dialedHere = 1;
    }
    ReportInfo(window, Formatted(IDS_CONNECTING_AS, g_settings.Host, g_settings.User).c_str(), 1);
    DWORD cutSession = g_ftp.number;
    int connected = ConnectEngine(window);
    RepostQuit();
    if (connected) {
        AdoptJobAcrossCut(cutSession);
        AdoptLockAcrossCut();
        return RECONNECTED;
    }
    g_ftp.sessionOpen = 0;
    if (g_run.cancelRequested) return RECONNECT_CANCELLED;
    DWORD code = g_ftp.engine.Error();
    const char* words = DescribeInternetError(code);
    if (IsReconnectFailureWorthRetry(code, g_ftp.engine.LastCode())) {
        lstrcpynA(s_retryReason, words, sizeof s_retryReason);
        return RECONNECT_AGAIN;
    }
    ReportError(window, Formatted(IDS_CONNECT_FAILED, words).c_str(), 1);
    return RECONNECT_FAILED;
}

const char* ReconnectFailureText()
{
    return s_retryReason;
}
