// The recorder's queue: each item numbered as offered, so a batch is known by its numbers rather than
// by how many it held.
#include "server/record/recordqueue.h"

void RecordQueue::Push(const RecordItem& item) {
    entries_.push_back({next_++, item});
    if (entries_.size() <= most_) return;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->item.kind != RecordItem::Kind::Sample) continue;
        entries_.erase(it);
        return;
    }
    entries_.erase(entries_.begin() + 1);
}

std::uint64_t RecordQueue::Take(std::vector<RecordItem>& batch) const {
    batch.clear();
    for (const Entry& e : entries_) batch.push_back(e.item);
    return next_;
}

void RecordQueue::Written(std::uint64_t mark) {
    while (!entries_.empty() && entries_.front().number < mark) entries_.pop_front();
}
