// The batch mode's defence for chips that do not read the same twice: a worn cell, or a line
// fault the checksum cannot see.
#include <cstdio>
#include <vector>

#include "app/command_line.h"

int CommandLine::reads_wanted() const {
    return request_.reads > 0 ? request_.reads : configured_reads;
}

OpResult CommandLine::read_agreeing(std::string& disagreement) {
    disagreement.clear();
    const std::uint32_t size = chip_.cur_size;
    OpResult read = ops_.read_prom(SOCKET_MASTER, 0, size);
    const int reads = reads_wanted();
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
        read = ops_.read_prom(SOCKET_MASTER, 0, size);
        if (!read.ok() || !image_read()) return read;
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

BatchStep CommandLine::compare_repeated() {
    BatchStep step = compare_step();
    for (int k = 2; k <= reads_wanted() && step.status == StepStatus::ok; ++k)
        step = compare_step();
    return step;
}
