// The batch mode's defence for chips that do not read the same twice: a worn cell, or a line
// fault the checksum cannot see.
#include <cstdio>
#include <vector>

#include "app/command_line.h"
#include "app/vote_lines.h"
#include "files/vote_map.h"
#include "ops/temp_file_report.h"
#include "platform/cp866.h"

// A count in the request wins over the configured one; 0 or less there means it was not given.
int CommandLine::reads_wanted() const {
    return request_.reads > 0 ? request_.reads : configured_reads;
}

// Reads the chip until two reads differ or the wanted number is reached. A difference does not
// change the outcome: the result still says the read went well, and only a filled `disagreement`
// tells the caller.
OpResult CommandLine::read_agreeing(std::string& disagreement) {
    disagreement.clear();
    const std::uint32_t size = chip_.cur_size;
    progress_of("read socket 0");
    OpResult read = ops_.read_prom(SOCKET_MASTER, 0, size);
    const int reads = reads_wanted();
    // One read is enough when no repeat is wanted, and a failed read or an empty socket leaves
    // nothing to compare.
    if (reads < 2 || !read.ok() || !read.installed_in(read.socket)) return read;

    std::vector<std::uint8_t> spare;
    std::span<const std::uint8_t> image;
    auto image_read = [&] {
        spare.clear();
        if (store_.whole_image(spare, image) == StoreStatus::ok) return true;
        read.outcome = Outcome::temp_file_error;
        return false;
    };
    if (!image_read()) return read;
    // The first read is what every later one is held against; the last read stays the image.
    const std::vector<std::uint8_t> first(image.begin(), image.end());
    for (int k = 2; k <= reads; ++k) {
        progress_of("read socket 0");
        read = ops_.read_prom(SOCKET_MASTER, 0, size);
        if (!read.ok() || !image_read()) return read;
        // Stops at the first differing byte, so the line names the lowest address, as in "0x00012:
        // FF FE".
        for (std::size_t at = 0; at < first.size() && at < image.size(); ++at) {
            if (first[at] == image[at]) continue;
            char line[80];
            std::snprintf(line, sizeof line, "TAVIX : reads differ at 0x%05lX: %02X %02X",
                          static_cast<unsigned long>(at), first[at], image[at]);
            disagreement = line;
            return read;
        }
    }
    return read;
}

namespace {

// The read, stopped on the temp file, after the line that says so.
OpResult temp_file_failure(OperationFrame& frame, OpResult read, StoreStatus status) {
    ScreenSave none;
    report_temp_file_error(frame, none, status);
    read.outcome = Outcome::temp_file_error;
    return read;
}

}  // namespace

// Reads the chip up to the wanted number of times, tallies every read and leaves the chosen image
// in the store. `voted` stays empty if a read or the store fails, which with_vote takes as no
// vote.
OpResult CommandLine::read_voted(std::optional<VotedReads>& voted) {
    voted.reset();
    const std::uint32_t size = chip_.cur_size;
    const int reads = reads_wanted();
    const int until = request_.reads_until;
    ReadTally tally(size, reads);
    std::vector<std::uint8_t> spare;
    std::span<const std::uint8_t> image;
    OpResult read;
    // With `until` 0 every read is made; otherwise the loop ends early once the agreeing run
    // reaches it.
    for (int k = 0; k < reads && (until == 0 || tally.agreeing_run() < until); ++k) {
        progress_of("read socket 0");
        read = ops_.read_prom(SOCKET_MASTER, 0, size);
        // Noted before the result is checked, so a read that fails is counted too.
        record_.reads = k + 1;
        if (!read.ok() || !read.installed_in(read.socket)) return read;
        spare.clear();
        if (const StoreStatus got = store_.whole_image(spare, image); got != StoreStatus::ok)
            return temp_file_failure(ops_.frame(), read, got);
        // The image must hold at least `size` bytes for first() to be valid.
        tally.add(image.first(size));
    }
    // Reads that agreed at the end are the image already; a vote goes in its place.
    const ReadChoice choice =
        until != 0 && tally.agreeing_run() >= until ? ReadChoice::last_read : ReadChoice::vote;
    // With no unstable byte a vote would change nothing, so the last read stays in the store.
    if (choice == ReadChoice::vote && tally.unstable_count() != 0) {
        spare.resize(size);
        tally.image(choice, spare);
        if (const StoreStatus put = store_.load(spare); put != StoreStatus::ok)
            return temp_file_failure(ops_.frame(), read, put);
    }
    // Taken before the tally is moved from in the next line.
    record_.unstable = tally.unstable_count();
    voted.emplace(VotedReads{std::move(tally), choice});
    return read;
}

// Turns the tally into a step that fails when vote_lines gives a summary, and writes the vote map
// if one was asked for.
BatchStep CommandLine::vote_step(const VotedReads& voted) {
    VoteLines lines = vote_lines(voted.tally, voted.choice);
    BatchStep step(lines.summary.empty() ? StepStatus::ok : StepStatus::failed);
    step.findings = std::move(lines.addresses);
    step.problem = std::move(lines.summary);
    if (request_.vote_map.empty()) return step;
    const std::string failure =
        write_vote_map(request_.vote_map, voted.tally, voted.choice, files_.layout());
    if (failure.empty()) return step;
    // The map's failure takes over `problem`, so the vote's own summary is kept among the
    // findings.
    if (!step.problem.empty()) step.findings.push_back(step.problem);
    step.problem = cp866::encode("TAVIX : --vote-map " + request_.vote_map + ": " + failure);
    step.status = StepStatus::failed;
    return step;
}

// Joins the vote to the step that followed it: verdicts and caution come from the step, findings
// and problem from the vote. The status is ok only if both were.
BatchStep CommandLine::with_vote(const std::optional<VotedReads>& voted, BatchStep step) {
    if (!voted) return step;
    BatchStep vote = vote_step(*voted);
    vote.verdicts = std::move(step.verdicts);
    vote.caution = std::move(step.caution);
    if (step.status != StepStatus::ok) vote.status = step.status;
    return vote;
}

BatchStep CommandLine::compare_repeated() {
    BatchStep step = compare_step();
    // Starts at 2 because one compare is already done: 3 wanted reads give up to three compares, 0
    // or 1 just one. The first that is not ok ends the loop and is returned.
    for (int k = 2; k <= reads_wanted() && step.status == StepStatus::ok; ++k)
        step = compare_step();
    return step;
}
