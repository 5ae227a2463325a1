// The lock machine's operations by the FTP engine. The counter goes both
// ways in memory, in ASCII type as every client of the server writes it.
#include "lock_engine.h"

#include <string.h>

namespace {

// Room for a counter somebody padded: more than this is no counter of ours,
// and is judged by its first bytes and a total past them.
enum { FETCH_ROOM = 4096 };

} // namespace

void EngineLockServer::Failed(LockReply* r)
{
    const unsigned long code = engine_->Error() ? engine_->Error() : FTP_ERR_EXTENDED;
    r->code = code;
    // A call that ended the session, a wait that timed out (the session may
    // live on behind an answered ABOR, but a server that stalls once is not
    // asked again for this task) or a Cancel in a transfer's wait leave
    // nothing more to ask for.
    const int lost = engine_->SessionLost() || !engine_->IsOpen() || code == FTP_ERR_CANCELLED ||
                     code == FTP_ERR_TIMEOUT;
    r->kind = lost ? LOCK_REPLY_LOST : LOCK_REPLY_REFUSED;
    side_->Describe(code, r->text, sizeof r->text);
}

int EngineLockServer::Fetch(const LockRequest& q, LockReply* r)
{
    char room[FETCH_ROOM];
    size_t got = 0;
    int fetched = engine_->RetrieveToMemory(q.name, room, sizeof room, &got, 1);
    if (!fetched && engine_->Error() == FTP_ERR_TOO_BIG && engine_->IsOpen()) {
        fetched = 1;
        got = sizeof room + 1;
    }
    if (!fetched) return 0;
    if (!q.look) side_->CounterFetched(q.name);
    const size_t kept = got < (size_t)COUNTER_READ_BYTES ? got : (size_t)COUNTER_READ_BYTES;
    memcpy(r->bytes, room, kept);
    r->bytes[kept] = '\0';
    r->got = kept;
    r->total = (unsigned long)got;
    return 1;
}

void EngineLockServer::Perform(const LockRequest& q, LockReply* r)
{
    int done = 0;
    switch (q.op) {
    case LOCK_OP_MAKE_DIR: done = engine_->MakeDir(q.name); break;
    case LOCK_OP_REMOVE_DIR: done = engine_->RemoveDir(q.name); break;
    case LOCK_OP_CHANGE_DIR: done = engine_->ChangeDir(q.name); break;
    case LOCK_OP_RENAME: done = engine_->Rename(q.name, q.name2); break;
    case LOCK_OP_DELETE: done = engine_->Delete(q.name); break;
    case LOCK_OP_CURRENT_DIR: done = engine_->CurrentDir(r->text, sizeof r->text); break;
    case LOCK_OP_SIZE: {
        uint64_t size = 0;
        done = engine_->Size(q.name, &size);
        r->sized = done ? 1 : 0;
        r->size = (unsigned long)size;
        break;
    }
    case LOCK_OP_GET_FILE: done = Fetch(q, r); break;
    case LOCK_OP_PUT_FILE: done = engine_->StoreFromMemory(q.name, q.data, q.dataLength, 1); break;
    case LOCK_OP_LOCAL_COUNTER: side_->LocalCounter(q, r); return;
    case LOCK_OP_WAIT:
        if (!side_->Wait(q.waitMs)) r->kind = LOCK_REPLY_CANCELLED;
        return;
    default: return;
    }
    if (!done) Failed(r);
}
