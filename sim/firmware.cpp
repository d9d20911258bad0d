/*
 * Turns the host's bytes into the simulated programmer's reply, with faults mixed in at set
 * points. A byte passes arrives, then the parser; a complete frame goes to handle, which counts
 * it, runs it through execute and wraps the answer into segments that the damage steps then alter.
 * Reads and writes share the address counter, so each goes on where the one before ended. Line
 * faults and weak cells draw from separate generators, and the order of draws is part of what a
 * seed reproduces.
 */
#include "firmware.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace promsim {

std::vector<std::uint8_t> flatten(const Response& r) {
    std::vector<std::uint8_t> out;
    for (const ReplySegment& s : r) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    return out;
}

namespace {
constexpr std::uint64_t WEAK_SEED = 0x5745414B43454C4Cull;
}

// The generators read faults_.seed, the member, because the parameter has been moved from by then;
// this relies on faults_ being declared before them.
Firmware::Firmware(ChipGeometry geometry, FaultConfig faults)
    : geometry_(std::move(geometry)),
      faults_(std::move(faults)),
      rng_(faults_.seed),
      weak_rng_(faults_.seed ^ WEAK_SEED) {}

// Sockets, address and request log stay as they are. Clearing the counts restarts request numbers
// at 1, which is what scheduled faults are matched against.
void Firmware::reset_faults(FaultConfig faults) {
    faults_ = std::move(faults);
    rng_ = Rng(faults_.seed);
    weak_rng_ = Rng(faults_.seed ^ WEAK_SEED);
    counts_ = FaultCounts{};
}

void Firmware::note(const std::string& line) {
    if (on_log) on_log(line);
}

bool Firmware::arrives(std::uint8_t& byte) {
    if (rng_.chance(faults_[FaultKind::HostDrop])) {
        ++counts_[FaultKind::HostDrop];
        char what[48];
        std::snprintf(what, sizeof what, "fault: host-drop 0x%02X", byte);
        note(what);
        return false;
    }
    if (rng_.chance(faults_[FaultKind::HostCorrupt])) {
        ++counts_[FaultKind::HostCorrupt];
        // The mask is 1..255, never 0, so the byte surely changes: 0x41 with a draw of 0 becomes
        // 0x40.
        const auto bad = static_cast<std::uint8_t>(byte ^ (1 + rng_.below(255)));
        char what[48];
        std::snprintf(what, sizeof what, "fault: host-corrupt 0x%02X -> 0x%02X", byte, bad);
        note(what);
        byte = bad;
    }
    return true;
}

Response Firmware::feed(std::uint8_t byte) {
    if (!arrives(byte)) return {};
    if (auto frame = parser_.feed(byte)) return handle(*frame);
    return {};
}

Response Firmware::feed(std::span<const std::uint8_t> bytes) {
    Response all;
    for (std::uint8_t b : bytes) {
        Response r = feed(b);
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}

// With duplicates the first match counts, so two equal entries inject one fault. The pointer goes
// into faults_.scheduled and lasts until that list changes.
const FaultConfig::Scheduled* Firmware::scheduled(FaultKind kind, std::uint64_t request) const {
    const auto it = std::find_if(
        faults_.scheduled.begin(), faults_.scheduled.end(),
        [&](const FaultConfig::Scheduled& s) { return s.kind == kind && s.request == request; });
    return it == faults_.scheduled.end() ? nullptr : &*it;
}

// A scheduled fault is found first and takes no random draw; otherwise a draw is made when the
// scaled rate lies between 0 and 1.
bool Firmware::inject(FaultKind kind, std::uint64_t request, double scale) {
    return scheduled(kind, request) != nullptr || rng_.chance(faults_[kind] * scale);
}

// Expects the data reply as the last segment; byte positions count over the whole response,
// acknowledge included.
void Firmware::cut(Response& r, const FaultConfig::Scheduled* at, std::uint64_t request) {
    std::size_t total = 0;
    for (const ReplySegment& s : r) total += s.bytes.size();
    std::size_t keep = 0;
    // A byte position becomes a length by adding 1: byte 0 keeps 1 byte. The minimum holds a
    // position past the end to the whole reply.
    if (at && at->byte) {
        keep = std::min(*at->byte + 1, total);
    } else {
        // At least the data reply's start byte, never its last byte.
        const std::size_t data = r.back().bytes.size();
        // For an acknowledge of 3 bytes and a data reply of 10, before is 3 and the draw 0..7, so
        // 4 to 11 of the 13 bytes are kept. The size test avoids below(0).
        const std::size_t before = total - data;
        keep = before + 1 + (data > 2 ? rng_.below(static_cast<std::uint32_t>(data - 2)) : 0);
    }
    std::size_t seen = 0;
    for (ReplySegment& s : r) {
        // keep is used up from the front: 5 over segments of 3 and 10 bytes leaves 3 and 2. An
        // emptied segment stays in the response with its delay.
        const std::size_t here = keep > seen ? std::min(keep - seen, s.bytes.size()) : 0;
        seen += s.bytes.size();
        s.bytes.resize(here);
    }
    ++counts_[FaultKind::Cut];
    note("fault on request " + std::to_string(request) + ": cut after byte " +
         std::to_string(keep - 1) + " of " + std::to_string(total));
}

void Firmware::note_request(std::uint64_t n, const Request& request) {
    std::string seen = "request " + std::to_string(n) + ": " + describe(request);
    // The whole set-type payload, so a log shows the parameters the host sent.
    if (request.command == CMD_SET_TYPE) {
        seen += " payload";
        for (const std::uint8_t b : request.payload) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(b));
            seen += hex;
        }
    }
    note(seen);
}

void Firmware::note_fault(FaultKind kind, std::uint64_t n, const std::string& what) {
    ++counts_[kind];
    note("fault on request " + std::to_string(n) + ": " + std::string(fault_name(kind)) +
         (what.empty() ? "" : " " + what));
}

// Frames with a bad checksum get no number; silenced requests do, so fault schedules count what
// arrived intact, not what was answered.
Response Firmware::handle(const FrameParser::Frame& frame) {
    if (!frame.checksum_ok) {
        ++counts_.bad_checksums;
        note("bad checksum, ignored: " + describe(frame.request));
        return {};
    }
    const std::uint64_t n = ++counts_.requests;
    log_.push_back(frame.request);
    note_request(n, frame.request);

    // Silence comes before execute, so a lost request changes neither cells nor the address.
    if (inject(FaultKind::Silence, n)) {
        note_fault(FaultKind::Silence, n, "");
        return {};
    }
    const Answer answer = execute(frame.request);
    Response r;
    r.push_back({std::chrono::nanoseconds(0), ack_frame(answer.code)});
    if (answer.data) r.push_back(data_segment(*answer.data, n));
    // Positions count from the acknowledge's first byte, so the stale bytes, which go in front,
    // must come last. The cut follows the drops and counts in the reply as they left it.
    damage_bytes(r, n);
    if (answer.data && inject(FaultKind::Cut, n)) cut(r, scheduled(FaultKind::Cut, n), n);
    if (inject(FaultKind::Stale, n)) add_stale_bytes(r.front(), n);
    return r;
}

ReplySegment Firmware::data_segment(const std::vector<std::uint8_t>& data, std::uint64_t n) {
    std::uint8_t error = 0;
    if (inject(FaultKind::Checksum, n)) {
        error = static_cast<std::uint8_t>(1 + rng_.below(255));
        note_fault(FaultKind::Checksum, n, "");
    }
    ReplySegment segment{std::chrono::nanoseconds(0), data_frame(data, error)};
    if (inject(FaultKind::Slow, n)) {
        segment.delay = faults_.slow_delay;
        note_fault(FaultKind::Slow, n,
                   std::to_string(faults_.slow_delay.count() / 1'000'000) + " ms");
    }
    return segment;
}

void Firmware::damage_bytes(Response& r, std::uint64_t n) {
    // Per byte by rate, or one byte when scheduled.
    std::size_t total = 0;
    for (const ReplySegment& s : r) total += s.bytes.size();
    for (FaultKind k : {FaultKind::Drop, FaultKind::Corrupt}) {
        const FaultConfig::Scheduled* at = scheduled(k, n);
        // total means no scheduled hit, since index runs from 0 to total - 1. A scheduled byte
        // past the end likewise hits nothing.
        const std::size_t chosen = !at        ? total
                                   : at->byte ? *at->byte
                                              : rng_.below(static_cast<std::uint32_t>(total));
        std::size_t index = 0;
        for (ReplySegment& s : r) {
            std::vector<std::uint8_t> out;
            out.reserve(s.bytes.size());
            for (std::uint8_t b : s.bytes) {
                const bool hit = index++ == chosen || rng_.chance(faults_[k]);
                if (!hit) {
                    out.push_back(b);
                    continue;
                }
                char what[32];
                if (k == FaultKind::Drop) {
                    std::snprintf(what, sizeof what, "byte %zu (0x%02X)", index - 1, b);
                } else {
                    const auto bad = static_cast<std::uint8_t>(b ^ (1 + rng_.below(255)));
                    std::snprintf(what, sizeof what, "byte %zu 0x%02X -> 0x%02X", index - 1, b,
                                  bad);
                    out.push_back(bad);
                }
                note_fault(k, n, what);
            }
            s.bytes = std::move(out);
        }
        // Corrupt runs on what the drops left, so its positions and its draw need the new length:
        // one byte dropped from 13 leaves positions 0..11.
        if (k == FaultKind::Drop) {
            total = 0;
            for (const ReplySegment& s : r) total += s.bytes.size();
        }
    }
}

void Firmware::add_stale_bytes(ReplySegment& first, std::uint64_t n) {
    // Left-overs of an earlier exchange, never a start byte: the host skips them.
    const std::uint32_t count = 1 + rng_.below(4);
    std::vector<std::uint8_t> stale;
    for (std::uint32_t i = 0; i < count; ++i) {
        // 255 values are drawn and those from FRAME_START up move one higher, which covers 0..255
        // with FRAME_START alone left out.
        auto v = static_cast<std::uint8_t>(rng_.below(255));
        if (v >= FRAME_START) ++v;
        stale.push_back(v);
    }
    first.bytes.insert(first.bytes.begin(), stale.begin(), stale.end());
    note_fault(FaultKind::Stale, n, std::to_string(count) + " bytes");
}

// Payload positions are fixed per command, so a caller that builds its own frames must supply the
// full payload.
Firmware::Answer Firmware::execute(const Request& req) {
    const auto& p = req.payload;
    const std::uint8_t installed = installed_mask();
    switch (req.command) {
        case CMD_SET_TYPE: {
            std::array<std::uint8_t, SET_TYPE_PAYLOAD> keep{};
            std::copy_n(p.begin(), keep.size(), keep.begin());
            set_type_ = keep;
            return {REPLY_ACK, std::vector<std::uint8_t>{0, 0, installed}};
        }
        case CMD_SET_ADDRESS:
            // Low byte first: payload 34 12 00 (hex) sets address 0x1234.
            address_ = static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
            return {REPLY_ACK, std::nullopt};
        case CMD_READ_BLOCK: {
            // One byte cannot say 256, so 0 stands for it.
            const std::size_t n = p[0] == 0 ? 256 : p[0];
            // The lowest socket named; an empty socket reads as a floating bus.
            int socket = -1;
            for (int k = 0; k < SOCKET_COUNT && socket < 0; ++k)
                if (p[1] & socket_mask_bit(k)) socket = k;
            // Filled with FF first, so an empty socket, a request naming none and addresses past
            // the chip's end need no branch of their own.
            std::vector<std::uint8_t> data(n, 0xFF);
            if (socket >= 0 && installed & socket_mask_bit(socket)) {
                Socket& s = sockets_[static_cast<std::size_t>(socket)];
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint64_t a = std::uint64_t{address_} + i;
                    if (a < s.cells.size()) data[i] = s.cells[a];
                }
                // Weak cells overwrite the plain contents afterwards. Testing w.address >=
                // address_ first keeps the unsigned subtraction from wrapping.
                for (WeakCell& w : s.weak)
                    if (w.address >= address_ && w.address - address_ < n)
                        data[w.address - address_] = read_weak(socket, w);
            }
            // The counter is 24 bits wide: 0xFFFFF0 plus 256 comes round to 0x0000F0.
            address_ = static_cast<std::uint32_t>((address_ + n) & 0xFFFFFF);
            return {REPLY_ACK, std::move(data)};
        }
        case CMD_WRITE_BLOCK: {
            const std::size_t n = p[0];
            if (n == 0 || n > WRITE_BLOCK_MAX) {
                note("write of " + std::to_string(n) + " bytes refused");
                return {REPLY_REFUSED, std::nullopt};
            }
            const std::span<const std::uint8_t> data(p.data() + 1, n);
            // One byte written just past the last cell of an erasable chip is an erase, and its
            // value is the mask: with size 0x2000, a write of 1 byte at 0x2000. Longer writes
            // there go to write_block.
            const bool erase_request = n == 1 && address_ == geometry_.size && geometry_.erasable();
            std::vector<std::uint8_t> reply = erase_request ? erase(data[0]) : write_block(data);
            address_ = static_cast<std::uint32_t>((address_ + n) & 0xFFFFFF);
            return {REPLY_ACK, std::move(reply)};
        }
        case CMD_BLANK_CHECK:
            return {REPLY_ACK, std::vector<std::uint8_t>{0, not_blank_mask(), installed}};
        case CMD_IDENTIFY: {
            const auto record = identify_record();
            std::vector<std::uint8_t> data(p[0], 0);
            std::copy_n(record.begin(), std::min(data.size(), record.size()), data.begin());
            return {REPLY_ACK, std::move(data)};
        }
        default:
            return {REPLY_REFUSED, std::nullopt};  // the parser lets none through
    }
}

// The same block goes to every installed socket. One failing byte is enough to set a socket's bit
// in the reply, and the bytes after it are still tried.
std::vector<std::uint8_t> Firmware::write_block(std::span<const std::uint8_t> data) {
    std::uint8_t not_taken = 0;
    std::uint8_t not_blank = 0;
    for (int k = 0; k < SOCKET_COUNT; ++k) {
        Socket& s = sockets_[static_cast<std::size_t>(k)];
        const std::uint8_t bit = socket_mask_bit(k);
        if (!s.installed) {
            if (s.flags_when_empty) not_taken |= bit;
            continue;
        }
        if (s.never_takes) ++counts_.never_taken;
        for (std::size_t i = 0; i < data.size(); ++i) {
            const std::uint64_t a = std::uint64_t{address_} + i;
            if (a >= s.cells.size()) {  // past the chip's last address
                not_taken |= bit;
                continue;
            }
            const CellResult c = program_cell(geometry_, s.cells[a], data[i], s.never_takes);
            s.cells[a] = c.cell;
            // c.taken was settled before this change, so the flags don't show it: with blank FF, a
            // cell programmed to 00 ends as 01 and is still reported as program_cell judged it.
            if (s.stuck_bit)
                s.cells[a] = static_cast<std::uint8_t>((c.cell & ~1u) | (geometry_.blank & 1u));
            if (!c.taken) not_taken |= bit;
            if (c.needed_blank) not_blank |= bit;
        }
    }
    return {not_taken, not_blank, installed_mask()};
}

// A chip that never takes data keeps its cells and is flagged only when one inside the regions is
// not blank. Cells outside the regions are neither erased nor checked.
std::vector<std::uint8_t> Firmware::erase(std::uint8_t mask) {
    const std::vector<Region> regions = erase_regions(geometry_, mask);
    std::uint8_t failed = 0;
    for (int k = 0; k < SOCKET_COUNT; ++k) {
        Socket& s = sockets_[static_cast<std::size_t>(k)];
        if (!s.installed) continue;
        if (s.never_takes) ++counts_.never_taken;
        for (const Region& r : regions) {
            for (std::uint32_t a = r.begin; a < r.end; ++a) {
                if (!s.never_takes) s.cells[a] = geometry_.blank;
                if (!cell_is_blank(geometry_, s.cells[a])) failed |= socket_mask_bit(k);
            }
        }
    }
    char line[64];
    std::snprintf(line, sizeof line, "erase mask 0x%02X: %zu region(s)", mask, regions.size());
    note(line);
    return {failed, 0, installed_mask()};
}

std::uint8_t Firmware::not_blank_mask() const {
    std::uint8_t mask = 0;
    for (int k = 0; k < SOCKET_COUNT; ++k) {
        const Socket& s = sockets_[static_cast<std::size_t>(k)];
        if (!s.installed) continue;
        if (!std::all_of(s.cells.begin(), s.cells.end(),
                         [&](std::uint8_t c) { return cell_is_blank(geometry_, c); }))
            mask |= socket_mask_bit(k);
    }
    return mask;
}

std::uint8_t Firmware::read_weak(int socket, WeakCell& cell) {
    const Socket& s = sockets_[static_cast<std::size_t>(socket)];
    std::uint8_t v = s.cells[cell.address];
    if (cell.bias) {
        // A bias of 0.75 keeps the contents in about three of four reads and flips the same bit in
        // the rest.
        if (!weak_rng_.chance(*cell.bias)) v ^= weak_bit(socket, cell.address);
    } else {
        // Only the chip's data bits float: a 4-bit chip's upper bits read as blank as ever.
        const auto upper = static_cast<std::uint8_t>(geometry_.blank & ~geometry_.width_mask);
        // Redraws until the value differs from the last read, so the mask needs at least one data
        // bit for the loop to end.
        do {
            v = static_cast<std::uint8_t>(upper | (weak_rng_.next() & geometry_.width_mask));
        } while (cell.last_read && v == *cell.last_read);
    }
    cell.last_read = v;
    ++counts_.weak_reads;
    char line[64];
    std::snprintf(line, sizeof line, "weak cell %d@0x%05X read %02X", socket,
                  static_cast<unsigned>(cell.address), v);
    note(line);
    return v;
}

// Socket numbers 0..5 fit in the three bits freed by the shift, so each cell gets a seed of its
// own: address 0x10 in socket 2 gives 0x82 before the mixing.
std::uint8_t Firmware::weak_bit(int socket, std::uint32_t address) const {
    // From the seed and the cell alone, so it does not hang on the order of reads.
    Rng pick(faults_.seed ^ WEAK_SEED ^
             (std::uint64_t{address} << 3 | static_cast<unsigned>(socket)));
    // A width mask of 0x0F has 4 bits, so the bit picked is 0..3.
    const auto width = static_cast<std::uint32_t>(std::popcount(geometry_.width_mask));
    return static_cast<std::uint8_t>(1u << pick.below(width));
}

std::uint8_t Firmware::installed_mask() const {
    std::uint8_t mask = 0;
    for (int k = 0; k < SOCKET_COUNT; ++k)
        if (sockets_[static_cast<std::size_t>(k)].installed) mask |= socket_mask_bit(k);
    return mask;
}

// Afterwards the socket holds exactly geometry_.size cells, which erase builds on. Too long an
// image is refused before the socket is touched; a bad socket number throws from at().
bool Firmware::install(int socket, std::vector<std::uint8_t> contents) {
    if (contents.size() > geometry_.size) return false;
    contents.resize(geometry_.size, geometry_.blank);
    // A 4-bit chip has no upper cells: they read as blank whatever the file said.
    const auto upper = static_cast<std::uint8_t>(geometry_.blank & ~geometry_.width_mask);
    // With blank FF and mask 0F, upper is F0, so 3A is stored as FA.
    for (std::uint8_t& c : contents)
        c = static_cast<std::uint8_t>(upper | (c & geometry_.width_mask));
    Socket& s = sockets_.at(static_cast<std::size_t>(socket));
    s.installed = true;
    s.cells = std::move(contents);
    return true;
}

void Firmware::install_blank(int socket) {
    install(socket, {});
}

// Fault settings and weak cells belong to the socket and outlast the chip, so the next one
// installed has them too.
void Firmware::remove(int socket) {
    Socket& s = sockets_.at(static_cast<std::size_t>(socket));
    s.installed = false;
    s.cells.clear();
}

std::span<std::uint8_t> Firmware::contents(int socket) {
    return sockets_.at(static_cast<std::size_t>(socket)).cells;
}

std::span<const std::uint8_t> Firmware::contents(int socket) const {
    return sockets_.at(static_cast<std::size_t>(socket)).cells;
}

void Firmware::set_never_takes(int socket, bool never) {
    sockets_.at(static_cast<std::size_t>(socket)).never_takes = never;
}

void Firmware::set_stuck_bit(int socket, bool stuck) {
    sockets_.at(static_cast<std::size_t>(socket)).stuck_bit = stuck;
}

void Firmware::add_weak_cell(int socket, std::uint32_t address, std::optional<double> bias) {
    sockets_.at(static_cast<std::size_t>(socket)).weak.push_back({address, bias, std::nullopt});
}

void Firmware::set_flags_when_empty(int socket, bool flags) {
    sockets_.at(static_cast<std::size_t>(socket)).flags_when_empty = flags;
}

void Firmware::set_ident_text(std::string_view text) {
    ident_text_ = std::string(text.substr(0, IDENT_TEXT_MAX));
}

std::array<std::uint8_t, IDENT_RECORD_SIZE> Firmware::identify_record() const {
    std::array<std::uint8_t, IDENT_RECORD_SIZE> rec{};
    // 0..15: signature, firmware version, socket count, installed chips and their geometry.
    rec[0] = 'P';
    rec[1] = 'S';
    rec[2] = 'I';
    rec[3] = 'M';
    rec[4] = 1;
    rec[5] = 0;
    rec[6] = SOCKET_COUNT;
    rec[7] = installed_mask();
    for (int i = 0; i < 4; ++i)
        rec[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(geometry_.size >> (8 * i));
    rec[12] = geometry_.device_code;
    rec[13] = geometry_.blank;
    rec[14] = geometry_.flags;
    std::copy(ident_text_.begin(), ident_text_.end(), rec.begin() + IDENT_TEXT_OFFSET);
    return rec;
}

}  // namespace promsim
