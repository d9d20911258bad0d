// The batch steps: each runs one operation on the chips as they stand and returns its verdict
// for each socket.
#include <functional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/cp866.h"

BatchStep CommandLine::erase_step() {
    std::uint8_t mask = 0;
    if (chip_.cur_flags & CHIP_ERASABLE)
        mask = ERASE_ALL;
    else if (chip_.cur_flags & CHIP_FLASH_BLOCKS)
        mask = 0x01;  // the block menu's whole area
    warn_about_type(-1);
    begin_operation("erase");
    if (mask == 0) {
        const std::string name(chip_.row().name);
        return BatchStep::failed_by("TAVIX : --erase: type " + name +
                                    " cannot be erased electrically");
    }
    progress_of("erase");
    const OpResult erased = ops_.erase_chip(mask);
    if (erased.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
    return BatchStep(erased.ok() ? StepStatus::ok : StepStatus::failed);
}

BatchStep CommandLine::blank_check_step() {
    warn_about_type(-1);
    begin_operation("blank-check");
    const OpResult blank = ops_.blank_check();
    if (blank.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
    BatchStep step;
    if (blank.ok() || blank.outcome == Outcome::not_blank)
        step.verdicts = installed_verdicts(blank.installed, [&](SocketSel s) {
            return SocketVerdict{.word = blank.failed_in(s) ? VerdictWord::not_blank
                                                            : VerdictWord::blank};
        });
    step.status = blank.ok() ? StepStatus::ok : StepStatus::failed;
    return step;
}

BatchStep CommandLine::read_step() {
    // A large image arrives in the temp file. One left by an earlier run goes first, so a read
    // that could not write it, or stopped short, does not pass for the chip's contents.
    begin_operation("read");
    // A file the image cannot go to is refused before the chip is read.
    if (!current_file_name_.empty() && files_.save_refused(current_file_name_)) {
        files_.report_file_error(ops_.frame().reporter(), true);
        return BatchStep(StepStatus::failed);
    }
    if (!current_file_name_.empty()) store_.discard_temp_image();
    warn_about_type(-1);
    std::string disagreement;
    std::optional<VotedReads> voted;
    const OpResult read = request_.vote ? read_voted(voted) : read_agreeing(disagreement);
    if (read.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
    // Reads that disagree are no image of the chip, for a file or the editor.
    if (!disagreement.empty()) return BatchStep::failed_by(disagreement);
    const bool whole = read.ok() && read.installed_in(read.socket);
    const bool sums_match = !whole || report_checksum();
    // Without a file the image goes to the editor, whatever the read came to.
    if (current_file_name_.empty())
        return with_vote(voted, BatchStep(sums_match ? StepStatus::ok : StepStatus::failed));
    // No answer, no chip or no whole image: the file, which may hold an earlier image, is left
    // alone.
    if (!read.ok()) return BatchStep(StepStatus::failed);
    // An empty socket reads as blank: that is no image of a chip.
    if (!read.installed_in(read.socket))
        return {{{.socket = read.socket - SOCKET_MASTER, .word = VerdictWord::no_chip}},
                StepStatus::failed};
    const FileOutcome saved = files_.save_file(current_file_name_);
    if (saved == FileOutcome::cannot_open)
        files_.report_cannot_open(ops_.frame().reporter(), cp866::encode(current_file_name_));
    if (saved == FileOutcome::failed) files_.report_file_error(ops_.frame().reporter(), true);
    if (saved != FileOutcome::ok) print_file_reason();
    // What the chip holds is written even when its sums are not the ones expected.
    return with_vote(voted, BatchStep(saved == FileOutcome::ok && sums_match ? StepStatus::ok
                                                                             : StepStatus::failed));
}

BatchStep CommandLine::write_test_step() {
    begin_operation("write-test");
    const std::uint32_t size = chip_.cur_size;
    progress_of("write-test socket 0");
    OpResult master = ops_.write_test(SOCKET_MASTER, 0, size);
    if (master.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
    // An empty master is left out; the chips in the copy sockets are still tested.
    if (master.outcome == Outcome::empty_socket) master.outcome = Outcome::ok;
    OpResult copies;
    if (master.ok() || master.outcome == Outcome::not_possible) {
        progress_of("write-test copies");
        copies = ops_.write_test_sockets(master.installed & COPY_SOCKETS, 0, size);
        if (copies.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
    }
    const SocketMask tested = copies.outcome == Outcome::no_answer
                                  ? SocketMask{0}
                                  : static_cast<SocketMask>(master.installed);
    const SocketMask failed = master.failed | copies.failed;
    return {installed_verdicts(tested,
                               [&](SocketSel s) {
                                   return SocketVerdict{.word = failed & socket_bit(s)
                                                                    ? VerdictWord::not_writable
                                                                    : VerdictWord::writable};
                               }),
            master.ok() && copies.ok() ? StepStatus::ok : StepStatus::failed};
}

BatchStep CommandLine::compare_step() {
    begin_operation("compare");
    const std::uint32_t size = chip_.cur_size;
    progress_of("compare socket 0");
    OpResult master = ops_.compare_prom(SOCKET_MASTER, 0, size);
    if (master.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
    if (master.outcome == Outcome::empty_socket) master.outcome = Outcome::ok;
    BatchStep step;
    // With no answer or no chip there is nothing more to compare.
    if (master.ok() || master.outcome == Outcome::differences) {
        progress_of("compare copies");
        const OpResult copies = ops_.compare_sockets(master.installed & COPY_SOCKETS, 0, size);
        if (copies.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
        if (copies.outcome != Outcome::ok && copies.outcome != Outcome::differences)
            master.outcome = copies.outcome;
        for (std::size_t k = 0; k < master.differences.size(); ++k)
            master.differences[k] += copies.differences[k];
        step.verdicts = installed_verdicts(master.installed, [&](SocketSel s) {
            const std::uint32_t n = master.differences_in(s);
            return SocketVerdict{.word = n == 0 ? VerdictWord::ok : VerdictWord::differences,
                                 .count = n};
        });
        if (copies.outcome == Outcome::differences) master.outcome = Outcome::differences;
    }
    step.status = master.ok() ? StepStatus::ok : StepStatus::failed;
    return step;
}

BatchStep CommandLine::program_step() {
    begin_operation("program");
    const std::uint32_t size = chip_.cur_size;
    progress_of("program");
    const OpResult programmed = ops_.program_prom(0, size);
    if (programmed.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
    OpResult verified;
    if (request_.verify && programmed.written() != 0) {
        begin_operation("verify");
        // One socket at a time, each under a heading of its own: a read of the whole chip each,
        // which would otherwise pass without a word.
        for (SocketSel s = SOCKET_MASTER; s < SOCKET_ALL && verified.ok(); ++s) {
            if ((programmed.written() & socket_bit(s)) == 0) continue;
            const std::string name = "verify socket " + std::to_string(s - SOCKET_MASTER);
            out_.print("\nTAVIX : " + name);
            progress_of(name);
            const OpResult one = ops_.compare_sockets(socket_bit(s), 0, size);
            if (one.outcome == Outcome::link_failure) return BatchStep(StepStatus::link_lost);
            verified.outcome = one.outcome == Outcome::differences ? Outcome::ok : one.outcome;
            verified.failed |= one.failed;
            verified.differences[static_cast<std::size_t>(s - SOCKET_MASTER)] =
                one.differences_in(s);
        }
        if (verified.ok() && verified.failed != 0) verified.outcome = Outcome::differences;
    }
    BatchStep step{
        installed_verdicts(programmed.installed,
                           [&](SocketSel s) {
                               const SocketMask bit = socket_bit(s);
                               if (programmed.not_written & bit)
                                   return SocketVerdict{.word = VerdictWord::not_written};
                               if (programmed.not_blank & bit)
                                   return SocketVerdict{.word = VerdictWord::not_blank};
                               if (verified.failed & bit)
                                   return SocketVerdict{.word = VerdictWord::read_back,
                                                        .count = verified.differences_in(s)};
                               return SocketVerdict{.word = VerdictWord::ok};
                           }),
        programmed.ok() && verified.ok() ? StepStatus::ok : StepStatus::failed};
    if (programmed.stray != 0) step.caution = stray_flags_line(programmed.stray);
    return step;
}

std::string CommandLine::stray_flags_line(SocketMask stray) {
    std::string sockets;
    int count = 0;
    for (SocketSel s = SOCKET_MASTER; s < SOCKET_ALL; ++s) {
        if ((stray & socket_bit(s)) == 0) continue;
        sockets += (count++ == 0 ? " " : ", ") + std::to_string(s - SOCKET_MASTER);
    }
    return "TAVIX : warning: the programmer flagged a write failure in socket" +
           std::string(count == 1 ? "" : "s") + sockets + ", which hold" + (count == 1 ? "s" : "") +
           " no chip; only the installed sockets count";
}

std::vector<SocketVerdict> CommandLine::installed_verdicts(
    SocketMask installed, const std::function<SocketVerdict(SocketSel)>& judge) {
    std::vector<SocketVerdict> verdicts;
    // An empty master beside chips in copy sockets is named, so no line is missing.
    if (installed != 0 && (installed & socket_bit(SOCKET_MASTER)) == 0)
        verdicts.push_back({.socket = 0, .word = VerdictWord::no_chip});
    for (SocketSel s = SOCKET_MASTER; s < SOCKET_ALL; ++s) {
        if ((installed & socket_bit(s)) == 0) continue;
        SocketVerdict verdict = judge(s);
        verdict.socket = s - SOCKET_MASTER;
        verdicts.push_back(verdict);
    }
    return verdicts;
}
