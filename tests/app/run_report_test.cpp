// The report of a line from its logs: yield per station and day, failures per socket and the
// images programmed, checked against counts kept while the logs were made.
#include "app/run_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

namespace {

using json = nlohmann::ordered_json;

// A time zone for the length of a test.
class ZoneScope {
  public:
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    // tzset then makes the C library take up the new zone.
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Runs when a test returns early from a failed ASSERT too, so the zone does not leak into the
    // tests after it.
    ~ZoneScope() {
        if (old_.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", old_.c_str(), 1);
        ::tzset();
    }

  private:
    std::string old_;
};

// Starts from a record with nothing done and lays the extra keys over it. A key already there is
// replaced in place, as "file" is, and a new one such as "station" or "results" is added at the
// end.
json record(const std::string& time, const json& extra) {
    json r = {{"time", time},     {"version", "1.0"},   {"port", "/dev/ttyS0"},
              {"type", "2764"},   {"file", nullptr},    {"operations", json::array()},
              {"sum16", nullptr}, {"crc32", nullptr},   {"sockets", json::object()},
              {"status", 0},      {"message", nullptr}, {"seconds", 1.5}};
    for (const auto& [key, value] : extra.items()) r[key] = value;
    return r;
}

}  // namespace

TEST(RunReport, ThreeStationsWithFailuresAddUpAsTheLogsWereMade) {
    ZoneScope utc("UTC0");
    // Station A names itself, B has only its device's stable name, C only the port as typed.
    struct Station {
        // The name the report is expected to use for the station; the keys are what its records
        // contain. A null station falls back to port_id, and a record with neither is known by its
        // port.
        const char* name;
        json keys;
    };
    const Station stations[] = {
        {"bench-1", {{"station", "bench-1"}, {"port_id", "/dev/serial/by-id/a"}}},
        {"/dev/serial/by-id/b", {{"station", nullptr}, {"port_id", "/dev/serial/by-id/b"}}},
        {"st3/tty", {{"port", "st3/tty"}}},
    };
    const char* days[] = {"2027-01-02", "2027-01-03", "2027-01-04"};
    // "ok" is listed three times to make it the commonest word.
    const char* words[] = {"ok", "ok", "ok", "not written", "not blank", "differences", "no chip"};
    // The expected tables use the report's own key and value types, so they can be compared whole
    // at the end.
    std::map<RunReport::YieldKey, RunReport::Yield> yield;
    std::map<RunReport::FailureKey, std::uint64_t> failures;
    std::map<RunReport::ImageKey, RunReport::Image> images;

    // A fixed seed gives the same log on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::ostringstream log;
    std::uint64_t line = 0;
    for (int n = 0; n < 600; ++n) {
        const Station& st = stations[random() % 3];
        const std::string day = days[random() % 3];
        const bool program = random() % 4 != 0;
        const std::string file = random() % 2 ? "boot7.rf4" : "boot8.rf4";
        const std::string crc = file == "boot7.rf4" ? "BD6BCFB4" : "0017E7CE";
        json results = json::array();
        // The entry is made before the sockets are looked at, so a run with no chip in it still
        // counts as a run.
        RunReport::Yield& y = yield[{st.name, day}];
        ++y.runs;
        std::uint64_t good = 0;
        for (int socket = 0; socket < 6; ++socket) {
            // About a third of the sockets are missing from the results altogether, which must add
            // nothing to the counts.
            if (random() % 3 == 0) continue;
            std::string word =
                program ? words[random() % 7] : (random() % 5 ? "blank" : "not blank");
            json r = {{"socket", socket}, {"result", word}};
            // The number of differences has its own key. A socket with 9000 differences is still
            // one failure.
            if (word == "differences") r["count"] = 1 + random() % 9000;
            results.push_back(r);
            // An empty socket is neither a chip nor a failure, so the chips are the good ones plus
            // the failures.
            if (word == "no chip") continue;
            ++y.chips;
            if (word == "ok" || word == "blank") {
                ++y.good;
                ++good;
            } else {
                ++failures[{st.name, socket, word}];
            }
        }
        // Only programming runs count towards an image, and they count even if no chip came out
        // good.
        if (program) {
            RunReport::Image& image = images[{file, crc}];
            ++image.runs;
            image.good += good;
        }
        json r =
            record(day + "T10:00:00Z", {{"file", program ? json(file) : json(nullptr)},
                                        {"operations", program ? json::array({"program", "verify"})
                                                               : json::array({"blank-check"})},
                                        {"crc32", program ? json(crc) : json(nullptr)},
                                        {"results", results}});
        // Laid over last, so the third station's port replaces the one record() filled in.
        for (const auto& [key, value] : st.keys.items()) r[key] = value;
        log << r.dump() << "\n";
        ++line;
        // A line cut short by a full disk, and one that is no JSON at all.
        if (n == 100) log << r.dump().substr(0, 40) << "\n", ++line;
        if (n == 400) log << "\x01\x02 not a record\n", ++line;
    }
    std::istringstream in(log.str());
    RunReport report;
    report.add_log(in, "line.jsonl");

    EXPECT_EQ(report.yield(), yield);
    EXPECT_EQ(report.failures(), failures);
    EXPECT_EQ(report.images(), images);
    EXPECT_EQ(report.unread(), 2u);
    const std::vector<std::pair<std::string, std::uint64_t>> unread = {{"line.jsonl", 102},
                                                                       {"line.jsonl", 403}};
    EXPECT_EQ(report.unread_lines(), unread);
    // Checks the test's own count: 600 records and two bad lines.
    EXPECT_EQ(line, 602u);
}

TEST(RunReport, OlderRecordsAreReadFromTheirSocketWords) {
    ZoneScope utc("UTC0");
    RunReport report;
    // There is no "results" array here, so the outcome has to come from the words under "sockets".
    // The count in front of "differences" and the singular "1 difference" must both lead to the
    // same failure word.
    const json old = record("2027-01-04T08:00:00Z", {{"operations", json::array({"program"})},
                                                     {"file", "a.rf4"},
                                                     {"crc32", "12345678"},
                                                     {"sockets",
                                                      {{"0", "no chip"},
                                                       {"1", "ok"},
                                                       {"2", "25872 differences"},
                                                       {"3", "1 difference"},
                                                       {"4", "not written"}}}});
    report.add_line(old.dump(), "old.jsonl", 1);
    const RunReport::Yield& y = report.yield().at({"/dev/ttyS0", "2027-01-04"});
    EXPECT_EQ(y.runs, 1u);
    // Five sockets less the one without a chip.
    EXPECT_EQ(y.chips, 4u);
    EXPECT_EQ(y.good, 1u);
    const std::map<RunReport::FailureKey, std::uint64_t> failures = {
        {{"/dev/ttyS0", 2, "differences"}, 1},
        {{"/dev/ttyS0", 3, "differences"}, 1},
        {{"/dev/ttyS0", 4, "not written"}, 1}};
    EXPECT_EQ(report.failures(), failures);
    EXPECT_EQ(report.images().at({"a.rf4", "12345678"}).good, 1u);
}

TEST(RunReport, DaysAreLocalAndTheFirstDayKeptIsTheOneAsked) {
    // Three hours east of UTC: 22:30 UTC is already the next day.
    ZoneScope east("XYZ-03");
    // The argument is the first day to keep, and it is compared with the local day of each record.
    RunReport report("2027-01-05");
    // Local time is three hours ahead. The first is 23:59:59 on the 4th and is left out; one
    // second later it is midnight on the 5th, which is kept. The third falls on the 6th, and the
    // last at 02:00 on the 4th is left out.
    for (const char* time : {"2027-01-04T20:59:59Z", "2027-01-04T21:00:00Z", "2027-01-05T22:30:00Z",
                             "2027-01-03T23:00:00Z"})
        report.add_line(record(time, {}).dump(), "l", 1);
    std::map<RunReport::YieldKey, std::uint64_t> runs;
    for (const auto& [key, y] : report.yield()) runs[key] = y.runs;
    const std::map<RunReport::YieldKey, std::uint64_t> expected = {
        {{"/dev/ttyS0", "2027-01-05"}, 1}, {{"/dev/ttyS0", "2027-01-06"}, 1}};
    EXPECT_EQ(runs, expected);
    // A record from before the first day is left out without counting as unreadable.
    EXPECT_EQ(report.unread(), 0u);
}

TEST(RunReport, LinesThatHoldNoRecordAreCountedAndAHugeOneIsNotKept) {
    ZoneScope utc("UTC0");
    std::string log = record("2027-01-04T08:00:00Z", {}).dump() + "\n";
    log += std::string(3 << 20, 'x') + "\n";           // 2: far too long
    log += "[1, 2]\n";                                 // 3: not an object
    log += record("yesterday", {}).dump() + "\n";      // 4: no time
    log += "\n   \n";                                  // 5, 6: empty
    log += record("2027-01-04T09:00:00Z", {}).dump();  // 7: no line feed
    std::istringstream in(log);
    RunReport report;
    report.add_log(in, "a.jsonl");
    // The first line and the last, which counts although no line feed ends it.
    EXPECT_EQ(report.yield().at({"/dev/ttyS0", "2027-01-04"}).runs, 2u);
    const std::vector<std::pair<std::string, std::uint64_t>> unread = {
        {"a.jsonl", 2}, {"a.jsonl", 3}, {"a.jsonl", 4}};
    EXPECT_EQ(report.unread_lines(), unread);
}

TEST(RunReport, TextAndCsvHoldTheSameTables) {
    ZoneScope utc("UTC0");
    // The station name holds both quotes and a comma, and the file name a comma, so the CSV has to
    // quote them and double the inner quotes. Two good chips of three give 66.7.
    RunReport report;
    report.add_line(record("2027-01-04T08:00:00Z",
                           {{"station", "line \"2\", left"},
                            {"operations", json::array({"program"})},
                            {"file", "a,b.rf4"},
                            {"crc32", "0BADF00D"},
                            {"results", json::array({{{"socket", 0}, {"result", "ok"}},
                                                     {{"socket", 1}, {"result", "not blank"}},
                                                     {{"socket", 2}, {"result", "ok"}}})}})
                        .dump(),
                    "l", 1);
    report.add_line("oops", "l", 2);
    EXPECT_EQ(report_csv(report),
              "yield,station,day,runs,chips,good,failed,% good\n"
              "yield,\"line \"\"2\"\", left\",2027-01-04,1,3,2,1,66.7\n"
              "failures,station,socket,result,count\n"
              "failures,\"line \"\"2\"\", left\",1,not blank,1\n"
              "images,file,crc32,runs,good chips\n"
              "images,\"a,b.rf4\",0BADF00D,1,2\n"
              "unread,file,line\n"
              "unread,l,2\n");
    // The text form prints the names unquoted and aligns the columns instead: the station column
    // is as wide as the 14 characters of the name.
    EXPECT_EQ(report_text(report),
              "Yield per station and day\n"
              "station         day         runs  chips  good  failed  % good\n"
              "line \"2\", left  2027-01-04     1      3     2       1    66.7\n"
              "\n"
              "Failures per station and socket\n"
              "station         socket  result     count\n"
              "line \"2\", left       1  not blank      1\n"
              "\n"
              "Images programmed\n"
              "file     crc32     runs  good chips\n"
              "a,b.rf4  0BADF00D     1           2\n"
              "\n"
              "Lines that hold no record: 1\n"
              "  l:2\n");
}
