// What the engine's integration tests share: the server they were given
// (through the environment, by tests/py/test_engine_native.py), its files,
// command log and fault table, and an engine with recording hooks.
#ifndef VARNEL_ENGINE_SUPPORT_H
#define VARNEL_ENGINE_SUPPORT_H

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ftp/ftp_engine.h"

namespace enginetest {

inline std::string Env(const char* name)
{
    const char* v = getenv(name);
    return v ? v : "";
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << data;
}

// A path in the server's root.
inline std::string ServerPath(const std::string& name)
{
    return Env("VARNEL_FTP_ROOT") + "/" + name;
}

// Writes the server's fault table (tests/py/ftpserver.py reads it anew).
inline void SetFaults(const std::string& json)
{
    const std::string path = Env("VARNEL_FTP_FAULTS");
    ASSERT_FALSE(path.empty());
    WriteFile(path + ".tmp", json);
    // Windows does not rename onto an existing file; the server keeps its
    // last table while there is none.
    if (rename((path + ".tmp").c_str(), path.c_str()) != 0) {
        remove(path.c_str());
        ASSERT_EQ(rename((path + ".tmp").c_str(), path.c_str()), 0);
    }
}

struct Command {
    std::string cmd, arg;
};

// The string fields of one line of the server's log, a flat JSON object
// ({"session": 1, "cmd": "STOR", "arg": "a.bin", ...}); other values are
// skipped.
inline void StringFields(const std::string& line, std::string* cmd, std::string* arg)
{
    size_t p = 0;
    while ((p = line.find('"', p)) != std::string::npos) {
        std::string text[2];
        int n = 0;
        // A key, then its value when that is a string too.
        while (n < 2 && p < line.size() && line[p] == '"') {
            for (++p; p < line.size() && line[p] != '"'; ++p) {
                if (line[p] == '\\' && p + 1 < line.size()) ++p;
                text[n] += line[p];
            }
            ++p;
            ++n;
            while (p < line.size() && (line[p] == ':' || line[p] == ' ')) ++p;
        }
        if (n == 2 && text[0] == "cmd") *cmd = text[1];
        if (n == 2 && text[0] == "arg") *arg = text[1];
    }
}

// Every command the server logged (pyftpdlib's log; vsftpd's is not read).
inline std::vector<Command> ServerCommands()
{
    std::vector<Command> out;
    std::istringstream in(ReadFile(Env("VARNEL_FTP_LOG")));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        Command c;
        StringFields(line, &c.cmd, &c.arg);
        out.push_back(c);
    }
    return out;
}

inline int CountCommands(const std::string& cmd)
{
    int n = 0;
    for (const Command& c : ServerCommands()) n += c.cmd == cmd;
    return n;
}

// Bytes that show where they sit in a file, so that a shifted or repeated
// block is caught.
inline std::string Pattern(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 24);
    }
    return s;
}

class EngineFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        host_ = Env("VARNEL_FTP_HOST");
        ASSERT_FALSE(host_.empty()) << "run by tests/py/test_engine_native.py";
        user_ = Env("VARNEL_FTP_USER");
        password_ = Env("VARNEL_FTP_PASSWORD");
        if (user_.empty()) user_ = "tester";
        if (password_.empty()) password_ = "secret";
        proxyHost_ = Env("VARNEL_PROXY_HOST");
        proxyPort_ = Env("VARNEL_PROXY_PORT");
        memset(&settings_, 0, sizeof settings_);
        settings_.host = host_.c_str();
        settings_.port = (unsigned)atoi(Env("VARNEL_FTP_PORT").c_str());
        settings_.user = user_.c_str();
        settings_.password = password_.c_str();
        settings_.passive = 1;
        settings_.proxyHost = proxyHost_.c_str();
        settings_.proxyPort = proxyPort_.c_str();
        settings_.timeoutSeconds = 10;
        engine_.SetHooks(RecordingHooks());
    }

    // The hooks that record what the engine shows; every one set.
    FtpHooks RecordingHooks()
    {
        FtpHooks hooks = {};
        hooks.context = this;
        hooks.pump = &Pumped;
        hooks.cancelled = &IsCancelled;
        hooks.status = &OnStatus;
        hooks.debug = &OnDebug;
        return hooks;
    }

    void TearDown() override { engine_.Quit(); }

    void Connect()
    {
        ASSERT_TRUE(engine_.Connect(settings_)) << engine_.Error() << " " << engine_.LastReply();
    }

    void Store(const std::string& name, const std::string& data, size_t block)
    {
        ASSERT_TRUE(engine_.BeginStore(name.c_str(), 0, 0)) << engine_.Error() << " " << engine_.LastReply();
        for (size_t pos = 0; pos < data.size(); pos += block) {
            const size_t n = data.size() - pos < block ? data.size() - pos : block;
            ASSERT_TRUE(engine_.Write(data.data() + pos, n)) << engine_.Error() << " " << engine_.LastReply();
        }
        ASSERT_TRUE(engine_.EndTransfer()) << engine_.Error() << " " << engine_.LastReply();
        EXPECT_EQ(engine_.Moved(), (uint64_t)data.size());
    }

    // Reads the remote file in blocks of `block`; 1 when it ended well.
    int Retrieve(const std::string& name, size_t block, std::string* out, uint64_t expected = FTP_SIZE_UNKNOWN)
    {
        out->clear();
        if (!engine_.BeginRetrieve(name.c_str(), 0, 0, expected)) return 0;
        std::vector<char> buf(block);
        for (;;) {
            size_t got = 0;
            if (!engine_.Read(&buf[0], block, &got)) return 0;
            if (got == 0) break;
            EXPECT_LE(got, block);
            out->append(&buf[0], got);
        }
        return engine_.EndTransfer();
    }

    int Saw(FtpDebugKind kind, const std::string& part) const
    {
        for (size_t i = 0; i < debug_.size(); ++i) {
            if (debugKinds_[i] == kind && debug_[i].find(part) != std::string::npos) return 1;
        }
        return 0;
    }

    static void Pumped(void* context) { ++static_cast<EngineFixture*>(context)->pumps_; }
    static int IsCancelled(void* context)
    {
        EngineFixture* f = static_cast<EngineFixture*>(context);
        return f->cancelAfter_ != FTP_SIZE_UNKNOWN && f->engine_.Moved() >= f->cancelAfter_;
    }
    static void OnStatus(void* context, unsigned long status, const char* information)
    {
        EngineFixture* f = static_cast<EngineFixture*>(context);
        f->statuses_.push_back(status);
        if (status == FTP_STATUS_RESOLVING || status == FTP_STATUS_RESOLVED) f->statusInfo_.push_back(information);
    }
    static void OnDebug(void* context, FtpDebugKind kind, const char* line)
    {
        EngineFixture* f = static_cast<EngineFixture*>(context);
        f->debug_.push_back(line);
        f->debugKinds_.push_back(kind);
    }

    std::string host_, user_, password_, proxyHost_, proxyPort_;
    FtpSettings settings_;
    FtpEngine engine_;
    int pumps_ = 0;
    // The Cancel hook answers yes once this many bytes moved.
    uint64_t cancelAfter_ = FTP_SIZE_UNKNOWN;
    std::vector<unsigned long> statuses_;
    std::vector<std::string> statusInfo_;
    std::vector<std::string> debug_;
    std::vector<FtpDebugKind> debugKinds_;
};

} // namespace enginetest

#endif
