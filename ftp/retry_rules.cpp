#include "retry_rules.h"

#include "ftp_errors.h"

namespace {

const int kServiceClosing = 421;       // the server ends the control connection
const int kNoDataConnection = 425;
const int kTransferCut = 426;          // the data connection closed, the transfer aborted

int CutReply(int replyCode)
{
    return replyCode == kServiceClosing || replyCode == kNoDataConnection || replyCode == kTransferCut;
}

int LineError(unsigned long error)
{
    return error == FTP_ERR_RESET || error == FTP_ERR_ABORTED || error == FTP_ERR_TIMEOUT;
}

} // namespace

int IsCutWorthRetry(unsigned long error, int replyCode, int sessionLost, int cancelled)
{
    if (cancelled || error == FTP_ERR_CANCELLED) return 0;
    if (LineError(error)) return 1;
    if (error == FTP_ERR_EXTENDED) return CutReply(replyCode);
    // A reply that could not be read ends the session too, but another
    // connection would read the same.
    if (error == FTP_ERR_PROTOCOL) return 0;
    return sessionLost && error == FTP_OK;
}

int IsReconnectFailureWorthRetry(unsigned long error, int replyCode)
{
    if (error == FTP_ERR_CANNOT_CONNECT || error == FTP_ERR_NAME_NOT_RESOLVED || LineError(error)) return 1;
    return error == FTP_ERR_EXTENDED && replyCode == kServiceClosing;
}

int RetryWaitSeconds(int attempt)
{
    const int kFirst = 5, kLongest = 20;
    int seconds = kFirst;
    for (int i = 1; i < attempt && seconds < kLongest; ++i) seconds *= 2;
    return seconds < kLongest ? seconds : kLongest;
}

ResumeChoice ChooseResume(int restStream, int keptKnown, uint64_t kept, uint64_t total, uint64_t* offset)
{
    *offset = 0;
    if (!keptKnown || kept == 0) return RESUME_FROM_START;
    if (kept > total) return RESUME_LARGER;
    if (!restStream) return RESUME_NO_REST;
    *offset = kept;
    return RESUME_AT_OFFSET;
}
