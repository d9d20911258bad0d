/*
 * Turns the command line into an Options value or one error message, and holds the help and
 * version texts. parse_options walks the arguments once from left to right, stores each option as
 * it is met and returns at the first one it refuses. Rules that tie options together wait until
 * the loop is over, so the order of the arguments does not matter to them. A failed parse returns
 * the options half filled, so the caller must look at error first.
 */
#include "options.h"

#include <charconv>

#include "chip.h"

namespace promsim {

namespace {

// Succeeds only when the number uses up the whole text: "12x" stops at the x and is refused, as
// are a leading space or plus sign and a value too large for T. After a refusal out may still have
// been written, as with the 12 here, so callers must go by the result.
template <typename T>
bool to_number(std::string_view s, T& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool to_rate(std::string_view s, double& out) {
    // from_chars for double is in libstdc++ 11 and later.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The range test also refuses "nan", which from_chars can parse, because a NaN fails both
    // comparisons.
    return !s.empty() && ec == std::errc() && p == s.data() + s.size() && out >= 0 && out <= 1;
}

// A k accepted here is a valid index into Options::sockets, which is what lets later code cast it
// to size_t and index without another check.
bool to_socket(std::string_view s, int& k) {
    return to_number(s, k) && k >= 0 && k < SOCKET_COUNT;
}

// Hexadecimal with 0x, or decimal.
bool to_address(std::string_view s, std::uint32_t& a) {
    // from_chars does not take a 0x prefix even in base 16, so it is cut off first; "0x1F" gives
    // 31. A bare "0x" is refused, and so is a value that does not fit in 32 bits.
    if (s.starts_with("0x") || s.starts_with("0X")) {
        s.remove_prefix(2);
        if (s.empty()) return false;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), a, 16);
        return ec == std::errc() && p == s.data() + s.size();
    }
    return to_number(s, a);
}

}  // namespace

ParsedOptions parse_options(std::span<const std::string_view> args) {
    ParsedOptions r;
    Options& o = r.options;
    // Returns a copy of r with the error set, so each refusal in the loop and after it can be a
    // single return statement.
    auto fail = [&](std::string e) {
        r.error = std::move(e);
        return r;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> inline_value;
        // Only the first '=' splits, and only in long options: "--socket=0=blank" becomes the name
        // "--socket" with the value "0=blank". In the form "--socket 0=blank" the value is a
        // separate argument and is never split here. "--link=" has an inline value that is empty,
        // which is not the same as a missing one.
        if (auto eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Returns false for a switch written with a value, such as "--pace=yes", and leaves the
        // switch untouched.
        auto flag = [&](bool& f) {
            if (inline_value) return false;
            f = true;
            return true;
        };
        bool missing = false;
        // Taking the value from the next argument moves i past it, so the loop does not read it as
        // an option. A branch must therefore call this at most once, and those that need the text
        // again keep it in a variable.
        auto value = [&]() -> std::string_view {
            if (inline_value) return *inline_value;
            if (i + 1 < args.size()) return args[++i];
            missing = true;
            return {};
        };
        const std::string opt(name);

        if (name == "--help" || name == "-h") {
            if (!flag(o.help)) return fail(opt + " takes no value");
        } else if (name == "--version") {
            if (!flag(o.version)) return fail(opt + " takes no value");
        } else if (name == "--pace") {
            if (!flag(o.pace)) return fail(opt + " takes no value");
        } else if (name == "--exit-on-eof") {
            if (!flag(o.exit_on_eof)) return fail(opt + " takes no value");
        } else if (name == "--verbose") {
            if (!flag(o.verbose)) return fail(opt + " takes no value");
        } else if (name == "--type") {
            o.type = std::string(value());
        } else if (name == "--ident") {
            // Stored as an optional so that an empty text given on purpose still differs from no
            // --ident at all; main sets the text only when the option was present.
            o.ident = std::string(value());
            if (o.ident->size() > IDENT_TEXT_MAX)
                return fail("--ident: at most " + std::to_string(IDENT_TEXT_MAX) + " characters");
        } else if (name == "--link") {
            o.link_path = std::string(value());
        } else if (name == "--tty") {
            o.tty_path = std::string(value());
        } else if (name == "--save-dir") {
            o.save_dir = std::string(value());
        } else if (name == "--log") {
            o.log_path = std::string(value());
        } else if (name == "--baud") {
            const std::string_view v = value();
            // These are the speeds speed_code has a code for. It turns any other number into B0,
            // which set_raw takes as leaving the tty's speed and framing alone, so the two lists
            // must change together.
            if (!to_number(v, o.baud) || !(o.baud == 4800 || o.baud == 9600 || o.baud == 19200 ||
                                           o.baud == 38400 || o.baud == 57600))
                return fail("--baud: one of 4800, 9600, 19200, 38400, 57600");
        } else if (name == "--delay-us") {
            long us = 0;
            if (!to_number(value(), us) || us < 0)
                return fail("--delay-us: a number of microseconds");
            o.delay = std::chrono::microseconds(us);
        } else if (name == "--late-us") {
            long us = 0;
            if (!to_number(value(), us) || us < 0)
                return fail("--late-us: a number of microseconds");
            o.late = std::chrono::microseconds(us);
        } else if (name == "--slow-ms") {
            long ms = 0;
            if (!to_number(value(), ms) || ms < 0)
                return fail("--slow-ms: a number of milliseconds");
            o.faults.slow_delay = std::chrono::milliseconds(ms);
        } else if (name == "--seed") {
            if (!to_number(value(), o.faults.seed)) return fail("--seed: a number");
        } else if (name == "--socket") {
            const std::string_view v = value();
            // The first '=' ends the socket number, so a path may contain more of them:
            // "1=a=b.bin" puts the file "a=b.bin" in socket 1.
            const auto eq = v.find('=');
            int k = 0;
            if (eq == std::string_view::npos || !to_socket(v.substr(0, eq), k))
                return fail("--socket: K=CHIP with K 0..5");
            // The three words are tested before the path forms, so a file that is really called
            // "blank" has to be written as "file:blank". The file is not opened here; main reads
            // it when it installs the chips.
            const std::string_view holds = v.substr(eq + 1);
            SocketSpec s;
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
                return fail("--socket: K=CHIP needs what the socket holds");
            // A later --socket for the same K replaces the earlier one. "empty" is stored as well,
            // so it counts as a named socket when the default below is decided.
            o.sockets[static_cast<std::size_t>(k)] = s;
        } else if (name == "--never-take") {
            int k = 0;
            if (!to_socket(value(), k)) return fail("--never-take: a socket 0..5");
            o.never_take.push_back(k);
        } else if (name == "--stuck-bit") {
            int k = 0;
            if (!to_socket(value(), k)) return fail("--stuck-bit: a socket 0..5");
            o.stuck_bit.push_back(k);
        } else if (name == "--weak-cell") {
            const std::string_view v = value();
            const auto at = v.find('@');
            WeakCellSpec w;
            // The test for a missing '@' has to come first, because npos + 1 wraps to 0 and the
            // whole text would then be read as the address. "2@0x1F" gives socket 2, address 31.
            // Whether that address exists is checked after the loop, once the chip type is
            // settled.
            if (at == std::string_view::npos || !to_socket(v.substr(0, at), w.socket) ||
                !to_address(v.substr(at + 1), w.address))
                return fail("--weak-cell: K@ADDR with K 0..5 and ADDR a chip address");
            o.weak_cells.push_back(w);
        } else if (name == "--flag-empty") {
            int k = 0;
            if (!to_socket(value(), k)) return fail("--flag-empty: a socket 0..5");
            o.flag_empty.push_back(k);
        } else if (name == "--fault") {
            const std::string_view v = value();
            const auto eq = v.find('=');
            // Without a '=' the whole text is looked up as the kind; the check for npos below then
            // refuses it even if the name is known.
            const auto kind =
                fault_from_name(v.substr(0, eq == std::string_view::npos ? v.size() : eq));
            double rate = 0;
            if (!kind || eq == std::string_view::npos || !to_rate(v.substr(eq + 1), rate))
                return fail("--fault: KIND=RATE with a RATE from 0 to 1");
            o.faults[*kind] = rate;
        } else if (name == "--fault-at") {
            const std::string_view v = value();
            const auto at = v.find('@');
            const auto kind =
                fault_from_name(v.substr(0, at == std::string_view::npos ? v.size() : at));
            std::uint64_t n = 0;
            // Requests are counted from 1, so 0 would name no request. A negative number already
            // fails to parse, since n is unsigned.
            if (!kind || at == std::string_view::npos || !to_number(v.substr(at + 1), n) || n == 0)
                return fail("--fault-at: KIND@N with N counted from 1");
            // Host faults strike single bytes on their way in, before there is a complete request
            // to count, so a request number cannot place them.
            if (*kind == FaultKind::HostDrop || *kind == FaultKind::HostCorrupt)
                return fail("--fault-at: host faults go by rate only (--fault)");
            o.faults.scheduled.push_back({*kind, n});
        } else {
            return fail("unknown option " + std::string(args[i]));
        }
        // This catches the options that accept any text, such as --link or --type. The ones that
        // check their value have already refused the empty text with a message of their own.
        if (missing) return fail(opt + " needs a value");
    }
    // An empty path means the option is not in use, here and in main, so "--tty=" is the same as
    // leaving --tty out.
    if (!o.tty_path.empty() && !o.link_path.empty())
        return fail("--link places a link to a new pseudo-terminal; it does not go with --tty");
    // The value is tested, not the presence of the option, so "--late-us 0" is accepted without
    // --pace.
    if (o.late.count() > 0 && !o.pace) return fail("--late-us goes with --pace");
    // main dereferences the result of geometry_for_type without a test and relies on this check
    // having passed.
    const auto geometry = geometry_for_type(o.type);
    if (!geometry) return fail("unknown chip type " + o.type);
    bool any = false;
    for (const auto& s : o.sockets) any = any || s.has_value();
    // Applies only when no socket was named: "--socket 1=blank" alone leaves the master without a
    // chip, and "--socket 0=empty" leaves every socket without one.
    if (!any) o.sockets[0] = SocketSpec{SocketSpec::Kind::Blank, {}};
    // Must follow the default above, so that "--weak-cell 0@5" without any --socket finds the
    // blank chip in the master.
    for (const WeakCellSpec& w : o.weak_cells) {
        const auto& holds = o.sockets[static_cast<std::size_t>(w.socket)];
        // A socket that was never named and one named "empty" both hold no chip, so both are
        // refused.
        if (!holds || holds->kind == SocketSpec::Kind::Empty)
            return fail("--weak-cell: socket " + std::to_string(w.socket) + " holds no chip");
        // Addresses start at 0, so the size itself is already out of range: on a chip of 8192
        // bytes 8191 is the last one accepted.
        if (w.address >= geometry->size)
            return fail("--weak-cell: address past the end of a " + o.type);
    }
    return r;
}

// The limits, defaults and names in this text are written out by hand and repeat what
// parse_options and Options hold, such as the speeds, the sockets 0..5 and the 23 characters of
// --ident. A change there needs the same change here.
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
  --weak-cell K@ADDR   the cell at ADDR (hex with 0x, or decimal) of the chip in socket K is
                       worn: each read of it gives another value, drawn from --seed, with a
                       right checksum (repeatable)
  --flag-empty K       every write reply flags socket K as not written while it holds no chip
                       (a socket-sensing fault; repeatable)
  --ident TEXT         identification text (at most 23 characters;
                       default "promsim 1.0 - simulator")
  --save-dir DIR       save each installed chip as DIR/socketK.bin on exit and on SIGUSR1

Faults (deterministic for a given seed):
  --seed N             seed of the fault injection (default 1)
  --fault KIND=RATE    inject KIND with probability RATE (0..1): silence, stale and slow per
                       request, checksum per data reply, drop and corrupt per reply byte,
                       host-drop and host-corrupt per byte from the host
  --fault-at KIND@N    inject KIND once, on the N-th request with a good checksum (from 1)
  --slow-ms N          how long a slow reply waits before its data (default 500)
               KIND is one of: silence (no answer), drop (a reply byte lost),
               corrupt (a reply byte changed), stale (left-over bytes before the reply),
               checksum (a wrong data checksum), slow (a late data reply),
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

// The pieces are joined by the compiler as adjacent literals, so both macros must expand to string
// literals, not to numbers or variables.
std::string version_text() {
    return "promsim " TAVIX_VERSION "\n" TAVIX_COPYRIGHT
           "\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace promsim
