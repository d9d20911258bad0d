#include "app/socket_verdict.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/run_log.h"

namespace {

// Every word a step can find, as its result line and as the value the run's record gives the
// socket; the record's value comes from the verdict, never from the printed line.
TEST(SocketVerdict, EveryWordsLineAndRecordValue) {
    struct Case {
        SocketVerdict verdict;
        const char* line;
        const char* result;  // result_word
    } cases[] = {
        {{0, VerdictWord::ok, 0}, "socket 0: ok", "ok"},
        {{1, VerdictWord::blank, 0}, "socket 1: blank", "blank"},
        {{2, VerdictWord::not_blank, 0}, "socket 2: not blank", "not blank"},
        {{3, VerdictWord::not_written, 0}, "socket 3: not written", "not written"},
        {{4, VerdictWord::differences, 1}, "socket 4: 1 difference", "differences"},
        {{2, VerdictWord::differences, 25872}, "socket 2: 25872 differences", "differences"},
        {{5, VerdictWord::read_back, 1}, "socket 5: 1 differences", "differences"},
        {{0, VerdictWord::read_back, 300}, "socket 0: 300 differences", "differences"},
        {{1, VerdictWord::writable, 0}, "socket 1: writable", "writable"},
        {{3, VerdictWord::not_writable, 0}, "socket 3: not writable", "not writable"},
        {{0, VerdictWord::no_chip, 0}, "socket 0: no chip", "no chip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(verdict_line(c.verdict), c.line);
        EXPECT_EQ(result_word(c.verdict.word), c.result);
        RunRecord record;
        record.sockets[c.verdict.socket] = c.verdict;
        const nlohmann::json json = nlohmann::json::parse(run_record_json(record));
        const std::string key = std::to_string(c.verdict.socket);
        // The record says what the line says after "socket K: ".
        EXPECT_EQ(json["sockets"], nlohmann::json({{key, std::string(c.line).substr(10)}}));
    }
}

}  // namespace
