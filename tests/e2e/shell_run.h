#pragma once
// A shell script run in a folder, with `$TAVIX` naming the program, for tests that need the
// shell's own limits (ulimit) around a run.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct ShellRun {
    int status;
    std::string out;
};

// `script` runs under sh in `dir`; its standard output and error come back together.
inline ShellRun sh(const std::filesystem::path& dir, const std::string& script) {
    const std::string cmd = "cd '" + dir.string() + "' && TAVIX='" + TAVIX_BIN_DIR +
                            "/tavix' sh -c '" + script + "' > stdout.txt 2>&1 < /dev/null";
    const int raw = std::system(cmd.c_str());
    std::ifstream in(dir / "stdout.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ss.str()};
}
