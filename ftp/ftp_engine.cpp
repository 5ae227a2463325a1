#include "ftp_engine.h"

#include <stdio.h>
#include <string.h>

namespace {

const unsigned kFtpPort = 21;
const unsigned kProxyPort = 8080;
// How often a data wait looks at the Cancel hook when no window message
// wakes it (on Windows a click arrives as a message and wakes it at once).
const unsigned kCancelPollMs = 100;
// One wait's bound: a Timeout of any size is waited for in pieces.
const uint64_t kLongestWaitMs = 0x7FFFFFFF;
// Replies read past an ABOR's answer to find the NOOP's, at most.
const int kSyncReplies = 4;
// How long the replies to an ABOR may pause after a preliminary line
// before a NOOP asks whether more is coming.
const unsigned kAbortQuietMs = 250;
// Waits with a pump hand the windows a turn at least this often, so that
// the interface counts as answering even while no message comes.
const unsigned kPumpSliceMs = 250;
const unsigned kSpinNapMs = 10;
// What a send's data connection may hold unsent in the system: about a
// quarter second of the line's pace, within these bounds. Held bytes have
// not reached the server: the bar runs ahead of the line by them, and the
// wait for the final reply after the last block is spent on them.
const uint64_t kSendQueueMin = 64 * 1024;
const uint64_t kSendQueueMax = 4 * 1024 * 1024;
const uint64_t kSendQueueMs = 250;
// The pace is measured over at least this long and four queues' worth of
// bytes, so that filling the queue itself hardly counts as the line's pace.
const uint64_t kPaceWindowMs = 5;
const uint64_t kPaceWindowQueues = 4;
// A send slice: about this long of the line, so that the caller's progress
// and its Cancel keep their feel on a slow line. It grows at most twofold
// per write, since a write the system takes at once says little.
const uint64_t kSliceMs = 100;
const size_t kSliceMin = 16 * 1024;
const size_t kSliceMax = 1024 * 1024;
const size_t kSliceFirst = 64 * 1024;

void CopyText(char* out, size_t size, const char* text)
{
    if (!out || size == 0) return;
    snprintf(out, size, "%s", text ? text : "");
}

int Empty(const char* text) { return !text || !text[0]; }

} // namespace

FtpEngine::FtpEngine()
    : resolve_(NetResolve), control_(NET_NO_SOCKET), data_(NET_NO_SOCKET), listener_(NET_NO_SOCKET),
      netStarted_(0), open_(0), sessionLost_(0), inStart_(0), inEnd_(0), error_(FTP_OK), timeoutMs_(60000),
      lastProgress_(0), viaProxy_(0), port_(kFtpPort), passive_(1), epsv_(UNTRIED), eprt_(UNTRIED),
      features_(0), utf8_(0), type_(-1), transfer_(TRANSFER_NONE), moved_(0), announced_(0), hasAnnounced_(0),
      expected_(FTP_SIZE_UNKNOWN), dataEnded_(0), finalGot_(0), abortWaiting_(0),
      inStep_(0), resyncing_(0), lastPump_(0), lastControlLook_(0), replyNotYet_(0), passiveAhead_(0),
      tlsMode_(FTP_TLS_NONE), tls_(NULL), controlTls_(NULL),
      dataTls_(NULL), dataUnclosed_(0), tlsFault_(0)
{
    memset(&hooks_, 0, sizeof hooks_);
    memset(&peer_, 0, sizeof peer_);
    memset(&local_, 0, sizeof local_);
    memset(&proxy_, 0, sizeof proxy_);
    host_[0] = '\0';
    proxyName_[0] = '\0';
    unread_[0] = '\0';
    trusted_[0] = '\0';
    reuseRefused_[0] = '\0';
    tlsStop_[0] = '\0';
    tlsWords_[0] = '\0';
    ForgetReply();
}

FtpEngine::~FtpEngine()
{
    Close();
    if (netStarted_) NetCleanup();
}

void FtpEngine::SetHooks(const FtpHooks& hooks)
{
    hooks_ = hooks;
}

void FtpEngine::SetResolver(FtpResolver resolve)
{
    resolve_ = resolve ? resolve : NetResolve;
}

int FtpEngine::IsOpen() const
{
    return open_ && control_ != NET_NO_SOCKET;
}

int FtpEngine::Announced(uint64_t* size) const
{
    if (hasAnnounced_ && size) *size = announced_;
    return hasAnnounced_;
}

// ------------------------------------------------------------------ hooks

void FtpEngine::Pump()
{
    lastPump_ = NetNowMs();
    if (hooks_.pump) hooks_.pump(hooks_.context);
}

int FtpEngine::Cancelled()
{
    return hooks_.cancelled && hooks_.cancelled(hooks_.context);
}

void FtpEngine::Status(unsigned long status, const char* information)
{
    if (hooks_.status) hooks_.status(hooks_.context, status, information ? information : "");
}

void FtpEngine::Debug(FtpDebugKind kind, const char* line)
{
    if (hooks_.debug) hooks_.debug(hooks_.context, kind, line);
}

void FtpEngine::DebugReply()
{
    if (!hooks_.debug) return;
    const char* p = last_.text;
    char line[FTP_LINE_KEEP + 1];
    while (*p) {
        const char* end = strstr(p, "\r\n");
        const size_t n = end ? (size_t)(end - p) : strlen(p);
        const size_t take = n < sizeof line - 1 ? n : sizeof line - 1;
        memcpy(line, p, take);
        line[take] = '\0';
        Debug(FTP_DEBUG_GOT, line);
        p += n;
        if (*p) p += 2;
    }
}

void FtpEngine::Progress()
{
    lastProgress_ = NetNowMs();
}

// ----------------------------------------------------------------- errors

int FtpEngine::Fail(unsigned long error)
{
    error_ = error;
    return 0;
}

int FtpEngine::FailWithText(unsigned long error, const char* text)
{
    ForgetReply();
    CopyText(last_.text, sizeof last_.text, text);
    last_.length = strlen(last_.text);
    return Fail(error);
}

void FtpEngine::ForgetReply()
{
    ClearReply(&last_);
}

int FtpEngine::LoseSession(unsigned long error)
{
    const int wasOpen = IsOpen() || control_ != NET_NO_SOCKET;
    Close();
    sessionLost_ = wasOpen;
    return Fail(error);
}

unsigned long FtpEngine::NetFailure(int systemError) const
{
    if (tlsFault_) return FTP_ERR_TLS;
    switch (NetClassifyError(systemError)) {
    case NET_ERROR_RESET: return FTP_ERR_RESET;
    case NET_ERROR_TIMED_OUT: return FTP_ERR_TIMEOUT;
    case NET_ERROR_REFUSED: return FTP_ERR_CANNOT_CONNECT;
    default: return FTP_ERR_ABORTED;
    }
}

// ------------------------------------------------------------------- wait

FtpEngine::WaitOutcome FtpEngine::Await(NetSocket s, int events, int cancellable, int* error)
{
    for (;;) {
        // The windows get their turn however the socket behaves.
        if (hooks_.pump && NetNowMs() - lastPump_ >= kPumpSliceMs) Pump();
        if (cancellable && Cancelled()) return WAITED_CANCELLED;
        if (abortWaiting_ && hooks_.givenUp && hooks_.givenUp(hooks_.context)) return WAITED_CANCELLED;
        const uint64_t now = NetNowMs();
        // A transfer's data waits look at the control connection too, a few
        // times a second at most: a data connection that moves costs nothing.
        const int watchControl = transfer_ != TRANSFER_NONE && s != control_ && !finalGot_;
        if (watchControl && now - lastControlLook_ >= kCancelPollMs) {
            lastControlLook_ = now;
            if (ControlEndsTransfer()) return WAITED_CONTROL;
        }
        const uint64_t deadline = lastProgress_ + timeoutMs_;
        if (now >= deadline) return WAITED_TIMEOUT;
        uint64_t slice = deadline - now;
        if ((watchControl || (cancellable && hooks_.cancelled)) && slice > kCancelPollMs) slice = kCancelPollMs;
        if (abortWaiting_ && hooks_.givenUp && slice > kCancelPollMs) slice = kCancelPollMs;
        if (hooks_.pump && slice > kPumpSliceMs) slice = kPumpSliceMs;
        if (slice > kLongestWaitMs) slice = kLongestWaitMs;
        const int messages = hooks_.pump ? NET_WAIT_MESSAGES : 0;
        switch (NetWait(s, events | messages, (unsigned)slice, error)) {
        case NET_WAIT_READY: return WAITED_READY;
        case NET_WAIT_MESSAGE: Pump(); break;
        case NET_WAIT_TIMEOUT:
            if (hooks_.pump) Pump();
            break;
        default: return WAITED_FAILED;
        }
    }
}

int FtpEngine::ControlEndsTransfer()
{
    if (inStart_ == inEnd_) {
        // A look that does not wait; what came stays for the reply reader.
        // Through the TLS seam: over TLS the socket holds records, not replies.
        size_t got = 0;
        int error = 0;
        const NetResult r = Recv(control_, in_, sizeof in_, &got, &error);
        if (r == NET_WOULD_BLOCK) return 0;
        if (r != NET_DONE) {
            LoseSession(r == NET_CLOSED ? FTP_ERR_ABORTED : NetFailure(error));
            return 1;
        }
        inStart_ = 0;
        inEnd_ = got;
    }
    // Lost or unreadable: the session has ended, and the transfer with it.
    if (!ReadReply()) return 1;
    if (last_.code / 100 == 1) return 0;
    // A positive final reply ahead of the data's end is kept for
    // EndTransfer; a failure (a 421, a full disk) ends the transfer now.
    finalGot_ = 1;
    return TransferEndMeaning(last_.code) != FTP_MEANS_SUCCESS;
}

// --------------------------------------------------------------- control

int FtpEngine::SendAll(NetSocket s, const char* data, size_t size, int cancellable, uint64_t* moved,
                       WaitOutcome* outcome, int* error)
{
    *outcome = WAITED_READY;
    size_t done = 0;
    int readyInVain = 0;
    while (done < size) {
        size_t sent = 0;
        const NetResult r = Send(s, data + done, size - done, &sent, error);
        if (r == NET_DONE) {
            done += sent;
            if (moved) *moved += sent;
            Progress();
            readyInVain = 0;
            continue;
        }
        if (r != NET_WOULD_BLOCK) {
            *outcome = WAITED_FAILED;
            return 0;
        }
        // A socket said ready that still takes nothing (a peer whose window
        // stays shut can do that): a short nap instead of a spin.
        if (readyInVain++ > 1) {
            int ignored = 0;
            if (NetWait(s, hooks_.pump ? NET_WAIT_MESSAGES : 0, kSpinNapMs, &ignored) == NET_WAIT_MESSAGE) Pump();
        }
        *outcome = Await(s, NET_WAIT_WRITE, cancellable, error);
        if (*outcome != WAITED_READY) return 0;
    }
    return FlushTls(s, cancellable, outcome, error);
}

int FtpEngine::SendCommandLine(const char* line, size_t size, const char* shown)
{
    if (!IsOpen()) return Fail(FTP_ERR_ABORTED);
    // A passive port asked for ahead of a transfer that did not come: its
    // reply is read first, so that every later reply meets its command.
    FtpReplyMeaning ignored;
    if (passiveAhead_ && !ReadPassiveAhead(&ignored)) return 0;
    if (hooks_.debug) {
        char text[FTP_COMMAND_ROOM];
        CopyText(text, sizeof text, shown ? shown : line);
        const size_t n = strlen(text);
        if (n >= 2 && text[n - 2] == '\r') text[n - 2] = '\0';
        Debug(FTP_DEBUG_SENT, text);
    }
    Status(FTP_STATUS_SENDING, NULL);
    Progress();
    WaitOutcome outcome;
    int error = 0;
    if (!SendAll(control_, line, size, 0, NULL, &outcome, &error)) {
        return LoseSession(outcome == WAITED_TIMEOUT ? FTP_ERR_TIMEOUT : NetFailure(error));
    }
    Status(FTP_STATUS_SENT, NULL);
    return 1;
}

int FtpEngine::ReadReply(int cancellable)
{
    if (control_ == NET_NO_SOCKET) return Fail(FTP_ERR_ABORTED);
    int waitFirst = replyNotYet_;
    replyNotYet_ = 0;
    for (;;) {
        if (inStart_ < inEnd_) {
            size_t used = 0;
            const ReplyStatus st = reader_.Feed(in_ + inStart_, inEnd_ - inStart_, &used);
            inStart_ += used;
            if (st == REPLY_COMPLETE) {
                last_ = reader_.Reply();
                NoteTlsReply();
                DebugReply();
                return 1;
            }
            if (st == REPLY_BAD) {
                last_ = reader_.Reply();
                DebugReply();
                CopyText(unread_, sizeof unread_, last_.text);
                const int oneLine = reader_.Fault() == REPLY_FAULT_NO_CODE;
                if (!(oneLine && inStep_ && !resyncing_ && Resync())) LoseSession(FTP_ERR_PROTOCOL);
                return FailWithText(FTP_ERR_PROTOCOL, FTP_TEXT_PROTOCOL);
            }
        }
        inStart_ = inEnd_ = 0;
        size_t got = 0;
        int error = 0;
        // A reply known not to be there yet is waited for first: a receive
        // that finds nothing is a call in vain.
        const NetResult r = waitFirst ? NET_WOULD_BLOCK : Recv(control_, in_, sizeof in_, &got, &error);
        waitFirst = 0;
        if (r == NET_DONE) {
            inEnd_ = got;
            Progress();
            continue;
        }
        if (r == NET_CLOSED) return LoseSession(FTP_ERR_ABORTED);
        if (r == NET_FAILED) return LoseSession(NetFailure(error));
        const WaitOutcome w = Await(control_, NET_WAIT_READ, cancellable, &error);
        if (w == WAITED_TIMEOUT) return LoseSession(FTP_ERR_TIMEOUT);
        // A Cancel leaves what was read of the reply in the reader.
        if (w == WAITED_CANCELLED && !abortWaiting_) return Fail(FTP_ERR_CANCELLED);
        if (w == WAITED_CANCELLED) return LoseSession(FTP_ERR_CANCELLED);
        if (w != WAITED_READY) return LoseSession(NetFailure(error));
    }
}

int FtpEngine::ReadPassiveAhead(FtpReplyMeaning* meaning)
{
    passiveAhead_ = 0;
    // The caller's own time since the EPSV went is no stall of the server.
    Progress();
    return ReadAnswer(FTP_CMD_PLAIN, meaning);
}

int FtpEngine::Resync()
{
    resyncing_ = 1;
    char line[16];
    const size_t n = FormatCommand(line, sizeof line, "NOOP", NULL);
    int ok = SendCommandLine(line, n, NULL);
    int inStep = 0;
    for (int k = 0; ok && !inStep && k < kSyncReplies; ++k) {
        ok = ReadReply();
        inStep = ok && last_.code == 200;
    }
    resyncing_ = 0;
    return inStep;
}

int FtpEngine::Exchange(const char* verb, const char* arg, FtpCommandKind kind, FtpReplyMeaning* meaning)
{
    if (!IsOpen()) return Fail(FTP_ERR_ABORTED);
    char line[FTP_COMMAND_ROOM];
    const size_t n = FormatCommand(line, sizeof line, verb, arg);
    if (n == 0) return Fail(FTP_ERR_BAD_NAME);
    const char* shown = kind == FTP_CMD_PASS ? "PASS ****" : NULL;
    if (!SendCommandLine(line, n, shown)) return 0;
    return ReadAnswer(kind, meaning);
}

int FtpEngine::ReadAnswer(FtpCommandKind kind, FtpReplyMeaning* meaning)
{
    for (;;) {
        if (!ReadReply()) return 0;
        *meaning = ReplyMeaning(kind, last_.code);
        if (*meaning != FTP_MEANS_PRELIMINARY || kind == FTP_CMD_TRANSFER) return 1;
    }
}

int FtpEngine::Simple(const char* verb, const char* arg)
{
    FtpReplyMeaning m;
    if (!Exchange(verb, arg, FTP_CMD_PLAIN, &m)) return 0;
    if (m != FTP_MEANS_SUCCESS) return Fail(FTP_ERR_EXTENDED);
    error_ = FTP_OK;
    return 1;
}

// ------------------------------------------------------------ connecting

int FtpEngine::ConnectTo(const NetAddress& address, NetSocket* out, int* error)
{
    *out = NET_NO_SOCKET;
    NetSocket s = NetOpen(address, error);
    if (s == NET_NO_SOCKET) return 0;
    Progress();
    NetResult r = NetConnectStart(s, address, error);
    while (r == NET_WOULD_BLOCK) {
        const WaitOutcome w = Await(s, NET_WAIT_WRITE, 0, error);
        if (w == WAITED_TIMEOUT) {
            *error = -1;
            break;
        }
        if (w != WAITED_READY) {
            r = NET_FAILED;
            break;
        }
        r = NetConnectResult(s, error);
    }
    if (r != NET_DONE) {
        NetCloseAbortive(s);
        return 0;
    }
    Progress();
    *out = s;
    return 1;
}

int FtpEngine::OpenTunnel(NetSocket s, const char* host, unsigned port)
{
    char request[512];
    const size_t n = FormatConnectRequest(request, sizeof request, host, port);
    if (n == 0) return Fail(FTP_ERR_BAD_NAME);
    char shown[600];
    snprintf(shown, sizeof shown, "CONNECT %s:%u (proxy %s)", host, port, proxyName_);
    Debug(FTP_DEBUG_SENT, shown);
    WaitOutcome outcome;
    int error = 0;
    if (!SendAll(s, request, n, 0, NULL, &outcome, &error)) {
        return Fail(outcome == WAITED_TIMEOUT ? FTP_ERR_TIMEOUT : NetFailure(error));
    }
    // One byte at a time: what follows the proxy's blank line is the
    // server's, and must stay in the socket for the reader that comes next.
    ProxyAnswerReader answer;
    ReplyStatus st = REPLY_INCOMPLETE;
    while (st == REPLY_INCOMPLETE) {
        char c;
        size_t got = 0;
        const NetResult r = NetRecv(s, &c, 1, &got, &error);
        if (r == NET_DONE) {
            Progress();
            size_t used = 0;
            st = answer.Feed(&c, 1, &used);
            continue;
        }
        if (r == NET_CLOSED) {
            st = REPLY_BAD;
            break;
        }
        if (r == NET_FAILED) return Fail(NetFailure(error));
        const WaitOutcome w = Await(s, NET_WAIT_READ, 0, &error);
        if (w == WAITED_TIMEOUT) return Fail(FTP_ERR_TIMEOUT);
        if (w != WAITED_READY) return Fail(NetFailure(error));
    }
    char text[FTP_REPLY_TEXT];
    if (st == REPLY_BAD) {
        snprintf(text, sizeof text, "%s (proxy %s)", FTP_TEXT_PROTOCOL, proxyName_);
        Debug(FTP_DEBUG_GOT, text);
        return FailWithText(FTP_ERR_PROTOCOL, text);
    }
    Debug(FTP_DEBUG_GOT, answer.StatusText());
    if (answer.Code() / 100 != 2) {
        snprintf(text, sizeof text, "proxy %s: %s", proxyName_, answer.StatusText());
        return FailWithText(FTP_ERR_EXTENDED, text);
    }
    return 1;
}

int FtpEngine::Connect(const FtpSettings& settings)
{
    Close();
    sessionLost_ = 0;
    error_ = FTP_OK;
    ForgetReply();
    reader_.Reset();
    inStart_ = inEnd_ = 0;
    epsv_ = eprt_ = UNTRIED;
    features_ = 0;
    utf8_ = 0;
    type_ = -1;
    transfer_ = TRANSFER_NONE;
    passive_ = settings.passive != 0;
    timeoutMs_ = (uint64_t)(settings.timeoutSeconds ? settings.timeoutSeconds : 1) * 1000u;
    tlsMode_ = settings.tls;
    reuseRefused_[0] = '\0';
    tlsStop_[0] = '\0';
    tlsWords_[0] = '\0';
    tlsFault_ = 0;
    port_ = FtpTlsPort(tlsMode_, settings.port);
    CopyText(trusted_, sizeof trusted_, settings.trustedCertificate);
    viaProxy_ = !Empty(settings.proxyHost);

    if (Empty(settings.host) || strlen(settings.host) >= sizeof host_) return Fail(FTP_ERR_NAME_NOT_RESOLVED);
    if (!NameIsSendable(settings.user ? settings.user : "") ||
        !NameIsSendable(settings.password ? settings.password : "")) {
        return Fail(FTP_ERR_BAD_NAME);
    }
    CopyText(host_, sizeof host_, settings.host);
    unsigned proxyPort = kProxyPort;
    if (viaProxy_) {
        if (!passive_) return FailWithText(FTP_ERR_ACTIVE_VIA_PROXY, FTP_TEXT_ACTIVE_PROXY);
        if (!Empty(settings.proxyPort)) {
            unsigned long v = 0;
            const char* p = settings.proxyPort;
            while (*p >= '0' && *p <= '9' && v <= 65535) v = v * 10 + (unsigned long)(*p++ - '0');
            if (*p || v == 0 || v > 65535) return Fail(FTP_ERR_NAME_NOT_RESOLVED);
            proxyPort = (unsigned)v;
        }
        snprintf(proxyName_, sizeof proxyName_, "%s:%u", settings.proxyHost, proxyPort);
    }

    int error = 0;
    if (!netStarted_) {
        if (!NetStartup(&error)) return Fail(FTP_ERR_CANNOT_CONNECT);
        netStarted_ = 1;
    }
    const char* target = viaProxy_ ? settings.proxyHost : host_;
    Status(FTP_STATUS_RESOLVING, target);
    NetAddressList list;
    if (!resolve_(target, viaProxy_ ? proxyPort : port_, &list, &error)) {
        return Fail(FTP_ERR_NAME_NOT_RESOLVED);
    }
    unsigned long failure = FTP_ERR_CANNOT_CONNECT;
    for (int i = 0; i < list.count && control_ == NET_NO_SOCKET; ++i) {
        char numeric[64];
        NetAddressText(list.address[i], numeric, sizeof numeric);
        Status(FTP_STATUS_RESOLVED, numeric);
        Status(FTP_STATUS_CONNECTING, numeric);
        NetSocket s;
        if (ConnectTo(list.address[i], &s, &error)) {
            control_ = s;
            proxy_ = list.address[i];
        } else if (error == -1) {
            failure = FTP_ERR_TIMEOUT;
        }
    }
    if (control_ == NET_NO_SOCKET) return Fail(failure);
    Status(FTP_STATUS_CONNECTED, NULL);
    if (viaProxy_ && !OpenTunnel(control_, host_, port_)) {
        const unsigned long e = error_;
        Close();
        return Fail(e);
    }
    NetPeerAddress(control_, &peer_);
    NetLocalAddress(control_, &local_);
    open_ = 1;
    if (!Login(settings)) {
        const unsigned long e = error_;
        Close();
        sessionLost_ = 0;
        return Fail(e);
    }
    inStep_ = 1;
    error_ = FTP_OK;
    return 1;
}

int FtpEngine::Login(const FtpSettings& settings)
{
    Progress();
    if (!SecureSession(0)) return 0;
    do {
        if (!ReadReply()) return 0;
    } while (last_.code / 100 == 1);
    if (last_.code != 220) return Fail(FTP_ERR_EXTENDED);
    if (!SecureSession(1)) return 0;

    FtpReplyMeaning m;
    if (!Exchange("USER", settings.user ? settings.user : "", FTP_CMD_USER, &m)) return 0;
    if (m == FTP_MEANS_MORE && last_.code == 331) {
        if (!Exchange("PASS", settings.password ? settings.password : "", FTP_CMD_PASS, &m)) return 0;
        if (m != FTP_MEANS_SUCCESS) return Fail(FTP_ERR_LOGIN_PASSWORD);
    } else if (m != FTP_MEANS_SUCCESS) {
        return Fail(FTP_ERR_LOGIN_USER);
    }

    if (!Exchange("FEAT", NULL, FTP_CMD_PLAIN, &m)) return 0;
    features_ = m == FTP_MEANS_SUCCESS ? ParseFeatures(last_) : 0;
    // A server that lists UTF8 uses it for names (RFC 2640); OPTS UTF8 ON
    // is for those that switch to it only when asked, and a refusal of it
    // changes nothing.
    if (features_ & FTP_FEAT_UTF8) {
        if (!Exchange("OPTS", "UTF8 ON", FTP_CMD_PLAIN, &m)) return 0;
        utf8_ = 1;
    }
    return SetType(0);
}

int FtpEngine::Quit()
{
    if (!IsOpen()) {
        Close();
        return 1;
    }
    if (transfer_ != TRANSFER_NONE) CloseData(1);
    FtpReplyMeaning m = FTP_MEANS_FAILURE;
    const int answered = Exchange("QUIT", NULL, FTP_CMD_PLAIN, &m) && m == FTP_MEANS_SUCCESS;
    if (answered) CloseControlTls();
    Close();
    return answered;
}

void FtpEngine::CloseData(int abortive)
{
    DropTls(&dataTls_);
    if (data_ != NET_NO_SOCKET) {
        if (abortive) NetCloseAbortive(data_);
        else NetClose(data_);
        data_ = NET_NO_SOCKET;
    }
    if (listener_ != NET_NO_SOCKET) {
        NetClose(listener_);
        listener_ = NET_NO_SOCKET;
    }
    transfer_ = TRANSFER_NONE;
}

void FtpEngine::Close()
{
    inStep_ = 0;
    passiveAhead_ = 0;
    CloseData(1);
    DropTls(&controlTls_);
    if (tls_) TlsClientDestroy(tls_);
    tls_ = NULL;
    if (control_ != NET_NO_SOCKET) {
        Status(FTP_STATUS_CLOSING, NULL);
        NetClose(control_);
        control_ = NET_NO_SOCKET;
        Status(FTP_STATUS_CLOSED, NULL);
    }
    open_ = 0;
    inStart_ = inEnd_ = 0;
    reader_.Reset();
}

// --------------------------------------------------------------- commands

int FtpEngine::ChangeDir(const char* name) { return Simple("CWD", name); }
int FtpEngine::MakeDir(const char* name) { return Simple("MKD", name); }
int FtpEngine::RemoveDir(const char* name) { return Simple("RMD", name); }
int FtpEngine::Delete(const char* name) { return Simple("DELE", name); }

int FtpEngine::Rename(const char* from, const char* to, int passiveNext)
{
    if (!IsOpen()) return Fail(FTP_ERR_ABORTED);
    char rnfr[FTP_COMMAND_ROOM], rnto[FTP_COMMAND_ROOM];
    const size_t nf = FormatCommand(rnfr, sizeof rnfr, "RNFR", from);
    const size_t nt = FormatCommand(rnto, sizeof rnto, "RNTO", to);
    if (nf == 0 || nt == 0) return Fail(FTP_ERR_BAD_NAME);
    // Both go before either answer is read: one wait for the server instead
    // of two. A refused RNFR has the RNTO refused as well (503, nothing
    // renamed); the RNFR's reply is the one that says why.
    if (!SendCommandLine(rnfr, nf, NULL) || !SendCommandLine(rnto, nt, NULL)) return 0;
    // The server works out the next transfer's port while the caller goes
    // on to it.
    if (passiveNext && passive_ && epsv_ == WORKS) {
        char epsv[16];
        const size_t ne = FormatCommand(epsv, sizeof epsv, "EPSV", NULL);
        if (!SendCommandLine(epsv, ne, NULL)) return 0;
        passiveAhead_ = 1;
    }
    FtpReplyMeaning m;
    if (!ReadAnswer(FTP_CMD_RNFR, &m)) return 0;
    if (m != FTP_MEANS_MORE) {
        // A server that is closing the session answers nothing more.
        if (last_.code == 421) return Fail(FTP_ERR_EXTENDED);
        const FtpReply refusal = last_;
        if (!ReadAnswer(FTP_CMD_PLAIN, &m)) return 0;
        last_ = refusal;
        return Fail(FTP_ERR_EXTENDED);
    }
    if (!ReadAnswer(FTP_CMD_PLAIN, &m)) return 0;
    if (m != FTP_MEANS_SUCCESS) return Fail(FTP_ERR_EXTENDED);
    error_ = FTP_OK;
    return 1;
}

int FtpEngine::CurrentDir(char* out, size_t size)
{
    if (out && size) out[0] = '\0';
    if (!Simple("PWD", NULL)) return 0;
    // 257 "/a ""quoted"" dir" is created.
    const char* p = strchr(last_.text + last_.lastLine, '"');
    if (!p) return FailWithText(FTP_ERR_PROTOCOL, FTP_TEXT_PROTOCOL);
    size_t n = 0;
    for (++p; *p; ++p) {
        if (*p == '"') {
            if (p[1] != '"') break;
            ++p;
        }
        if (out && n + 1 < size) out[n++] = *p;
    }
    if (out && size) out[n < size ? n : size - 1] = '\0';
    return 1;
}

int FtpEngine::Size(const char* name, uint64_t* size)
{
    // Servers refuse SIZE in ASCII type, or count its line ends their own way.
    if (!IsOpen()) return Fail(FTP_ERR_ABORTED);
    if (!SetType(0)) return 0;
    if (!Simple("SIZE", name)) return 0;
    uint64_t v = 0;
    if (!ParseSizeReply(last_.text + last_.lastLine, &v)) return Fail(FTP_ERR_EXTENDED);
    if (size) *size = v;
    return 1;
}

int FtpEngine::SetType(int ascii)
{
    if (type_ == ascii) return 1;
    if (!Simple("TYPE", ascii ? "A" : "I")) return 0;
    type_ = ascii;
    return 1;
}

// -------------------------------------------------------- data connection

int FtpEngine::OpenPassive()
{
    NetAddress target = peer_;
    unsigned port = 0;
    FtpReplyMeaning m;
    if (epsv_ != REFUSED) {
        if (passiveAhead_) {
            if (!ReadPassiveAhead(&m)) return 0;
        } else if (!Exchange("EPSV", NULL, FTP_CMD_PLAIN, &m)) {
            return 0;
        }
        if (m == FTP_MEANS_SUCCESS) {
            if (!ParseEpsvReply(last_.text + last_.lastLine, &port)) return Fail(FTP_ERR_PROTOCOL);
            epsv_ = WORKS;
        } else if (epsv_ == WORKS) {
            return Fail(FTP_ERR_EXTENDED);
        } else {
            epsv_ = REFUSED;
        }
    }
    if (port == 0) {
        if (!Exchange("PASV", NULL, FTP_CMD_PLAIN, &m)) return 0;
        if (m != FTP_MEANS_SUCCESS) return Fail(FTP_ERR_EXTENDED);
        unsigned char host[4];
        if (!ParsePasvReply(last_.text + last_.lastLine, host, &port)) return Fail(FTP_ERR_PROTOCOL);
        NetAddress named;
        NetMakeIpv4(host, port, &named);
        // Only the host the user named is ever connected to: an address in
        // the reply that is not the server's (a private address behind a
        // router, or another host altogether) is replaced by the server's.
        if (!viaProxy_ && !NetSameHost(named, peer_)) {
            char said[64], used[64], note[200];
            NetAddressText(named, said, sizeof said);
            NetAddressText(peer_, used, sizeof used);
            snprintf(note, sizeof note, "PASV named %s; connecting to the server's own address %s", said, used);
            Debug(FTP_DEBUG_NOTE, note);
        }
    }
    int error = 0;
    NetSocket s;
    if (viaProxy_) {
        if (!ConnectTo(proxy_, &s, &error)) return Fail(error == -1 ? FTP_ERR_TIMEOUT : FTP_ERR_CANNOT_CONNECT);
        data_ = s;
        if (!OpenTunnel(data_, host_, port)) {
            const unsigned long e = error_;
            CloseData(1);
            return Fail(e);
        }
        return 1;
    }
    NetSetAddressPort(&target, port);
    if (!ConnectTo(target, &s, &error)) return Fail(error == -1 ? FTP_ERR_TIMEOUT : FTP_ERR_CANNOT_CONNECT);
    data_ = s;
    return 1;
}

int FtpEngine::OpenActive()
{
    int error = 0;
    listener_ = NetListen(local_, &error);
    if (listener_ == NET_NO_SOCKET) return Fail(FTP_ERR_CANNOT_CONNECT);
    NetAddress bound;
    if (!NetLocalAddress(listener_, &bound)) {
        CloseData(1);
        return Fail(FTP_ERR_CANNOT_CONNECT);
    }
    const unsigned port = NetAddressPort(bound);
    char text[64];
    NetAddressText(local_, text, sizeof text);
    FtpReplyMeaning m;
    if (eprt_ != REFUSED) {
        char arg[128];
        snprintf(arg, sizeof arg, "|%d|%s|%u|", NetAddressFamily(local_) == NET_FAMILY_IPV6 ? 2 : 1, text, port);
        if (!Exchange("EPRT", arg, FTP_CMD_PLAIN, &m)) return 0;
        if (m == FTP_MEANS_SUCCESS) {
            eprt_ = WORKS;
            return 1;
        }
        if (eprt_ == WORKS) {
            CloseData(1);
            return Fail(FTP_ERR_EXTENDED);
        }
        eprt_ = REFUSED;
    }
    unsigned char host[4];
    if (!NetAddressIpv4(local_, host)) {
        CloseData(1);
        return Fail(FTP_ERR_EXTENDED);
    }
    char line[FTP_COMMAND_ROOM];
    const size_t n = FormatPort(line, sizeof line, host, port);
    if (!SendCommandLine(line, n, NULL)) return 0;
    do {
        if (!ReadReply()) return 0;
    } while (last_.code / 100 == 1);
    if (last_.code / 100 != 2) {
        CloseData(1);
        return Fail(FTP_ERR_EXTENDED);
    }
    return 1;
}

int FtpEngine::AcceptActive()
{
    int error = 0;
    for (;;) {
        NetSocket s;
        const NetResult r = NetAccept(listener_, &s, &error);
        if (r == NET_DONE) {
            NetClose(listener_);
            listener_ = NET_NO_SOCKET;
            data_ = s;
            Progress();
            return 1;
        }
        if (r == NET_FAILED) return AbortData(NetFailure(error));
        const WaitOutcome w = Await(listener_, NET_WAIT_READ, 1, &error);
        if (w == WAITED_CANCELLED) return AbortData(FTP_ERR_CANCELLED);
        if (w == WAITED_TIMEOUT) return AbortData(FTP_ERR_TIMEOUT);
        if (w == WAITED_CONTROL) return DataFailed(error);
        if (w != WAITED_READY) return AbortData(NetFailure(error));
    }
}

int FtpEngine::BeginTransfer(const char* verb, const char* name, uint64_t offset, int ascii, TransferKind kind)
{
    if (!IsOpen()) return Fail(FTP_ERR_ABORTED);
    if (transfer_ != TRANSFER_NONE) AbortData(FTP_ERR_ABORTED);
    if (!IsOpen()) return 0;
    if (!DataTlsAllowed()) return 0;
    moved_ = 0;
    hasAnnounced_ = 0;
    announced_ = 0;
    dataEnded_ = 0;
    finalGot_ = 0;
    char probe[FTP_COMMAND_ROOM];
    if (!FormatCommand(probe, sizeof probe, verb, name)) return Fail(FTP_ERR_BAD_NAME);
    if (!SetType(ascii)) return 0;
    if (!(passive_ ? OpenPassive() : OpenActive())) {
        CloseData(1);
        return 0;
    }
    FtpReplyMeaning m;
    if (offset > 0) {
        char number[24];
        snprintf(number, sizeof number, "%llu", (unsigned long long)offset);
        if (!Exchange("REST", number, FTP_CMD_REST, &m)) return 0;
        if (m != FTP_MEANS_MORE) {
            CloseData(1);
            return Fail(FTP_ERR_EXTENDED);
        }
    }
    if (!Exchange(verb, name, FTP_CMD_TRANSFER, &m)) return 0;
    if (m == FTP_MEANS_FAILURE) {
        CloseData(1);
        return Fail(FTP_ERR_EXTENDED);
    }
    transfer_ = kind;
    if (m == FTP_MEANS_SUCCESS) {
        // Over before it began: nothing comes on the data connection.
        finalGot_ = 1;
        dataEnded_ = 1;
    } else {
        hasAnnounced_ = ParseAnnouncedSize(last_.text + last_.lastLine, &announced_);
    }
    if (!passive_ && !finalGot_ && !AcceptActive()) return 0;
    if (!finalGot_ && !SecureData()) return 0;
    // The send queue is bounded once the data could fill it (a small file
    // never does, and the call is saved).
    pacer_.Reset();
    error_ = FTP_OK;
    return 1;
}

int FtpEngine::BeginStore(const char* name, uint64_t offset, int ascii)
{
    expected_ = FTP_SIZE_UNKNOWN;
    return BeginTransfer("STOR", name, offset, ascii, TRANSFER_STORE);
}

int FtpEngine::BeginRetrieve(const char* name, uint64_t offset, int ascii, uint64_t expected)
{
    expected_ = expected;
    return BeginTransfer("RETR", name, offset, ascii, TRANSFER_RETRIEVE);
}

int FtpEngine::DataFailed(int systemError)
{
    // The server usually says why it broke the data connection off (a full
    // disk, a quota): its words are on the control connection.
    CloseData(1);
    const unsigned long netError = NetFailure(systemError);
    // The control connection ended during the data's wait: said as it ended.
    if (!IsOpen()) return Fail(error_ != FTP_OK ? error_ : netError);
    if (finalGot_) return last_.code / 100 == 2 ? FailData(netError) : Fail(FTP_ERR_EXTENDED);
    do {
        if (!ReadReply()) {
            // Nothing came within Timeout: out of step; the session has ended.
            return error_ == FTP_ERR_PROTOCOL ? 0 : Fail(netError);
        }
    } while (last_.code / 100 == 1);
    return TransferEndMeaning(last_.code) == FTP_MEANS_FAILURE ? Fail(FTP_ERR_EXTENDED) : FailData(netError);
}

int FtpEngine::Write(const void* data, size_t size)
{
    if (transfer_ != TRANSFER_STORE || data_ == NET_NO_SOCKET) return Fail(error_ ? error_ : FTP_ERR_ABORTED);
    // The caller's own time between blocks is no stall of the line.
    Progress();
    const uint64_t started = NetNowMs();
    if (const uint64_t bound = pacer_.BeforeWrite(moved_, size, started)) NetLimitSendQueue(data_, (int)bound);
    WaitOutcome outcome;
    int error = 0;
    if (SendAll(data_, static_cast<const char*>(data), size, 1, &moved_, &outcome, &error)) {
        if (const uint64_t bound = pacer_.AfterWrite(size, moved_, started, NetNowMs()))
            NetLimitSendQueue(data_, (int)bound);
        return 1;
    }
    if (outcome == WAITED_CANCELLED) return AbortData(FTP_ERR_CANCELLED);
    if (outcome == WAITED_TIMEOUT) return AbortData(FTP_ERR_TIMEOUT);
    return DataFailed(error);
}

// ------------------------------------------------------------ send pace

SendPacer::SendPacer() : queue_(0), start_(0), from_(0), slice_(kSliceFirst) {}

void SendPacer::Reset()
{
    queue_ = 0;
    start_ = from_ = 0;
    slice_ = kSliceFirst;
}

uint64_t SendPacer::BeforeWrite(uint64_t moved, size_t size, uint64_t now)
{
    if (queue_ != 0 || moved + size <= kSendQueueMin) return 0;
    queue_ = kSendQueueMin;
    start_ = now;
    from_ = moved;
    return queue_;
}

uint64_t SendPacer::AfterWrite(size_t wrote, uint64_t moved, uint64_t started, uint64_t now)
{
    const uint64_t took = now > started ? now - started : 1;
    uint64_t slice = (uint64_t)wrote * kSliceMs / took;
    if (slice > (uint64_t)slice_ * 2) slice = (uint64_t)slice_ * 2;
    if (slice < kSliceMin) slice = kSliceMin;
    if (slice > kSliceMax) slice = kSliceMax;
    slice_ = (size_t)slice;

    if (queue_ == 0 || now < start_ + kPaceWindowMs) return 0;
    const uint64_t span = moved - from_;
    if (span < kPaceWindowQueues * queue_) return 0;
    uint64_t want = span * kSendQueueMs / (now - start_);
    if (want < kSendQueueMin) want = kSendQueueMin;
    if (want > kSendQueueMax) want = kSendQueueMax;
    start_ = now;
    from_ = moved;
    // Changed only when well off, each change being a call.
    if (want < queue_ * 2 && want * 2 > queue_) return 0;
    queue_ = want;
    return queue_;
}

int FtpEngine::Read(void* data, size_t size, size_t* got)
{
    *got = 0;
    if (transfer_ != TRANSFER_RETRIEVE) return Fail(error_ ? error_ : FTP_ERR_ABORTED);
    if (dataEnded_ || size == 0) return 1;
    Progress();
    int error = 0;
    for (;;) {
        const NetResult r = Recv(data_, data, size, got, &error);
        if (r == NET_DONE) {
            moved_ += *got;
            Progress();
            return 1;
        }
        if (r == NET_CLOSED) {
            dataEnded_ = 1;
            return 1;
        }
        if (r == NET_FAILED) return DataFailed(error);
        const WaitOutcome w = Await(data_, NET_WAIT_READ, 1, &error);
        if (w == WAITED_CANCELLED) return AbortData(FTP_ERR_CANCELLED);
        if (w == WAITED_TIMEOUT) return AbortData(FTP_ERR_TIMEOUT);
        if (w != WAITED_READY) return DataFailed(error);
    }
}

int FtpEngine::EndTransfer()
{
    if (transfer_ == TRANSFER_NONE) return error_ == FTP_OK;
    if (transfer_ == TRANSFER_RETRIEVE && !dataEnded_) return AbortData(FTP_ERR_ABORTED);
    const TransferKind kind = transfer_;
    const int tlsData = dataTls_ != NULL;
    if (!EndDataTls(kind)) return 0;
    // A plain close ends a send's data in order, as a shutdown would; the
    // system still sends what it holds. Over TLS the server may answer our
    // close_notify with its own, and a close with that unread would reset
    // the connection: the shutdown puts our end in order first.
    if (tlsData && kind == TRANSFER_STORE && data_ != NET_NO_SOCKET) NetShutdownSend(data_);
    CloseData(0);
    Progress();
    // A send's server answers once it has seen the data's end, which it
    // cannot have yet.
    replyNotYet_ = kind == TRANSFER_STORE && inStart_ == inEnd_;
    if (!finalGot_) {
        if (!ReadReply(1)) {
            if (error_ == FTP_ERR_CANCELLED && IsOpen()) return AbortData(FTP_ERR_CANCELLED);
            return 0;
        }
        finalGot_ = 1;
        // A second preliminary reply where the final one belongs confirms
        // nothing: the transfer is not taken as done.
        if (TransferEndMeaning(last_.code) == FTP_MEANS_PRELIMINARY) return Fail(FTP_ERR_EXTENDED);
    }
    if (TransferEndMeaning(last_.code) != FTP_MEANS_SUCCESS) return Fail(FTP_ERR_EXTENDED);
    if (kind == TRANSFER_RETRIEVE) {
        uint64_t expected = expected_;
        if (expected == FTP_SIZE_UNKNOWN && hasAnnounced_) expected = announced_;
        if (expected != FTP_SIZE_UNKNOWN && moved_ != expected) return Fail(FTP_ERR_ABORTED);
    }
    if (CloseNotifyMissing(kind)) return FailWithText(FTP_ERR_TLS, FTP_TLS_UNCLOSED_TEXT);
    error_ = FTP_OK;
    return 1;
}

int FtpEngine::AbortTransfer()
{
    if (transfer_ == TRANSFER_NONE) return 1;
    return AbortData(FTP_ERR_CANCELLED);
}

int FtpEngine::AbortData(unsigned long error)
{
    const int replyPending = !finalGot_;
    CloseData(1);
    if (!IsOpen()) return Fail(error);
    abortWaiting_ = error == FTP_ERR_CANCELLED;
    AbortReplies(replyPending, error);
    abortWaiting_ = 0;
    return Fail(error);
}

int FtpEngine::AbortReplies(int replyPending, unsigned long error)
{
    // ABOR goes out after the data connection is reset, so that a server
    // busy sending or taking in data sees the transfer end at once and
    // answers both.
    char line[16];
    const size_t n = FormatCommand(line, sizeof line, "ABOR", NULL);
    if (!SendCommandLine(line, n, NULL)) return Fail(error);
    if (abortWaiting_ && hooks_.aborting) hooks_.aborting(hooks_.context);
    if (!ReadReply()) return Fail(error);
    while (last_.code / 100 == 1) {
        // Some servers end a cut download with a preliminary line and say
        // nothing more: a quiet line after it is asked where it stands.
        int quiet = 0;
        if (!ReadReplyUnlessQuiet(kAbortQuietMs, &quiet)) return Fail(error);
        if (quiet) return InStepAfterAbort(error);
    }
    if (replyPending && last_.code / 100 != 2) {
        // The transfer's own failure (426, 451): the ABOR's answer follows.
        if (!ReadReply()) return Fail(error);
    } else if (replyPending && last_.code != 225) {
        // 226 may be the transfer's end with the ABOR's answer still to
        // come, or the ABOR's only answer: a NOOP's reply marks where the
        // answers end.
        return InStepAfterAbort(error);
    }
    return Fail(error);
}

int FtpEngine::ReadReplyUnlessQuiet(unsigned quietMs, int* quiet)
{
    *quiet = 0;
    if (inStart_ == inEnd_) {
        // The Timeout's own wait, cut short to the quiet spell.
        const uint64_t timeout = timeoutMs_;
        if (quietMs < timeoutMs_) timeoutMs_ = quietMs;
        Progress();
        int error = 0;
        const WaitOutcome w = Await(control_, NET_WAIT_READ, 0, &error);
        timeoutMs_ = timeout;
        Progress();
        if (w == WAITED_TIMEOUT) {
            *quiet = 1;
            return 1;
        }
        if (w == WAITED_CANCELLED) return LoseSession(FTP_ERR_CANCELLED);
        if (w != WAITED_READY) return LoseSession(NetFailure(error));
    }
    return ReadReply();
}

int FtpEngine::InStepAfterAbort(unsigned long error)
{
    if (Resync()) return Fail(error);
    // A wait that failed has ended the session already.
    if (!IsOpen()) return Fail(error);
    LoseSession(FTP_ERR_PROTOCOL);
    return FailWithText(FTP_ERR_PROTOCOL, FTP_TEXT_PROTOCOL);
}

// ------------------------------------------------------- small transfers

int FtpEngine::RetrieveToMemory(const char* name, char* buffer, size_t size, size_t* got, int ascii)
{
    *got = 0;
    if (!BeginRetrieve(name, 0, ascii, FTP_SIZE_UNKNOWN)) return 0;
    for (;;) {
        size_t n = 0;
        if (*got == size) {
            // Full: one byte more means too big.
            char extra;
            if (!Read(&extra, 1, &n)) return 0;
            if (n) return AbortData(FTP_ERR_TOO_BIG);
            break;
        }
        if (!Read(buffer + *got, size - *got, &n)) return 0;
        if (n == 0) break;
        *got += n;
    }
    return EndTransfer();
}

int FtpEngine::StoreFromMemory(const char* name, const void* data, size_t size, int ascii)
{
    if (!BeginStore(name, 0, ascii)) return 0;
    if (size && !Write(data, size)) return 0;
    return EndTransfer();
}

int FtpEngine::NameExists(const char* name, int* exists)
{
    *exists = 0;
    if (!BeginTransfer("NLST", name, 0, type_ < 0 ? 0 : type_, TRANSFER_RETRIEVE)) {
        if (error_ == FTP_ERR_EXTENDED && (last_.code == 450 || last_.code == 550)) {
            error_ = FTP_OK;
            return 1;
        }
        return 0;
    }
    expected_ = FTP_SIZE_UNKNOWN;
    hasAnnounced_ = 0;
    char scratch[512];
    uint64_t listed = 0;
    for (;;) {
        size_t n = 0;
        if (!Read(scratch, sizeof scratch, &n)) return 0;
        if (n == 0) break;
        listed += n;
    }
    if (!EndTransfer()) {
        if (error_ == FTP_ERR_EXTENDED && (last_.code == 450 || last_.code == 550)) {
            error_ = FTP_OK;
            return 1;
        }
        return 0;
    }
    *exists = listed > 0;
    return 1;
}
