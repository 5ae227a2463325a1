// Against the real test server: time names that move on when the server
// already holds them, a send's lock the run could not remove (gone on under,
// never waited for), and list files in UTF-8.
#include "ftp_session_support.h"
#include "ftp/remote_dir.h"
#include "ftp/transfer.h"
#include "ftp/transfer_rules.h"

#include <time.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace ftptest;

class FtpEdges : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        g_settings.Queue = 0;
        g_settings.FtpLock = 1;
        g_settings.Timeout = 20;
        g_run.cancelRequested = 0;
        ASSERT_EQ(OpenSession(main_), 1);
    }

    std::string Remote(const std::string& name) { return root_ + "\\" + name; }
    std::string Local(const std::string& name) { return tmp_ + "\\" + name; }

    // Plain files on the server, by name.
    std::set<std::string> RemoteFiles()
    {
        std::set<std::string> out;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA(Remote("*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return out;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) out.insert(fd.cFileName);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
        return out;
    }

    size_t LinesStartingWith(const std::string& head)
    {
        size_t n = 0;
        for (const std::string& l : LogLines()) n += l.compare(0, head.size(), head) == 0;
        return n;
    }
};

std::string TimeName(time_t t, const char* suffix, const char* ext)
{
    struct tm local = *localtime(&t);
    char name[64];
    snprintf(name, sizeof name, "%02d%02d%02d%s%s", local.tm_hour, local.tm_min, local.tm_sec, suffix, ext);
    return name;
}

const int kTakenWindowSeconds = 20;

// The server holds the plain time name and its "-2" for every second the
// sends below can fall in: each send must move on to "-3", and say so.
TEST_F(FtpEdges, TakenTimeNamesMoveOnToTheNextFree)
{
    struct Case {
        const char* what;
        const char* file;     // local name: its extension is the case's own
        const char* ext;
        int ftpLock;
        const char* faults;
        const char* listingCommand;   // the command the look falls back to ("" none)
    } cases[] = {
        {"under the lock, by SIZE", "report.txt", ".txt", 1, "{}", ""},
        {"without the lock, by SIZE", "plain.dat", ".dat", 0, "{}", ""},
        {"without an extension", "README", "", 1, "{}", ""},
        {"a server without SIZE: the listing decides", "table.csv", ".csv", 1,
         "{\"refuse\": [{\"cmd\": \"SIZE\", \"reply\": \"502 Command not implemented.\"}]}", "NLST"},
    };
    testsupport::BoxWatcher boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_settings.FtpLock = c.ftpLock;
        time_t now = time(NULL);
        std::set<std::string> before;
        for (int s = -1; s < kTakenWindowSeconds; ++s) {
            for (const char* suffix : {"", "-2"}) {
                std::string name = TimeName(now + s, suffix, c.ext);
                WriteWholeFile(Remote(name), "earlier " + name);
                before.insert(name);
            }
        }
        SetFaults(c.faults);
        size_t commandsBefore = ServerCommands().size();
        std::string content = std::string("new ") + c.file;
        WriteWholeFile(Local(c.file), content);
        ASSERT_EQ(SendFile(main_, Local(c.file).c_str()), 1);
        SetFaults("{}");

        std::vector<std::string> mine;
        for (const std::string& n : RemoteFiles())
            if (!before.count(n) && ReadWholeFile(Remote(n)) == content) mine.push_back(n);
        ASSERT_EQ(mine.size(), 1u);
        const std::string& name = mine[0];
        // "HHMMSS-3" and the extension, of a second the server held.
        ASSERT_GE(name.size(), 8u);
        EXPECT_EQ(name.substr(6, 2), "-3") << name;
        EXPECT_EQ(name.substr(8), c.ext) << name;
        EXPECT_TRUE(before.count(name.substr(0, 6) + c.ext)) << name;
        // Nothing the server held was written over.
        for (const std::string& n : before) EXPECT_EQ(ReadWholeFile(Remote(n)), "earlier " + n) << n;
        EXPECT_TRUE(Contains(LogLines(), "Sending " + Local(c.file) + " as " + name));

        std::vector<Command> all = ServerCommands();
        std::vector<Command> cmds(all.begin() + commandsBefore, all.end());
        EXPECT_EQ(Matching(cmds, "STOR").size(), 1u);
        if (c.listingCommand[0]) {
            EXPECT_GE(Matching(cmds, c.listingCommand).size(), 1u);
            EXPECT_EQ(Matching(cmds, "SIZE").size(), 1u) << "SIZE is not asked again once refused";
        } else {
            // Three looks, and the stored file's size after the send.
            EXPECT_EQ(Matching(cmds, "SIZE").size(), 4u);
        }
        // Under the lock the looks come after its creation and before its removal.
        if (c.ftpLock) {
            size_t mkd = cmds.size(), firstSize = cmds.size(), stor = 0, rmd = 0;
            for (size_t i = 0; i < cmds.size(); ++i) {
                if (cmds[i].cmd == "MKD" && mkd == cmds.size()) mkd = i;
                if (cmds[i].cmd == "SIZE" && firstSize == cmds.size()) firstSize = i;
                if (cmds[i].cmd == "STOR") stor = i;
                if (cmds[i].cmd == "RMD") rmd = i;
            }
            EXPECT_LT(mkd, firstSize);
            EXPECT_LT(firstSize, stor);
            EXPECT_LT(stor, rmd);
        } else {
            EXPECT_TRUE(Matching(cmds, "MKD").empty());
        }
    }
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_FALSE(IsDirectory(Remote("lock.lck")));
}

// Every choice taken: the send fails before anything is stored, and says so.
TEST_F(FtpEdges, EveryTimeNameTakenFailsTheSend)
{
    SetFaults("{\"refuse\": [{\"cmd\": \"SIZE\", \"reply\": \"213 1\"}]}");
    WriteWholeFile(Local("full.txt"), "nowhere to go");
    testsupport::BoxWatcher boxes;
    EXPECT_EQ(SendFile(main_, Local("full.txt").c_str()), 0);
    std::vector<Command> cmds = ServerCommands();
    EXPECT_TRUE(Matching(cmds, "STOR").empty());
    EXPECT_EQ(Matching(cmds, "SIZE").size(), (size_t)TIME_NAME_CHOICES);
    auto seen = boxes.Boxes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text.rfind("Transfer failed: The server holds every name from ", 0), 0u) << seen[0].text;
    EXPECT_NE(seen[0].text.find("-100.txt"), std::string::npos) << seen[0].text;
    EXPECT_FALSE(IsDirectory(Remote("lock.lck")));
}

// A removal refused (and one answered with garbage): the later files go on
// under the run's own lock at once, the removal is tried again at the end,
// and a lock that stays is named once.
TEST_F(FtpEdges, ALockTheRunCouldNotRemoveIsGoneOnUnder)
{
    struct Case {
        const char* what;
        const char* rule;
        const char* line;   // the one line that names the lock as left, or none
    } cases[] = {
        {"refused for good", "{\"cmd\": \"RMD\", \"arg\": \"lock.lck\", \"reply\": \"550 Not yours.\"}",
         "The lock directory lock.lck could not be removed: 550 Not yours."},
        // The server's words, even where they are no reply at all.
        {"garbage for good", "{\"cmd\": \"RMD\", \"arg\": \"lock.lck\", \"reply\": \"what?\"}",
         "The lock directory lock.lck could not be removed: what?"},
        {"refused once", "{\"cmd\": \"RMD\", \"arg\": \"lock.lck\", \"reply\": \"550 Busy.\", \"times\": 1}",
         ""},
    };
    g_settings.Queue = 1;
    const std::string left = "The lock directory lock.lck could not be removed: ";
    const std::string waited = "The lock directory lock.lck is still there";
    testsupport::BoxWatcher boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new session: a job directory, and the lock, of its own.
        CloseSession(main_);
        g_ftp.remoteDirReady = 0;
        ASSERT_EQ(OpenSession(main_), 1);
        std::string list;
        for (int i = 0; i < 3; ++i) {
            std::string file = Local("part" + std::to_string(i) + ".bin");
            WriteWholeFile(file, std::string(100 + i, (char)('a' + i)));
            list += file + "\r\n";
        }
        WriteWholeFile(Local("parts.lst"), list);
        size_t linesBefore = LinesStartingWith(left), commandsBefore = ServerCommands().size();
        // The counter's own lock in the starting folder is left alone: only
        // the send's, in the job directory.
        std::string rule = c.rule;
        rule.insert(rule.size() - 1, ", \"pattern\": \"/[0-9]{8}\\\\.[0-9a-f]{3}/lock\\\\.lck\"");
        SetFaults("{\"refuse\": [" + rule + "]}");
        ASSERT_EQ(SendFileList(main_, Local("parts.lst").c_str()), 1);
        std::vector<Command> all = ServerCommands();
        std::vector<Command> cmds(all.begin() + commandsBefore, all.end());
        std::vector<Command> sendLocks;
        for (const Command& m : Matching(cmds, "MKD", "lock.lck"))
            if (m.arg.find('.') != m.arg.rfind('.')) sendLocks.push_back(m);   // "/NNNNNNNN.xxx/lock.lck"
        ASSERT_EQ(sendLocks.size(), 1u) << "the later files took no lock of their own";
        // Removed after the first file, and once more after the last.
        std::vector<Command> removals;
        for (const Command& m : Matching(cmds, "RMD", "lock.lck"))
            if (m.arg == sendLocks[0].arg) removals.push_back(m);
        EXPECT_EQ(removals.size(), 2u);
        std::string jobLock = sendLocks[0].arg.substr(1);
        jobLock[jobLock.find('/')] = '\\';
        EXPECT_EQ(IsDirectory(Remote(jobLock)), c.line[0] != 0) << jobLock;
        EXPECT_EQ(Matching(cmds, "STOR", ".bin").size(), 3u);
        EXPECT_EQ(LinesStartingWith(waited), 0u);
        EXPECT_EQ(LinesStartingWith(left) - linesBefore, c.line[0] ? 1u : 0u);
        if (c.line[0]) {
            EXPECT_TRUE(Contains(LogLines(), c.line));
        }
        SetFaults("{}");
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

// A lock left by a single send is the run's own for the next send of the
// session, and is tried once more before the session closes.
TEST_F(FtpEdges, ALockLeftBySingleSendsIsRemovedBeforeTheSessionCloses)
{
    SetFaults("{\"refuse\": [{\"cmd\": \"RMD\", \"arg\": \"lock.lck\", \"reply\": \"550 Busy.\", \"times\": 1}]}");
    WriteWholeFile(Local("one.pdf"), "one");
    WriteWholeFile(Local("two.pdf"), "two");
    ASSERT_EQ(SendFile(main_, Local("one.pdf").c_str()), 1);
    EXPECT_TRUE(IsDirectory(Remote("lock.lck")));
    EXPECT_EQ(RunHoldsLock(), 1);
    ASSERT_EQ(SendFile(main_, Local("two.pdf").c_str()), 1);
    std::vector<Command> cmds = ServerCommands();
    EXPECT_EQ(Matching(cmds, "MKD", "lock.lck").size(), 1u);
    EXPECT_EQ(Matching(cmds, "RMD", "lock.lck").size(), 1u);
    CloseSession(main_);
    EXPECT_FALSE(IsDirectory(Remote("lock.lck")));
    EXPECT_EQ(Matching(ServerCommands(), "RMD", "lock.lck").size(), 2u);
    EXPECT_EQ(RunHoldsLock(), 0);
    EXPECT_EQ(LinesStartingWith("The lock directory lock.lck"), 0u);
}

// ------------------------------------------------------------- list files

TEST(ListCodePage, IsWesternEuropeanUnderTheTests)
{
    // The list tests below name files with letters of code page 1252.
    EXPECT_EQ(GetACP(), 1252u);
}

TEST_F(FtpEdges, UTF8ListsAreReadInTheCodePage)
{
    // Time names on the server: what tells the files apart is their content.
    g_settings.FtpLock = 0;
    // "Übersicht" in the code page is how the local file is named.
    const std::string ueber = "\xDC" "bersicht.pdf", caf = "caf\xE9.txt";
    WriteWholeFile(Local(ueber), "overview");
    WriteWholeFile(Local(caf), "coffee");
    WriteWholeFile(Local("plain.txt"), "plain");
    struct Case { const char* what; std::string bytes; std::multiset<std::string> sent; } cases[] = {
        {"UTF-8 with its mark",
         "\xEF\xBB\xBF" + Local("plain.txt") + "\r\n" + Local("\xC3\x9C" "bersicht.pdf") + "\r\n",
         {"plain", "overview"}},
        {"UTF-8 without a mark", Local("caf\xC3\xA9.txt") + "\n" + Local("\xC3\x9C" "bersicht.pdf") + "\n",
         {"coffee", "overview"}},
        {"ASCII with the mark", "\xEF\xBB\xBF" + Local("plain.txt") + "\n", {"plain"}},
        {"the code page, as ever", Local(caf) + "\r\n" + Local(ueber) + "\r\n", {"coffee", "overview"}},
    };
    testsupport::BoxWatcher boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string> before = RemoteFiles();
        WriteWholeFile(Local("jobs.lst"), c.bytes);
        ASSERT_EQ(SendFileList(main_, Local("jobs.lst").c_str()), 1);
        std::multiset<std::string> arrived;
        for (const std::string& n : RemoteFiles())
            if (!before.count(n)) arrived.insert(ReadWholeFile(Remote(n)));
        EXPECT_EQ(arrived, c.sent);
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(FtpEdges, AUTF8NameTheCodePageCannotHoldRefusesTheListBeforeAnythingMoves)
{
    g_settings.Queue = 1;
    WriteWholeFile(Local("first.txt"), "first");
    struct Case { const char* what; std::string line; std::string text; } cases[] = {
        // U+62A5 U+544A: no letters of code page 1252.
        {"Chinese letters", Local("\xE6\x8A\xA5\xE5\x91\x8A.pdf"),
         "List file " + Local("cjk.lst") + ", line 3: this PC's code page cannot hold " + Local("??.pdf") +
             "; nothing was sent"},
        {"not UTF-8 after the mark", Local("caf\xE9.txt"),
         "List file " + Local("cjk.lst") + ", line 3 is not valid UTF-8; nothing was sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(Local("cjk.lst"), "\xEF\xBB\xBF" + Local("first.txt") + "\r\n\r\n" + c.line + "\r\n");
        size_t before = ServerCommands().size();
        testsupport::BoxWatcher boxes;
        EXPECT_EQ(SendFileList(main_, Local("cjk.lst").c_str()), 0);
        EXPECT_EQ(ServerCommands().size(), before) << "nothing asked of the server";
        auto seen = boxes.Boxes();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, c.text);
    }
    EXPECT_EQ(g_ftp.remoteDirReady, 0);
}

} // namespace
