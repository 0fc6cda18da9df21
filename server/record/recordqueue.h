// The recorder's queue: the items offered and not yet written, at most a bounded number of them, taken
// a batch at a time while more are offered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "server/record/recorder.h"

class RecordQueue {
public:
    // most: how many items wait at most (at least 1).
    explicit RecordQueue(std::size_t most) : most_(most > 0 ? most : 1) {}

    // Adds an item. Past the bound the oldest sample goes; beginnings, ends and exceedances are kept, so
    // what follows still has its flight (and a station's that ends is never left open). A queue of nothing
    // but those, which only a flood of stations could make, loses its oldest item after the first.
    void Push(const RecordItem& item);
    bool Empty() const { return entries_.empty(); }
    std::size_t Size() const { return entries_.size(); }
    // Copies every item queued, oldest first, into batch; the mark names them for Written.
    std::uint64_t Take(std::vector<RecordItem>& batch) const;
    // Removes the items Take copied under mark, those not dropped since: items offered after it stay,
    // however many were dropped meanwhile.
    void Written(std::uint64_t mark);

private:
    struct Entry {
        std::uint64_t number;  // in the order offered
        RecordItem item;
    };
    std::deque<Entry> entries_;
    std::uint64_t next_ = 0;
    std::size_t most_;
};
