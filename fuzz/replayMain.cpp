// SPDX-License-Identifier: BSD-2-Clause
// Without libFuzzer: runs a fuzz target once over each file named on the command line, or
// over every file of a named folder, so that the corpus is a regression suite.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "fuzzDriver.h"

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path named(argv[i]);
        if (std::filesystem::is_directory(named)) {
            for (const auto& entry : std::filesystem::directory_iterator(named))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else {
            inputs.push_back(named);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    // An empty or missing corpus would pass without running anything.
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const auto& path : inputs) {
        const Bytes input = readFile(path.string());
        std::printf("replaying %s (%zu bytes)\n", path.filename().string().c_str(), input.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
