/*
 * Tallies repeated reads of one chip by recording only where they disagree. add() keeps the first
 * read as the baseline; later reads extend the records that exist, then are compared with the
 * baseline to find addresses that need a new one. On the way out, count_values() ranks one
 * record's values, for_each_unstable() picks a byte from them, and summary() and image() are both
 * built on that walk. Record numbers, the address tables and the pages grow together in
 * new_record(), so they must stay in step.
 */
#include "ops/read_tally.h"

#include <algorithm>
#include <array>
#include <cstring>

ReadTally::ReadTally(std::uint32_t size, int most_reads)
    : size_(size), most_reads_(std::max(most_reads, 1)) {}

// Record r sits in page r / 4096, at most_reads_ bytes a record: with 5 reads at most, record 4097
// is page 1, offset 5. Growing pages_ moves only the page pointers, so the bytes themselves stay
// put.
std::uint8_t* ReadTally::values(std::uint32_t r) const {
    return pages_[r / PAGE_RECORDS].get() +
           std::size_t{r % PAGE_RECORDS} * static_cast<std::size_t>(most_reads_);
}

std::uint32_t ReadTally::new_record(std::uint32_t address) {
    const auto r = static_cast<std::uint32_t>(addresses_.size());
    if (r % PAGE_RECORDS == 0)
        pages_.push_back(std::make_unique<std::uint8_t[]>(std::size_t{PAGE_RECORDS} *
                                                          static_cast<std::size_t>(most_reads_)));
    // The per-address table costs four bytes an address, so it is made only when the first
    // disagreement turns up.
    if (record_of_.empty()) record_of_.assign(size_, NO_RECORD);
    addresses_.push_back(address);
    record_of_[address] = r;
    return r;
}

bool ReadTally::add(std::span<const std::uint8_t> read) {
    if (read.size() != size_ || reads_ >= most_reads_) return false;
    const auto k = static_cast<std::size_t>(reads_++);
    if (k == 0) {
        first_.assign(read.begin(), read.end());
        agreeing_run_ = 1;
        return true;
    }
    bool same_as_last = true;
    // Records from earlier reads come first, while v[k - 1] is known to be filled; k is at least 1
    // here.
    for (std::uint32_t r = 0; r < unstable_count(); ++r) {
        std::uint8_t* v = values(r);
        v[k] = read[addresses_[r]];
        same_as_last = same_as_last && v[k] == v[k - 1];
    }
    // Addresses that held the first read's value until now and differ from it here.
    const std::uint8_t* const begin = first_.data();
    const std::uint8_t* const end = begin + first_.size();
    for (const std::uint8_t* at = begin;;) {
        at = std::mismatch(at, end, read.data() + (at - begin)).first;
        if (at == end) break;
        const auto address = static_cast<std::uint32_t>(at - begin);
        ++at;
        // A recorded address already got this read's value in the loop above, even if it differs
        // from the first read again.
        if (!record_of_.empty() && record_of_[address] != NO_RECORD) continue;
        std::uint8_t* v = values(new_record(address));
        // No earlier read differed here, so the k values before this one all equal the first
        // read's. At k = 3, slots 0 to 2 are filled in and slot 3 takes the new value.
        std::memset(v, first_[address], k);
        v[k] = read[address];
        same_as_last = false;
    }
    // Reads A, A, B, B give runs of 1, 2, 1, 2: the fourth differs from the first read but matches
    // the third.
    agreeing_run_ = same_as_last ? agreeing_run_ + 1 : 1;
    return true;
}

std::size_t ReadTally::count_values(std::uint32_t r, std::span<ValueCount, 256> counts) const {
    // Where each value stands in `counts`; 0 for none yet.
    std::array<std::uint16_t, 256> slot{};
    const std::uint8_t* v = values(r);
    std::size_t distinct = 0;
    for (int k = 0; k < reads_; ++k) {
        std::uint16_t& at = slot[v[k]];
        if (at == 0) {
            // The count is set to 0 because the caller reuses `counts` from one address to the
            // next.
            counts[distinct] = {v[k], 0};
            at = static_cast<std::uint16_t>(++distinct);
        }
        ++counts[at - 1u].count;
    }
    // Stable, so values that tie keep the order the reads first gave them.
    std::stable_sort(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(distinct),
                     [](const ValueCount& a, const ValueCount& b) { return a.count > b.count; });
    return distinct;
}

void ReadTally::for_each_unstable(
    ReadChoice choice, const std::function<void(const UnstableCell& cell)>& visit) const {
    if (record_of_.empty()) return;
    std::array<ValueCount, 256> counts;
    for (std::uint32_t address = 0; address < size_; ++address) {
        const std::uint32_t r = record_of_[address];
        if (r == NO_RECORD) continue;
        const std::size_t distinct = count_values(r, counts);
        UnstableCell cell;
        cell.address = address;
        // A record exists only after a second read, so reads_ - 1 is a valid slot.
        cell.chosen = choice == ReadChoice::vote ? counts[0].value : values(r)[reads_ - 1];
        // Strictly more than half: 3 of 5 is a majority (6 > 5), 2 of 4 is not.
        cell.majority = counts[0].count * 2 > reads_;
        cell.values = std::span<const ValueCount>(counts.data(), distinct);
        visit(cell);
    }
}

TallySummary ReadTally::summary(ReadChoice choice) const {
    TallySummary s;
    for_each_unstable(choice, [&](const UnstableCell& cell) {
        ++s.unstable;
        if (!cell.majority) ++s.without_majority;
        for (const ValueCount& vc : cell.values)
            s.bits = static_cast<std::uint8_t>(s.bits | (vc.value ^ cell.chosen));
    });
    return s;
}

void ReadTally::image(ReadChoice choice, std::span<std::uint8_t> out) const {
    // The first read is right wherever no read disagreed, so only the unstable addresses are then
    // overwritten.
    std::copy_n(first_.begin(), std::min(out.size(), first_.size()), out.begin());
    for_each_unstable(choice, [&](const UnstableCell& cell) {
        if (cell.address < out.size()) out[cell.address] = cell.chosen;
    });
}
