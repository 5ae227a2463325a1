// The remote job directory and the shared job counter against the real test
// server: counter texts, the lock directory, failed creations, rdocs and base
// directories, and a local working copy that cannot be opened.
#include "ftp_session_support.h"
#include "ftp/remote_dir.h"

#include <algorithm>
#include <regex>

namespace {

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
        ASSERT_EQ(OpenSession(main_), 1);
    }

    std::string Remote(const std::string& name) { return root_ + "\\" + name; }

    // Where the connection stands on the server.
    std::string CurrentDir()
    {
        char dir[MAX_PATH];
        DWORD len = sizeof dir;
        if (!FtpGetCurrentDirectoryA(g_state.ftpHandle, dir, &len)) return "?";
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

    std::string localCopy_;
};

struct CounterCase {
    std::string server;        // latest.num before
    std::string counter;       // latest.num after, exactly
};

TEST_F(FtpJobDir, CounterTextsGiveTheNextJobDirectory)
{
    const CounterCase cases[] = {
        {"00000041", "00000042"},
        {"00000041\r\n", "00000042"},
        {"0000000099", "00000100"},
        {"99999999", "100000000"},
        // Only the first 127 bytes count, and the file ends after the new text.
        {"00000041" + std::string(992, ' '), "00000042"},
        {std::string(130, ' ') + "77" + std::string(868, ' '), "00000001"},
    };
    for (const CounterCase& c : cases) {
        WriteWholeFile(Remote("latest.num"), c.server);
        std::vector<std::string> before = JobDirs(root_);
        ASSERT_EQ(PrepareRemoteDirectory(main_), 1) << c.counter;
        EXPECT_EQ(g_state.remoteDirReady, 1);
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
        EXPECT_FALSE(Exists(Remote("lock.lck")));
        // Back to the top for the next case, as a new connection would be.
        ASSERT_TRUE(FtpSetCurrentDirectoryA(g_state.ftpHandle, "/"));
        g_state.remoteDirReady = 0;
    }
    std::vector<Command> cmds = ServerCommands();
    const size_t n = sizeof cases / sizeof cases[0];
    EXPECT_EQ(Matching(cmds, "MKD", "lock.lck").size(), n);
    EXPECT_EQ(Matching(cmds, "RMD", "lock.lck").size(), n);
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
    ASSERT_TRUE(FtpSetCurrentDirectoryA(g_state.ftpHandle, "/"));
    g_state.remoteDirReady = 0;
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000002");
    EXPECT_TRUE(Contains(LogLines(), "Fetched the job counter latest.num"));
}

TEST_F(FtpJobDir, HeldLockIsWaitedForTenTimesThenClearedByThisClient)
{
    ASSERT_TRUE(CreateDirectoryA(Remote("lock.lck").c_str(), NULL));
    WriteWholeFile(Remote("latest.num"), "00000007");
    ASSERT_EQ(PrepareRemoteDirectory(main_), 1);
    std::vector<Command> cmds = ServerCommands();
    std::vector<Command> locks = Matching(cmds, "MKD", "lock.lck");
    ASSERT_EQ(locks.size(), 10u);
    for (size_t i = 1; i < locks.size(); ++i)
        EXPECT_GE(locks[i].t - locks[i - 1].t, 0.9) << "attempt " << i + 1;
    // After the tenth failure there is one more wait before going on.
    std::vector<Command> gets = Matching(cmds, "RETR", "latest.num");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_GE(gets[0].t - locks.back().t, 0.9);
    EXPECT_EQ(Matching(cmds, "RMD", "lock.lck").size(), 1u);
    EXPECT_FALSE(Exists(Remote("lock.lck")));
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000008");
    EXPECT_EQ(JobDirs(root_).size(), 1u);
}

TEST_F(FtpJobDir, WithoutFtpLockNoLockDirectoryIsTouched)
{
    g_settings.FtpLock = 0;
    WriteWholeFile(Remote("latest.num"), "00000041");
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
    EXPECT_EQ(g_state.remoteDirReady, 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "MKDIR failed: 550 Not today.");
    int errors = 0;
    for (const std::string& l : LogLines())
        if (l == "Error MKDIR failed: 550 Not today.") ++errors;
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
    g_state.rdocsMode = 1;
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
        g_state.rdocsMode = c.rdocs;
        lstrcpyA(g_settings.BaseDir, c.baseDir);
        testsupport::BoxWatcher boxes;
        EXPECT_EQ(PrepareRemoteDirectory(main_), 0);
        EXPECT_EQ(g_state.remoteDirReady, 0);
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
    EXPECT_EQ(g_state.remoteDirReady, 1);
    EXPECT_EQ(ServerCommands().size(), before);
}

TEST_F(FtpJobDir, UnopenableLocalCopyNeverMakesANamelessDirectory)
{
    WriteWholeFile(Remote("latest.num"), "00000041");
    WriteWholeFile(localCopy_, "00000005");
    HANDLE held = CreateFileA(localCopy_.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    testsupport::BoxWatcher boxes;
    EXPECT_EQ(PrepareRemoteDirectory(main_), 0);
    CloseHandle(held);

    EXPECT_EQ(g_state.remoteDirReady, 0);
    ASSERT_EQ(boxes.Count(), 1u);
    std::string prefix = "MKDIR failed: " + localCopy_ + ": ";
    EXPECT_EQ(boxes.Boxes()[0].text.substr(0, prefix.size()), prefix);
    EXPECT_GT(boxes.Boxes()[0].text.size(), prefix.size());
    int errors = 0;
    for (const std::string& l : LogLines())
        if (l.compare(0, 6 + prefix.size(), "Error " + prefix) == 0) ++errors;
    EXPECT_EQ(errors, 3);

    std::vector<Command> cmds = ServerCommands();
    for (const Command& c : Matching(cmds, "MKD"))
        EXPECT_NE(c.arg.find("lock.lck"), std::string::npos) << c.arg;
    // The lock is still released every time; the counter is left alone.
    EXPECT_EQ(Matching(cmds, "RMD", "lock.lck").size(), 3u);
    EXPECT_TRUE(Matching(cmds, "STOR").empty());
    EXPECT_EQ(ReadWholeFile(Remote("latest.num")), "00000041");
    EXPECT_EQ(ReadWholeFile(localCopy_), "00000005");
    EXPECT_TRUE(JobDirs(root_).empty());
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
