// Transfers against the real test server: block loops, progress, cancel,
// faults on the data connection, the lock directory and list files.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ftp_session_support.h"
#include "test_support.h"
#include "transcript_test_window.h"
#include "app/status_window.h"
#include "core/state.h"
#include "ftp/remote_dir.h"
#include "ftp/transfer.h"
#include "ftp/transfer_rules.h"
#include "resources/ids.h"
#include "core/settings_record.h"
#include "ftp/session.h"

namespace {

using testsupport::Env;

using ftptest::Command;
using ftptest::Exists;
using ftptest::Matching;
using ftptest::ReadWholeFile;
using ftptest::ServerCommands;
using ftptest::SetFaults;
using ftptest::WriteWholeFile;

// Temporary files of receives ("vrn*.tmp") left in a folder.
size_t TempFilesIn(const std::string& folder)
{
    size_t n = 0;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\vrn*.tmp").c_str(), &fd);
    // No match comes back as INVALID_HANDLE_VALUE, which counts as zero. A folder that cannot be
    // read counts as zero too, so callers must pass one that exists.
    if (h == INVALID_HANDLE_VALUE) return 0;
    do ++n; while (FindNextFileA(h, &fd));
    FindClose(h);
    return n;
}

// The generator is seeded with a fixed number, so a test gets the same bytes on every run and a
// failure can be repeated. Each value gives its low eight bits, so NUL and line-end bytes occur in
// the data as well.
std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = (char)(gen() & 0xFF);
    return s;
}

// Letters that step by 7, plus one more for each full KiB: index 0 gives 'a', index 1 gives 'h',
// index 1024 gives 't' (7169 % 26 is 19). The extra step keeps KiB blocks distinct until 26 KiB
// further on; without it they would repeat after 13, and a swapped block could go unseen.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = (char)('a' + (i * 7 + i / 1024) % 26);
    return s;
}

class FtpTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::LoadResourceLibrary());
        root_ = Env("VARNEL_FTP_ROOT");
        tmp_ = Env("VARNEL_TMP");
        ASSERT_FALSE(root_.empty());
        ASSERT_FALSE(tmp_.empty());
        memset(&g_settings, 0, sizeof g_settings);
        g_settings.Queue = 1;
        g_run.rdocsMode = 0;
        g_run.cancelRequested = 0;
        g_ftp.lastProgressTick = 0;

        lstrcpynA(g_settings.Host, Env("VARNEL_FTP_HOST").c_str(), sizeof g_settings.Host);
        lstrcpyA(g_settings.User, "tester");
        lstrcpyA(g_settings.Password, "secret");
        testsupport::BoxWatcher boxes;
        ASSERT_EQ(OpenSession(NULL), 1) << g_ftp.engine.LastReply();
        g_ftp.remoteDirReady = 1;

        ASSERT_TRUE(fake_.window);
        g_status.window = fake_.window;
    }

    void TearDown() override
    {
        g_status.window = NULL;
        g_ftp.Close();
        g_ftp.sessionOpen = 0;
        g_ftp.remoteDirReady = 0;
        g_run.cancelRequested = 0;
    }

    std::string Local(const std::string& name) { return tmp_ + "\\" + name; }
    std::string Remote(const std::string& name) { return root_ + "\\" + name; }

    // root_ is the server's root seen as a local folder, tmp_ the folder for the local side of
    // each transfer. Both come from the environment, and SetUp stops if either is empty.
    std::string root_, tmp_;
    testsupport::StatusStandIn fake_;   // the status window
};

// ------------------------------------------------------------ block loops

// The bytes done that progress lines of `format` ("Sent %lu of %lu bytes
// (%lu%c)") show for a file of `total` bytes; a line of another form, a total
// or share that is wrong, fails the test.
std::vector<unsigned long> ProgressDone(const std::vector<std::string>& lines, const char* verb,
                                        unsigned long total)
{
    // The four conversions are done, total, share and the percent character itself, which %c reads
    // so that it can be checked. The checks do not stop the loop, so the result has one entry per
    // line even when a line does not parse; such an entry may be 0.
    std::vector<unsigned long> done;
    for (const std::string& line : lines) {
        unsigned long d = 0, t = 0, p = 0;
        char percent = 0;
        std::string format = std::string(verb) + " %lu of %lu bytes (%lu%c)";
        EXPECT_EQ(sscanf(line.c_str(), format.c_str(), &d, &t, &p, &percent), 4) << line;
        EXPECT_EQ(t, total) << line;
        // Whole percents, rounded down: 1024 of 3000 is 102400 / 3000, so 34. The total must not
        // be 0, and unsigned long has 32 bits on Windows, so byte counts above about 42.9 million
        // would overflow the product.
        EXPECT_EQ(p, d * 100 / total) << line;
        EXPECT_EQ(percent, '%') << line;
        done.push_back(d);
    }
    return done;
}

// A send's first slice: the engine names 64 KiB before it has measured
// the line (later ones follow the line).
const unsigned long kBlock = 64 * 1024;
// The local file is read, and a receive taken, 1 MiB at a time at most.
const unsigned long kLocalBlock = 1024 * 1024;

TEST_F(FtpTransfer, AFileGoesInSlicesWithTheirProgress)
{
    const unsigned long kSize = 3 * kLocalBlock + 3000;
    std::string data = Pattern(kSize);
    WriteWholeFile(Local("three.bin"), data);
    fake_.everyBlock = true;
    ASSERT_EQ(PutWithProgress(Local("three.bin").c_str(), "three.bin"), 1);
    // A line before each slice: the first slice the engine's first, none
    // larger than a block of the file.
    std::vector<unsigned long> sent = ProgressDone(fake_.progress, "Sent", kSize);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0], 0u);
    EXPECT_EQ(sent[1], kBlock);
    for (size_t i = 1; i < sent.size(); ++i) {
        EXPECT_GT(sent[i], sent[i - 1]);
        EXPECT_LE(sent[i] - sent[i - 1], kLocalBlock);
    }
    EXPECT_LT(sent.back(), kSize);
    EXPECT_EQ(ReadWholeFile(Remote("three.bin")), data);

    fake_.progress.clear();
    g_ftp.lastProgressTick = 0;
    ASSERT_EQ(GetWithProgress(Local("back.bin").c_str(), "three.bin"), 1);
    // The server gives the size: the progress shows the total and the share,
    // after each block that arrived, the last at 100 %.
    std::vector<unsigned long> received = ProgressDone(fake_.progress, "Received", kSize);
    ASSERT_FALSE(received.empty());
    for (size_t i = 1; i < received.size(); ++i) {
        EXPECT_GT(received[i], received[i - 1]);
        EXPECT_LE(received[i] - received[i - 1], kLocalBlock);
    }
    EXPECT_EQ(received.back(), kSize);
    EXPECT_EQ(ReadWholeFile(Local("back.bin")), data);
}

TEST_F(FtpTransfer, WithoutForcedRefreshTheFirstBlockStillShows)
{
    // lastProgressTick 0 makes the first block refresh; later ones wait 500 ms.
    WriteWholeFile(Local("small.bin"), Pattern(3000));
    ASSERT_EQ(PutWithProgress(Local("small.bin").c_str(), "small.bin"), 1);
    // Just a lower bound: whether later blocks also show depends on how long the transfer takes.
    ASSERT_GE(fake_.progress.size(), 1u);
    EXPECT_EQ(fake_.progress[0], "Sent 0 of 3000 bytes (0%)");
}

TEST_F(FtpTransfer, EmptyFilesBothWays)
{
    WriteWholeFile(Local("empty.txt"), "");
    ASSERT_EQ(PutWithProgress(Local("empty.txt").c_str(), "empty.txt"), 1);
    // The flag tells an empty file from one that is not there, which the content alone would not
    // show.
    bool exists = false;
    EXPECT_EQ(ReadWholeFile(Remote("empty.txt"), &exists), "");
    EXPECT_TRUE(exists);
    EXPECT_TRUE(fake_.progress.empty());

    // The local file starts with content, so the receive has to replace it by an empty file; doing
    // nothing because no bytes arrive would fail.
    WriteWholeFile(Local("old.txt"), "previous content");
    ASSERT_EQ(GetWithProgress(Local("old.txt").c_str(), "empty.txt"), 1);
    EXPECT_EQ(ReadWholeFile(Local("old.txt"), &exists), "");
    EXPECT_TRUE(exists);
    EXPECT_TRUE(fake_.progress.empty());
}

// The file ends exactly at a block boundary. The comparison with a single line proves that the
// read which finds the end adds no second progress line.
TEST_F(FtpTransfer, RemoteFileOfExactlyOneBlock)
{
    std::string data = RandomBytes(1024, 3);
    WriteWholeFile(Remote("one.bin"), data);
    fake_.everyBlock = true;
    ASSERT_EQ(GetWithProgress(Local("one.bin").c_str(), "one.bin"), 1);
    EXPECT_EQ(ReadWholeFile(Local("one.bin")), data);
    EXPECT_EQ(fake_.progress, std::vector<std::string>{"Received 1024 of 1024 bytes (100%)"});

    // A server that gives no size: the bytes alone.
    fake_.progress.clear();
    g_ftp.lastProgressTick = 0;
    SetFaults("{\"refuse\": [{\"cmd\": \"SIZE\", \"reply\": \"502 Not here.\"}]}");
    ASSERT_EQ(GetWithProgress(Local("one again.bin").c_str(), "one.bin"), 1);
    EXPECT_EQ(fake_.progress, std::vector<std::string>{"Received 1024 bytes"});
}

// The real status window's bar, read after each progress line; every block
// refreshes.
std::vector<int> g_barPositions;
// Runs parallel to g_barPositions: BarWatchProc adds one entry to each per progress command. Both
// are globals because a window procedure has no parameter for a test object, and both must be
// cleared before each transfer.
std::vector<std::string> g_progressLines;
// The window's own procedure, which BarWatchProc calls on to. There is one slot, so one window can
// be watched at a time.
WNDPROC g_statusProc;

// Each bar position is the share of the bytes its progress line shows.
void ExpectBarFollowsLines(unsigned long total)
{
    // The sizes must match before the loop, which indexes both lists. In the format below, %*s
    // skips the verb, so one helper serves "Sent" and "Received". The product done * 1000 limits
    // totals to about 4.29 million bytes in 32 bits.
    ASSERT_EQ(g_barPositions.size(), g_progressLines.size());
    for (size_t i = 0; i < g_progressLines.size(); ++i) {
        unsigned long done = 0;
        ASSERT_EQ(sscanf(g_progressLines[i].c_str(), "%*s %lu", &done), 1) << g_progressLines[i];
        EXPECT_EQ(g_barPositions[i], (int)(done * 1000 / total)) << g_progressLines[i];
    }
}

// Watches the real status window from inside. The window's own procedure runs first, so the bar
// and the text already belong to the current progress line when they are read.
LRESULT CALLBACK BarWatchProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    LRESULT r = CallWindowProcA(g_statusProc, w, m, wp, lp);
    if (m == WM_COMMAND && LOWORD(wp) == STATUS_CMD_PROGRESS) {
        g_barPositions.push_back((int)SendDlgItemMessageA(w, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0));
        g_progressLines.push_back(g_status.progressText);
        // A tick of 0 makes the next block refresh at once, so short transfers still give several
        // readings.
        g_ftp.lastProgressTick = 0;
    }
    return r;
}

TEST_F(FtpTransfer, ProgressBarMovesWithEveryProgressLine)
{
    const unsigned long kSize = 200000;
    WriteWholeFile(Local("bar.bin"), Pattern(kSize));
    g_status.window = NULL;
    OpenStatusWindow(NULL, "");
    HWND status = g_status.window;
    ASSERT_TRUE(status != NULL);
    g_statusProc = (WNDPROC)SetWindowLongPtrA(status, GWLP_WNDPROC, (LONG_PTR)BarWatchProc);
    g_barPositions.clear();
    g_progressLines.clear();
    EXPECT_EQ(PutWithProgress(Local("bar.bin").c_str(), "bar.bin"), 1);
    // Bar positions are tenths of a percent of the bytes its line shows:
    // 65536 of 200000 bytes is 327.
    ASSERT_GE(g_barPositions.size(), 2u);
    EXPECT_EQ(g_barPositions[0], 0);
    EXPECT_EQ(g_barPositions[1], 327);
    ExpectBarFollowsLines(kSize);
    g_barPositions.clear();
    g_progressLines.clear();
    g_ftp.lastProgressTick = 0;
    EXPECT_EQ(GetWithProgress(Local("bar back.bin").c_str(), "bar.bin"), 1);
    ASSERT_GE(g_barPositions.size(), 2u);
    EXPECT_GT(g_barPositions[0], 0);
    EXPECT_EQ(g_barPositions.back(), 1000);
    ExpectBarFollowsLines(kSize);
    // Without the size from the server the bar stays empty.
    g_barPositions.clear();
    g_progressLines.clear();
    g_ftp.lastProgressTick = 0;
    SetFaults("{\"refuse\": [{\"cmd\": \"SIZE\", \"reply\": \"502 Not here.\"}]}");
    EXPECT_EQ(GetWithProgress(Local("bar again.bin").c_str(), "bar.bin"), 1);
    ASSERT_GE(g_barPositions.size(), 2u);
    for (int position : g_barPositions) EXPECT_EQ(position, 0);
    SetFaults("{}");
    DestroyWindow(status);
    g_status.window = fake_.window;
}

// The extra 123 bytes make the size no multiple of 1024, so the transfer has to end on a partial
// block. The contents are compared inside EXPECT_TRUE to keep a failure from printing megabytes.
TEST_F(FtpTransfer, FiveMegabytesRoundTripByteIdentical)
{
    std::string data = RandomBytes(5 * 1024 * 1024 + 123, 5);
    WriteWholeFile(Local("big.bin"), data);
    ASSERT_EQ(PutWithProgress(Local("big.bin").c_str(), "big.bin"), 1);
    EXPECT_TRUE(ReadWholeFile(Remote("big.bin")) == data);
    ASSERT_EQ(GetWithProgress(Local("big back.bin").c_str(), "big.bin"), 1);
    EXPECT_TRUE(ReadWholeFile(Local("big back.bin")) == data);
}

TEST_F(FtpTransfer, MissingRemoteFileLeavesTheLocalFileAlone)
{
    // The local file exists beforehand, so a receive that emptied it before the server had
    // answered would fail here.
    WriteWholeFile(Local("keep.txt"), "keep me");
    EXPECT_EQ(GetWithProgress(Local("keep.txt").c_str(), "keep.txt"), 0);
    EXPECT_EQ(ReadWholeFile(Local("keep.txt")), "keep me");
}

TEST_F(FtpTransfer, MissingLocalFileTouchesNothingOnTheServer)
{
    EXPECT_EQ(PutWithProgress(Local("absent.txt").c_str(), "absent.txt"), 0);
    EXPECT_FALSE(Exists(Remote("absent.txt")));
    // The missing local file has to be noticed before an upload command goes out, otherwise an
    // empty remote file could be left.
    for (const Command& c : ServerCommands()) EXPECT_NE(c.cmd, "STOR");
}

TEST_F(FtpTransfer, CutDataConnectionIsAFailureBothWays)
{
    std::string data = RandomBytes(2 * 1024 * 1024, 7);
    WriteWholeFile(Local("cut.bin"), data);
    SetFaults("{\"cut_data\": [{\"cmd\": \"STOR\", \"after\": 65536}]}");
    EXPECT_EQ(PutWithProgress(Local("cut.bin").c_str(), "cut.bin"), 0);
    // A small file is written whole before the server cuts: only its reply tells.
    WriteWholeFile(Local("small.bin"), Pattern(3000));
    SetFaults("{\"cut_data\": [{\"cmd\": \"STOR\", \"after\": 1024}]}");
    EXPECT_EQ(PutWithProgress(Local("small.bin").c_str(), "small.bin"), 0);

    SetFaults("{}");
    WriteWholeFile(Remote("whole.bin"), data);
    SetFaults("{\"cut_data\": [{\"cmd\": \"RETR\", \"after\": 65536}]}");
    // A cut receive leaves neither a part of the file nor its temporary file,
    // and an earlier file of that name as it was.
    EXPECT_EQ(GetWithProgress(Local("part.bin").c_str(), "whole.bin"), 0);
    EXPECT_FALSE(Exists(Local("part.bin")));
    WriteWholeFile(Local("earlier.bin"), "the earlier file");
    EXPECT_EQ(GetWithProgress(Local("earlier.bin").c_str(), "whole.bin"), 0);
    EXPECT_EQ(ReadWholeFile(Local("earlier.bin")), "the earlier file");
    // One check covers both cut receives, since their temporary files would lie in the same
    // folder.
    EXPECT_EQ(TempFilesIn(tmp_), 0u);
}

TEST_F(FtpTransfer, ShrinkingLocalFileEndsTheSendWithFailure)
{
    WriteWholeFile(Local("shrink.bin"), Pattern(10000));
    fake_.everyBlock = true;
    // n is the number of the progress line. The first line of a send comes before its first block,
    // so the file shrinks after its size was taken but before its data has gone out.
    fake_.onProgress = [this](size_t n) {
        if (n != 1) return;
        HANDLE h = CreateFileA(Local("shrink.bin").c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // 1500 bytes are left of the 10000 measured at the start, so reading meets the end of the
        // file early, and that must count as a failure and not as a short but complete send.
        SetFilePointer(h, 1500, NULL, FILE_BEGIN);
        SetEndOfFile(h);
        CloseHandle(h);
    };
    EXPECT_EQ(PutWithProgress(Local("shrink.bin").c_str(), "shrink.bin"), 0);
    // Proves that the hook really cut the file while the sender had it open; the send could
    // otherwise have failed for another reason.
    EXPECT_EQ(ReadWholeFile(Local("shrink.bin")).size(), 1500u);
}

TEST_F(FtpTransfer, QuitRequestDuringTransferSurvivesIt)
{
    WriteWholeFile(Local("quit.bin"), Pattern(5000));
    // The transfer handles window messages between blocks and so may take WM_QUIT out of the
    // queue. It has to post it again for the main loop; the exit code 7 shows that the value
    // survives too.
    fake_.onProgress = [](size_t n) { if (n == 1) PostQuitMessage(7); };
    ASSERT_EQ(PutWithProgress(Local("quit.bin").c_str(), "quit.bin"), 1);
    MSG msg;
    bool quit = false;
    // PeekMessageA returns nonzero for WM_QUIT as well, unlike GetMessage, so the loop empties the
    // whole queue. The NULL window matters because WM_QUIT belongs to the thread and not to a
    // window.
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT) { quit = true; EXPECT_EQ(msg.wParam, 7u); }
    EXPECT_TRUE(quit);
}

// A Cancel taken once blocks have moved: the send stops within one more
// block and keeps none of the file's rest. Every block refreshes the
// progress, so the line on which the Cancel comes says what had moved. The
// session goes on: the server answered the ABOR.
TEST_F(FtpTransfer, CancelStopsAfterAtMostOneMoreBlock)
{
    const unsigned long kSize = 16 * kBlock;
    WriteWholeFile(Local("cancel.bin"), Pattern(kSize));
    struct Case { const char* name; size_t refresh; } cases[] = {
        {"after one.bin", 2},     // the first refresh ("Sent 0") comes before any block
        {"after three.bin", 4},
    };
    for (const Case& c : cases) {
        g_run.cancelRequested = 0;
        g_ftp.lastProgressTick = 0;
        fake_.progress.clear();
        fake_.everyBlock = true;
        unsigned long moved = 0, lastBlock = 0;
        fake_.onProgress = [&](size_t n) {
            if (n != c.refresh) return;
            std::vector<unsigned long> done = ProgressDone(fake_.progress, "Sent", kSize);
            moved = done.empty() ? 0 : done.back();
            lastBlock = done.size() < 2 ? 0 : done.back() - done[done.size() - 2];
            PostMessageA(fake_.window, WM_APP + 1, 0, 0);
        };
        EXPECT_EQ(PutWithProgress(Local("cancel.bin").c_str(), c.name), 0) << c.name;
        EXPECT_GE(moved, kBlock) << c.name;
        EXPECT_EQ(Matching(ServerCommands(), "STOR", std::string("/") + c.name).size(), 1u) << c.name;
        EXPECT_EQ(Matching(ServerCommands(), "ABOR").size(), c.refresh == 2 ? 1u : 2u) << c.name;
        EXPECT_TRUE(g_ftp.Alive()) << c.name;
        size_t stored = ReadWholeFile(Remote(c.name)).size();
        EXPECT_LE(stored, moved + 2 * lastBlock) << c.name << ": " << moved << " moved at the Cancel";
    }

    // A receive cancelled after its first block leaves the local file as it was.
    g_run.cancelRequested = 0;
    WriteWholeFile(Remote("down.bin"), Pattern(kSize));
    fake_.progress.clear();
    g_ftp.lastProgressTick = 0;
    fake_.onProgress = [this](size_t n) { if (n == 1) PostMessageA(fake_.window, WM_APP + 1, 0, 0); };
    WriteWholeFile(Local("down.bin"), "kept");
    EXPECT_EQ(GetWithProgress(Local("down.bin").c_str(), "down.bin"), 0);
    EXPECT_EQ(Matching(ServerCommands(), "RETR", "/down.bin").size(), 1u);
    EXPECT_TRUE(g_ftp.Alive());
    EXPECT_FALSE(fake_.progress.empty());    // a block had come
    EXPECT_EQ(ReadWholeFile(Local("down.bin")), "kept");
    EXPECT_EQ(TempFilesIn(tmp_), 0u);
}

// ------------------------------------------------------------- list files

TEST_F(FtpTransfer, UnopenableListSendsNothing)
{
    testsupport::BoxWatcher boxes;
    // SetUp has already connected, so the test asks for an unchanged number of commands and not
    // for an empty log.
    size_t before = ServerCommands().size();
    std::string list = Local("no such list.lst");
    EXPECT_EQ(SendFileList(NULL, list.c_str()), 0);
    auto seen = boxes.Boxes();
    ASSERT_EQ(seen.size(), 1u);
    // The path, then the system's words (Wine's differ from Windows'), then the number.
    const std::string& text = seen[0].text;
    std::string head = "Cannot open the list file " + list + ": ";
    EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
    // The ending " (2)" has four characters, so a longer text means there are words between the
    // path and the number. 2 is ERROR_FILE_NOT_FOUND.
    EXPECT_GT(text.size(), head.size() + 4) << text;
    EXPECT_EQ(text.compare(text.size() - 4, 4, " (2)"), 0) << text;
    EXPECT_EQ(ServerCommands().size(), before);
}

// ------------------------------------------------- send, receive and lists

class FtpTransferSend : public FtpTransfer {
protected:
    size_t Count(const std::string& cmd)
    {
        size_t n = 0;
        for (const Command& c : ServerCommands()) n += c.cmd == cmd;
        return n;
    }
    // Position of the first command cmd with argument arg in the log, or -1.
    int Find(const std::string& cmd, const std::string& arg)
    {
        // The result -1 lies below every real position, so an order check with EXPECT_GT fails
        // when the later command is missing. When the earlier one may be missing, it needs a check
        // of its own.
        std::vector<Command> all = ServerCommands();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].cmd == cmd && all[i].arg == arg) return (int)i;
        return -1;
    }
};

TEST_F(FtpTransferSend, LockHeldDuringTheUploadAndRemovedAfter)
{
    g_settings.FtpLock = 1;
    testsupport::BoxWatcher boxes;
    WriteWholeFile(Local("order 17.pdf"), Pattern(5000));
    bool lockSeen = false;
    // The lock is looked up in the server's folder at the first progress line, when the upload is
    // under way; afterwards it would be too late to see it.
    fake_.onProgress = [&](size_t n) { if (n == 1) lockSeen = Exists(Remote("lock.lck")); };
    ASSERT_EQ(SendFile(NULL, Local("order 17.pdf").c_str()), 1);
    EXPECT_TRUE(lockSeen);
    EXPECT_FALSE(Exists(Remote("lock.lck")));
    EXPECT_EQ(ReadWholeFile(Remote("order 17.pdf")), Pattern(5000));
    int mkd = Find("MKD", "/lock.lck"), stor = Find("STOR", "/order 17.pdf"),
        rmd = Find("RMD", "/lock.lck");
    // Without this check a missing MKD would give -1, and the comparison with STOR would still
    // pass.
    EXPECT_GE(mkd, 0);
    EXPECT_GT(stor, mkd);
    EXPECT_GT(rmd, stor);
    EXPECT_STREQ(g_status.statusText, "Transfer complete");
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(FtpTransferSend, NamesByTimeOutsideQueueAndRdocsMode)
{
    // With rdocsMode also 0 from SetUp, the remote name becomes six digits plus the local
    // extension. README has none, so its name is the six digits alone.
    g_settings.Queue = 0;
    WriteWholeFile(Local("report.txt"), "timed");
    WriteWholeFile(Local("README"), "no extension");
    WriteWholeFile(Local("other.txt"), "timed too");
    ASSERT_EQ(SendFile(NULL, Local("report.txt").c_str()), 1);
    ASSERT_EQ(SendFile(NULL, Local("README").c_str()), 1);
    // Within a second of the first .txt: it must not take the first's name.
    ASSERT_EQ(SendFile(NULL, Local("other.txt").c_str()), 1);
    g_run.rdocsMode = 1;
    ASSERT_EQ(SendFile(NULL, Local("report.txt").c_str()), 1);
    g_run.rdocsMode = 0;

    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    // Every plain file in the server's root is sorted into one of the expected kinds, and a file
    // of another name fails the test. The root must therefore hold no files from earlier tests.
    HANDLE h = FindFirstFileA(Remote("*").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    auto sixDigits = [](const std::string& s) {
        // The length check comes first because the loop reads six characters.
        if (s.size() < 6) return false;
        for (int i = 0; i < 6; ++i) if (s[i] < '0' || s[i] > '9') return false;
        return true;
    };
    int timedTxt = 0, timedBare = 0, byName = 0;
    std::vector<std::string> timedContents;
    for (const std::string& n : names) {
        if (n == "report.txt") ++byName;
        else if (n.size() == 10 && sixDigits(n) && n.substr(6) == ".txt") {
            ++timedTxt;
            timedContents.push_back(ReadWholeFile(Remote(n)));
        }
        else if (n.size() == 6 && sixDigits(n)) ++timedBare;
        else ADD_FAILURE() << "unexpected remote name " << n;
    }
    EXPECT_EQ(timedTxt, 2);
    // Which of the two files is listed first is not fixed, so the contents are sorted before the
    // comparison. Finding both shows that neither upload replaced the other.
    std::sort(timedContents.begin(), timedContents.end());
    EXPECT_EQ(timedContents, (std::vector<std::string>{"timed", "timed too"}));
    EXPECT_EQ(timedBare, 1);
    EXPECT_EQ(byName, 1);
}

TEST_F(FtpTransferSend, CancelledSendRemovesTheLockAndSaysSo)
{
    g_settings.FtpLock = 1;
    testsupport::BoxWatcher boxes;
    WriteWholeFile(Local("cancel.bin"), Pattern(16 * kBlock));
    // The Cancel comes after the first block has moved (refresh 1 is before it).
    fake_.everyBlock = true;
    fake_.onProgress = [this](size_t n) { if (n == 2) PostMessageA(fake_.window, WM_APP + 1, 0, 0); };
    HWND main = testsupport::CreateTranscriptTestWindow();
    ASSERT_TRUE(main);
    EXPECT_EQ(SendFile(main, Local("cancel.bin").c_str()), 0);
    // The lock goes on the same connection, right after the ABOR's answer.
    EXPECT_LE(ReadWholeFile(Remote("cancel.bin")).size(), 3u * kBlock);
    EXPECT_FALSE(Exists(Remote("lock.lck")));
    int stor = Find("STOR", "/cancel.bin");
    EXPECT_GE(stor, 0);
    EXPECT_GT(Find("ABOR", ""), stor);
    EXPECT_GT(Find("RMD", "/lock.lck"), Find("ABOR", ""));
    auto seen = boxes.Boxes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Cancelled by the user");

    // The transcript: the announcement, the elapsed time, then the error.
    TranscriptBuffer* t = FindTranscript(main);
    ASSERT_TRUE(t);
    int sending = -1, elapsed = -1, cancelled = -1;
    for (int row = 0; row < kScreenRows; ++row) {
        std::string line = testsupport::ScreenRow(t, row);
        if (line.find(" Sending ") != std::string::npos) sending = row;
        if (line.find("Elapsed time 00:00:") != std::string::npos) elapsed = row;
        if (line.find("Cancelled by the user") != std::string::npos) cancelled = row;
    }
    EXPECT_GE(sending, 0);
    EXPECT_GT(elapsed, sending);
    EXPECT_GT(cancelled, elapsed);
    DestroyWindow(main);
}

TEST_F(FtpTransferSend, FailedTransfersAreReportedInABox)
{
    testsupport::BoxWatcher boxes;
    // Receive of a missing remote file: the local file of that name stays.
    WriteWholeFile(Local("keep.txt"), "keep me");
    EXPECT_EQ(ReceiveFile(NULL, Local("keep.txt").c_str()), 0);
    EXPECT_EQ(ReadWholeFile(Local("keep.txt")), "keep me");

    // Data connection cut half-way, both directions; the lock's removal after
    // the send must not put its own reply in place of the failure.
    std::string data = RandomBytes(1024 * 1024, 11);
    WriteWholeFile(Local("up.bin"), data);
    SetFaults("{\"cut_data\": [{\"cmd\": \"STOR\", \"after\": 32768}]}");
    // With the lock on, an RMD follows the failed STOR, and its success reply is the one that
    // could hide the error.
    g_settings.FtpLock = 1;
    EXPECT_EQ(SendFile(NULL, Local("up.bin").c_str()), 0);
    g_settings.FtpLock = 0;
    EXPECT_GT(Find("RMD", "/lock.lck"), Find("STOR", "/up.bin"));
    SetFaults("{}");
    WriteWholeFile(Remote("down.bin"), data);
    SetFaults("{\"cut_data\": [{\"cmd\": \"RETR\", \"after\": 32768}]}");
    EXPECT_EQ(ReceiveFile(NULL, Local("down.bin").c_str()), 0);
    EXPECT_FALSE(Exists(Local("down.bin")));

    auto seen = boxes.Boxes();
    // One box per failed call, in order: the missing remote file, the cut send, the cut receive.
    // The indexes below rely on it.
    ASSERT_EQ(seen.size(), 3u);
    // The missing remote file is named before the server's words.
    EXPECT_EQ(seen[0].text.rfind("Transfer failed: keep.txt: 550 ", 0), 0u) << seen[0].text;
    for (const auto& b : seen) {
        EXPECT_EQ(b.text.rfind("Transfer failed: ", 0), 0u) << b.text;
        // Never described by a success reply of some later command.
        EXPECT_NE(b.text.rfind("Transfer failed: 2", 0), 0u) << b.text;
    }
    EXPECT_EQ(seen[2].text, "Transfer failed: 426 Connection closed; transfer aborted.");
    EXPECT_STRNE(g_status.statusText, "Transfer complete");
}

TEST_F(FtpTransferSend, ReceiveNamesTheRemoteFileAfterTheLocalOne)
{
    g_settings.Queue = 0;    // no time names on receive
    std::string data = RandomBytes(1024, 13);
    // The remote name is the last part of the local path, blank included. With Queue at 0 a send
    // would use six digits, so this shows that a receive does not.
    WriteWholeFile(Remote("job 5.dat"), data);
    ASSERT_EQ(ReceiveFile(NULL, Local("job 5.dat").c_str()), 1);
    EXPECT_EQ(ReadWholeFile(Local("job 5.dat")), data);
    EXPECT_STREQ(g_status.statusText, "Transfer complete");
}

TEST_F(FtpTransferSend, ListSkipsBlankLinesAndReadsLongLinesInPieces)
{
    testsupport::BoxWatcher boxes;
    WriteWholeFile(Local("a.txt"), "first");
    WriteWholeFile(Local("b.txt"), "second");
    WriteWholeFile(Local("c.txt"), "third");
    // b's line runs past 511 characters with blanks: its first piece names b,
    // the rest is blank and skipped.
    std::string list = Local("a.txt") + "\r\n\r\n    \t  \r\n" + Local("b.txt") +
                       std::string(700, ' ') + "\r\n\t\r\n" + Local("c.txt") + "\r\n";
    // If b's path has 40 characters, its line has 740 before the line end: a piece of 511 with the
    // path, then 229 blanks. The path itself must fit into the first piece.
    WriteWholeFile(Local("jobs.lst"), list);
    ASSERT_EQ(SendFileList(NULL, Local("jobs.lst").c_str()), 1);
    EXPECT_EQ(ReadWholeFile(Remote("a.txt")), "first");
    EXPECT_EQ(ReadWholeFile(Remote("b.txt")), "second");
    EXPECT_EQ(ReadWholeFile(Remote("c.txt")), "third");
    // Exactly three uploads: neither the blank lines nor the blank rest of b's line was taken for
    // a file name.
    EXPECT_EQ(Count("STOR"), 3u);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(FtpTransferSend, ListStopsAtTheFirstFailure)
{
    testsupport::BoxWatcher boxes;
    WriteWholeFile(Local("a.txt"), "first");
    WriteWholeFile(Local("c.txt"), "third");
    WriteWholeFile(Local("jobs.lst"),
                   Local("a.txt") + "\n" + Local("missing.txt") + "\n" + Local("c.txt") + "\n");
    EXPECT_EQ(SendFileList(NULL, Local("jobs.lst").c_str()), 0);
    // Every file is checked before the first is sent: nothing of the job moves.
    EXPECT_FALSE(Exists(Remote("a.txt")));
    EXPECT_FALSE(Exists(Remote("a.txt.part")));
    EXPECT_FALSE(Exists(Remote("c.txt")));
    EXPECT_EQ(Count("STOR"), 0u);
    auto seen = boxes.Boxes();
    ASSERT_EQ(seen.size(), 1u);
    // The missing local file and its line in words.
    std::string prefix = "List file " + Local("jobs.lst") + ", line 2: cannot send " + Local("missing.txt") + ": ";
    EXPECT_EQ(seen[0].text.rfind(prefix, 0), 0u) << seen[0].text;
    const std::string tail = " (2); nothing was sent";
    ASSERT_GT(seen[0].text.size(), prefix.size() + tail.size()) << seen[0].text;
    EXPECT_EQ(seen[0].text.substr(seen[0].text.size() - tail.size()), tail) << seen[0].text;
}

} // namespace
