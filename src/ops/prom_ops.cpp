/*
 * Carries byte ranges between the chips and the image, or checks one against the other, in small
 * chunks. An operation first lets the frame open its box and check the link and sockets, then a
 * range or scan function walks the chunks with an image stream, and the outcome is packed into an
 * OpResult together with the socket masks. The device advances its own address with each block, so
 * chunks must follow each other from the address the frame was started with, unless a new address
 * is sent. The scan functions leave the box open on ok and closed after a failure or an escape,
 * which tells the caller whether it still has to close it.
 */
#include "ops/prom_ops.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "ops/image_stream.h"
#include "ops/temp_file_report.h"
#include "platform/cp866.h"

namespace {
// Bytes from `address` to the end of its chunk, cut at `end`.
std::size_t first_count(std::uint32_t address, std::uint32_t end, std::size_t chunk) {
    // An unaligned start gets a short first chunk, and later ones begin on a chunk boundary. With
    // chunk 256, address 0x130 gives 256 - 0x30 = 0xD0 bytes, so the next address is 0x200. Needs
    // address < end, since the unsigned end - address would wrap otherwise; the loops that call
    // this test it first.
    const std::size_t count = chunk - address % chunk;
    return std::min<std::size_t>(count, end - address);
}

bool all_equal(std::span<const std::uint8_t> data, std::uint8_t value) {
    return std::all_of(data.begin(), data.end(), [&](std::uint8_t b) { return b == value; });
}
}  // namespace

// Callers ask for consecutive chunks, even those they will not send to the chip, so the reader is
// walked through the range without holes.
const std::uint8_t* PromOperations::image_bytes(ScreenSave& box, ImageReader& reader,
                                                std::uint32_t address, std::size_t n) {
    const std::uint8_t* bytes = reader.next(address, n);
    if (bytes == nullptr) report_temp_file_error(frame_, box, reader.status());
    return bytes;
}

// No address is passed to the device: a read goes on from where the one before it stopped.
// Skipping or repeating a chunk would therefore pair chip bytes with the wrong image addresses.
bool PromOperations::read_chip_block(ScreenSave& box, SocketSel socket,
                                     std::span<std::uint8_t> data) {
    if (prog_.cmd_read_block(socket, data) == LinkResult::ok) return true;
    frame_.report_operation_failure(box, FailureKind::link);
    return false;
}

std::uint32_t PromOperations::image_end(std::uint32_t end) const {
    return store_.reach(end);
}

// Without an answer, installed keeps its default value, so the result does not offer a socket mask
// this operation could not confirm.
OpResult PromOperations::result(Outcome outcome, SocketSel socket) const {
    OpResult r;
    r.outcome = outcome;
    r.socket = socket;
    if (outcome != Outcome::no_answer) r.installed = frame_.sockets.installed;
    return r;
}

// Call only after READY has been ruled out: whatever is neither NO_LINK nor EMPTY_SOCKET becomes
// no_chip here.
OpResult PromOperations::start_result(FrameStart start, SocketSel socket) const {
    if (start == FrameStart::NO_LINK) return result(Outcome::no_answer, socket);
    return result(start == FrameStart::EMPTY_SOCKET ? Outcome::empty_socket : Outcome::no_chip,
                  socket);
}

// The end is clamped before the box opens, so the transfer and its progress both use the shortened
// range. Fuse-map types skip the transfer and return ok with the image untouched.
OpResult PromOperations::read_prom(SocketSel socket, std::uint32_t start, std::uint32_t end) {
    end = image_end(end);
    ScreenSave box;
    const FrameStart started = frame_.start_operation(box, "       Чтение PROM"_cp, start);
    if (started != FrameStart::READY) return start_result(started, socket);
    Outcome outcome = Outcome::ok;
    if (!chip_.is_fuse_map_type()) {
        panel_.update_status_panel(socket_bit(socket), StatusEvent::reading);
        outcome = read_range(box, socket, start, end);
    }
    // Only an ok run still has its box here; the failure paths of read_range have closed it.
    if (outcome == Outcome::ok) tk_.restore_screen_rect(std::move(box));
    frame_.reset_panel();
    return result(outcome, socket);
}

// Bytes go to the image chunk by chunk, so a link failure or an escape leaves the earlier chunks
// already handed to the writer. A range with start at or past end runs no chunk and returns ok.
Outcome PromOperations::read_range(ScreenSave& box, SocketSel socket, std::uint32_t start,
                                   std::uint32_t end) {
    ImageWriter writer(store_, start);
    if (writer.status() != StoreStatus::ok) {
        report_temp_file_error(frame_, box, writer.status());
        return Outcome::temp_file_error;
    }
    std::array<std::uint8_t, READ_CHUNK> device_block{};
    for (std::uint32_t address = start; address < end;) {
        const std::size_t count = first_count(address, end, READ_CHUNK);
        const auto data = std::span(device_block).first(count);
        if (!read_chip_block(box, socket, data)) return Outcome::link_failure;
        // The last argument is true only for the final chunk. For 0x130 to 0x250 the chunks are
        // 0xD0 and 0x50 bytes, and at 0x200 the remaining 0x50 equals count.
        if (writer.put(address, data, end - address == count) != StoreStatus::ok) {
            report_temp_file_error(frame_, box, writer.status());
            return Outcome::temp_file_error;
        }
        // Tested after the put, so an escape at the last chunk still returns aborted although the
        // whole range has been handed over.
        if (frame_.progress_escaped(box, static_cast<std::uint32_t>(address + count - start),
                                    end - start))
            return Outcome::aborted;
        address += static_cast<std::uint32_t>(count);
    }
    return Outcome::ok;
}

// program_range returns ok even when some sockets failed, as long as it could carry on; the masks
// collected in the frame decide here whether the run counts as not_written.
OpResult PromOperations::program_prom(std::uint32_t start, std::uint32_t end) {
    end = image_end(end);
    ScreenSave box;
    const FrameStart started = frame_.start_operation(box, "   Программирование PROM"_cp, start);
    if (started != FrameStart::READY) return start_result(started);
    if (chip_.is_fuse_map_type()) {
        frame_.success_signal();
        tk_.restore_screen_rect(std::move(box));
        frame_.reset_panel();
        return result(Outcome::ok);
    }
    panel_.update_status_panel(frame_.sockets.installed, StatusEvent::writing);
    Outcome outcome = program_range(box, start, end);
    // The masks are read out before the panel can be reset, so the result reports what this run
    // noted.
    const SocketMask not_written = frame_.sockets.not_written;
    const SocketMask not_blank = frame_.sockets.not_blank;
    const SocketMask stray = frame_.sockets.stray;
    if (outcome == Outcome::ok) {
        if (not_written != 0 || not_blank != 0) {
            frame_.error_signal();
            outcome = Outcome::not_written;
        } else {
            frame_.success_signal();
        }
        tk_.restore_screen_rect(std::move(box));
    }
    // The failure words stay on the panel until the next operation's link check.
    if (not_written == 0 && not_blank == 0) frame_.reset_panel();
    OpResult r = result(outcome);
    r.not_written = not_written;
    r.not_blank = not_blank;
    r.stray = stray;
    // Bits of sockets without a chip are cut off. With not_written 0x06, not_blank 0 and installed
    // 0x03, failed is 0x02.
    r.failed = static_cast<SocketMask>((not_written | not_blank) & r.installed);
    return r;
}

// Writes the same data to the installed chips at once and leaves out chunks that are entirely
// blank, as these would change nothing in a blank chip. A fault in some sockets is noted in the
// frame and the run goes on for the others.
Outcome PromOperations::program_range(ScreenSave& box, std::uint32_t start, std::uint32_t end) {
    ImageReader reader(store_, start);
    if (reader.status() != StoreStatus::ok) {
        report_temp_file_error(frame_, box, reader.status());
        return Outcome::temp_file_error;
    }
    // Shared by the address and the write command, so both end with the error signal, the closed
    // box and the same outcome.
    auto link_failure = [&] {
        frame_.error_signal();
        frame_.report_operation_failure(box, FailureKind::link);
        return Outcome::link_failure;
    };
    std::array<std::uint8_t, PROGRAM_CHUNK> device_block{};
    // True while the device's own address lags behind the loop because blank chunks were skipped.
    bool gap = false;
    for (std::uint32_t address = start; address < end;) {
        const std::size_t count = first_count(address, end, PROGRAM_CHUNK);
        const std::uint8_t* image = image_bytes(box, reader, address, count);
        if (image == nullptr) return Outcome::temp_file_error;
        const auto data = std::span(device_block).first(count);
        std::copy_n(image, count, data.begin());
        // The test uses the type's blank value, not a fixed 0xFF. A blank chunk costs no link
        // traffic, and blank chunks at the end of the range need no address command at all.
        if (all_equal(data, chip_.cur_blank)) {
            gap = true;
        } else {
            if (gap) {
                gap = false;
                // Say the chunk at 0x40 was blank: the device still points at 0x40 when the loop
                // reaches 0x80, so without this command the data for 0x80 would land at 0x40.
                if (prog_.cmd_set_address(address) != LinkResult::ok) return link_failure();
            }
            const DeviceReply reply = prog_.cmd_write_block(data);
            if (!reply.ok()) return link_failure();
            // False means no socket is left worth writing to, so the run stops; failures in only
            // some sockets pass and are picked up by program_prom from the masks.
            if (!frame_.note_write_reply(reply)) {
                frame_.error_signal();
                frame_.report_operation_failure(box, FailureKind::all_sockets);
                return Outcome::not_written;
            }
        }
        if (frame_.progress_escaped(box, static_cast<std::uint32_t>(address + count - start),
                                    end - start))
            return Outcome::aborted;
        address += static_cast<std::uint32_t>(count);
    }
    return Outcome::ok;
}

// Address 0x1A2B with image FF and chip 7F prints as 01A2B, FF and 7F in hex, or as 0015053, 377
// and 177 in octal. The widths are minimums, so a longer address is not cut. The strings behind
// c_str() live until the snprintf call ends.
std::string PromOperations::format_difference(const Difference& d) const {
    char text[64];
    if (hex_display_)
        std::snprintf(text, sizeof text, "%s%05lX %s%02X PROM:%02X", "Адрес:"_cp.c_str(),
                      static_cast<unsigned long>(d.address), "Буфер:"_cp.c_str(),
                      static_cast<unsigned>(d.image), static_cast<unsigned>(d.chip));
    else
        std::snprintf(text, sizeof text, "%s%07lo %s%03o PROM:%03o", "Адрес:"_cp.c_str(),
                      static_cast<unsigned long>(d.address), "Буфер:"_cp.c_str(),
                      static_cast<unsigned>(d.image), static_cast<unsigned>(d.chip));
    return text;
}

KeyCode PromOperations::show_difference_page(std::uint32_t total,
                                             std::span<const Difference> entries, bool more) {
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const Difference& d : entries) lines.push_back(format_difference(d));
    // Octal lines are four characters longer than hex ones, two in the address and one in each
    // byte value, hence the wider page.
    return frame_.reporter().difference_page(total, lines, more, hex_display_ ? 33 : 37);
}

// A run with differences has two endings: full pages are shown inside compare_scan, and what
// remains is shown here. The socket must be a single one, because it indexes the differences array
// below.
OpResult PromOperations::compare_prom(SocketSel socket, std::uint32_t start, std::uint32_t end) {
    end = image_end(end);
    ScreenSave box;
    // With no chip installed there is no socket left to run: the warning is the run's last box.
    const FrameStart started = frame_.start_socket_operation(box, "    Сравнение с PROM"_cp, start,
                                                             socket, NoChip::END_RUN);
    if (started != FrameStart::READY) return start_result(started, socket);
    // The end of a run that found nothing wrong: the last socket's box waits for a key.
    auto no_difference = [&] {
        ScreenSave message =
            frame_.reporter().open_message({Severity::notice, "Различий не найдено"_cp});
        frame_.success_signal();
        frame_.note_last_socket(socket);
        frame_.close_after_key(std::move(box), std::move(message));
        frame_.reset_panel();
        return result(Outcome::ok, socket);
    };
    if (chip_.is_fuse_map_type()) return no_difference();

    panel_.update_status_panel(socket_bit(socket), StatusEvent::comparing);
    DifferencePages pages;
    Outcome outcome = compare_scan(box, socket, start, end, pages);
    if (outcome == Outcome::ok && pages.total == 0) return no_difference();
    if (outcome == Outcome::ok) {
        // The error signal is given once per compare: here only if no full page has given it
        // already.
        if (!pages.signalled) frame_.error_signal();
        // With 20 differences the scan has shown 16 and this page holds the last 4. With exactly
        // 32 nothing is left over, and the page is called with no entries but the total of 32.
        show_difference_page(pages.total, std::span(pages.page).first(pages.count), false);
        tk_.restore_screen_rect(std::move(box));
        outcome = Outcome::differences;
    }
    frame_.reset_panel();
    OpResult r = result(outcome, socket);
    // SOCKET_MASTER takes slot 0. The count is stored after an escape or a failure too, and then
    // covers only the part compared so far.
    r.differences[static_cast<std::size_t>(socket - SOCKET_MASTER)] = pages.total;
    if (pages.total != 0) r.failed = socket_bit(socket);
    return r;
}

// Collects differences in pages and shows a page as soon as it is full, even in the middle of a
// chunk. The caller gets the unshown rest in pages.page, with pages.count entries.
Outcome PromOperations::compare_scan(ScreenSave& box, SocketSel socket, std::uint32_t start,
                                     std::uint32_t end, DifferencePages& pages) {
    ImageReader reader(store_, start);
    if (reader.status() != StoreStatus::ok) {
        report_temp_file_error(frame_, box, reader.status());
        return Outcome::temp_file_error;
    }
    std::array<std::uint8_t, READ_CHUNK> chip_block{};
    bool page_printed = false;
    for (std::uint32_t address = start; address < end;) {
        const std::size_t count = first_count(address, end, READ_CHUNK);
        const auto data = std::span(chip_block).first(count);
        if (!read_chip_block(box, socket, data)) return Outcome::link_failure;
        // The reporter hears about a shown page only once another chip block has been read, so a
        // page in the last chunk is not followed by this call.
        if (page_printed) {
            frame_.reporter().block_after_page();
            page_printed = false;
        }
        if (frame_.progress_escaped(box, static_cast<std::uint32_t>(address + count - start),
                                    end - start))
            return Outcome::aborted;
        const std::uint8_t* image = image_bytes(box, reader, address, count);
        if (image == nullptr) return Outcome::temp_file_error;
        for (std::size_t i = 0; i < count; ++i) {
            if (image[i] == data[i]) continue;
            ++pages.total;
            // The index stays inside the array because count goes back to 0 below whenever it
            // reaches DIFF_PAGE_ROWS.
            pages.page[pages.count++] = {static_cast<std::uint32_t>(address + i), data[i],
                                         image[i]};
            if (pages.count < DIFF_PAGE_ROWS) continue;
            if (!pages.signalled) {
                frame_.error_signal();
                pages.signalled = true;
            }
            const KeyCode k = show_difference_page(pages.total, pages.page, true);
            page_printed = true;
            if (k == key::ESC) {
                // The box is closed here because compare_prom restores it only after an ok scan.
                tk_.restore_screen_rect(std::move(box));
                return Outcome::aborted;
            }
            pages.count = 0;
        }
        address += static_cast<std::uint32_t>(count);
    }
    return Outcome::ok;
}

// Reads the chips one after another and compares them with the blank value here instead of asking
// the device. A link failure or an escape ends both loops through outcome, and the frame's
// not_blank mask is set only after a complete scan.
Outcome PromOperations::epld_blank_scan(ScreenSave& box, SocketMask& not_blank) {
    const std::uint32_t size = chip_.cur_size;
    // Progress runs over all installed chips together, so the total is the number of chips times
    // the chip size.
    const auto total = static_cast<std::uint32_t>(socket_count(frame_.sockets.installed)) * size;
    std::uint32_t done = 0;
    not_blank = 0;
    std::array<std::uint8_t, READ_CHUNK> chip_block{};
    Outcome outcome = Outcome::ok;
    for (SocketSel s = SOCKET_MASTER; outcome == Outcome::ok && s < SOCKET_ALL; ++s) {
        if ((frame_.sockets.installed & socket_bit(s)) == 0) continue;
        // check_link pointed the device at 0 for the first socket only.
        if (done != 0 && prog_.cmd_set_address(0) != LinkResult::ok)
            outcome = Outcome::link_failure;
        for (std::uint32_t address = 0; outcome == Outcome::ok && address < size;) {
            const std::size_t count = first_count(address, size, READ_CHUNK);
            const auto data = std::span(chip_block).first(count);
            if (prog_.cmd_read_block(s, data) != LinkResult::ok) {
                outcome = Outcome::link_failure;
                break;
            }
            address += static_cast<std::uint32_t>(count);
            done += static_cast<std::uint32_t>(count);
            if (!all_equal(data, chip_.cur_blank)) {
                // One byte settles it; the rest of this chip counts as checked.
                not_blank = static_cast<SocketMask>(not_blank | socket_bit(s));
                // Keeps done in step with total. With 1024-byte chips, a second chip that fails in
                // its first 256 bytes has done at 1280; adding the other 768 gives 2048, as if it
                // had been read to the end. Setting address to size then ends this chip's loop.
                done += size - address;
                address = size;
            }
            if (frame_.progress_escaped(box, done, total)) outcome = Outcome::aborted;
        }
    }
    // Reported once after the loops, which is why they call the read command directly and not
    // read_chip_block, which would close the box itself.
    if (outcome == Outcome::link_failure) frame_.report_operation_failure(box, FailureKind::link);
    if (outcome == Outcome::ok) {
        frame_.sockets.not_blank = not_blank;
        panel_.update_status_panel(not_blank, StatusEvent::not_blank);
    }
    return outcome;
}

// Checks every installed chip in one operation. EPLD types are read back byte by byte; for the
// others a single command lets the device do the test and return the mask of chips that are not
// blank.
OpResult PromOperations::blank_check() {
    ScreenSave box;
    const FrameStart started = frame_.start_operation(box, " Проверка ROM на чистоту"_cp, 0);
    if (started != FrameStart::READY) return start_result(started);
    panel_.update_status_panel(frame_.sockets.installed, StatusEvent::blank_testing);
    SocketMask mask = 0;
    Outcome outcome = Outcome::ok;
    if (chip_.is_epld_type()) {
        outcome = epld_blank_scan(box, mask);
    } else {
        const DeviceReply reply = prog_.cmd_blank_check();
        if (reply.ok()) {
            frame_.sockets.not_blank = reply.not_blank;
            panel_.update_status_panel(reply.not_blank, StatusEvent::not_blank);
        } else {
            frame_.report_operation_failure(box, FailureKind::link);
            outcome = Outcome::link_failure;
        }
        mask = reply.not_blank;
    }
    // The box is already closed on these paths, so only the panel is left to reset, and the
    // partial mask is not returned.
    if (outcome != Outcome::ok) {
        frame_.reset_panel();
        return result(outcome);
    }
    ScreenSave message;
    if (mask == 0) {
        panel_.update_status_panel(frame_.sockets.installed, StatusEvent::blank);
        message = frame_.reporter().open_message({Severity::notice, "  Все PROM чистые  "_cp, 7});
    } else {
        // Marks the remaining installed sockets as blank: installed 0x07 with mask 0x02 leaves
        // 0x05.
        panel_.update_status_panel(
            static_cast<SocketMask>(frame_.sockets.installed & ~static_cast<unsigned>(mask)),
            StatusEvent::blank);
        message = frame_.reporter().open_message({Severity::warning, "Есть не чистые PROM"_cp, 7});
    }
    frame_.close_after_key(std::move(box), std::move(message));
    frame_.reset_panel();
    OpResult r = result(mask == 0 ? Outcome::ok : Outcome::not_blank);
    r.not_blank = mask;
    r.failed = mask;
    return r;
}

// Stops at the first byte that cannot be programmed and gives no address. Both ok and not_possible
// leave the box open for the caller's message. It clamps the range itself, so write_test passes
// its end on unchanged.
Outcome PromOperations::write_test_scan(ScreenSave& box, SocketSel socket, std::uint32_t start,
                                        std::uint32_t end) {
    end = image_end(end);
    ImageReader reader(store_, start);
    if (reader.status() != StoreStatus::ok) {
        report_temp_file_error(frame_, box, reader.status());
        return Outcome::temp_file_error;
    }
    std::array<std::uint8_t, READ_CHUNK> chip_block{};
    for (std::uint32_t address = start; address < end;) {
        const std::size_t count = first_count(address, end, READ_CHUNK);
        const auto data = std::span(chip_block).first(count);
        if (!read_chip_block(box, socket, data)) return Outcome::link_failure;
        // Comes before the comparison, so an escape wins over a conflict in the same chunk.
        if (frame_.progress_escaped(box, static_cast<std::uint32_t>(address + count - start),
                                    end - start))
            return Outcome::aborted;
        const std::uint8_t* image = image_bytes(box, reader, address, count);
        if (image == nullptr) return Outcome::temp_file_error;
        for (std::size_t i = 0; i < count; ++i)
            if (write_conflict(address + static_cast<std::uint32_t>(i), data[i], image[i]))
                return Outcome::not_possible;
        address += static_cast<std::uint32_t>(count);
    }
    return Outcome::ok;
}

// True when a bit would have to go back to its blank state, which programming cannot do. A bit
// still blank on the chip never conflicts.
bool PromOperations::write_conflict(std::uint32_t address, unsigned on_chip, unsigned wanted) {
    unsigned conflict;
    if (chip_.is_epld_type()) {
        // The mask byte of address a sits at cur_size + a; past the buffer every bit counts.
        std::uint8_t mask = 0xFF;
        if (store_.read(chip_.cur_size + address, std::span(&mask, 1)) != StoreStatus::ok)
            mask = 0xFF;
        // For EPLD types a conflict is a bit that is 1 on the chip, 0 in the image and set in the
        // mask. Chip FF and wanted F0 conflict under mask 0F, but not under mask F0, where the
        // differing bits do not count.
        conflict = mask & on_chip & ~wanted;
    } else {
        const unsigned blank = chip_.cur_blank;
        // The left side holds the bits already programmed, the right side those the image wants
        // blank. With blank FF, chip 0F and wanted 1F give F0 & 1F = 10, a conflict; wanted 0E
        // gives F0 & 0E = 0, so the byte can still be written.
        conflict = (on_chip ^ blank) & (wanted ^ ~blank);
    }
    return (conflict & 0xFF) != 0;
}

OpResult PromOperations::write_test(SocketSel socket, std::uint32_t start, std::uint32_t end) {
    ScreenSave box;
    // The result stops a run over all sockets, so the warning is its last box.
    const FrameStart started = frame_.start_socket_operation(box, "Тест на возможность записи"_cp,
                                                             start, socket, NoChip::END_RUN);
    if (started != FrameStart::READY) return start_result(started, socket);
    // The fuse-map types have no byte image to conflict with the chip.
    Outcome outcome = Outcome::ok;
    if (!chip_.is_fuse_map_type()) {
        panel_.update_status_panel(socket_bit(socket), StatusEvent::write_testing);
        outcome = write_test_scan(box, socket, start, end);
        // For these outcomes the scan has closed the box and shown the reason, so no message may
        // be opened over it.
        if (outcome != Outcome::ok && outcome != Outcome::not_possible) {
            frame_.reset_panel();
            return result(outcome, socket);
        }
    }
    ScreenSave message;
    if (outcome == Outcome::not_possible) {
        message = frame_.reporter().open_message({Severity::warning, "Запись PROM не возможна"_cp});
        // Takes back the flag that run_on_all_sockets raises at its start.
        frame_.run_goes_on = false;
    } else {
        message = frame_.reporter().open_message({Severity::notice, "Запись PROM возможна"_cp});
        frame_.note_last_socket(socket);
    }
    frame_.close_after_key(std::move(box), std::move(message));
    frame_.reset_panel();
    OpResult r = result(outcome, socket);
    if (outcome == Outcome::not_possible) r.failed = socket_bit(socket);
    return r;
}

// The mask is cleared first, so that only sockets found from send_type on are run. If none is
// installed, SOCKET_ALL is returned just as when the device does not answer.
SocketSel run_on_all_sockets(OperationFrame& frame, const std::function<bool(SocketSel)>& op) {
    frame.run_goes_on = true;
    frame.sockets.installed = 0;
    SocketSel last = SOCKET_ALL;
    if (!frame.send_type()) return last;
    // Each run's link check renews the mask, and the run's own last-socket test reads it too.
    for (SocketSel s = SOCKET_MASTER; s < SOCKET_ALL; ++s) {
        // The mask is read afresh on each pass, so a chip that an earlier run's link check no
        // longer found is skipped.
        if ((frame.sockets.installed & socket_bit(s)) == 0) continue;
        last = s;
        // last is set before the call, so the socket whose op returned false is the one returned.
        if (!op(s)) break;
    }
    return last;
}
