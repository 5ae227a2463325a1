// The remote job directory and the shared job counter against the real test
// server: counter texts, the lock directory, failed creations, rdocs and base
// directories, and a local working copy that cannot be opened.
#include "ftp_session_support.h"
#include "ftp/remote_dir.h"
#include "ftp/session.h"

#include <algorithm>
#include <regex>

namespace {

// The sentence a refusal for want of rights ends with.
std::string FolderAdvice()
{
    return " " + ftptest::Catalogue(IDS_ADVICE_FOLDER_RIGHTS);
}

using namespace ftptest;

class FtpJobDir : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        localCopy_ = std::string(temp) + "latest.num";
        DeleteFileA(localCopy_.c_str());
        g_run.cancelRequested = 0;
        ASSERT_EQ(OpenSession(main_), 1);
    }

    void TearDown() override
    {
        g_run.cancelRequested = 0;
        SessionFixture::TearDown();
    }

    std::string Remote(const std::string& name) { return root_ + "\\" + name; }

    // How an error line of the log begins: the error caption and a space.
    static std::string ErrorHead() { return Catalogue(IDS_ERROR_CAPTION) + " "; }

    // Whether a log line is an error line.
    static bool IsErrorLine(const std::string& line)
    {
        const std::string head = ErrorHead();
        return line.compare(0, head.size(), head) == 0;
    }

    // Where the connection stands on the server.
    std::string CurrentDir()
    {
        char dir[MAX_PATH];
        DWORD len = sizeof dir;
        if (!g_ftp.engine.CurrentDir(dir, len)) return "?";
        return dir;
    }

    // Job directories in `dir` (a Z:\ path), by name.
    std::vector<std::string> JobDirs(const std::string& dir)
    {
        std::vector<std::string> out;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return out;
        std::regex job("[0-9]{8,10}\\.[0-9a-f]{3}");
        do {
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && std::regex_match(fd.cFileName, job))
                out.push_back(fd.cFileName);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
        return out;
    }

    // How long a preparation that is to fail takes, in milliseconds.
    DWORD FailingPreparationMs()
    {
        DWORD start = GetTickCount();
        EXPECT_EQ(PrepareRemoteDirectory(main_), 0);
        return GetTickCount() - start;
    }

    // Plain files in `dir` (a Z:\\ path), by name.
    std::vector<std::string> Leftovers(const std::string& dir)
    {
        std::vector<std::string> out;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return out;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.push_back(fd.cFileName);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string localCopy_;
};

// What another client does while the code under test waits (the waits serve
// the thread's messages, so timers run inside them).
std::string s_lockPath, s_counterPath;

void CALLBACK MoveTheCounter(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(NULL, timer);
    WriteWholeFile(s_counterPath, "00000020");
}

void CALLBACK LetGoOfTheLock(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(NULL, timer);
    RemoveDirectoryA(s_lockPath.c_str());
}

struct CounterCase {
    std::string server;        // latest.num before
    std::string local;         // the working copy before ("" for none)
    std::string counter;       // latest.num and the working copy after, exactly
};

TEST_F(FtpJobDir, CounterTextsGiveTheNextJobDirectory)
{
    const CounterCase cases[] = {
        {"00000041", "", "00000042"},
        {"00000041\r\n", "", "00000042"},
        {"0000000099", "", "00000100"},
        {"99999999", "", "100000000"},
        // The server's counter decides whenever it holds a number.
        {"00000041", "00000100", "00000042"},
        // Only the first 127 bytes count, and the file ends after the new text.
        {"00000041" + std::string(992, ' '), "", "00000042"},
        // A counter without a number, as one caught while another client
        // rewrites it: the working copy decides, never the number 0.
        {std::string(130, ' ') + "77" + std::string(868, ' '), "00000005", "00000006"},
        {"", "00000009", "00000010"},
        {"garbage", "00000009", "00000010"},
        {"", "", "00000001"},
    };
    for (const CounterCase& c : cases) {
        WriteWholeFile(Remote("latest.num"), c.server);
        if (c.local.empty()) DeleteFileA(localCopy_.c_str());
        else WriteWholeFile(localCopy_, c.local);
        std::vector<std::string> before = JobDirs(root_);
        ASSERT_EQ(PrepareRemoteDirectory(main_), 1) << c.counter;
        EXPECT_EQ(g_ftp.remoteDirReady, 1);
        EXPECT_EQ(ReadWholeFile(Remote("latest.num")), c.counter);
        EXPECT_EQ(ReadWholeFile(localCopy_), c.counter);
        std::vector<std::string> after = JobDirs(root_);
        ASSERT_EQ(after.size(), before.size() + 1) << c.counter;
        std::string made;
        for (const std::string& d : after)
            if (std::find(before.begin(), before.end(), d) == before.end()) made = d;
        EXPECT_EQ(made.substr(0, made.find('.')), c.counter);
        EXPECT_EQ(made.size(), c.counter.size() + 4);
        EXPECT_EQ(CurrentDir(), "/" + made);
        // Named whether or not Debug is on: whoever looks for the files needs it.
        EXPECT_TRUE(Contains(LogLines(), "Job directory " + made));
        EXPECT_FALSE(Exists(Remote("lock.lck")));
        // Back to the top for the next case, as a new connection would be.
        ASSERT_TRUE(g_ftp.engine.ChangeDir("/"));
        g_ftp.remoteDirReady = 0;
    }
    std::vector<Command> cmds = ServerCommands();
    const size_t n = sizeof cases / sizeof cases[0];
    EXPECT_EQ(Matching(cmds, "MKD", "lock.lck").size(), n);
    EXPECT_EQ(Matching(cmds, "RMD", "lock.lck").size(), n);
    // The new counter went up under a name of its own and was renamed over
    // the old one: no reader meets it half-written, and nothing is left.
    EXPECT_EQ(Matching(cmds, "RNTO", "/latest.num").size(), n);
    EXPECT_TRUE(Matching(cmds, "STOR", "/latest.num").empty());
    EXPECT_EQ(Leftovers(root_), std::vector<std::string>{"latest.num"});
}

TEST_F(FtpJobDir, RefusedRenameFallsBackToThePlainPut)
{
    SetFaults("{\"refuse\": [{\"cmd\": \"RNTO\", \"reply\": \"553 Not allowed.\"}]}");
    WriteWholeFile(Remote("latest.num"), "00000041");
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000042");
    std::vector<Command> cmds = ServerCommands();
    EXPECT_EQ(Matching(cmds, "STOR", "/latest.num").size(), 1u);
    EXPECT_EQ(Leftovers(root_), std::vector<std::string>{"latest.num"}) << "the upload is removed";
}

TEST_F(FtpJobDir, WithoutACounterTheFirstJobIsOneAndTheCounterIsCreated)
{
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000001");
    std::vector<std::string> dirs = JobDirs(root_);
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(dirs[0].substr(0, 9), "00000001.");
    // The debug line of a fetch only comes when there was something to fetch.
    g_settings.Debug = 1;
    ASSERT_TRUE(g_ftp.engine.ChangeDir("/"));
    g_ftp.remoteDirReady = 0;
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000002");
    EXPECT_TRUE(Contains(LogLines(), "Fetched the job counter latest.num"));
}

TEST_F(FtpJobDir, LeftOverLockIsWaitedForItsRoundsThenClearedByThisClient)
{
    ASSERT_TRUE(CreateDirectoryA(Remote("lock.lck").c_str(), NULL));
    WriteWholeFile(Remote("latest.num"), "00000007");
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    std::vector<Command> cmds = ServerCommands();
    std::vector<Command> locks = Matching(cmds, "MKD", "lock.lck");
    // Its rounds of tries a second apart, then the one after clearing it.
    const size_t tries = LOCK_ATTEMPTS * LOCK_STALE_ROUNDS;
    ASSERT_EQ(locks.size(), tries + 1);
    for (size_t i = 1; i < tries; ++i)
        EXPECT_GE(locks[i].t - locks[i - 1].t, 0.9) << "attempt " << i + 1;
    // The counter did not move while it stayed: it was left over, and only
    // then, after the last wait, is it removed and taken anew.
    std::vector<Command> removals = Matching(cmds, "RMD", "lock.lck");
    ASSERT_EQ(removals.size(), 2u);
    EXPECT_GE(removals[0].t - locks[tries - 1].t, 0.9 + 0.9 * LOCK_CONFIRM_WAITS);
    EXPECT_LT(removals[0].t, locks[tries].t);
    // Only under the clearers' claim, taken before the removal and given
    // up after the release.
    std::vector<Command> claims = Matching(cmds, "MKD", "lock.clr");
    std::vector<Command> unclaims = Matching(cmds, "RMD", "lock.clr");
    ASSERT_EQ(claims.size(), 1u);
    ASSERT_EQ(unclaims.size(), 1u);
    EXPECT_LT(claims[0].t, removals[0].t);
    EXPECT_GE(unclaims[0].t, removals[1].t);
    // The counter as the first round began, as each ended, after the one
    // longer wait, under the claim, under the lock, and before the release.
    std::vector<Command> gets = Matching(cmds, "RETR", "latest.num");
    ASSERT_EQ(gets.size(), 1u + LOCK_STALE_ROUNDS + 1u + 1u + 2u);
    EXPECT_GT(gets[gets.size() - 2].t, locks[tries].t);
    EXPECT_FALSE(Exists(Remote("lock.lck")));
    EXPECT_FALSE(Exists(Remote("lock.clr")));
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000008");
    EXPECT_EQ(JobDirs(root_).size(), 1u);
    std::vector<std::string> lines = LogLines();
    EXPECT_TRUE(Contains(lines, "Left-over lock directory lock.lck removed (30 attempts, the counter unchanged)"))
        << ::testing::PrintToString(lines);
    for (const std::string& l : lines) EXPECT_FALSE(IsErrorLine(l)) << l;
}

TEST_F(FtpJobDir, LockHeldByAnotherClientIsNeverRemovedByThisOne)
{
    // Another client holds the lock and keeps the counter moving, as a
    // client does that takes it in turn; after a few seconds it lets go.
    ASSERT_TRUE(CreateDirectoryA(Remote("lock.lck").c_str(), NULL));
    WriteWholeFile(Remote("latest.num"), "00000007");
    SetTimer(NULL, 0, 1500, MoveTheCounter);
    SetTimer(NULL, 0, 3500, LetGoOfTheLock);
    s_lockPath = Remote("lock.lck");
    s_counterPath = Remote("latest.num");
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    std::vector<Command> cmds = ServerCommands();
    EXPECT_EQ(Matching(cmds, "RMD", "lock.lck").size(), 1u) << "only its own, at the end";
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000021");
    EXPECT_FALSE(Exists(Remote("lock.lck")));
}

TEST_F(FtpJobDir, CounterThatComesShortNeverCounts)
{
    // The server holds 8 bytes, delivers 4 and says all went well. That is
    // never taken for the counter, nor does the working copy stand in for a
    // counter the server has.
    const char* const faults[] = {
        "{\"cut_data\": [{\"cmd\": \"RETR\", \"arg\": \"latest.num\", \"after\": 4,"
        " \"reply\": \"226 Transfer complete.\"}]}",
        // A fetch of eight bytes of which four are digits: caught half-written.
        "{\"refuse\": [{\"cmd\": \"SIZE\", \"reply\": \"500 Unknown command.\"}],"
        " \"cut_data\": [{\"cmd\": \"RETR\", \"arg\": \"latest.num\", \"after\": 4,"
        " \"reply\": \"226 Transfer complete.\"}]}",
    };
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        SetFaults(fault);
        WriteWholeFile(Remote("latest.num"), "00000041");
        WriteWholeFile(localCopy_, "00000002");
        size_t before = ServerCommands().size();
        testsupport::BoxWatcher boxes;
        EXPECT_EQ(PrepareRemoteDirectory(main_), 0);
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.find("The job counter latest.num came incomplete"), 0u)
            << boxes.Boxes()[0].text;
        EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000041");
        EXPECT_TRUE(JobDirs(root_).empty());
        EXPECT_FALSE(Exists(Remote("lock.lck"))) << "its own lock is released";
        std::vector<Command> all = ServerCommands();
        std::vector<Command> cmds(all.begin() + before, all.end());
        EXPECT_EQ(Matching(cmds, "RETR", "latest.num").size(), (size_t)COUNTER_FETCH_ATTEMPTS);
        EXPECT_TRUE(Matching(cmds, "STOR").empty());
    }
}

TEST_F(FtpJobDir, CounterStoredShortIsNeverRenamedOverTheCounter)
{
    // The server holds the upload short, as its size says, though it
    // confirmed the store.
    SetFaults("{\"refuse\": [{\"cmd\": \"SIZE\", \"pattern\": \"(.*/)?latest\\\\.num\\\\..*\","
              " \"reply\": \"213 4\"}]}");
    WriteWholeFile(Remote("latest.num"), "00000041");
    testsupport::BoxWatcher boxes;
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    // The name is used all the same; the counter stays whole.
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000041");
    std::vector<std::string> dirs = JobDirs(root_);
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(dirs[0].substr(0, 9), "00000042.");
    std::vector<Command> cmds = ServerCommands();
    EXPECT_TRUE(Matching(cmds, "RNTO").empty());
    EXPECT_EQ(Leftovers(root_), std::vector<std::string>{"latest.num"}) << "the upload is removed";
    // Said once, as an error line without a box: the preparation goes on.
    EXPECT_EQ(boxes.Count(), 0u);
    std::vector<std::string> errors;
    for (const std::string& l : LogLines())
        if (IsErrorLine(l)) errors.push_back(l);
    EXPECT_EQ(errors, std::vector<std::string>{ErrorHead() + "The job counter latest.num could not be "
                                               "stored; job number 42 may be handed out again"});
}

TEST_F(FtpJobDir, RefusedLockDirectoryFailsAtOnceWithTheServersWords)
{
    SetFaults("{\"refuse\": [{\"cmd\": \"MKD\", \"reply\": \"550 Not enough privileges.\"}]}");
    WriteWholeFile(Remote("latest.num"), "00000041");
    testsupport::BoxWatcher boxes;
    DWORD took = FailingPreparationMs();
    EXPECT_LT(took, 3000u) << "no waiting for a lock that is not there";
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "The lock directory lock.lck could not be created: 550 Not enough privileges." + FolderAdvice());
    int errors = 0;
    for (const std::string& l : LogLines()) errors += IsErrorLine(l);
    EXPECT_EQ(errors, 1);
    std::vector<Command> cmds = ServerCommands();
    EXPECT_TRUE(Matching(cmds, "RMD").empty());
    EXPECT_TRUE(Matching(cmds, "RETR").empty());
    EXPECT_EQ(CurrentDir(), "/");
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000041");
    EXPECT_EQ(g_ftp.remoteDirReady, 0);
}

TEST_F(FtpJobDir, WithoutFtpLockNoLockDirectoryIsTouched)
{
    g_settings.FtpLock = 0;
    WriteWholeFile(Remote("latest.num"), "41");
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    std::vector<Command> cmds = ServerCommands();
    EXPECT_TRUE(Matching(cmds, "MKD", "lock.lck").empty());
    EXPECT_TRUE(Matching(cmds, "RMD", "lock.lck").empty());
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000042");
}

TEST_F(FtpJobDir, ThreeFailedCreationsEndWithOneBoxAndNoDirectory)
{
    SetFaults("{\"refuse\": [{\"cmd\": \"MKD\", \"pattern\": \"(.*/)?[0-9]{8,}\\\\.[0-9a-f]{3}\","
              " \"reply\": \"550 Not today.\"}]}");
    testsupport::BoxWatcher boxes;
    EXPECT_EQ(PrepareRemoteDirectory(main_), 0);
    EXPECT_EQ(g_ftp.remoteDirReady, 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "MKDIR failed: 550 Not today." + FolderAdvice());
    int errors = 0;
    for (const std::string& l : LogLines())
        if (l == ErrorHead() + "MKDIR failed: 550 Not today." + FolderAdvice()) ++errors;
    EXPECT_EQ(errors, 3);
    // Each attempt took a number of its own.
    std::vector<Command> cmds = ServerCommands();
    std::vector<Command> jobs;
    for (const Command& c : Matching(cmds, "MKD"))
        if (c.arg.find("lock.lck") == std::string::npos) jobs.push_back(c);
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_NE(jobs[0].arg.find("/00000001."), std::string::npos) << jobs[0].arg;
    EXPECT_NE(jobs[1].arg.find("/00000002."), std::string::npos) << jobs[1].arg;
    EXPECT_NE(jobs[2].arg.find("/00000003."), std::string::npos) << jobs[2].arg;
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000003");
    EXPECT_TRUE(Matching(cmds, "CWD").empty());
    EXPECT_TRUE(JobDirs(root_).empty());
}

TEST_F(FtpJobDir, RdocsModeCreatesAndEntersTheUsersDirectory)
{
    ASSERT_TRUE(CreateDirectoryA(Remote("rdocs").c_str(), NULL));
    g_run.rdocsMode = 1;
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    EXPECT_TRUE(IsDirectory(Remote("rdocs\\tester")));
    EXPECT_EQ(CurrentDir(), "/rdocs/tester");
    // rdocs goes before queue mode: no counter, no job directory.
    EXPECT_FALSE(Exists(Remote("latest.num")));
    EXPECT_TRUE(JobDirs(root_).empty());

    // The user directory already there: its creation fails silently.
    CloseSession(main_);
    ASSERT_EQ(OpenSession(main_), 1);
    testsupport::BoxWatcher boxes;
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    EXPECT_EQ(CurrentDir(), "/rdocs/tester");
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(FtpJobDir, MissingDirectoriesFailWithCd)
{
    struct Case {
        int rdocs;
        const char* baseDir;
    } cases[] = {{1, ""}, {0, "no-base"}};
    for (const Case& c : cases) {
        g_run.rdocsMode = c.rdocs;
        lstrcpyA(g_settings.BaseDir, c.baseDir);
        testsupport::BoxWatcher boxes;
        EXPECT_EQ(PrepareRemoteDirectory(main_), 0);
        EXPECT_EQ(g_ftp.remoteDirReady, 0);
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "CD failed: 550 No such file or directory.");
    }
    EXPECT_TRUE(JobDirs(root_).empty());
}

TEST_F(FtpJobDir, BaseDirIsEnteredFirstAndHoldsTheCounter)
{
    ASSERT_TRUE(CreateDirectoryA(Remote("base").c_str(), NULL));
    WriteWholeFile(Remote("base\\latest.num"), "00000041");
    lstrcpyA(g_settings.BaseDir, "base");
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    EXPECT_EQ(ReadWholeFile(Remote("base\\latest.num")), "00000042");
    EXPECT_FALSE(Exists(Remote("latest.num")));
    std::vector<std::string> dirs = JobDirs(Remote("base"));
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(CurrentDir(), "/base/" + dirs[0]);
    std::vector<Command> cmds = ServerCommands();
    std::vector<Command> cwd = Matching(cmds, "CWD");
    ASSERT_GE(cwd.size(), 1u);
    EXPECT_EQ(cwd[0].arg, "/base");
}

TEST_F(FtpJobDir, SecondPreparationOnTheSameConnectionMakesNoCall)
{
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    size_t before = ServerCommands().size();
    std::string where = CurrentDir();
    size_t afterPwd = ServerCommands().size();
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    EXPECT_EQ(ServerCommands().size(), afterPwd);
    EXPECT_GT(afterPwd, before);
    EXPECT_EQ(CurrentDir(), where);
}

TEST_F(FtpJobDir, PlainModeMakesNoCall)
{
    g_settings.Queue = 0;
    size_t before = ServerCommands().size();
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    EXPECT_EQ(g_ftp.remoteDirReady, 1);
    EXPECT_EQ(ServerCommands().size(), before);
}

// What a timer of the test does while the code under test waits: the waits
// serve the thread's messages, so the timer's procedure runs inside them.
HANDLE s_heldCopy = INVALID_HANDLE_VALUE;

void CALLBACK ReleaseHeldCopy(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(NULL, timer);
    if (s_heldCopy != INVALID_HANDLE_VALUE) CloseHandle(s_heldCopy);
    s_heldCopy = INVALID_HANDLE_VALUE;
}

void CALLBACK PressCancel(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(NULL, timer);
    g_run.cancelRequested = 1;
}

HANDLE HoldWithoutSharing(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

TEST_F(FtpJobDir, WorkingCopyHeldByAnotherInstanceIsWaitedFor)
{
    // No server counter: the working copy decides, and another instance on
    // this PC holds it for a moment.
    WriteWholeFile(localCopy_, "00000005");
    s_heldCopy = HoldWithoutSharing(localCopy_);
    ASSERT_NE(s_heldCopy, INVALID_HANDLE_VALUE);
    SetTimer(NULL, 0, 700, ReleaseHeldCopy);
    testsupport::BoxWatcher boxes;
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    ReleaseHeldCopy(NULL, 0, 0, 0);
    EXPECT_EQ(boxes.Count(), 0u);
    for (const std::string& l : LogLines()) EXPECT_FALSE(IsErrorLine(l)) << l;
    EXPECT_EQ(ReadWholeFile(localCopy_), "00000006");
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000006");
    std::vector<std::string> dirs = JobDirs(root_);
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(dirs[0].substr(0, 9), "00000006.");
}

TEST_F(FtpJobDir, WorkingCopyHeldPastTheWait)
{
    WriteWholeFile(localCopy_, "00000005");
    HANDLE held = HoldWithoutSharing(localCopy_);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    // With the server's counter fetched the copy is not needed for the number.
    WriteWholeFile(Remote("latest.num"), "00000041");
    {
        testsupport::BoxWatcher boxes;
        ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
        EXPECT_EQ(boxes.Count(), 0u);
    }
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000042");
    ASSERT_EQ(JobDirs(root_).size(), 1u);
    ASSERT_TRUE(g_ftp.engine.ChangeDir("/"));
    g_ftp.remoteDirReady = 0;

    // Without one, no number can be taken: each attempt fails after its
    // wait, and no directory is made with an empty or stale name.
    DeleteFileA(Remote("latest.num").c_str());
    size_t commandsBefore = ServerCommands().size();
    testsupport::BoxWatcher boxes;
    EXPECT_EQ(PrepareRemoteDirectory(main_), 0);
    CloseHandle(held);

    EXPECT_EQ(g_ftp.remoteDirReady, 0);
    ASSERT_EQ(boxes.Count(), 1u);
    std::string prefix = "MKDIR failed: " + localCopy_ + ": ";
    EXPECT_EQ(boxes.Boxes()[0].text.substr(0, prefix.size()), prefix);
    EXPECT_NE(boxes.Boxes()[0].text.find(" (32)"), std::string::npos)
        << "the system's words and the number: " << boxes.Boxes()[0].text;
    int errors = 0;
    for (const std::string& l : LogLines())
        if (l.compare(0, ErrorHead().size() + prefix.size(), ErrorHead() + prefix) == 0) ++errors;
    EXPECT_EQ(errors, 3);

    std::vector<Command> all = ServerCommands();
    std::vector<Command> cmds(all.begin() + commandsBefore, all.end());
    for (const Command& c : Matching(cmds, "MKD"))
        EXPECT_NE(c.arg.find("lock.lck"), std::string::npos) << c.arg;
    // The lock is still released every time; the counter is left alone.
    EXPECT_EQ(Matching(cmds, "RMD", "lock.lck").size(), 3u);
    EXPECT_TRUE(Matching(cmds, "STOR").empty());
    EXPECT_FALSE(Exists(Remote("latest.num")));
    EXPECT_EQ(ReadWholeFile(localCopy_), "00000005");
    EXPECT_EQ(JobDirs(root_).size(), 1u);
}

TEST_F(FtpJobDir, CancelDuringTheCounterLockWaitEndsThePreparation)
{
    ASSERT_TRUE(CreateDirectoryA(Remote("lock.lck").c_str(), NULL));
    WriteWholeFile(Remote("latest.num"), "00000007");
    SetTimer(NULL, 0, 1500, PressCancel);
    testsupport::BoxWatcher boxes;
    DWORD took = FailingPreparationMs();
    EXPECT_LT(took, 4000u) << "the wait ends at Cancel, not after its ten attempts";
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, Catalogue(IDS_CANCELLED));
    std::vector<Command> cmds = ServerCommands();
    EXPECT_LE(Matching(cmds, "MKD", "lock.lck").size(), 3u);
    // The counter is only looked at, never taken.
    EXPECT_TRUE(Matching(cmds, "STOR").empty());
    EXPECT_TRUE(Matching(cmds, "RMD").empty()) << "the lock is another client's";
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000007");
    EXPECT_TRUE(JobDirs(root_).empty());
    EXPECT_EQ(g_ftp.remoteDirReady, 0);
}

TEST_F(FtpJobDir, LostConnectionEndsTheLockAndJobDirectoryLoops)
{
    // The lock is held, and the server hangs up after refusing the first try.
    ASSERT_TRUE(CreateDirectoryA(Remote("lock.lck").c_str(), NULL));
    SetFaults("{\"hangup\": [{\"cmd\": \"MKD\", \"arg\": \"lock.lck\", \"nth\": 1}]}");
    testsupport::BoxWatcher boxes;
    DWORD took = FailingPreparationMs();
    EXPECT_LT(took, 6000u) << "no more attempts on the dead connection";
    ASSERT_EQ(boxes.Count(), 1u);
    // Said in words with its number, not with the server's last, unrelated reply.
    const std::string text = boxes.Boxes()[0].text;
    EXPECT_EQ(text.compare(0, 14, "MKDIR failed: "), 0) << text;
    EXPECT_EQ(text.find("550"), std::string::npos) << text;
    EXPECT_EQ(text.back(), ')') << text;
    int errors = 0;
    for (const std::string& l : LogLines())
        if (IsErrorLine(l)) ++errors;
    EXPECT_EQ(errors, 1) << "one failure, not three";
    // One try only: the server logs it, and its hang-up after it.
    std::vector<Command> cmds = ServerCommands();
    EXPECT_EQ(Matching(cmds, "MKD", "lock.lck").size(), 2u);
    EXPECT_TRUE(Matching(cmds, "RETR").empty());
}

TEST_F(FtpJobDir, LockNotRemovedIsAnInformationLine)
{
    SetFaults("{\"refuse\": [{\"cmd\": \"RMD\", \"arg\": \"lock.lck\", \"reply\": \"550 Not yours.\"}]}");
    testsupport::BoxWatcher boxes;
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(Contains(LogLines(), "The lock directory lock.lck could not be removed: 550 Not yours."));
}

TEST_F(FtpJobDir, AllocateJobNumberNamesFromTheCounter)
{
    g_settings.FtpLock = 0;
    WriteWholeFile(Remote("latest.num"), "41");
    char name[15] = "stale";
    AllocateJobNumber(main_, name);
    EXPECT_TRUE(std::regex_match(name, std::regex("00000042\\.[0-9a-f]{3}"))) << name;
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000042");
    // A fresh UUID for every number: over a few names the suffixes differ.
    std::vector<std::string> suffixes;
    for (int i = 0; i < 4; ++i) {
        AllocateJobNumber(main_, name);
        suffixes.push_back(std::string(name).substr(9));
    }
    EXPECT_FALSE(suffixes[0] == suffixes[1] && suffixes[1] == suffixes[2] && suffixes[2] == suffixes[3]);
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000046");
}

} // namespace
