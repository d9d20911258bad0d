/*
 * Turns the argument list into a BatchRequest and builds the help, version and type-table texts.
 * The arguments are walked once from left to right: letter options set bits and may carry a type
 * or port, long options are looked up in one table of names and setters, and the first argument
 * that is neither becomes the file name and ends the walk. A job file's settings pass through the
 * same table, so both sources share checks and wording. Functions that parse or set an option
 * report failure as text, an empty string meaning success. Limits that depend on other options are
 * left for later, when the request is complete.
 */
#include "app/batch_request.h"

#include <climits>
#include <cstdio>

#include "app/main_screen.h"
#include "app/nearest_names.h"
#include "catalogue/type_menus.h"
#include "wire/chip_types.h"

namespace {

// Folds A to Z alone and ignores the locale, so the bytes of a non-ASCII file name or value pass
// through unchanged and the length stays the same.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A '-' always starts an option. A '/' does only in an argument with no further '/' and no
// '.', such as "/rw" or "/s:2764": anything else beginning with '/' is an absolute path.
bool is_option(std::string_view arg) {
    if (arg.starts_with('-')) return true;
    if (!arg.starts_with('/')) return false;
    // The search starts at index 1 to pass over the leading '/'. "/rw" has no further '/' or '.',
    // so it is an option, while "/tmp/a" and "/a.bin" are paths.
    return arg.find_first_of("/.", 1) == std::string_view::npos;
}

// Decimal digits, leading blanks allowed and nothing after them, at most a few; -1 otherwise.
long row_number(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t");
    // Text that is empty or all blanks gives npos and is refused here. Nine digits at most keep
    // the value to 999999999, which fits even a 32-bit long, so the loop needs no overflow test.
    if (i == std::string_view::npos || text.size() - i > 9) return -1;
    long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Built during static initialisation because it needs to_string, so parse_type_option must not be
// reached from another file's static initialiser.
const std::string TYPE_FORM = "a chip type name or a row number 0 to " +
                              std::to_string(CHIP_TYPE_COUNT - 1) + " (--list shows them)";

// Empty when `text` (after "s") chose a type; else why not, after the argument.
std::string parse_type_option(BatchRequest& r, std::string_view text) {
    // Both a bare "s" and "s:" with nothing after the colon end here; the caller has already cut
    // off the letter itself.
    if (!text.starts_with(':') || text.size() == 1) return "allowed -s:TYPE, " + TYPE_FORM;
    text.remove_prefix(1);
    // Names are tried before row numbers, so a type whose name is all digits is found by that name
    // and not taken for a row.
    int row = find_type_by_name(text);
    // Cleared when the first lookup fails, so a menu name or row number does not leave the name of
    // an earlier s: option behind. The text arrives already in lower case.
    r.type_name = row >= 0 ? std::string(text) : std::string();
    if (row < 0) row = find_type_by_menu_name(text);
    if (row < 0) {
        const long number = row_number(text);
        // Tested on the long, before the casts to int and then to int16_t. Text that is no number
        // gives -1, passes this test and is refused just below as a negative row.
        if (number >= CHIP_TYPE_COUNT) return type_refusal(text);
        row = static_cast<int>(number);
    }
    if (row < 0) return type_refusal(text);
    r.type = static_cast<std::int16_t>(row);
    return {};
}

// The letters count ports from 0 but the field counts from 1, because 0 there means that no port
// was given: ":0" stores 1 and ":1" stores 2.
std::string parse_port_option(BatchRequest& r, std::string_view text) {
    if (text == ":0") {
        r.port_number = 1;
    } else if (text == ":1") {
        r.port_number = 2;
    } else {
        return "allowed -p:0 (COM1) or -p:1 (COM2)";
    }
    return {};
}

// An unsigned number in hexadecimal with 0x or in decimal, nothing after it.
std::optional<std::uint64_t> address_value(std::string_view text) {
    int base = 10;
    // The prefix counts only with something after it. A bare "0x" stays decimal, and its 'x' is
    // then refused as a digit.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Sixteen digits are the most that cannot overflow 64 bits in hexadecimal, and decimal needs
    // less, so the 32-bit limit can be tested once after the loop. Leading zeros count towards the
    // sixteen.
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        // Stays -1 for a character that is no digit in this base, so signs, blanks and, in
        // decimal, the letters a to f refuse the whole text.
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        // For "0x8000" the value goes 8, 128, 2048, 32768.
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    // The load formats address 32 bits; a raw file position is held to the same.
    if (value > 0xFFFFFFFFu) return std::nullopt;
    return value;
}

// Takes exactly three characters, such as "4:3" for ways 4 and lane 3. The lane must be below the
// ways, so "2:2" is refused. The layout is written after every test has passed, which leaves an
// earlier setting whole on refusal.
bool parse_split(BatchRequest& r, const std::string& v) {
    if (v.size() != 3 || v[1] != ':' || (v[0] != '2' && v[0] != '4')) return false;
    const unsigned ways = static_cast<unsigned>(v[0] - '0');
    if (v[2] < '0' || static_cast<unsigned>(v[2] - '0') >= ways) return false;
    r.layout.ways = ways;
    r.layout.lane = static_cast<unsigned>(v[2] - '0');
    return true;
}

// 1..99 in decimal, as --reads and --reads-until count reads.
bool read_count(const std::string& v, int& count) {
    // At most two digits and no leading zero, so "0" and "05" are refused and "99" is the largest.
    // The tighter ranges depend on --vote, which may come later on the command line, so they
    // cannot be tested here.
    if (v.empty() || v.size() > 2 || v[0] == '0') return false;
    count = 0;
    for (const char c : v) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + (c - '0');
    }
    return true;
}

// A long option either takes a value ("--name=value" or "--name value") and checks it, or is
// a flag that takes none.
struct LongOption {
    // Spelt with its dashes and in lower case, since lookups compare it exactly with a name that
    // has been lowered.
    std::string_view name;
    // Null marks the row as a flag, and set_option chooses its path by that. Each row sets exactly
    // one of this and `flag`; a row with neither would make set_option go through a null member
    // pointer. Lambdas without captures convert to this plain pointer, which lets the table be
    // constexpr.
    bool (*take_value)(BatchRequest&, const std::string&);
    bool BatchRequest::*flag;
    // What the value may be, for the line that refuses one (a flag's is its on and off form).
    std::string_view allowed = "1 or 0";
};

// An option whose value is kept as given and checked later.
template <std::string BatchRequest::*field>
bool keep_text(BatchRequest& r, const std::string& v) {
    // The field is a template argument, so each instance has the plain function type the table
    // wants without a lambda per option. set_option turns an empty value away before this is
    // called.
    r.*field = v;
    return !v.empty();
}

constexpr std::string_view VOLTS_FORM = "volts, as 5 or 12.75 (--help gives each range)";
constexpr std::string_view EXPECT_SUM_FORM =
    "four hex digits (the 16-bit sum) or eight (the CRC-32), 0x allowed";

// The single source for lookup, for the nearest-name hint and for the kind reported to other
// callers. A new row therefore works on the command line and through set_long_option at once.
constexpr LongOption LONG_OPTIONS[] = {
    {"--port",
     [](BatchRequest& r, const std::string& v) {
         r.port_path = v;
         return !v.empty();
     },
     nullptr, "the path of a serial device, as /dev/ttyUSB0"},
    {"--format",
     [](BatchRequest& r, const std::string& v) {
         if (v.empty()) return false;
         // An unknown name gives null, which in the request also means "choose by extension", so
         // it has to be refused here rather than passed on.
         r.format = find_image_format(v);
         return r.format != nullptr;
     },
     nullptr,
     "raw, ihex, srec or tek, or an extension: hex, ihx, ihex, mcs, s19, s28, s37, srec, mot, s, "
     "tek, bin"},
    {"--reads", [](BatchRequest& r, const std::string& v) { return read_count(v, r.reads); },
     nullptr, "1 to 9, or 3 to 99 with --vote"},
    {"--vote", nullptr, &BatchRequest::vote},
    {"--reads-until",
     [](BatchRequest& r, const std::string& v) { return read_count(v, r.reads_until); }, nullptr,
     "2 to one less than --reads"},
    {"--vote-map", keep_text<&BatchRequest::vote_map>, nullptr, "a file name"},
    {"--split", parse_split, nullptr, "N:K, N 2 (a 16-bit bus) or 4 (32-bit) and K 0 to N-1"},
    {"--offset",
     [](BatchRequest& r, const std::string& v) {
         // An optional is needed because 0 is a valid offset and could not also stand for failure.
         const std::optional<std::uint64_t> offset = address_value(v);
         if (offset) r.layout.offset = *offset;
         return offset.has_value();
     },
     nullptr, "an address below 0x100000000, hexadecimal with 0x (0x8000) or decimal (32768)"},
    {"--list", nullptr, &BatchRequest::list},
    {"--help", nullptr, &BatchRequest::help_alias},
    {"--version", nullptr, &BatchRequest::version_alias},
    {"--verify", nullptr, &BatchRequest::verify},
    {"--erase", nullptr, &BatchRequest::erase},
    {"--quiet", nullptr, &BatchRequest::quiet},
    {"--progress", nullptr, &BatchRequest::progress},
    {"--expect-sum", keep_text<&BatchRequest::expect_sum>, nullptr, EXPECT_SUM_FORM},
    {"--baud", keep_text<&BatchRequest::baud>, nullptr, "4800, 9600, 19200 or 57600"},
    {"--vcc", keep_text<&BatchRequest::vcc>, nullptr, VOLTS_FORM},
    {"--vcc1", keep_text<&BatchRequest::vcc1>, nullptr, VOLTS_FORM},
    {"--vcc2", keep_text<&BatchRequest::vcc2>, nullptr, VOLTS_FORM},
    {"--vpp", keep_text<&BatchRequest::vpp>, nullptr, VOLTS_FORM},
    {"--algorithm", keep_text<&BatchRequest::algorithm>, nullptr, "normal, intel or quick"},
    {"--verify-mode", keep_text<&BatchRequest::verify_mode>, nullptr, "1 to 4"},
    {"--pulse", keep_text<&BatchRequest::pulse>, nullptr, "a pulse width in ms, as 10 or 0.1"},
    {"--max-pulses", keep_text<&BatchRequest::max_pulses>, nullptr, "a number, 1 to 255"},
    {"--k", keep_text<&BatchRequest::k>, nullptr, "a number, 0 to 255"},
    {"--log", keep_text<&BatchRequest::log>, nullptr, "a file name, or syslog"},
    {"--job", keep_text<&BatchRequest::job>, nullptr, "the name of a job file"},
    {"--station", keep_text<&BatchRequest::station>, nullptr, "a name"},
    {"--tag",
     [](BatchRequest& r, const std::string& v) {
         // Splits at the first '=', so "note=a=b" has the key "note" and the value "a=b". An empty
         // key is refused but an empty value is kept, and a repeated key replaces the earlier
         // value.
         const std::size_t eq = v.find('=');
         if (eq == 0 || eq == std::string::npos) return false;
         r.tags[v.substr(0, eq)] = v.substr(eq + 1);
         return true;
     },
     nullptr, "KEY=VALUE"},
    {"--sum", nullptr, &BatchRequest::sum},
    {"--report", nullptr, &BatchRequest::report},
    {"--report-since",
     [](BatchRequest& r, const std::string& v) {
         r.report_since = v;
         // Tests the shape: ten characters with '-' at indexes 4 and 7 and digits elsewhere. The
         // length test comes first so that the loop's indexes match that layout.
         if (v.size() != 10) return false;
         for (std::size_t i = 0; i < v.size(); ++i)
             if ((i == 4 || i == 7) ? v[i] != '-' : (v[i] < '0' || v[i] > '9')) return false;
         return true;
     },
     nullptr, "a day as YYYY-MM-DD"},
    {"--report-format",
     [](BatchRequest& r, const std::string& v) {
         r.report_format = v;
         // Values keep the case they were typed in, unlike option names, so "CSV" is refused.
         return v == "text" || v == "csv" || v == "html";
     },
     nullptr, "text, csv or html"},
};

// Compares exactly, so callers lower the name first, as parse_long_option does. Null means no such
// option.
const LongOption* find_long_option(std::string_view name) {
    for (const LongOption& option : LONG_OPTIONS)
        if (option.name == name) return &option;
    return nullptr;
}

std::string unknown_long_option(std::string_view arg) {
    std::vector<std::string_view> names;
    for (const LongOption& option : LONG_OPTIONS) names.push_back(option.name);
    // Asks for a single suggestion; the list may also come back empty, which is why front() is
    // guarded below.
    const std::vector<std::string> nearest = nearest_names(arg, names, 1);
    return std::string(arg) + ": unknown option" +
           (nearest.empty() ? std::string() : "; the nearest is " + nearest.front()) +
           " (tavix --help lists them)";
}

// Empty when `value` was taken, else the line that names the option and what it allows.
std::string set_option(BatchRequest& r, const LongOption& option, const std::string& value,
                       bool given) {
    // Flags are settled here and return in either case; what follows deals with options that need
    // a value.
    if (option.take_value == nullptr) {
        // A flag on its own, or =1, switches it on; =0 off, so a job's flag can be undone.
        if (!given || value == "1" || value == "0") {
            // "--verify" and "--verify=1" both store true, "--verify=0" stores false. Any other
            // text, including the empty value of "--verify=", falls through to the refusal.
            r.*option.flag = !given || value == "1";
            return {};
        }
        return "TAVIX : " + std::string(option.name) + "=" + value + ": allowed " +
               std::string(option.name) + ", " + std::string(option.name) + "=1 or " +
               std::string(option.name) + "=0";
    }
    // A missing value and an empty one get the same answer, so "--log" as the last argument and
    // "--log=" both end here.
    if (!given || value.empty())
        return "TAVIX : " + std::string(option.name) +
               " needs a value: " + std::string(option.allowed);
    if (option.take_value(r, value)) return {};
    return "TAVIX : " + std::string(option.name) + " " + value + ": allowed " +
           std::string(option.allowed);
}

// The long option at args[i] (it may take args[i + 1] as its value); empty when taken, else
// why not.
std::string parse_long_option(BatchRequest& r, const std::vector<std::string>& args,
                              std::size_t& i) {
    const std::string& arg = args[i];
    const std::size_t eq = arg.find('=');
    // Lowers the part before '=' and leaves the value's case alone, since it may be a path.
    // Without '=' eq is npos and substr takes the whole argument.
    const std::string name = lowered(std::string_view(arg).substr(0, eq));
    const LongOption* option = find_long_option(name);
    if (option == nullptr) return "TAVIX : " + unknown_long_option(name);
    if (eq != std::string::npos) return set_option(r, *option, arg.substr(eq + 1), true);
    // A flag does not look at the next argument: in "--verify chip.bin" the second word stays the
    // file name. Switching a flag off therefore needs the "=0" form.
    if (option->take_value == nullptr) return set_option(r, *option, {}, false);
    const bool given = i + 1 < args.size();
    // Advancing i through the reference makes the caller's loop step over the value. The next
    // argument is taken whatever it looks like, so in "--log --verify" the second word is the
    // log's name.
    return set_option(r, *option, given ? args[++i] : std::string(), given);
}

}  // namespace

std::string lowered(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = lower(c);
    return s;
}

LongOptionKind long_option_kind(std::string_view name) {
    const LongOption* option = find_long_option(name);
    if (option == nullptr) return LongOptionKind::unknown;
    return option->take_value ? LongOptionKind::value : LongOptionKind::flag;
}

// The name must be in lower case with its dashes, as it is looked up unchanged.
std::string set_long_option(BatchRequest& r, std::string_view name, const std::string& value,
                            bool given) {
    const LongOption* option = find_long_option(name);
    if (option == nullptr) return "TAVIX : " + unknown_long_option(name);
    return set_option(r, *option, value, given);
}

std::optional<BatchRequest> parse_batch_request(const std::vector<std::string>& args) {
    BatchRequest r;
    // The reason for a refusal is dropped here, along with the partly filled request; callers that
    // want to show it use parse_batch_request_into.
    if (!parse_batch_request_into(args, r).empty()) return std::nullopt;
    return r;
}

std::string type_refusal(std::string_view text) {
    const long number = row_number(text);
    // Any number that parses is reported as out of range, so callers must have tried it as a row
    // first. parse_type_option does: it gets here with a number only when that is at least
    // CHIP_TYPE_COUNT.
    if (number >= 0)
        return "row " + std::to_string(number) + " is out of range: rows are 0 to " +
               std::to_string(CHIP_TYPE_COUNT - 1);
    std::vector<std::string> names;
    for (int row = 0; row < CHIP_TYPE_COUNT; ++row) {
        // The copy is changed, not the catalogue. Blanks become '_', the form usage_text prints,
        // so a suggested name is a single argument.
        std::string name(chip_types[static_cast<std::size_t>(row)].name);
        for (char& c : name)
            if (c == ' ') c = '_';
        names.push_back(std::move(name));
    }
    for (std::string& name : type_menu_names()) names.push_back(std::move(name));
    // The views point into `names`, so it must be complete before they are made: a later push_back
    // could move the strings and leave the views dangling.
    const std::vector<std::string> nearest =
        nearest_names(text, std::vector<std::string_view>(names.begin(), names.end()));
    return "no chip type of that name" +
           (nearest.empty() ? std::string() : "; the nearest: " + or_list(nearest)) +
           " (--list shows every type)";
}

// Settings already in `r` stay unless an argument replaces them, which is how a command line can
// be laid over a job. For "-rs:2764 --reads 3 a.bin b" the option bits become 0x0008 | 0x0020 =
// 0x0028, reads is 3, the file is "a.bin" and "b" goes to `ignored`.
std::string parse_batch_request_into(const std::vector<std::string>& args, BatchRequest& r) {
    bool options_ended = false;
    for (std::size_t a = 0; a < args.size(); ++a) {
        const std::string& arg = args[a];
        // Lowering keeps the length, so one index serves both strings: tests use `low`, while
        // messages and the file name use `arg`.
        const std::string low = lowered(arg);
        // Must come before the test for a "--" prefix, which would look it up as a long option and
        // refuse it. A second "--" is taken as the file name.
        if (!options_ended && arg == "--") {
            options_ended = true;
            continue;
        }
        if (!options_ended && low.starts_with("--")) {
            // `a` goes by reference and may come back one further on, past a value given as its
            // own argument.
            if (std::string why = parse_long_option(r, args, a); !why.empty()) return why;
            continue;
        }
        if (options_ended || !is_option(low)) {
            // The name keeps its case: the file system tells capitals apart.
            // Any path the system takes; the name entry's limit is for typing, not for scripts.
            r.name_too_long = arg.size() >= PATH_MAX;
            // PATH_MAX counts the terminating null, so a name of exactly that length is already
            // too long. An earlier file name then stays in place and the function still returns
            // success, so callers have to look at name_too_long.
            if (!r.name_too_long) r.file = arg;
            // Options after the file name land here unread: in "a.bin -r" the "-r" has no effect.
            // When the name is the last argument the range is empty and clears an older list.
            r.ignored.assign(args.begin() + static_cast<std::ptrdiff_t>(a) + 1, args.end());
            return {};
        }
        // Starts past the '-' or '/'. A lone "-" has no letters, so it is accepted and changes
        // nothing.
        for (std::size_t i = 1; i < low.size(); ++i) {
            // The position in OPTION_LETTERS is the bit number, which ties that string's order to
            // the OPT_ constants: 'r' is at index 3, giving 1 << 3 = 0x0008.
            const std::size_t bit = OPTION_LETTERS.find(low[i]);
            if (bit == std::string_view::npos)
                return "TAVIX : " + arg + ": unknown option letter " + arg[i] +
                       "; the letters are h, t, w, r, c, s, e, z and p";
            r.options |= static_cast<std::uint16_t>(1u << bit);
            const std::string_view rest = std::string_view(low).substr(i + 1);
            std::string why;
            if (low[i] == 's') why = parse_type_option(r, rest);
            if (low[i] == 'p') why = parse_port_option(r, rest);
            if (!why.empty()) return "TAVIX : " + arg + ": " + why;
            // These two letters consume the rest of the argument, so they must come last in a
            // group: "-rs:2764" reads and sets a type, but "-s:2764r" looks for a type called
            // "2764r". Without the break the ':' would be refused as an unknown letter.
            if (low[i] == 's' || low[i] == 'p') break;
        }
    }
    return {};
}

std::string gnu_version_text() {
    return std::string("tavix " TAVIX_VERSION "\n" TAVIX_COPYRIGHT
                       "\n"
                       "License GPLv3+: GNU GPL version 3 or later "
                       "<https://gnu.org/licenses/gpl.html>.\n"
                       "This is free software: you are free to change and redistribute it.\n"
                       "There is NO WARRANTY, to the extent permitted by law.\n") +
           version_text();
}

// Starts and ends with a line break; usage_text and gnu_version_text append or prepend their text
// without adding one.
std::string version_text() {
    char line[128];
    std::snprintf(line, sizeof line, "    %s\n", MAKER_NOTICE_LINE);
    return std::string("\nProm Programmer. Version 3.42") + line;
}

std::string usage_text() {
    std::string text = version_text();
    for (const char* piece :
         {"\t\tUsage: prog [-options] file", "\nOptions:", " h - this text", "\t    e - edit PROM",
          "    z - test on PROM on clearness", "\n w - write PROM (default)", "   r - read PROM",
          "    t - check PROM on write posibility", "\n c - compare with PROM",
          "\t    p - set port", "     s - set PROM type",
          "\nTypes are recognized by s:type option or file extention.", " Type table:"})
        text += piece;

    // Each format must take an int and two strings in this order, because the compiler cannot
    // check a format passed in as a parameter.
    auto entry = [](const char* format, int row) {
        const ChipType& t = chip_types[static_cast<std::size_t>(row)];
        std::string name(t.name);
        for (char& c : name)
            if (c == ' ') c = '_';
        const std::string ext(t.extension);
        char line[64];
        std::snprintf(line, sizeof line, format, row, name.c_str(), ext.c_str());
        return std::string(line);
    };
    const int n = CHIP_TYPE_COUNT;
    // Rounds up, so the first column is the longest and sets the number of lines.
    const int rows = (n + 2) / 3;
    // The second column gets the larger half of what the first leaves. With 10 types there are 4
    // lines and the third column starts at 10 - 6 / 2 = 7, so the columns hold rows 0-3, 4-6 and
    // 7-9.
    const int third = n - (n - rows) / 2;  // first row of the third column
    for (int k = 0; k < rows; ++k) {
        text += entry("\n  %2d - %-11s [%s]", k);
        // The guards leave out cells past the end of a shorter column. With 10 types the last
        // line, k = 3, prints row 3 alone, as 4 + 3 reaches 7 and 7 + 3 reaches 10.
        if (rows + k < third) text += entry("   %2d - %-11s [%s]", rows + k);
        if (third + k < n) text += entry("   %2d - %-11s [%s]", third + k);
    }
    return text;
}

// Written by hand, apart from LONG_OPTIONS: a new row there is accepted at once but appears in the
// help only when its text is added here.
std::string long_options_text() {
    return "\nLong options (before the file name):\n"
           "  --port PATH  serial device of the programmer (also TAVIX_PORT); overrides "
           "com1=/com2=\n"
           "  --format NAME  read and write the file as raw, ihex, srec or tek, whatever its\n"
           "               extension (.hex .ihx .ihex .mcs Intel HEX, .s19 .s28 .s37 .srec\n"
           "               .mot .s S-record, .tek Tektronix, others raw)\n"
           "  --erase      erase an electrically erasable chip before the other operations\n"
           "  --verify     after programming, read every socket back and compare it with the\n"
           "               image (one read of the chip per installed socket)\n"
           "  --quiet      print only errors, warnings, the checksum line and the per-socket\n"
           "               result lines\n"
           "  --progress   progress as lines on standard error (\"TAVIX : progress: program 40%\n"
           "               0x06800/0x10000 6 s, 9 s left\"), each further 10 %, at most one\n"
           "               every 5 s; on by itself when only standard error is a terminal\n"
           "  --reads N    with -r: read the chip N times (1-9) and save only when all agree;\n"
           "               with -c: compare N times (default: reads= of mivex.cfg, else 1)\n"
           "  --vote       with -r and 3 to 99 reads: save at each address the value most\n"
           "               reads gave (of values that tie, the earliest read's), name every\n"
           "               address whose reads differed, and end with 1 when any did\n"
           "  --reads-until K  with --vote: stop once the last K reads (2 to N-1) agree at\n"
           "               every address, and save what they read\n"
           "  --vote-map FILE  with --vote: one JSON line for each address whose reads\n"
           "               differed, with the values and their counts\n"
           "  --split N:K  the file is a 16-bit (N=2) or 32-bit (N=4) bus image and the chip\n"
           "               holds its bytes K, K+N, K+2N, ...; -r keeps the other bytes\n"
           "  --offset ADDR  the chip's byte 0 is the file's address ADDR (raw files: its\n"
           "               position); hex with 0x, or decimal\n"
           "  --list       the chip type table with each row's size, blank byte, data bits,\n"
           "               voltages, algorithm and whether it is erased electrically\n"
           "  --expect-sum HEX  refuse an image whose sum16 (4 hex digits) or crc32 (8) differs\n"
           "               from HEX: nothing is programmed; a read still writes its file\n"
           "  --log FILE   append one JSON line per run to FILE; --log syslog sends it to the\n"
           "               system log\n"
           "  --vcc V, --vcc1 V, --vcc2 V  supply voltages (4.5 to 6.0 V in steps of 0.5)\n"
           "  --vpp V      programming voltage (9.00 to 24.75 V in steps of 0.25)\n"
           "  --algorithm normal|intel|quick\n"
           "  --verify-mode N  kind of verification while programming, 1 to 4\n"
           "  --pulse MS   pulse width T of the algorithm in force (normal 1-80, intel 1-50,\n"
           "               quick 0.025-1.000 ms)\n"
           "  --max-pulses N  largest number of pulses, 1 to 255\n"
           "  --k N        over-programming factor K, 0 to 255\n"
           "  --baud N     line speed 4800, 9600, 19200 or 57600, overriding baud=\n"
           "  --job FILE   key=value lines of these options without the dashes, and type,\n"
           "               port and file; the command line's options win\n"
           "  --NAME=0     switch off a flag (--verify, --erase, --quiet, --progress) a job\n"
           "               file or mivex.cfg sets;\n"
           "               --NAME=1 is the flag itself\n"
           "  --station NAME  the station's name in the run's record\n"
           "  --tag KEY=VALUE  a tag of the run's record (operator, lot, board), repeatable\n"
           "  --sum        load the file as -w would and print its checksum line; no port\n"
           "               is opened (with --expect-sum: status 1 on a mismatch)\n"
           "  --report LOG...  yield per station and day, failures per socket and the images\n"
           "               programmed, from run logs; --report-since YYYY-MM-DD keeps that\n"
           "               day and later, --report-format text|csv|html\n"
           "  --help, --version\n"
           "  --           ends the options: the next argument is the file name\n"
           "Exit status: 0 when every installed socket did what was asked, else 1.\n"
           "Result lines: \"socket K: ok\", \"socket K: not written\", \"socket K: N "
           "differences\", ...\n"
           "After a load or a read: \"checksum: sum16=XXXX sum32=XXXXXXXX crc32=XXXXXXXX\".\n";
}

std::string volts_text(std::int32_t millivolts) {
    char text[32];
    // Whole volts and hundredths come from integer division, so 12750 gives 12 and 750 / 10 = 75,
    // and anything below 10 mV is dropped.
    std::snprintf(text, sizeof text, "%d.%02d", millivolts / 1000, millivolts % 1000 / 10);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    // The point stops the loop above from eating zeros of the whole volts: 10000 goes from "10.00"
    // to "10." and then to "10".
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string_view algorithm_name(std::int16_t algorithm) {
    static constexpr std::string_view NAMES[] = {"-", "Normal", "Intel", "Quick"};
    // The range test guards the index, and every other number shares the "-" of entry 0. The names
    // are string literals, so data() ends in a null, which type_list_text relies on.
    return algorithm >= 1 && algorithm <= 3 ? NAMES[algorithm] : NAMES[0];
}

std::string type_list_text() {
    std::string text = "row name        ext  size     blank bits vpp   vcc  algorithm erasable\n";
    for (int row = 0; row < CHIP_TYPE_COUNT; ++row) {
        const ChipType& t = chip_types[static_cast<std::size_t>(row)];
        // A type without a preset keeps "-" in the vpp, vcc and algorithm columns.
        const std::optional<int> preset = preset_for_type(row);
        std::string vpp = "-", vcc = "-";
        const char* algorithm = "-";
        if (preset) {
            const VoltagePreset& p = voltage_presets[static_cast<std::size_t>(*preset)];
            vpp = volts_text(p.vpp_mv);
            vcc = volts_text(p.vcc_mv);
            algorithm = algorithm_name(p.algorithm).data();
        }
        // What --erase can clear: the electrically erasable types and the flash blocks.
        const bool erasable = (t.flags & (CHIP_ERASABLE | CHIP_FLASH_BLOCKS)) != 0;
        char line[128];
        // The widths follow the heading line, so a change to one needs the same change in the
        // other. The temporary strings live until the call ends, which keeps their c_str()
        // pointers valid for it.
        std::snprintf(line, sizeof line, "%3d %-11s %-4s %-8u %02X    %-4d %-5s %-4s %-9s %s\n",
                      row, std::string(t.name).c_str(), std::string(t.extension).c_str(),
                      static_cast<unsigned>(t.size), t.blank_byte, t.nibble ? 4 : 8, vpp.c_str(),
                      vcc.c_str(), algorithm, erasable ? "yes" : "no");
        text += line;
    }
    return text;
}
