/*
 * Adds up run logs into yield, failure and image counts and prints them as text or CSV. add_log
 * cuts a stream into lines and hands them to add_line, which parses one record and updates the
 * three maps, or notes the line as unread. Several logs can go into one RunReport, and their
 * counts add up. report_text and report_csv take their tables from the same row builders, so a
 * column changed there changes in both.
 */
#include "app/run_report.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// A record is a few hundred bytes; a longer line is no record, and is not kept whole.
constexpr std::size_t MAX_LINE = 1 << 20;

// The local day of an ISO 8601 time in UTC ("2027-01-04T18:30:00Z"); empty when it is none.
std::string local_day(const std::string& iso) {
    // The day depends on the time zone of the machine that makes the report: the example above
    // falls on 2027-01-05 at UTC+9.
    std::tm utc{};
    char zone = 0;
    // The length test rejects fractions of a second and anything after the zone, which sscanf
    // would not notice. All seven conversions must succeed, and the zone must be Z.
    if (iso.size() != 20 ||
        std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &utc.tm_year, &utc.tm_mon,
                    &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &zone) != 7 ||
        zone != 'Z')
        return {};
    // A tm counts years from 1900 and months from 0, so 2027-01 becomes 127 and 0.
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    // timegm reads the fields as UTC, where mktime would take them for local time.
    const std::time_t t = ::timegm(&utc);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return {};
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    return day;
}

// A missing key, a null and a value of another type all give an empty string, so callers test only
// for empty.
std::string text_of(const json& record, const char* key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The station a record names: its station, else the device's stable name, else the port.
std::string station_of(const json& record) {
    // A null or empty name falls through to the next key, so a run without a station is grouped
    // under its device.
    for (const char* key : {"station", "port_id", "port"})
        if (std::string name = text_of(record, key); !name.empty()) return name;
    return "?";
}

// The fixed word of a "socket K:" line's text: "25872 differences" is "differences".
std::string result_word(std::string text) {
    // For "25872 differences" the first non-digit is at 5 and is a space, so six characters go. "1
    // difference" is made plural so that both count under one key. "ok" has its first non-digit at
    // 0 and stays as it is.
    const std::size_t digits = text.find_first_not_of("0123456789");
    if (digits > 0 && digits != std::string::npos && text[digits] == ' ') {
        text.erase(0, digits + 1);
        if (text == "difference") text = "differences";
    }
    return text;
}

// Socket and word of every chip of a record: its results, or the sockets of an older record.
std::vector<std::pair<int, std::string>> chip_results(const json& record) {
    std::vector<std::pair<int, std::string>> chips;
    // An array here settles the matter even when it is empty; the sockets object is read only when
    // there is no such array.
    const auto results = record.find("results");
    if (results != record.end() && results->is_array()) {
        for (const json& r : *results) {
            if (!r.is_object()) continue;
            const auto socket = r.find("socket");
            const auto word = r.find("result");
            // A malformed entry is skipped by itself, and the record's other chips still count.
            if (socket == r.end() || !socket->is_number_integer() || word == r.end() ||
                !word->is_string())
                continue;
            chips.emplace_back(socket->get<int>(), word->get<std::string>());
        }
        return chips;
    }
    const auto sockets = record.find("sockets");
    if (sockets == record.end() || !sockets->is_object()) return chips;
    for (const auto& [socket, word] : sockets->items()) {
        // At most two characters, all digits, so stoi below can neither throw nor overflow.
        if (!word.is_string() || socket.empty() ||
            socket.find_first_not_of("0123456789") != std::string::npos || socket.size() > 2)
            continue;
        chips.emplace_back(std::stoi(socket), result_word(word.get<std::string>()));
    }
    return chips;
}

// Any other word counts as a failure, apart from "no chip", which add_line drops beforehand. A new
// good result must be added here.
bool is_good(const std::string& word) {
    return word == "ok" || word == "blank" || word == "writable";
}

// Looks at the operations that were run, not at those planned, so a run that stopped before
// programming does not count for an image.
bool ran(const json& record, const char* operation) {
    const auto ops = record.find("operations");
    if (ops == record.end() || !ops->is_array()) return false;
    for (const json& op : *ops)
        if (op.is_string() && op.get<std::string>() == operation) return true;
    return false;
}

// A CSV field, quoted where it must be.
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside the field is doubled: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string csv_row(const std::vector<std::string>& fields) {
    std::string row;
    // The comma depends on the row being non-empty so far, so the first field must not be empty.
    // report_csv puts the table's name there.
    for (const std::string& f : fields) row += (row.empty() ? "" : ",") + csv_field(f);
    return row + "\n";
}

// Rows of cells as columns, each as wide as its widest cell; `align` has an 'l' or an 'r' for
// each column.
std::string text_table(const std::string& title, const std::vector<std::vector<std::string>>& rows,
                       std::string_view align) {
    std::vector<std::size_t> width;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Columns are added as they turn up, so the rows need not be equally long.
            if (width.size() <= i) width.push_back(0);
            width[i] = std::max(width[i], row[i].size());
        }
    std::string text = title + "\n";
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Cannot go below zero, as the width is the largest size found in this column.
            const std::string pad(width[i] - row[i].size(), ' ');
            if (i > 0) line += "  ";
            // A column beyond the end of `align` is set to the left.
            line += i < align.size() && align[i] == 'r' ? pad + row[i] : row[i] + pad;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + "\n";
    }
    return text;
}

// The heading is the first row, so it takes part in the column widths and is written to the CSV
// like the others. The map sorts by station, then day, and the day's form makes text order date
// order.
std::vector<std::vector<std::string>> yield_rows(const RunReport& report) {
    std::vector<std::vector<std::string>> rows = {
        {"station", "day", "runs", "chips", "good", "failed", "% good"}};
    for (const auto& [key, y] : report.yield())
        rows.push_back({key.first, key.second, std::to_string(y.runs), std::to_string(y.chips),
                        std::to_string(y.good), std::to_string(y.chips - y.good),
                        RunReport::percent(y.good, y.chips)});
    return rows;
}

// The key holds the socket as an int, so socket 2 is listed before socket 10.
std::vector<std::vector<std::string>> failure_rows(const RunReport& report) {
    std::vector<std::vector<std::string>> rows = {{"station", "socket", "result", "count"}};
    for (const auto& [key, n] : report.failures())
        rows.push_back({std::get<0>(key), std::to_string(std::get<1>(key)), std::get<2>(key),
                        std::to_string(n)});
    return rows;
}

std::vector<std::vector<std::string>> image_rows(const RunReport& report) {
    std::vector<std::vector<std::string>> rows = {{"file", "crc32", "runs", "good chips"}};
    for (const auto& [key, image] : report.images())
        rows.push_back(
            {key.first, key.second, std::to_string(image.runs), std::to_string(image.good)});
    return rows;
}

}  // namespace

std::string RunReport::percent(std::uint64_t good, std::uint64_t chips) {
    if (chips == 0) return "-";
    // Rounded to one decimal, so 9999 of 10000 reads "100.0"; the failed column still shows the 1.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f",
                  100.0 * static_cast<double>(good) / static_cast<double>(chips));
    return text;
}

// Reads fixed chunks instead of whole lines, so a huge stretch without a line feed is never held
// in full.
void RunReport::add_log(std::istream& in, const std::string& name) {
    std::array<char, 65536> chunk{};
    std::string line;
    bool too_long = false;
    std::uint64_t number = 0;
    // Counts blank and overlong lines too, so the numbers agree with the file. An overlong line is
    // passed on as empty text, which does not parse and is therefore noted as unread; a blank one
    // is just skipped.
    auto end_line = [&] {
        ++number;
        if (too_long) {
            add_line("", name, number);
        } else if (!line.empty() && line.find_first_not_of(" \t\r") != std::string::npos) {
            add_line(line, name, number);
        }
        line.clear();
        too_long = false;
    };
    while (in) {
        // The last read usually comes up short and fails the stream, but gcount still tells how
        // much arrived, and that part is handled before the loop ends.
        in.read(chunk.data(), chunk.size());
        const std::string_view got(chunk.data(), static_cast<std::size_t>(in.gcount()));
        std::size_t from = 0;
        for (std::size_t nl = got.find('\n'); nl != std::string_view::npos;
             nl = got.find('\n', from)) {
            if (!too_long) line.append(got.substr(from, nl - from));
            end_line();
            from = nl + 1;
        }
        // What follows the last line feed waits in `line` for the next chunk.
        if (!too_long) line.append(got.substr(from));
        // Checked once a chunk, so `line` holds at most MAX_LINE plus one chunk. From here on the
        // text is dropped up to the next line feed.
        if (line.size() > MAX_LINE) {
            too_long = true;
            line.clear();
            line.shrink_to_fit();
        }
    }
    // A last line without a line feed counts as well.
    if (!line.empty() || too_long) end_line();
}

void RunReport::add_line(std::string_view line, const std::string& name,
                         std::uint64_t line_number) {
    // With exceptions off, bad JSON gives a discarded value, which is no object and so ends up
    // among the unread lines.
    const json record = json::parse(line, nullptr, false);
    const std::string day = record.is_object() ? local_day(text_of(record, "time")) : std::string();
    if (day.empty()) {
        ++unread_;
        // Only the list is capped; the count goes on.
        if (unread_lines_.size() < UNREAD_NAMED) unread_lines_.emplace_back(name, line_number);
        return;
    }
    // Comparing text is enough for YYYY-MM-DD. A record that is too old is left out without
    // counting as unread.
    if (!since_.empty() && day < since_) return;
    const std::string station = station_of(record);
    // Creates the row on first use, so a run without any chip still shows, with 0 chips and "-"
    // for its percentage.
    Yield& y = yield_[{station, day}];
    ++y.runs;
    const bool programmed = ran(record, "program");
    std::uint64_t programmed_well = 0;
    for (const auto& [socket, word] : chip_results(record)) {
        // An empty socket beside chips in others is named, but holds no chip to count.
        if (word == "no chip") continue;
        ++y.chips;
        if (is_good(word)) {
            ++y.good;
            if (programmed) ++programmed_well;
        } else {
            ++failures_[{station, socket, word}];
        }
    }
    const std::string file = text_of(record, "file");
    const std::string crc = text_of(record, "crc32");
    // A null file or crc32 arrives here as empty text, and such a run has no image to count.
    if (programmed && !file.empty() && !crc.empty()) {
        Image& image = images_[{file, crc}];
        ++image.runs;
        // Runs and chips are counted apart: a run that programs four chips, three of them well,
        // adds 1 to runs and 3 to good.
        image.good += programmed_well;
    }
}

std::string report_text(const RunReport& report) {
    std::string text = text_table("Yield per station and day", yield_rows(report), "llrrrrr");
    text += "\n" + text_table("Failures per station and socket", failure_rows(report), "lrlr");
    text += "\n" + text_table("Images programmed", image_rows(report), "llrr");
    if (report.unread() == 0) return text;
    text += "\nLines that hold no record: " + std::to_string(report.unread()) + "\n";
    for (const auto& [file, line] : report.unread_lines())
        text += "  " + file + ":" + std::to_string(line) + "\n";
    // With 130 unread lines, 100 are named and this adds "and 30 more".
    if (report.unread() > report.unread_lines().size())
        text +=
            "  and " + std::to_string(report.unread() - report.unread_lines().size()) + " more\n";
    return text;
}

std::string report_csv(const RunReport& report) {
    std::string text;
    const std::pair<const char*, std::vector<std::vector<std::string>>> tables[] = {
        {"yield", yield_rows(report)},
        {"failures", failure_rows(report)},
        {"images", image_rows(report)},
    };
    for (const auto& [name, rows] : tables)
        for (std::vector<std::string> row : rows) {
            row.insert(row.begin(), name);
            text += csv_row(row);
        }
    // This heading is written even when no line was unread. The rows below are the named lines
    // only, so they stop at UNREAD_NAMED.
    text += csv_row({"unread", "file", "line"});
    for (const auto& [file, line] : report.unread_lines())
        text += csv_row({"unread", file, std::to_string(line)});
    return text;
}
