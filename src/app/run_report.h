#pragma once
// A report of a line from its run logs: yield per station and day, failures per station and
// socket, and the images programmed. Records are taken one at a time as they are read, so its
// memory grows with the stations, days, sockets and images, never with the records.
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

class RunReport {
  public:
    // Keeps the records of `since_day` ("YYYY-MM-DD", local time) and later; empty: all.
    explicit RunReport(std::string since_day = {}) : since_(std::move(since_day)) {}

    // Reads the records of one log; `name` names it where a line cannot be parsed.
    void add_log(std::istream& in, const std::string& name);
    // One line of a log, the `line_number`th of `name`.
    void add_line(std::string_view line, const std::string& name, std::uint64_t line_number);

    struct Yield {
        std::uint64_t runs = 0, chips = 0, good = 0;
        bool operator==(const Yield&) const = default;
    };
    // Station and day.
    using YieldKey = std::pair<std::string, std::string>;
    // Station, socket and the result's word.
    using FailureKey = std::tuple<std::string, int, std::string>;
    struct Image {
        std::uint64_t runs = 0;  // runs that programmed it
        std::uint64_t good = 0;  // chips it went into well
        bool operator==(const Image&) const = default;
    };
    // File and crc32.
    using ImageKey = std::pair<std::string, std::string>;

    const std::map<YieldKey, Yield>& yield() const { return yield_; }
    const std::map<FailureKey, std::uint64_t>& failures() const { return failures_; }
    const std::map<ImageKey, Image>& images() const { return images_; }
    // The lines that held no record: how many, and the first of them by file and line.
    std::uint64_t unread() const { return unread_; }
    const std::vector<std::pair<std::string, std::uint64_t>>& unread_lines() const {
        return unread_lines_;
    }
    // At most this many unread lines are named.
    static constexpr std::size_t UNREAD_NAMED = 100;

    // "83.3" for 5 of 6; "-" with no chips.
    static std::string percent(std::uint64_t good, std::uint64_t chips);

  private:
    std::string since_;
    std::map<YieldKey, Yield> yield_;
    std::map<FailureKey, std::uint64_t> failures_;
    std::map<ImageKey, Image> images_;
    std::uint64_t unread_ = 0;
    std::vector<std::pair<std::string, std::uint64_t>> unread_lines_;
};

// The three tables as plain text, then the unread lines.
std::string report_text(const RunReport& report);
// The same as CSV, each row's first field the table's name ("yield", "failures", "images",
// and "unread" for the lines that held no record), a heading row first in each table.
std::string report_csv(const RunReport& report);
