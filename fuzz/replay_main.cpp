// A plain main for a fuzz target: each argument, a file or a folder of
// files, is fed once through the target's entry, without the fuzzer. The
// normal native build links every target with it, so that the targets keep
// compiling and their corpus can be replayed by the native tests.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int Replay(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fprintf(stderr, "cannot read %s\n", file.string().c_str());
        return 0;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An exact-size copy of its own: a read past the input is caught under
    // the sanitizers, as the fuzzer would catch it.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    // Said first, so that a check that aborts is seen with its input.
    fprintf(stderr, "input %s\n", file.string().c_str());
    LLVMFuzzerTestOneInput(input.empty() ? NULL : &input[0], input.size());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        if (std::filesystem::is_directory(argv[i], error)) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(argv[i]);
        }
        for (const auto& file : files) {
            if (!Replay(file)) return 2;
            ++replayed;
        }
    }
    printf("replayed %zu inputs\n", replayed);
    return 0;
}
