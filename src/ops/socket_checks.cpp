// Checks run in several sockets one after the other: the read-back compare and the write test's
// scan.
#include <algorithm>
#include <array>

#include "ops/prom_ops.h"
#include "ops/temp_file_report.h"
#include "platform/cp866.h"

// Compares the chip in each chosen socket with the stored image, counting differing bytes per
// socket. A mismatch does not end the run; the remaining sockets are still compared and the
// failures are reported together at the end. A link or image error or the user's escape ends it at
// once.
OpResult PromOperations::compare_sockets(SocketMask sockets, std::uint32_t start,
                                         std::uint32_t end) {
    end = image_end(end);
    // Nothing asked, nothing to tell the device.
    if (sockets == 0) return result(Outcome::ok);
    // The console shows no box: a script reads the result lines instead.
    ScreenSave box =
        frame_.reporter().open_box(BoxKind::check, "     Проверка записи"_cp, chip_.cur_name);
    if (frame_.check_link(start) != 0) {
        tk_.restore_screen_rect(std::move(box));
        return result(Outcome::no_answer);
    }
    OpResult r = result(Outcome::ok);
    // Sockets asked for but not installed drop out here and are not marked as failed.
    sockets &= frame_.sockets.installed;
    // The total spans all the sockets, so progress runs up once: two sockets of 0x8000 bytes make
    // 0x10000. The test on end keeps an empty range from wrapping round.
    const auto total =
        static_cast<std::uint32_t>(socket_count(sockets)) * (end > start ? end - start : 0);
    std::uint32_t done = 0;
    std::array<std::uint8_t, READ_CHUNK> chip_block{};
    // Captures r by reference, so a run cut short still returns the counts and failed sockets
    // found so far. It leaves the box alone; the calls ahead of each stop() are the ones handed
    // it.
    auto stop = [&](Outcome outcome) {
        frame_.reset_panel();
        r.outcome = outcome;
        return r;
    };
    bool first = true;
    for (SocketSel s = SOCKET_MASTER; s < SOCKET_ALL; ++s) {
        if ((sockets & socket_bit(s)) == 0) continue;
        // Reading one socket moves the device's address on, so each later socket has to be sent
        // back to the start.
        panel_.update_status_panel(socket_bit(s), StatusEvent::comparing);
        // The link check pointed the device at the start for the first socket only.
        if (!first && prog_.cmd_set_address(start) != LinkResult::ok) {
            frame_.report_operation_failure(box, FailureKind::link);
            return stop(Outcome::link_failure);
        }
        first = false;
        // A new reader for each socket, since the image too must be read again from the start.
        ImageReader reader(store_, start);
        if (reader.status() != StoreStatus::ok) {
            report_temp_file_error(frame_, box, reader.status());
            return stop(Outcome::temp_file_error);
        }
        std::uint32_t& differences = r.differences[static_cast<std::size_t>(s - SOCKET_MASTER)];
        for (std::uint32_t address = start; address < end;) {
            // The first piece runs only to a READ_CHUNK boundary and later ones start on it. Were
            // READ_CHUNK 256, a start of 0x130 would give 0xD0 bytes, then whole chunks. The
            // temporary file's reader fails a piece that straddles its transfer block.
            const std::size_t count =
                std::min<std::size_t>(READ_CHUNK - address % READ_CHUNK, end - address);
            const auto data = std::span(chip_block).first(count);
            if (!read_chip_block(box, s, data)) return stop(Outcome::link_failure);
            const std::uint8_t* image = image_bytes(box, reader, address, count);
            if (image == nullptr) return stop(Outcome::temp_file_error);
            for (std::size_t i = 0; i < count; ++i) differences += image[i] != data[i] ? 1u : 0u;
            address += static_cast<std::uint32_t>(count);
            done += static_cast<std::uint32_t>(count);
            if (frame_.progress_escaped(box, done, total)) return stop(Outcome::aborted);
        }
        // Reached only after the full range, so an aborted socket can have differences counted
        // without its failed bit.
        if (differences != 0) r.failed |= socket_bit(s);
    }
    tk_.restore_screen_rect(std::move(box));
    frame_.reset_panel();
    // A chip that reads back wrongly did not take the data, whatever the device said.
    if (r.failed != 0) {
        // The panel has been reset by now, so the marks for the failed sockets are drawn last and
        // stay.
        r.outcome = Outcome::differences;
        frame_.error_signal();
        frame_.sockets.not_written = r.failed;
        panel_.update_status_panel(r.failed, StatusEvent::not_written);
    }
    return r;
}

OpResult PromOperations::write_test_sockets(SocketMask sockets, std::uint32_t start,
                                            std::uint32_t end) {
    if (sockets == 0) return result(Outcome::ok);
    // Stays empty: this test opens no box, but the scan and the failure report take one.
    ScreenSave box;
    if (frame_.check_link(start) != 0) return result(Outcome::no_answer);
    OpResult r = result(Outcome::ok);
    sockets &= frame_.sockets.installed;
    bool first = true;
    // For a fuse map type the loop never starts, and the result stays ok after the link check
    // alone.
    for (SocketSel s = SOCKET_MASTER; s < SOCKET_ALL && !chip_.is_fuse_map_type(); ++s) {
        if ((sockets & socket_bit(s)) == 0) continue;
        if (!first && prog_.cmd_set_address(start) != LinkResult::ok) {
            frame_.report_operation_failure(box, FailureKind::link);
            r.outcome = Outcome::link_failure;
            return r;
        }
        first = false;
        const Outcome o = write_test_scan(box, s, start, end);
        // A socket that cannot be written as asked is marked and the next one is still scanned; a
        // later ok does not clear the outcome. Any other failure ends the run.
        if (o == Outcome::not_possible) {
            r.failed |= socket_bit(s);
            r.outcome = o;
        } else if (o != Outcome::ok) {
            r.outcome = o;
            return r;
        }
    }
    frame_.reset_panel();
    return r;
}
