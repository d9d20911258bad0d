/*
 * Reads the command line into Options, or into the one message that says why it was refused.
 * parse_options hands each argument to take_option, which looks its name up in LONG_OPTIONS and
 * either sets a flag or lets that entry's function check and store the value. Rules that span
 * several options wait for complete, after the last argument, so the order in which options are
 * given does not matter to them. An empty string means success all the way through.
 */
#include "options.h"

#include <charconv>

#include "chip.h"

namespace promsim {

namespace {

// The whole text must be the number: "12x" is refused, and so is a minus sign for an unsigned
// type. out may already hold the 12 by then, so callers must go by the result.
template <typename T>
bool to_number(std::string_view s, T& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool to_rate(std::string_view s, double& out) {
    // from_chars for double is in libstdc++ 11 and later.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The range test also turns away "inf" and "nan", which from_chars reads; a NaN compares false
    // with 0.
    return !s.empty() && ec == std::errc() && p == s.data() + s.size() && out >= 0 && out <= 1;
}

bool to_socket(std::string_view s, int& k) {
    return to_number(s, k) && k >= 0 && k < SOCKET_COUNT;
}

// Hexadecimal with 0x, or decimal.
bool to_address(std::string_view s, std::uint32_t& a) {
    // from_chars with base 16 does not take the prefix itself, so it is removed here; "0x" alone
    // leaves nothing and is refused. "0x1F" gives 31, while "1F" goes to the decimal branch and
    // fails at the F.
    if (s.starts_with("0x") || s.starts_with("0X")) {
        s.remove_prefix(2);
        if (s.empty()) return false;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), a, 16);
        return ec == std::errc() && p == s.data() + s.size();
    }
    return to_number(s, a);
}

// Each option's value is checked and kept by one of these; what it returns is why the value was
// refused ("" when it was taken), shown after the option's name.
using TakeValue = std::string (*)(Options&, std::string_view);

// The member pointer is a template argument, not a call argument, so that each instance is a plain
// function with the TakeValue signature and fits the table.
template <std::string Options::*field>
std::string keep_text(Options& o, std::string_view v) {
    o.*field = std::string(v);
    return {};
}

template <std::vector<int> Options::*sockets>
std::string add_socket(Options& o, std::string_view v) {
    int k = 0;
    if (!to_socket(v, k)) return "a socket 0..5";
    (o.*sockets).push_back(k);
    return {};
}

template <std::chrono::microseconds Options::*field>
std::string keep_microseconds(Options& o, std::string_view v) {
    long us = 0;
    // from_chars reads a minus sign for long, hence the separate test for negatives.
    if (!to_number(v, us) || us < 0) return "a number of microseconds";
    o.*field = std::chrono::microseconds(us);
    return {};
}

// Refuses a long text where Firmware::set_ident_text would cut it without a word, so the user
// learns of it.
std::string take_ident(Options& o, std::string_view v) {
    if (v.size() > IDENT_TEXT_MAX)
        return "at most " + std::to_string(IDENT_TEXT_MAX) + " characters";
    o.ident = std::string(v);
    return {};
}

std::string take_baud(Options& o, std::string_view v) {
    int baud = 0;
    if (!to_number(v, baud) ||
        !(baud == 4800 || baud == 9600 || baud == 19200 || baud == 38400 || baud == 57600))
        return "one of 4800, 9600, 19200, 38400, 57600";
    o.baud = baud;
    return {};
}

std::string take_slow_ms(Options& o, std::string_view v) {
    long ms = 0;
    if (!to_number(v, ms) || ms < 0) return "a number of milliseconds";
    o.faults.slow_delay = std::chrono::milliseconds(ms);
    return {};
}

std::string take_seed(Options& o, std::string_view v) {
    return to_number(v, o.faults.seed) ? std::string() : "a number";
}

// K=empty, K=blank, K=pattern, K=file:FILE or K=FILE.
std::string take_socket(Options& o, std::string_view v) {
    // Splits at the first "=", so a file name may hold more of them.
    const auto eq = v.find('=');
    int k = 0;
    if (eq == std::string_view::npos || !to_socket(v.substr(0, eq), k)) return "K=CHIP with K 0..5";
    const std::string_view holds = v.substr(eq + 1);
    SocketSpec s;
    // The three words are tried before file names, so a file called blank is reached as
    // "0=file:blank".
    if (holds == "empty")
        s.kind = SocketSpec::Kind::Empty;
    else if (holds == "blank")
        s.kind = SocketSpec::Kind::Blank;
    else if (holds == "pattern")
        s.kind = SocketSpec::Kind::Pattern;
    else if (holds.starts_with("file:") && holds.size() > 5)
        s = {SocketSpec::Kind::File, std::string(holds.substr(5))};
    else if (!holds.empty())
        s = {SocketSpec::Kind::File, std::string(holds)};
    else
        return "K=CHIP needs what the socket holds";
    // A later option for the same socket replaces the earlier one.
    o.sockets[static_cast<std::size_t>(k)] = s;
    return {};
}

// "2@0x1F:0.75" gives socket 2, address 31 and bias 0.75; without the colon bias stays unset,
// which selects another kind of weak read than any number does. The address is not held against
// the chip's size here, since --type may still follow; complete does that.
std::string take_weak_cell(Options& o, std::string_view v) {
    const auto at = v.find('@');
    WeakCellSpec w;
    const char* const form =
        "K@ADDR or K@ADDR:BIAS with K 0..5, ADDR a chip address and BIAS from 0 to 1";
    if (at == std::string_view::npos || !to_socket(v.substr(0, at), w.socket)) return form;
    std::string_view address = v.substr(at + 1);
    if (const auto colon = address.find(':'); colon != std::string_view::npos) {
        double bias = 0;
        if (!to_rate(address.substr(colon + 1), bias)) return form;
        w.bias = bias;
        address = address.substr(0, colon);
    }
    if (!to_address(address, w.address)) return form;
    o.weak_cells.push_back(w);
    return {};
}

// The fault kind named before the separator, and what follows it (nothing without one).
std::pair<std::optional<FaultKind>, std::optional<std::string_view>> named_fault(std::string_view v,
                                                                                 char separator) {
    // The kind is empty when the name is unknown. The second part is a view into v, so it lasts no
    // longer than the argument's text does.
    const auto at = v.find(separator);
    if (at == std::string_view::npos) return {fault_from_name(v), std::nullopt};
    return {fault_from_name(v.substr(0, at)), v.substr(at + 1)};
}

std::string take_fault(Options& o, std::string_view v) {
    const auto [kind, rest] = named_fault(v, '=');
    double rate = 0;
    // kind and rest are tested before they are read. "drop=0.01" stores 0.01, and a second rate
    // for the same kind replaces the first.
    if (!kind || !rest || !to_rate(*rest, rate)) return "KIND=RATE with a RATE from 0 to 1";
    o.faults[*kind] = rate;
    return {};
}

// KIND@N, or KIND@N:BYTE for the faults that hit one byte of the reply.
std::string take_fault_at(Options& o, std::string_view v) {
    const auto [kind, rest] = named_fault(v, '@');
    std::uint64_t n = 0;
    // Without a colon this is npos, and substr(0, npos) then takes the whole rest as N. "cut@3:0"
    // gives request 3 and byte 0.
    const auto colon = rest ? rest->find(':') : std::string_view::npos;
    if (!kind || !rest || !to_number(rest->substr(0, colon), n) || n == 0)
        return "KIND@N with N counted from 1";
    // Firmware::arrives draws these per byte, before a request is complete, so there is no request
    // number to match them with.
    if (*kind == FaultKind::HostDrop || *kind == FaultKind::HostCorrupt)
        return "host faults go by rate only (--fault)";
    FaultConfig::Scheduled s{*kind, n};
    if (colon != std::string_view::npos) {
        // The other kinds act on a whole request or reply and do not look at a byte position.
        if (*kind != FaultKind::Drop && *kind != FaultKind::Corrupt && *kind != FaultKind::Cut)
            return "only drop, corrupt and cut name a byte";
        std::uint64_t byte = 0;
        if (!to_number(rest->substr(colon + 1), byte) || byte > 0xFFFF)
            return "KIND@N:BYTE with BYTE counted from 0";
        s.byte = static_cast<std::size_t>(byte);
    }
    o.faults.scheduled.push_back(s);
    return {};
}

// An option either takes a value ("--name=value" or "--name value") or is a flag that takes
// none.
struct LongOption {
    std::string_view name;
    TakeValue take_value;
    bool Options::*flag;
};

// Each entry sets exactly one of take_value and flag; take_option tells the two sorts apart by
// take_value being null and then uses flag without a test. A new option needs its row here and its
// lines in help_text.
constexpr LongOption LONG_OPTIONS[] = {
    {"--help", nullptr, &Options::help},
    {"-h", nullptr, &Options::help},
    {"--version", nullptr, &Options::version},
    {"--pace", nullptr, &Options::pace},
    {"--exit-on-eof", nullptr, &Options::exit_on_eof},
    {"--verbose", nullptr, &Options::verbose},
    {"--type", keep_text<&Options::type>, nullptr},
    {"--ident", take_ident, nullptr},
    {"--link", keep_text<&Options::link_path>, nullptr},
    {"--tty", keep_text<&Options::tty_path>, nullptr},
    {"--save-dir", keep_text<&Options::save_dir>, nullptr},
    {"--log", keep_text<&Options::log_path>, nullptr},
    {"--baud", take_baud, nullptr},
    {"--delay-us", keep_microseconds<&Options::delay>, nullptr},
    {"--late-us", keep_microseconds<&Options::late>, nullptr},
    {"--slow-ms", take_slow_ms, nullptr},
    {"--seed", take_seed, nullptr},
    {"--socket", take_socket, nullptr},
    {"--never-take", add_socket<&Options::never_take>, nullptr},
    {"--stuck-bit", add_socket<&Options::stuck_bit>, nullptr},
    {"--weak-cell", take_weak_cell, nullptr},
    {"--flag-empty", add_socket<&Options::flag_empty>, nullptr},
    {"--fault", take_fault, nullptr},
    {"--fault-at", take_fault_at, nullptr},
};

const LongOption* find_option(std::string_view name) {
    for (const LongOption& option : LONG_OPTIONS)
        if (option.name == name) return &option;
    return nullptr;
}

// Takes args[i] (and args[i + 1] when that is its value); why it was refused, or "".
std::string take_option(Options& o, std::span<const std::string_view> args, std::size_t& i) {
    std::string_view name = args[i];
    std::optional<std::string_view> inline_value;
    // Splits at the first "=" only, so "--socket=0=blank" yields the value "0=blank". Names
    // without the double dash are not split, so "-h=1" is looked up whole and is unknown.
    if (auto eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
        inline_value = name.substr(eq + 1);
        name = name.substr(0, eq);
    }
    const LongOption* option = find_option(name);
    if (option == nullptr) return "unknown option " + std::string(args[i]);
    const std::string opt(name);
    if (option->take_value == nullptr) {
        if (inline_value) return opt + " takes no value";
        o.*option->flag = true;
        return {};
    }
    // An inline value may be empty and still counts: "--log=" stores an empty path. Without one,
    // this test keeps args[++i] in range.
    if (!inline_value && i + 1 == args.size()) return opt + " needs a value";
    // ++i moves the caller's index too, so the loop in parse_options does not read the value as an
    // option. The next argument is taken as it is, even when it begins with dashes.
    const std::string_view value = inline_value ? *inline_value : args[++i];
    const std::string refused = option->take_value(o, value);
    return refused.empty() ? refused : opt + ": " + refused;
}

// What the options say only together; and the master's blank chip when no socket was named.
std::string complete(Options& o) {
    if (!o.tty_path.empty() && !o.link_path.empty())
        return "--link places a link to a new pseudo-terminal; it does not go with --tty";
    if (o.late.count() > 0 && !o.pace) return "--late-us goes with --pace";
    const auto geometry = geometry_for_type(o.type);
    if (!geometry) return "unknown chip type " + o.type;
    bool any = false;
    for (const auto& s : o.sockets) any = any || s.has_value();
    // Has to come before the weak-cell loop, so that "--weak-cell 0@5" alone finds a chip in
    // socket 0. "--socket 0=empty" counts as naming a socket and keeps this default away.
    if (!any) o.sockets[0] = SocketSpec{SocketSpec::Kind::Blank, {}};
    for (const WeakCellSpec& w : o.weak_cells) {
        const auto& holds = o.sockets[static_cast<std::size_t>(w.socket)];
        if (!holds || holds->kind == SocketSpec::Kind::Empty)
            return "--weak-cell: socket " + std::to_string(w.socket) + " holds no chip";
        // Addresses count from 0: with size 0x2000, 0x1FFF passes and 0x2000 is refused.
        if (w.address >= geometry->size) return "--weak-cell: address past the end of a " + o.type;
    }
    return {};
}

}  // namespace

// The first refusal ends the loop and skips complete, so r.options then holds just what was taken
// up to it; callers look at error first. --help does not end the reading, so a wrong option after
// it is still reported.
ParsedOptions parse_options(std::span<const std::string_view> args) {
    ParsedOptions r;
    for (std::size_t i = 0; i < args.size() && r.error.empty(); ++i)
        r.error = take_option(r.options, args, i);
    if (r.error.empty()) r.error = complete(r.options);
    return r;
}

// Fixed text, kept in step by hand with LONG_OPTIONS and the defaults: a change to the baud list,
// IDENT_TEXT_MAX or slow_delay has to be made here too.
std::string help_text() {
    return R"HELP(Usage: promsim [options]
Simulates the gang PROM programmer on a pseudo-terminal (or a given tty) and prints the
path of the terminal the host should open.

Line:
  --link PATH          also place a symlink to the terminal at PATH (a stale link is replaced)
  --tty DEV            serve the existing terminal DEV instead of a new pseudo-terminal
  --baud N             speed set on DEV with --tty (4800, 9600, 19200, 38400, 57600; 19200)
  --pace               pace both directions at the line speed, 11 bits per byte: replies go
                       out, and requests are taken in, no faster (default: at once)
  --delay-us N         the device's processing time before each reply (default 0)
  --late-us N          with --pace: hand each byte over 0 to N us after its line time ends,
                       both ways, as a USB adapter does (seeded by --seed; default 0)

Chips:
  --type NAME          chip type in every socket, a catalogue name (default 2764)
  --socket K=CHIP      socket K (0 master, 1..5 copy sockets) holds CHIP: "blank", "pattern"
                       (a built-in sample image), "empty", or a chip whose contents come from
                       a file (FILE or file:FILE; a shorter file is filled up with blank).
                       Repeatable. Without any --socket the master holds a blank chip.
  --never-take K       the chip in socket K never takes data (repeatable)
  --stuck-bit K        the chip in socket K keeps data bit 0 blank, yet every write to it is
                       reported as taken (repeatable)
  --weak-cell K@ADDR[:BIAS]
                       the cell at ADDR (hex with 0x, or decimal) of the chip in socket K is
                       worn: each read of it gives another value, drawn from --seed, with a
                       right checksum; with BIAS (0 to 1), a read gives the cell's contents
                       with that probability and otherwise them with one data bit flipped,
                       the same bit every time (repeatable)
  --flag-empty K       every write reply flags socket K as not written while it holds no chip
                       (a socket-sensing fault; repeatable)
  --ident TEXT         identification text (at most 23 characters;
                       default "promsim 1.0 - simulator")
  --save-dir DIR       save each installed chip as DIR/socketK.bin on exit and on SIGUSR1

Faults (deterministic for a given seed):
  --seed N             seed of the fault injection (default 1)
  --fault KIND=RATE    inject KIND with probability RATE (0..1): silence, stale and slow per
                       request, checksum and cut per data reply, drop and corrupt per reply
                       byte, host-drop and host-corrupt per byte from the host
  --fault-at KIND@N[:BYTE]
                       inject KIND once, on the N-th request with a good checksum (from 1);
                       drop, corrupt and cut may name the reply byte they hit (from 0, the
                       acknowledge's start byte; a cut sends that byte and nothing after it)
  --slow-ms N          how long a slow reply waits before its data (default 500)
               KIND is one of: silence (no answer), drop (a reply byte lost),
               corrupt (a reply byte changed), stale (left-over bytes before the reply),
               checksum (a wrong data checksum), slow (a late data reply),
               cut (a data reply that stops part-way),
               host-drop, host-corrupt (a byte from the host lost or changed; --fault only)

Running:
  --log FILE           write the log to FILE instead of standard error
  --verbose            log every request
  --exit-on-eof        exit when standard input closes
  --help               show this text
  --version            show the version and the licence

The log shows the line settings whenever they change ("line: 57600 8N2"); requests that
arrive while the line is not 8N2 at a table speed are not answered. SIGTERM and SIGINT end
the simulator cleanly; on exit it logs a summary of the faults it injected.
)HELP";
}

// TAVIX_VERSION and TAVIX_COPYRIGHT must expand to string literals, since adjacent literals are
// joined into one at compile time.
std::string version_text() {
    return "promsim " TAVIX_VERSION "\n" TAVIX_COPYRIGHT
           "\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace promsim
