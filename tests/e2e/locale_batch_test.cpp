// Batch lines on a terminal whose locale is not UTF-8.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

#include "e2e/sim_process.h"
#include "support/test_locale.h"
#include "support/scratch_files.h"

namespace {

// Runs the batch blank check under several locale settings and looks for one message in the bytes
// each setting calls for. blank_check writes the configuration, runs the program through the shell
// and returns its exit code with the raw output; the test loops over cases that pair an
// environment with expected bytes. One simulator serves the cases in turn. The KOI8 locale has to
// be built before the first run, because LOCPATH points into the same scratch folder.
struct BatchRun {
    int status;
    std::string out;
};

BatchRun blank_check(const std::filesystem::path& dir, const SimProcess& sim,
                     const std::string& env) {
    std::ofstream(dir / "mivex.cfg") << "com1=" << sim.link() << "\n";
    const std::string out = (dir / "stdout.txt").string();
    // An inherited LC_CTYPE or LC_MESSAGES would take precedence over LANG and spoil the case that
    // sets LANG with an empty LC_ALL, so both are removed.
    const std::string cmd = "cd '" + dir.string() + "' && env -u LC_CTYPE -u LC_MESSAGES " + env +
                            " '" + TAVIX_BIN_DIR + "/tavix' -z > '" + out + "' 2>&1 < /dev/null";
    const int raw = std::system(cmd.c_str());
    std::ifstream in(out, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ss.str()};
}

}  // namespace

TEST(LocaleBatch, LinesAreWrittenInTheLocalesCharacterSet) {
    test_support::ScratchDir dir("tavix_locale_batch");
    ASSERT_TRUE(test_support::build_locale(dir.path()));
    SimProcess sim(dir.path(), {"--type", "2764", "--socket", "0=blank"});
    ASSERT_TRUE(sim.ready());
    const std::string locpath = "LOCPATH='" + dir.path().string() + "' ";
    struct Case {
        std::string env;
        std::string expected;  // "  Все PROM чистые  " as the terminal needs it
    } cases[] = {
        {locpath + "LC_ALL=" + test_support::KOI8_LOCALE,
         "  \xF7\xD3\xC5 PROM \xDE\xC9\xD3\xD4\xD9\xC5  "},
        {locpath + "LC_ALL= LANG=" + test_support::KOI8_LOCALE,
         "  \xF7\xD3\xC5 PROM \xDE\xC9\xD3\xD4\xD9\xC5  "},
        {"LC_ALL=C.UTF-8", "  Все PROM чистые  "},
        {"LC_ALL=C", "  Все PROM чистые  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        const BatchRun r = blank_check(dir.path(), sim, c.env);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Prom Programmer. Version 3.42"), std::string::npos) << r.out;
    }
}
