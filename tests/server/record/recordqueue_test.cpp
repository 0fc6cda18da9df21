// The recorder's queue: a batch written while the full queue dropped samples takes only its own items
// with it, never the newer ones waiting behind it (a flight's end among them).
#include <gtest/gtest.h>

#include <vector>

#include "server/record/recordqueue.h"

namespace {

RecordItem Item(RecordItem::Kind kind, long long ms) {
    RecordItem item{};
    item.kind = kind;
    item.ms = ms;
    return item;
}

RecordItem Sample(long long ms) { return Item(RecordItem::Kind::Sample, ms); }

std::vector<long long> Times(const RecordQueue& queue) {
    std::vector<RecordItem> items;
    queue.Take(items);
    std::vector<long long> times;
    for (const RecordItem& item : items) times.push_back(item.ms);
    return times;
}

}  // namespace

TEST(RecordQueue, BatchWrittenWhileFullLeavesTheNewerItems) {
    RecordQueue queue(4);
    queue.Push(Item(RecordItem::Kind::Begin, 1));
    for (long long ms = 2; ms <= 4; ++ms) queue.Push(Sample(ms));
    std::vector<RecordItem> batch;
    const auto taken = queue.Take(batch);
    ASSERT_EQ(batch.size(), 4u);
    // While the batch is written the queue is full: each new item drops one of the batch's samples.
    queue.Push(Sample(5));
    queue.Push(Item(RecordItem::Kind::End, 6));
    EXPECT_EQ(Times(queue), (std::vector<long long>{1, 4, 5, 6}));
    queue.Written(taken);
    EXPECT_EQ(Times(queue), (std::vector<long long>{5, 6}));
}

TEST(RecordQueue, BatchWrittenTakesExactlyItsItems) {
    RecordQueue queue(10);
    queue.Push(Item(RecordItem::Kind::Begin, 1));
    queue.Push(Sample(2));
    std::vector<RecordItem> batch;
    const auto taken = queue.Take(batch);
    queue.Push(Sample(3));
    queue.Written(taken);
    EXPECT_EQ(Times(queue), (std::vector<long long>{3}));
    queue.Written(queue.Take(batch));
    EXPECT_TRUE(queue.Empty());
}

TEST(RecordQueue, FailedBatchStaysWithWhatCameSince) {
    RecordQueue queue(10);
    queue.Push(Item(RecordItem::Kind::Begin, 1));
    std::vector<RecordItem> batch;
    queue.Take(batch);  // its write failed: Written is not called
    queue.Push(Sample(2));
    EXPECT_EQ(Times(queue), (std::vector<long long>{1, 2}));
}

TEST(RecordQueue, FullQueueDropsTheOldestSampleAndKeepsFlightEdges) {
    RecordQueue queue(3);
    queue.Push(Item(RecordItem::Kind::Begin, 1));
    queue.Push(Sample(2));
    queue.Push(Sample(3));
    queue.Push(Item(RecordItem::Kind::ExceedanceStarts, 4));
    EXPECT_EQ(Times(queue), (std::vector<long long>{1, 3, 4}));
    queue.Push(Item(RecordItem::Kind::End, 5));
    EXPECT_EQ(Times(queue), (std::vector<long long>{1, 4, 5}));
    EXPECT_EQ(queue.Size(), 3u);
}

TEST(RecordQueue, FullQueueWithoutSamplesDropsTheOldestAfterTheFirst) {
    RecordQueue queue(2);
    queue.Push(Item(RecordItem::Kind::Begin, 1));
    queue.Push(Item(RecordItem::Kind::End, 2));
    queue.Push(Item(RecordItem::Kind::Begin, 3));
    EXPECT_EQ(Times(queue), (std::vector<long long>{1, 3}));
}
