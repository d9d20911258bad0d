#pragma once
// Several whole reads of one chip, held so that each address can be settled by a vote: the value
// most reads gave, the earliest read's among values that tie. Only the first read is kept whole;
// an address gets a record of its own (one byte a read) once a read differs there, so a worn
// chip of a few bad cells costs little more than one image, and records come from pages
// allocated a few thousand addresses at a time rather than one by one.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// One value an address gave and how many reads gave it.
struct ValueCount {
    std::uint8_t value = 0;
    int count = 0;
};

// An address whose reads disagreed.
struct UnstableCell {
    std::uint32_t address = 0;
    // The byte the image takes there.
    std::uint8_t chosen = 0;
    // Some value came from more than half of the reads.
    bool majority = false;
    // Most frequent first; values that tie in the order the reads first gave them.
    std::span<const ValueCount> values;
};

struct TallySummary {
    std::uint32_t unstable = 0;
    std::uint32_t without_majority = 0;
    // Every bit in which a read differed from the chosen byte, at any address.
    std::uint8_t bits = 0;
};

// What an unstable address takes: the vote, or the last read's value (when the last reads
// agreed everywhere and the run stopped on them).
enum class ReadChoice { vote, last_read };

class ReadTally {
  public:
    // For reads of `size` bytes, at most `most_reads` of them.
    ReadTally(std::uint32_t size, int most_reads);

    // The next read; false (and nothing taken) for one of another size or one too many.
    bool add(std::span<const std::uint8_t> read);

    int reads() const { return reads_; }
    // How many reads at the end agree with each other at every address: 1 after any read that
    // differed from the one before it somewhere.
    int agreeing_run() const { return agreeing_run_; }
    std::uint32_t unstable_count() const { return static_cast<std::uint32_t>(addresses_.size()); }

    // The unstable addresses in ascending order; `cell` is valid only during the call.
    void for_each_unstable(ReadChoice choice,
                           const std::function<void(const UnstableCell& cell)>& visit) const;
    TallySummary summary(ReadChoice choice) const;
    // The image the reads settle on, into `out` (size bytes).
    void image(ReadChoice choice, std::span<std::uint8_t> out) const;

  private:
    static constexpr std::uint32_t NO_RECORD = 0xFFFFFFFF;
    static constexpr std::uint32_t PAGE_RECORDS = 4096;

    // The reads' values at the address of record `r`, one a read.
    std::uint8_t* values(std::uint32_t r) const;
    std::uint32_t new_record(std::uint32_t address);
    // Counts the record's values into `counts` (the order of first appearance), sorted most
    // frequent first; returns how many distinct values there were.
    std::size_t count_values(std::uint32_t r, std::span<ValueCount, 256> counts) const;

    std::uint32_t size_;
    int most_reads_;
    int reads_ = 0;
    int agreeing_run_ = 0;
    std::vector<std::uint8_t> first_;
    // Per address, its record; empty until some address needs one.
    std::vector<std::uint32_t> record_of_;
    // Per record, its address.
    std::vector<std::uint32_t> addresses_;
    std::vector<std::unique_ptr<std::uint8_t[]>> pages_;
};
