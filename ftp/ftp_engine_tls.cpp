// The FTP engine's connections over TLS (tls.h): the control connection's
// AUTH TLS (or TLS from the first byte), PBSZ and PROT, the certificate
// check before USER, each data connection's handshake after the 150 reply,
// and close_notify at the end of each.
#include "ftp_engine.h"

#include <stdio.h>
#include <string.h>

namespace {

void CopyText(char* out, size_t size, const char* text)
{
    if (!out || size == 0) return;
    snprintf(out, size, "%s", text ? text : "");
}

} // namespace

TlsStream* FtpEngine::StreamOf(NetSocket s) const
{
    if (s == NET_NO_SOCKET) return NULL;
    if (s == control_) return controlTls_;
    if (s == data_) return dataTls_;
    return NULL;
}

void FtpEngine::TlsFault(const TlsStream* t)
{
    // A TLS fault, not the socket's: its words stand as the last reply.
    CopyText(tlsWords_, sizeof tlsWords_, TlsError(t));
    FailWithText(FTP_ERR_TLS, tlsWords_);
    tlsFault_ = 1;
}

int FtpEngine::FailData(unsigned long error)
{
    // The server's positive reply to a transfer TLS broke says nothing of
    // why it broke.
    if (error == FTP_ERR_TLS && tlsWords_[0]) return FailWithText(error, tlsWords_);
    return Fail(error);
}

NetResult FtpEngine::Send(NetSocket s, const void* data, size_t size, size_t* sent, int* error)
{
    TlsStream* t = StreamOf(s);
    // Only the last call's failure is TLS's own.
    tlsFault_ = 0;
    if (!t) return NetSend(s, data, size, sent, error);
    *error = 0;
    const NetResult r = TlsSend(t, data, size, sent, error);
    if (r == NET_FAILED && !*error) TlsFault(t);
    return r;
}

NetResult FtpEngine::Recv(NetSocket s, void* data, size_t size, size_t* got, int* error)
{
    TlsStream* t = StreamOf(s);
    tlsFault_ = 0;
    if (!t) return NetRecv(s, data, size, got, error);
    *error = 0;
    const NetResult r = TlsRecv(t, data, size, got, error);
    if (r == NET_FAILED && !*error) TlsFault(t);
    if (r == NET_CLOSED) {
        Debug(FTP_DEBUG_NOTE, TlsPeerClosed(t) ? "TLS: the server ended the connection with close_notify"
                                               : "TLS: the connection ended without close_notify");
    }
    return r;
}

int FtpEngine::FlushTls(NetSocket s, int cancellable, WaitOutcome* outcome, int* error)
{
    TlsStream* t = StreamOf(s);
    *outcome = WAITED_READY;
    while (t) {
        const NetResult r = TlsFlush(t, error);
        if (r == NET_DONE) {
            Progress();
            return 1;
        }
        if (r != NET_WOULD_BLOCK) {
            *outcome = WAITED_FAILED;
            return 0;
        }
        *outcome = Await(s, NET_WAIT_WRITE, cancellable, error);
        if (*outcome != WAITED_READY) return 0;
    }
    return 1;
}

void FtpEngine::DropTls(TlsStream** stream)
{
    if (*stream) TlsStreamDestroy(*stream);
    *stream = NULL;
}

int FtpEngine::Handshake(NetSocket s, TlsStream** out, const char* which)
{
    *out = TlsStreamCreate(tls_, s, s != control_);
    if (!*out) return FailWithText(FTP_ERR_TLS, TlsError(NULL));
    Progress();
    for (;;) {
        int wait = 0;
        const NetResult r = TlsHandshake(*out, &wait);
        if (r == NET_DONE) break;
        if (r != NET_WOULD_BLOCK) return FailWithText(FTP_ERR_TLS, TlsError(*out));
        Progress();
        int error = 0;
        const WaitOutcome w = Await(s, wait, 0, &error);
        if (w == WAITED_TIMEOUT) return Fail(FTP_ERR_TIMEOUT);
        if (w != WAITED_READY) return Fail(NetFailure(error));
    }
    Progress();
    if (hooks_.debug) {
        char line[300], shown[200];
        TlsDescribe(*out, shown, sizeof shown);
        snprintf(line, sizeof line, "%s (%s connection)", shown, which);
        Debug(FTP_DEBUG_NOTE, line);
    }
    return 1;
}

int FtpEngine::SecureSession(int greeted)
{
    if (tlsMode_ == FTP_TLS_NONE) return 1;
    if (!greeted && tlsMode_ != FTP_TLS_IMPLICIT) return 1;
    FtpReplyMeaning m;
    if (greeted && tlsMode_ == FTP_TLS_EXPLICIT) {
        // Nothing else goes out when the server will not speak TLS: not the
        // user name, above all not the password.
        if (!Exchange(FtpTlsStepVerb(FTP_TLS_STEP_AUTH), FtpTlsStepArgument(FTP_TLS_STEP_AUTH), FTP_CMD_PLAIN, &m))
            return 0;
        if (!FtpTlsStepAccepted(FTP_TLS_STEP_AUTH, last_.code)) {
            // The reply's first line or so: the text says what it is.
            char reply[FTP_REPLY_TEXT / 2];
            CopyText(reply, sizeof reply, last_.text);
            char text[FTP_REPLY_TEXT];
            snprintf(text, sizeof text, FTP_TLS_REFUSED_FORMAT, tlsMode_, reply);
            return FailWithText(FTP_ERR_TLS, text);
        }
    }
    if (!greeted || tlsMode_ == FTP_TLS_EXPLICIT) {
        char error[TLS_TEXT];
        tls_ = TlsClientCreate(host_, error, sizeof error);
        if (!tls_) return FailWithText(FTP_ERR_TLS, error);
        if (!Handshake(control_, &controlTls_, "control")) return 0;
        if (!CheckCertificate()) return 0;
    }
    if (!greeted) return 1;
    const FtpTlsStep steps[] = {FTP_TLS_STEP_PBSZ, FTP_TLS_STEP_PROT};
    for (FtpTlsStep step : steps) {
        if (!Exchange(FtpTlsStepVerb(step), FtpTlsStepArgument(step), FTP_CMD_PLAIN, &m)) return 0;
        if (!FtpTlsStepAccepted(step, last_.code)) return Fail(FTP_ERR_EXTENDED);
    }
    return 1;
}

int FtpEngine::CheckCertificate()
{
    TlsPeer peer;
    if (!TlsCheckPeer(controlTls_, host_, &peer)) {
        return FailWithText(FTP_ERR_CERTIFICATE, peer.reason[0] ? peer.reason : TlsError(controlTls_));
    }
    if (!peer.reason[0]) return 1;
    if (trusted_[0] && SameFingerprint(trusted_, peer.fingerprint)) {
        char note[200];
        snprintf(note, sizeof note, "Certificate %s trusted by FtpCertificate", peer.fingerprint);
        Debug(FTP_DEBUG_NOTE, note);
        return 1;
    }
    const char* trusted = trusted_[0] ? trusted_ : NULL;
    if (hooks_.certificate && hooks_.certificate(hooks_.context, &peer, trusted)) return 1;
    char text[FTP_REPLY_TEXT];
    if (trusted) FormatChanged(text, sizeof text, peer.reason, peer.fingerprint, trusted);
    else FormatUntrusted(text, sizeof text, peer.reason, peer.fingerprint);
    return FailWithText(FTP_ERR_CERTIFICATE, text);
}

int FtpEngine::SecureData()
{
    dataUnclosed_ = 0;
    if (!controlTls_) return 1;
    if (!Handshake(data_, &dataTls_, "data")) {
        // The server usually says why on the control connection (vsftpd's
        // 522 when the session was not resumed); else the TLS words stand.
        char text[FTP_REPLY_TEXT];
        const unsigned long error = error_;
        CopyText(text, sizeof text, last_.text);
        CloseData(1);
        if (!ReadReply()) return FailWithText(error, text);
        while (last_.code / 100 == 1) {
            if (!ReadReply()) return FailWithText(error, text);
        }
        finalGot_ = 1;
        if (last_.code / 100 != 2) return Fail(FTP_ERR_EXTENDED);
        return FailWithText(error, text);
    }
    if (!TlsSamePeer(controlTls_, dataTls_)) {
        // Someone else answered on the data port: nothing more goes over
        // this session.
        Debug(FTP_DEBUG_NOTE, FTP_TLS_DATA_PEER_TEXT);
        CopyText(tlsStop_, sizeof tlsStop_, FTP_TLS_DATA_PEER_TEXT);
        LoseSession(FTP_ERR_CERTIFICATE);
        return FailWithText(FTP_ERR_CERTIFICATE, FTP_TLS_DATA_PEER_TEXT);
    }
    return 1;
}

int FtpEngine::EndDataTls(TransferKind kind)
{
    if (!dataTls_ || data_ == NET_NO_SOCKET) return 1;
    // close_notify goes at the end of a send, and answers the server's at
    // the end of a receive; servers that check it refuse the transfer
    // otherwise.
    dataUnclosed_ = kind == TRANSFER_RETRIEVE && !TlsPeerClosed(dataTls_);
    if (!TlsClose(dataTls_)) return AbortData(FTP_ERR_TLS);
    WaitOutcome outcome;
    int error = 0;
    if (FlushTls(data_, 1, &outcome, &error)) return 1;
    if (outcome == WAITED_CANCELLED) return AbortData(FTP_ERR_CANCELLED);
    if (outcome == WAITED_TIMEOUT) return AbortData(FTP_ERR_TIMEOUT);
    return DataFailed(error);
}

int FtpEngine::CloseNotifyMissing(TransferKind kind) const
{
    if (kind != TRANSFER_RETRIEVE || !dataUnclosed_) return 0;
    // Without close_notify the end of the data may be an attacker's cut:
    // only the whole announced count makes it a complete receive.
    uint64_t expected = expected_;
    if (expected == FTP_SIZE_UNKNOWN && hasAnnounced_) expected = announced_;
    return !UnclosedDataComplete(expected != FTP_SIZE_UNKNOWN, expected, moved_, 1);
}

void FtpEngine::CloseControlTls()
{
    if (!controlTls_ || control_ == NET_NO_SOCKET) return;
    if (!TlsClose(controlTls_)) return;
    WaitOutcome outcome;
    int error = 0;
    FlushTls(control_, 0, &outcome, &error);
}

void FtpEngine::NoteTlsReply()
{
    if (controlTls_ && RepliesSessionReuseRequired(last_.code, last_.text))
        CopyText(reuseRefused_, sizeof reuseRefused_, last_.text);
}

int FtpEngine::DataTlsAllowed()
{
    if (!controlTls_ || !reuseRefused_[0]) return 1;
    // The server's own words again, for the caller's description.
    ForgetReply();
    CopyText(last_.text, sizeof last_.text, reuseRefused_);
    last_.length = strlen(last_.text);
    last_.code = 522;
    return Fail(FTP_ERR_EXTENDED);
}
