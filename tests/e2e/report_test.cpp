// tavix --report over logs as a line keeps them: the tables as text and CSV, and the HTML page
// as a real browser renders it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Both tests write one synthetic log with Line::write, run the built tavix binary on it through
// shell, and compare what comes back with counts derived from the constants in Line. The first
// reads the CSV rows as a set and then tries the date filter, a missing log and bad option values.
// The second saves the HTML page, has a headless browser load it and dump its DOM, and picks bars,
// labels and cells out of that dump with regular expressions. Changing a constant in Line moves
// most expectations along with it, but a few rows and the damaged line's number are written out as
// literals.
struct Output {
    int status;
    std::string text;
};

// Only standard output is captured, so callers that look for error messages add 2>&1 to the
// command. The status stays -1 if the pipe cannot be opened, and is also -1 when the shell was
// ended by a signal.
Output shell(const std::string& command) {
    Output out{-1, {}};
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        // A line longer than the buffer arrives in several pieces that are simply appended, so
        // line length has no limit here.
        char buf[4096];
        while (std::fgets(buf, sizeof buf, p)) out.text += buf;
        // The pipe is read to its end before this call; closing it earlier could end a command
        // that is still writing with SIGPIPE.
        const int raw = ::pclose(p);
        out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return out;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Chips in sockets 0-2 of every run; station k fails socket k in every k-th run of its day.
struct Line {
    static constexpr int STATIONS = 3, DAYS = 2, RUNS = 12;
    static std::string station(int k) { return "station-" + std::to_string(k); }
    // The fixed leading zero holds for d up to 5; the two days used are 2027-01-04 and 2027-01-05.
    static std::string day(int d) { return "2027-01-0" + std::to_string(4 + d); }
    // Exact only while RUNS divides by every k + 1: 12 runs give 12, 6 and 4 failures for stations
    // 0, 1 and 2, the same runs that write marks as bad.
    static int failed(int k) { return RUNS / (k + 1); }

    static void write(const fs::path& path) {
        std::ofstream out(path);
        for (int d = 0; d < DAYS; ++d)
            for (int k = 0; k < STATIONS; ++k)
                for (int run = 0; run < RUNS; ++run) {
                    json results = json::array();
                    for (int socket = 0; socket < 3; ++socket) {
                        // Station 2 fails socket 2 in runs 0, 3, 6 and 9; station 0 fails socket 0
                        // in every run.
                        const bool bad = socket == k && run % (k + 1) == 0;
                        json r = {{"socket", socket}, {"result", bad ? "differences" : "ok"}};
                        if (bad) r["count"] = 17;
                        results.push_back(r);
                    }
                    // dump() without an indent keeps each record on one line, as the log format
                    // needs. The pair of plain strings under "operations" becomes a JSON array,
                    // not a key with its value.
                    out << json{{"time", day(d) + "T12:00:00Z"},
                                {"port", "/dev/ttyUSB" + std::to_string(k)},
                                {"file", "boot.rf4"},
                                {"operations", {"program", "verify"}},
                                {"crc32", "BD6BCFB4"},
                                {"station", station(k)},
                                {"results", results}}
                               .dump()
                        << "\n";
                    // A record cut off in the middle of its time, added after a complete one. It
                    // has its own newline, so the records that follow stay readable.
                    if (d == 1 && k == 1 && run == 5) out << "{\"time\":\"2027-01-05T1\n";
                }
    }
};

// Gives the path of the first of the two names the shell can find, without the newline, or an
// empty string if neither is there; the HTML test then skips.
std::string chromium() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        const Output found = shell(std::string("command -v ") + name + " 2>/dev/null");
        if (found.status == 0 && !found.text.empty())
            return found.text.substr(0, found.text.find('\n'));
    }
    return {};
}

// The text of every element of `tag` in `page`, tags inside it taken out.
std::vector<std::string> texts_of(const std::string& page, const std::string& tag) {
    std::vector<std::string> found;
    // The tag name must be followed by white space or ">", so a longer name that starts the same
    // does not match. [\s\S] lets the content span lines, and the lazy repeat stops at the first
    // closing tag, so an element nested in one of the same name would be cut short. Entities are
    // left undecoded.
    const std::regex element("<" + tag + R"((?:\s[^>]*)?>([\s\S]*?)</)" + tag + ">");
    const std::regex inner("<[^>]*>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), element);
         it != std::sregex_iterator(); ++it)
        found.push_back(std::regex_replace((*it)[1].str(), inner, ""));
    return found;
}

}  // namespace

TEST(LineReport, TablesAndCsvHoldTheLinesCounts) {
    test_support::ScratchDir scratch("tavix_report");
    const fs::path& dir = scratch.path();
    Line::write(dir / "line.jsonl");
    // TZ=UTC0 makes local time equal to UTC, so the records' noon UTC falls on the same date
    // whichever of the two is used.
    const std::string tavix = "cd '" + dir.string() + "' && TZ=UTC0 '" + TAVIX_BIN_DIR + "/tavix' ";

    const Output csv = shell(tavix + "--report-format csv --report line.jsonl");
    ASSERT_EQ(csv.status, 0) << csv.text;
    // A set makes the checks independent of row order; each expected row must still match a whole
    // line exactly.
    std::set<std::string> rows;
    std::istringstream lines(csv.text);
    for (std::string row; std::getline(lines, row);) rows.insert(row);
    for (int d = 0; d < Line::DAYS; ++d)
        for (int k = 0; k < Line::STATIONS; ++k) {
            // Three sockets in 12 runs make 36 chips. For station 1 on the first day the row is
            // yield,station-1,2027-01-04,12,36,30,6,83.3.
            const int chips = 3 * Line::RUNS;
            const int good = chips - Line::failed(k);
            char pct[16];
            std::snprintf(pct, sizeof pct, "%.1f", 100.0 * good / chips);
            const std::string row = "yield," + Line::station(k) + "," + Line::day(d) + "," +
                                    std::to_string(Line::RUNS) + "," + std::to_string(chips) + "," +
                                    std::to_string(good) + "," + std::to_string(Line::failed(k)) +
                                    "," + pct;
            EXPECT_TRUE(rows.contains(row)) << row << "\n" << csv.text;
        }
    for (int k = 0; k < Line::STATIONS; ++k) {
        // The socket column equals k because station k fails no other socket. Station 2 gives
        // failures,station-2,2,differences,8, from 4 failures on each of 2 days.
        const std::string row = "failures," + Line::station(k) + "," + std::to_string(k) +
                                ",differences," + std::to_string(Line::DAYS * Line::failed(k));
        EXPECT_TRUE(rows.contains(row)) << row << "\n" << csv.text;
    }
    int good = 0;
    for (int k = 0; k < Line::STATIONS; ++k)
        good += Line::DAYS * (3 * Line::RUNS - Line::failed(k));
    // 72 runs and 2 * (24 + 30 + 32) = 172 good chips; the damaged line adds to neither.
    const std::string image = "images,boot.rf4,BD6BCFB4," +
                              std::to_string(Line::DAYS * Line::STATIONS * Line::RUNS) + "," +
                              std::to_string(good);
    EXPECT_TRUE(rows.contains(image)) << image << "\n" << csv.text;
    // The damaged line is named by its place: after the first day's 36 runs and 18 of the next.
    EXPECT_TRUE(rows.contains("unread,line.jsonl,55")) << csv.text;

    // A day kept from on, and a log that is missing beside one that is there.
    const Output since =
        shell(tavix + "--report-since 2027-01-05 --report line.jsonl gone.jsonl 2>&1");
    // The missing log makes the status 1, yet the tables for the readable one must still be
    // printed, as the checks below require.
    EXPECT_EQ(since.status, 1);
    EXPECT_NE(since.text.find("TAVIX : gone.jsonl: No such file or directory"), std::string::npos)
        << since.text;
    EXPECT_EQ(since.text.find("2027-01-04"), std::string::npos) << since.text;
    EXPECT_NE(since.text.find("station-2  2027-01-05"), std::string::npos) << since.text;
    for (const char* bad : {"--report-since 5.1.2027", "--report-format pdf"}) {
        const Output refused = shell(tavix + bad + " --report line.jsonl 2>&1");
        EXPECT_EQ(refused.status, 1) << bad;
        EXPECT_NE(refused.text.find("Illegal option"), std::string::npos) << refused.text;
    }
}

TEST(LineReport, TheHtmlPageRendersItsTablesAndOneBarAStationAndDay) {
    const std::string browser = chromium();
    if (browser.empty()) GTEST_SKIP() << "no chromium on PATH";
    test_support::ScratchDir scratch("tavix_report_html");
    const fs::path& dir = scratch.path();
    Line::write(dir / "line.jsonl");
    ASSERT_EQ(shell("cd '" + dir.string() + "' && TZ=UTC0 '" + TAVIX_BIN_DIR +
                    "/tavix' --report-format html --report line.jsonl > report.html")
                  .status,
              0);
    const std::string page = slurp(dir / "report.html");
    // Self-contained: nothing is fetched from anywhere.
    for (const char* outside : {"<script", "<link", "src=", "@import", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;

    std::string flags =
        " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
        " --disable-component-update --disable-sync --user-data-dir='" +
        (dir / "profile").string() + "'";
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0) flags += " --no-sandbox";
    // If the browser hangs, timeout ends it and returns 124, which fails the status check. Its own
    // messages are dropped so that the text holds just the DOM.
    const Output dom = shell("timeout 120 '" + browser + "'" + flags + " --dump-dom 'file://" +
                             (dir / "report.html").string() + "' 2>/dev/null");
    ASSERT_EQ(dom.status, 0);
    ASSERT_NE(dom.text.find("</html>"), std::string::npos) << dom.text;

    // One bar a station and day, each labelled with its station, day and percentage.
    const std::regex bar(R"re(<rect class="bar"[^>]*height="([0-9.]+)")re");
    std::vector<double> heights;
    for (auto it = std::sregex_iterator(dom.text.begin(), dom.text.end(), bar);
         it != std::sregex_iterator(); ++it)
        heights.push_back(std::stod((*it)[1].str()));
    // Fatal on a mismatch, because the loop below indexes heights without a bounds check.
    ASSERT_EQ(heights.size(), static_cast<std::size_t>(Line::STATIONS * Line::DAYS));
    const std::vector<std::string> labels = texts_of(dom.text, "text");
    for (int d = 0; d < Line::DAYS; ++d)
        for (int k = 0; k < Line::STATIONS; ++k) {
            const std::string label = Line::station(k) + " " + Line::day(d);
            EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
            // Station 1 has 1 - 6/36 = 0.833, so its bar is 166.7 high on a scale where 200 is 100
            // %; the tolerance of 0.1 leaves room for rounding in the attribute.
            const double share = 1.0 - static_cast<double>(Line::failed(k)) / (3 * Line::RUNS);
            // The yield table and the chart are in the same order, station then day.
            EXPECT_NEAR(heights[static_cast<std::size_t>(k * Line::DAYS + d)], 200 * share, 0.1)
                << label;
            char pct[16];
            std::snprintf(pct, sizeof pct, "%.1f %%", 100 * share);
            EXPECT_NE(std::find(labels.begin(), labels.end(), pct), labels.end()) << pct;
        }
    // The tables' numbers as the browser holds them.
    const std::vector<std::string> cells = texts_of(dom.text, "td");
    // The cells of all tables form one flat list, so a row is found as a run of neighbouring
    // cells. Here 24 good of 36 chips gives 66.7.
    const std::string row0[] = {"station-0", "2027-01-04", "12", "36", "24", "12", "66.7"};
    const auto at = std::search(cells.begin(), cells.end(), std::begin(row0), std::end(row0));
    EXPECT_NE(at, cells.end()) << dom.text;
    const std::string failure[] = {"station-2", "2", "differences", "8"};
    EXPECT_NE(std::search(cells.begin(), cells.end(), std::begin(failure), std::end(failure)),
              cells.end());
    int good = 0;
    for (int k = 0; k < Line::STATIONS; ++k)
        good += Line::DAYS * (3 * Line::RUNS - Line::failed(k));
    const std::string image[] = {"boot.rf4", "BD6BCFB4",
                                 std::to_string(Line::DAYS * Line::STATIONS * Line::RUNS),
                                 std::to_string(good)};
    EXPECT_NE(std::search(cells.begin(), cells.end(), std::begin(image), std::end(image)),
              cells.end());
    const std::vector<std::string> unread = texts_of(dom.text, "li");
    // Compares the whole list, so a second list item anywhere on the page would fail this too.
    EXPECT_EQ(unread, std::vector<std::string>{"line.jsonl:55"});
}
