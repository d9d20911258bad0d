#pragma once
// For a forked child: becomes the program under test with `args`, or ends with 127.
#include <unistd.h>

#include <string>
#include <vector>

namespace test_support {

[[noreturn]] inline void exec_tavix(const std::vector<std::string>& args) {
    std::vector<std::string> all = {std::string(TAVIX_BIN_DIR) + "/tavix"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

}  // namespace test_support
