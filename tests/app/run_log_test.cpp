// The run's record: the name a line knows a port by, and the record a signal leaves having the
// same keys in the same order as the record of a run that ends by itself.
#include "app/run_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/exit_signals.h"
#include "support/scratch_files.h"

namespace fs = std::filesystem;

TEST(RunLog, APortIsNamedByItsByIdLinkElseByItsCanonicalPath) {
    test_support::ScratchDir scratch("tavix_port_id");
    const fs::path by_id = scratch.path() / "by-id";
    fs::create_directory(by_id);
    fs::create_symlink("/dev/null", by_id / "usb-FTDI_FT232R_A1B2-if00-port0");
    // A second link to another device, so that taking whichever link comes first in the directory
    // would not be enough.
    fs::create_symlink("/dev/zero", by_id / "usb-other");
    fs::create_symlink("/dev/null", scratch.path() / "st2-tty");
    // Device nodes stand in for serial ports. The first two rows reach /dev/null by different
    // paths and must get the same name, that of the link itself and not of its target. With no
    // by-id directory, or no link to the device, the resolved path is used, and a path that does
    // not exist comes back as given.
    const struct {
        std::string path;
        std::string by_id;
        std::string named;
    } cases[] = {
        {(scratch.path() / "st2-tty").string(), by_id.string(),
         (by_id / "usb-FTDI_FT232R_A1B2-if00-port0").string()},
        {"/dev/null", by_id.string(), (by_id / "usb-FTDI_FT232R_A1B2-if00-port0").string()},
        {(scratch.path() / "st2-tty").string(), (scratch.path() / "none").string(), "/dev/null"},
        {"/dev/./full", by_id.string(), "/dev/full"},
        {"/nonexistent/tty", by_id.string(), "/nonexistent/tty"},
    };
    for (const auto& c : cases) EXPECT_EQ(stable_port_name(c.path, c.by_id), c.named) << c.path;
}

TEST(RunLog, TheRecordASignalLeavesHasTheKeysOfEveryOtherRecord) {
    RunRecord r;
    r.port = "/dev/ttyUSB0";
    r.type = "27512";
    // The quotes check that the file name is escaped in the signal text as well.
    r.file = "boot \"7\".hex";
    r.operations = {"blank-check", "program"};
    r.sockets[0] = {0, VerdictWord::blank, 0};
    r.tags = {{"lot", "L17"}};
    r.planned = {"blank-check", "program"};
    std::string text = run_record_signal_text(r, "program");
    // The fields as the signal handler fills them in.
    const std::pair<char, const char*> fields[] = {{exit_signals::FIELD_STATUS, "130"},
                                                   {exit_signals::FIELD_SIGNAL, "SIGINT"},
                                                   {exit_signals::FIELD_SECONDS, "1.250"},
                                                   {exit_signals::FIELD_PROGRESS, "4096"}};
    // Each mark is replaced wherever it occurs, since SIGINT is needed in both the message and the
    // interrupted entry. The search restarts from the beginning each time, so a value containing
    // its own mark would never let the loop end.
    for (const auto& [field, value] : fields)
        for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field))
            text.replace(at, 1, value);
    // ordered_json keeps the keys in the order of the text; the plain json type would sort them
    // and hide a difference.
    const auto signalled = nlohmann::ordered_json::parse(text);
    const auto normal = nlohmann::ordered_json::parse(run_record_json(r));
    // The loop below tests only the first iterator for its end, so the sizes must agree first.
    ASSERT_EQ(signalled.size(), normal.size());
    for (auto a = signalled.begin(), b = normal.begin(); a != signalled.end(); ++a, ++b)
        EXPECT_EQ(a.key(), b.key());
    EXPECT_EQ(signalled["status"], 130);
    EXPECT_EQ(signalled["message"], "ended by SIGINT");
    EXPECT_EQ(signalled["seconds"], 1.25);
    EXPECT_EQ(signalled["interrupted"],
              nlohmann::ordered_json(
                  {{"signal", "SIGINT"}, {"operation", "program"}, {"address", 4096}}));
    EXPECT_EQ(signalled["file"], normal["file"]);
    EXPECT_EQ(signalled["results"], normal["results"]);
    // A run that ends by itself still has the key, with null as its value.
    EXPECT_EQ(normal["interrupted"], nullptr);
}
