// The FTP engine: one FTP session over the socket layer (net.h) and the
// protocol core (ftp_proto.h), single-threaded, with no worker thread.
// Portable: no platform headers.
//
// Every wait of every call goes through one loop, which serves the caller's
// windows (FtpHooks::pump, called when a window message is waiting) and ends
// on progress, on the Timeout setting's seconds without a byte moving, on a
// lost connection or, in a transfer's data waits only, on the caller's
// Cancel. Waits for a command's reply are not ended by Cancel, so that the
// control connection never falls out of step. A transfer's data waits also
// look at the control connection: a failure reply there (or its end) ends
// the transfer with the server's words.
//
// The wait for a transfer's final reply after its data is a transfer's too:
// a Cancel there sends ABOR as well.
//
// Each call returns 1 on success and 0 on failure; Error() then holds one of
// the numbers of ftp_errors.h and LastReply() the server's reply that says
// why (or the engine's own words for FTP_ERR_PROTOCOL and
// FTP_ERR_ACTIVE_VIA_PROXY). A failure that leaves the control connection
// out of step (a timeout, a lost connection, an unreadable reply, an ABOR
// left unanswered) closes the session: IsOpen() is then 0 and SessionLost()
// 1. Any other failure leaves the session usable. One line without a reply
// code, once logged in, is followed by a NOOP: when its 200 comes the
// connection is in step again and the session goes on (FTP_ERR_PROTOCOL all
// the same).
//
// The engine is not reentrant: a window procedure run by the pump hook must
// not call it (the product's menu states keep its commands away meanwhile).
#ifndef VARNEL_FTP_ENGINE_H
#define VARNEL_FTP_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include "ftp_errors.h"
#include "ftp_proto.h"
#include "ftp_reply.h"
#include "net.h"
#include "tls.h"

// Progress notifications, by WinINet's INTERNET_STATUS numbers, which the
// product's OnInternetStatus words.
enum FtpStatus {
    FTP_STATUS_RESOLVING = 10,    // information: the host name
    FTP_STATUS_RESOLVED = 11,     // information: the numeric address
    FTP_STATUS_CONNECTING = 20,   // information: the numeric address
    FTP_STATUS_CONNECTED = 21,
    FTP_STATUS_SENDING = 30,      // a command goes out
    FTP_STATUS_SENT = 31,
    FTP_STATUS_CLOSING = 50,
    FTP_STATUS_CLOSED = 51
};

enum FtpDebugKind {
    FTP_DEBUG_SENT,   // a command as sent (the password as "****"), no line end
    FTP_DEBUG_GOT,    // one line of a reply
    FTP_DEBUG_NOTE    // the engine's own remark (an address it would not use)
};

// What the caller lends the engine; every member may be NULL.
struct FtpHooks {
    void* context;
    // Delivers the waiting window messages (the product's PumpMessages).
    void (*pump)(void* context);
    // 1 when the user asked to stop the transfer in progress.
    int (*cancelled)(void* context);
    void (*status)(void* context, unsigned long status, const char* information);
    void (*debug)(void* context, FtpDebugKind kind, const char* line);
    // After a Cancel the server's answers to ABOR are awaited (within
    // Timeout): aborting says the wait begins; givenUp returning 1 ends it
    // at once, and the session with it.
    void (*aborting)(void* context);
    int (*givenUp)(void* context);
    // The system does not vouch for the server's certificate (peer->reason
    // says why) and no trusted fingerprint matches it; `trusted` is the
    // setting's fingerprint when one is set. 1 trusts it for this session;
    // NULL or 0 refuses it, and the connect fails before USER.
    int (*certificate)(void* context, const TlsPeer* peer, const char* trusted);
};

struct FtpSettings {
    const char* host;
    unsigned port;              // 0: 21
    const char* user;
    const char* password;
    int passive;
    // A proxy that tunnels by HTTP CONNECT; NULL or empty: none. An empty
    // port is 8080.
    const char* proxyHost;
    const char* proxyPort;
    unsigned timeoutSeconds;    // 0 counts as 1
    // FtpTlsMode; with TLS the port 0 is 21 explicit, 990 implicit.
    int tls;
    // The fingerprint of a certificate trusted although the system does not
    // vouch for it; NULL or empty: none.
    const char* trustedCertificate;
};

// Where a host name's addresses come from (NetResolve's contract): each
// address in turn is connected to until one answers.
typedef int (*FtpResolver)(const char* host, unsigned port, NetAddressList* list, int* error);

// A size nobody gave.
#define FTP_SIZE_UNKNOWN (~(uint64_t)0)

// How a send paces itself, as arithmetic alone (times in milliseconds,
// counts in bytes). The system's send queue holds bytes that have not
// reached the server: it is bounded, once the data could fill it, to about
// a quarter second of the pace measured (64 KiB to 4 MiB). Each write is to
// carry about a tenth of a second of it (16 KiB to 1 MiB).
class SendPacer {
public:
    SendPacer();
    void Reset();
    // Before a write of `size` bytes, `moved` sent already: the bound the
    // queue is to get now, 0 for none.
    uint64_t BeforeWrite(uint64_t moved, size_t size, uint64_t now);
    // After a write of `wrote` bytes from `started` to `now`: the queue's
    // new bound, 0 for none.
    uint64_t AfterWrite(size_t wrote, uint64_t moved, uint64_t started, uint64_t now);
    size_t Slice() const { return slice_; }
    uint64_t Queue() const { return queue_; }

private:
    uint64_t queue_;   // the bound set, 0 before one was
    uint64_t start_;   // where the current measure began
    uint64_t from_;
    size_t slice_;
};

class FtpEngine {
public:
    FtpEngine();
    ~FtpEngine();

    void SetHooks(const FtpHooks& hooks);
    // NetResolve unless set (a test's list of addresses).
    void SetResolver(FtpResolver resolve);

    // Resolves, connects (directly, or through the proxy's tunnel), reads
    // the greeting, logs in, asks FEAT, turns UTF-8 on where the server
    // offers it, and sets binary type. Active mode with a proxy is refused
    // before anything moves (FTP_ERR_ACTIVE_VIA_PROXY).
    int Connect(const FtpSettings& settings);
    // QUIT, then closes: 1 when the server answered it.
    int Quit();
    // Closes without a word; any transfer's sockets abortively.
    void Close();
    int IsOpen() const;
    int SessionLost() const { return sessionLost_; }

    // FEAT's findings (FtpFeature bits) and whether names go as UTF-8 (FEAT
    // listed UTF8; OPTS UTF8 ON was sent): the caller converts, the engine
    // sends bytes as given.
    unsigned Features() const { return features_; }
    int Utf8Names() const { return utf8_; }

    int ChangeDir(const char* name);
    int MakeDir(const char* name);
    int RemoveDir(const char* name);
    int Delete(const char* name);
    // RNFR and RNTO. With passiveNext the next transfer's passive port is
    // asked for in the same write (EPSV, where the server has answered it
    // before); its reply is read by that transfer, or before any other
    // command is sent.
    int Rename(const char* from, const char* to, int passiveNext = 0);
    // PWD's directory name (quotes undone), cut to size - 1.
    int CurrentDir(char* out, size_t size);
    // SIZE, in binary type (set first where another was in use).
    int Size(const char* name, uint64_t* size);
    // NLST of one name: 1 with *exists 1 when the server lists something for
    // it, 0 when it lists nothing or answers 450/550. For file names (an
    // empty directory lists nothing).
    int NameExists(const char* name, int* exists);

    // A transfer: Begin, then Write (a send) or Read (a receive) blocks,
    // then EndTransfer; or AbortTransfer to stop it. `offset` > 0 resumes
    // (REST) and `ascii` moves the file in ASCII type. A failed Write or
    // Read has ended the transfer already (a Cancel or stall seen there with
    // ABOR, as AbortTransfer does).
    int BeginStore(const char* name, uint64_t offset, int ascii);
    // `expected` (a SIZE answer, or FTP_SIZE_UNKNOWN) is what the receive
    // must bring to be complete; without it the count the 150 announced is.
    int BeginRetrieve(const char* name, uint64_t offset, int ascii, uint64_t expected);
    // Writes the whole block, waiting as needed.
    int Write(const void* data, size_t size);
    // How much one Write of the current send should carry: about a tenth of
    // a second of the line's measured pace (16 KiB to 1 MiB), so that a
    // caller showing progress between writes keeps it moving.
    size_t SendSlice() const { return pacer_.Slice(); }
    // Whatever arrived, up to size; *got 0 at the end of the file.
    int Read(void* data, size_t size, size_t* got);
    // Closes the data connection (a send's side shut down first) and reads
    // the final reply: 1 on 226/250 and, for a receive, every expected byte
    // (FTP_ERR_ABORTED when some are missing). A receive that has not read
    // to the end is aborted instead.
    int EndTransfer();
    // The Cancel: ABOR, the data connection reset, both replies read within
    // Timeout (FTP_ERR_CANCELLED; the session ends when the server does not
    // answer). Replies that pause after a preliminary line are followed by
    // a NOOP, whose 200 shows them ended.
    int AbortTransfer();
    int InTransfer() const { return transfer_ != TRANSFER_NONE; }
    // Bytes over the data connection in the current (or last) transfer.
    uint64_t Moved() const { return moved_; }
    // The count the server's 150 reply announced, when it did.
    int Announced(uint64_t* size) const;

    // Small files in memory: a retrieve larger than `size` fails with
    // FTP_ERR_TOO_BIG (the transfer aborted); *got the bytes read.
    int RetrieveToMemory(const char* name, char* buffer, size_t size, size_t* got, int ascii);
    int StoreFromMemory(const char* name, const void* data, size_t size, int ascii);

    unsigned long Error() const { return error_; }
    int LastCode() const { return last_.code; }
    // The last reply, all its lines joined by CRLF (or the engine's words).
    const char* LastReply() const { return last_.text; }
    // The server's refusal of a data connection because it did not resume
    // the control connection's TLS session, once it came ("" before): this
    // session can move no data, and servers end it soon after.
    const char* TlsReuseRefusal() const { return reuseRefused_; }
    // Why TLS ended the session for safety ("" while it did not): a data
    // connection showed another certificate than the control connection.
    const char* TlsStop() const { return tlsStop_; }
    // The last reply that could not be read, as it came (FTP_ERR_PROTOCOL).
    const char* UnreadReply() const { return unread_; }

private:
    enum TransferKind { TRANSFER_NONE, TRANSFER_STORE, TRANSFER_RETRIEVE };
    // WAITED_CONTROL: a data wait ended by the server's failure reply or
    // the control connection's end.
    enum WaitOutcome { WAITED_READY, WAITED_TIMEOUT, WAITED_CANCELLED, WAITED_FAILED, WAITED_CONTROL };
    enum Knowledge { UNTRIED, WORKS, REFUSED };

    WaitOutcome Await(NetSocket s, int events, int cancellable, int* error);
    int ControlEndsTransfer();
    void Pump();
    int Cancelled();
    void Status(unsigned long status, const char* information);
    void Debug(FtpDebugKind kind, const char* line);
    void DebugReply();
    void Progress();

    int Fail(unsigned long error);
    int FailWithText(unsigned long error, const char* text);
    int LoseSession(unsigned long error);
    unsigned long NetFailure(int systemError) const;
    void ForgetReply();

    int SendAll(NetSocket s, const char* data, size_t size, int cancellable, uint64_t* moved,
                WaitOutcome* outcome, int* error);
    int SendCommandLine(const char* line, size_t size, const char* shown);
    int ReadReply(int cancellable = 0);
    int Exchange(const char* verb, const char* arg, FtpCommandKind kind, FtpReplyMeaning* meaning);
    // The replies to a command sent, up to the first that is not preliminary
    // (for a transfer command, the first of any kind).
    int ReadAnswer(FtpCommandKind kind, FtpReplyMeaning* meaning);
    int ReadPassiveAhead(FtpReplyMeaning* meaning);
    int Simple(const char* verb, const char* arg);
    int ConnectTo(const NetAddress& address, NetSocket* out, int* error);
    int OpenTunnel(NetSocket s, const char* host, unsigned port);
    int Login(const FtpSettings& settings);
    int SetType(int ascii);
    int OpenPassive();
    int OpenActive();
    int AcceptActive();
    int BeginTransfer(const char* verb, const char* name, uint64_t offset, int ascii, TransferKind kind);
    int DataFailed(int systemError);
    int AbortData(unsigned long error);
    int AbortReplies(int replyPending, unsigned long error);
    int ReadReplyUnlessQuiet(unsigned quietMs, int* quiet);
    int InStepAfterAbort(unsigned long error);
    int Resync();
    void CloseData(int abortive);

    // TLS (ftp_engine_tls.cpp).
    NetResult Send(NetSocket s, const void* data, size_t size, size_t* sent, int* error);
    NetResult Recv(NetSocket s, void* data, size_t size, size_t* got, int* error);
    TlsStream* StreamOf(NetSocket s) const;
    int SecureSession(int greeted);
    int Handshake(NetSocket s, TlsStream** out, const char* which);
    int CheckCertificate();
    int SecureData();
    int FlushTls(NetSocket s, int cancellable, WaitOutcome* outcome, int* error);
    int EndDataTls(TransferKind kind);
    int CloseNotifyMissing(TransferKind kind) const;
    void CloseControlTls();
    void DropTls(TlsStream** stream);
    void NoteTlsReply();
    int DataTlsAllowed();
    int FailData(unsigned long error);
    void TlsFault(const TlsStream* t);

    FtpHooks hooks_;
    FtpResolver resolve_;
    NetSocket control_;
    NetSocket data_;
    NetSocket listener_;
    int netStarted_;
    int open_;
    int sessionLost_;

    char in_[4096];
    size_t inStart_, inEnd_;
    ReplyReader reader_;
    FtpReply last_;
    unsigned long error_;

    uint64_t timeoutMs_;
    uint64_t lastProgress_;
    NetAddress peer_;
    NetAddress local_;
    NetAddress proxy_;
    int viaProxy_;
    unsigned port_;
    char host_[256];
    char proxyName_[300];
    int passive_;
    Knowledge epsv_, eprt_;
    unsigned features_;
    int utf8_;
    int type_;

    TransferKind transfer_;
    uint64_t moved_;
    uint64_t announced_;
    int hasAnnounced_;
    uint64_t expected_;
    int dataEnded_;
    int finalGot_;
    // In the wait for the answers to a Cancel's ABOR.
    int abortWaiting_;
    // Logged in, and not already finding the step again after a bad line.
    int inStep_;
    int resyncing_;
    uint64_t lastPump_;
    uint64_t lastControlLook_;
    char unread_[FTP_REPLY_TEXT];
    SendPacer pacer_;
    // The next reply is surely still on its way: ReadReply waits first.
    int replyNotYet_;
    // An EPSV went out ahead of the next transfer; its reply is still unread.
    int passiveAhead_;

    int tlsMode_;
    TlsClient* tls_;
    TlsStream* controlTls_;
    TlsStream* dataTls_;
    // The data connection ended without the server's close_notify.
    int dataUnclosed_;
    char trusted_[FTP_FINGERPRINT_TEXT + 16];
    // The server's refusal of a data connection that did not resume the
    // control connection's TLS session: every later one would be refused too.
    char reuseRefused_[FTP_REPLY_TEXT / 4];
    // TLS itself failed (not the socket): LastReply has its words.
    int tlsFault_;
    char tlsStop_[160];
    // The last TLS fault's words, kept over the server's reply to the
    // transfer it broke.
    char tlsWords_[TLS_TEXT];

    FtpEngine(const FtpEngine&);
    FtpEngine& operator=(const FtpEngine&);
};

#endif
