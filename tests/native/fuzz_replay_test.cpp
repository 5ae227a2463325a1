// Every fuzz target in fuzz/ replays its seed corpus through its own entry
// (the replay programs the native build makes beside this one): a target
// that no longer builds, or whose checks fail on its own seeds, fails here
// instead of at the next fuzzing run.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The targets, by their sources fuzz/NAME_fuzz.cpp.
std::vector<std::string> Targets()
{
    std::vector<std::string> out;
    const std::string suffix = "_fuzz.cpp";
    for (const auto& entry : fs::directory_iterator(VARNEL_FUZZ_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            out.push_back(name.substr(0, name.size() - suffix.size()));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

size_t FilesIn(const fs::path& dir)
{
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) n += entry.is_regular_file();
    return n;
}

// Runs a command; its exit status and what it printed.
int RunCommand(const std::string& command, std::string* output)
{
    output->clear();
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, got);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

TEST(FuzzReplay, EveryTargetHasASeedCorpus)
{
    const std::vector<std::string> targets = Targets();
    ASSERT_FALSE(targets.empty());
    for (const std::string& t : targets) {
        const fs::path corpus = fs::path(VARNEL_FUZZ_DIR) / "corpus" / t;
        ASSERT_TRUE(fs::is_directory(corpus)) << t;
        EXPECT_GT(FilesIn(corpus), 0u) << t;
    }
    // And no corpus is left without its target.
    for (const auto& entry : fs::directory_iterator(fs::path(VARNEL_FUZZ_DIR) / "corpus")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(std::find(targets.begin(), targets.end(), name) != targets.end()) << name;
    }
}

TEST(FuzzReplay, EachTargetPassesItsOwnSeeds)
{
    for (const std::string& t : Targets()) {
        const fs::path program = fs::path(VARNEL_FUZZ_REPLAY_DIR) / (t + "_fuzz_replay");
        const fs::path corpus = fs::path(VARNEL_FUZZ_DIR) / "corpus" / t;
        ASSERT_TRUE(fs::exists(program)) << program;
        std::string output;
        const int status = RunCommand("'" + program.string() + "' '" + corpus.string() + "'", &output);
        EXPECT_EQ(status, 0) << t << ":\n" << output;
        EXPECT_NE(output.find("replayed " + std::to_string(FilesIn(corpus)) + " inputs"), std::string::npos)
            << t << ":\n" << output;
    }
}

// The empty input and one of every byte value, through each entry: the
// smallest inputs are where a target's own reading of its input goes wrong.
TEST(FuzzReplay, EachTargetTakesTheSmallestInputs)
{
    const fs::path dir = fs::path(VARNEL_FUZZ_REPLAY_DIR) / "small-inputs";
    fs::create_directories(dir);
    for (int b = 0; b < 256; ++b) {
        FILE* f = fopen((dir / ("byte" + std::to_string(b))).string().c_str(), "wb");
        ASSERT_TRUE(f != NULL);
        fputc(b, f);
        fclose(f);
    }
    FILE* empty = fopen((dir / "empty").string().c_str(), "wb");
    ASSERT_TRUE(empty != NULL);
    fclose(empty);
    for (const std::string& t : Targets()) {
        const fs::path program = fs::path(VARNEL_FUZZ_REPLAY_DIR) / (t + "_fuzz_replay");
        std::string output;
        EXPECT_EQ(RunCommand("'" + program.string() + "' '" + dir.string() + "'", &output), 0) << t << ":\n" << output;
        EXPECT_NE(output.find("replayed 257 inputs"), std::string::npos) << t << ":\n" << output;
    }
}

} // namespace
