// Splitting data messages into updates: message order, empty payloads, the exact end, and
// damaged messages that keep the updates before the damage; the queue's bounds in updates and
// bytes, which hold the splitting thread until there is room, and its closing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ClientFixture.h"
#include "streams/DataUpdates.h"
#include "utils/ClientError.h"

namespace velmora {

namespace {

// Appends one update in the wire form: string origin, uint8 code, uint32 size, payload.
void AddUpdate(std::vector<uint8_t>& message, const std::string& origin, uint8_t code,
               const std::vector<uint8_t>& payload, uint32_t announcedSize) {
  message.push_back(uint8_t(0x80 | origin.size()));  // a length up to 126: one byte, 0x80 | length
  message.insert(message.end(), origin.begin(), origin.end());
  message.push_back(code);
  for (int shift : {24, 16, 8, 0}) message.push_back(uint8_t(announcedSize >> shift));
  message.insert(message.end(), payload.begin(), payload.end());
}
void AddUpdate(std::vector<uint8_t>& message, const std::string& origin, uint8_t code,
               const std::vector<uint8_t>& payload) {
  AddUpdate(message, origin, code, payload, uint32_t(payload.size()));
}

struct QueuedUpdate {
  QString origin;
  uint8_t code;
  std::vector<uint8_t> payload;
  bool operator==(const QueuedUpdate&) const = default;
};

class DataUpdates : public BoundLibraries {
 protected:
  // Splits the message; the message of the TClientError it ended with, empty without one.
  std::string Split(const std::vector<uint8_t>& message) {
    TKyrnBlobPtr blob = BlobOf(message);
    try {
      m_queue.Split(blob.get());
    } catch (const TClientError& error) {
      return error.what();
    }
    return {};
  }

  std::vector<QueuedUpdate> Queued() {
    std::vector<QueuedUpdate> updates;
    while (auto chunk = m_queue.Pop()) {
      EXPECT_EQ(kyrn_api.kyrn_blob_get_position(chunk->Payload()), 0u);
      updates.push_back({chunk->Origin, chunk->Code, BytesOf(chunk->Payload())});
    }
    return updates;
  }

  TKyrnDataUpdateQueue m_queue;
};

}  // namespace

TEST_F(DataUpdates, UpdatesAreQueuedInMessageOrderWithTheirOwnCopies) {
  std::vector<uint8_t> message;
  AddUpdate(message, "velmora", 3, {1, 2, 3});
  AddUpdate(message, "kyrn", 1, {});
  AddUpdate(message, "plugin.ext", 200, {9, 8});
  EXPECT_EQ(Split(message), "");
  message.assign(message.size(), 0xEE);  // the queue holds copies
  EXPECT_EQ(Queued(), (std::vector<QueuedUpdate>{{"velmora", 3, {1, 2, 3}}, {"kyrn", 1, {}}, {"plugin.ext", 200, {9, 8}}}));
}

TEST_F(DataUpdates, AnEmptyMessageQueuesNothing) {
  EXPECT_EQ(Split({}), "");
  EXPECT_TRUE(Queued().empty());
}

TEST_F(DataUpdates, ADamagedUpdateEndsTheSplitAndKeepsTheUpdatesBeforeIt) {
  struct DamageCase {
    const char* name;
    std::vector<uint8_t> tail;  // behind one good update
    const char* message;
  };
  std::vector<uint8_t> pastEnd;
  AddUpdate(pastEnd, "velmora", 7, {1, 2, 3}, 4);
  std::vector<uint8_t> hugeSize;
  AddUpdate(hugeSize, "velmora", 7, {1, 2, 3}, 0xFFFFFFFFu);
  const DamageCase cases[] = {
      {"size one past the end", pastEnd, "A data update reaches past the end of its message."},
      {"size far past the end", hugeSize, "A data update reaches past the end of its message."},
      {"origin cut", {0x87, 'v', 'e', 'l'}, "Impossible to read the data extension origin."},
      {"code missing", {0x82, 'a', 'b'}, "Impossible to read the data update code."},
      {"size cut", {0x82, 'a', 'b', 1, 0, 0}, "Impossible to read a data update size."},
  };
  for (const DamageCase& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> message;
    AddUpdate(message, "velmora", 1, {42});
    message.insert(message.end(), row.tail.begin(), row.tail.end());
    EXPECT_EQ(Split(message), row.message);
    EXPECT_EQ(Queued(), (std::vector<QueuedUpdate>{{"velmora", 1, {42}}}));
  }
}

namespace {

// A message of `count` updates of `size` bytes, codes counting on from `firstCode`.
std::vector<uint8_t> NumberedMessage(int firstCode, int count, int size) {
  std::vector<uint8_t> message;
  for (int i = 0; i < count; ++i) AddUpdate(message, "velmora", uint8_t(firstCode + i), std::vector<uint8_t>(size, 7));
  return message;
}

size_t FootprintOf(size_t payloadSize) {
  const std::vector<uint8_t> payload(payloadSize);
  return TKyrnDataStreamChunk::Create("velmora", 0, payload.data(), payload.size())->Footprint();
}

// Splits the messages on a thread of its own, as the data thread does.
class Producer {
 public:
  Producer(TKyrnDataUpdateQueue& queue, std::vector<TKyrnBlobPtr> messages)
      : m_messages(std::move(messages)), m_thread([this, &queue] {
          for (const auto& message : m_messages) queue.Split(message.get());
          Done = true;
        }) {}
  ~Producer() { m_thread.join(); }
  std::atomic<bool> Done{false};

 private:
  std::vector<TKyrnBlobPtr> m_messages;
  std::thread m_thread;
};

template <class Pred>
bool Eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

// Past either bound the splitting thread waits: the queue never holds more than the bounds
// allow, and once the consumer makes room every update arrives, in order.
TEST_F(DataUpdates, AFullQueueHoldsTheSplitUntilThereIsRoomAndLosesNothing) {
  struct BoundCase {
    const char* name;
    size_t maxBytes;
    size_t maxUpdates;
    int messages;
    int updatesPerMessage;
    int payload;
  };
  const size_t big = size_t(1) << 40;
  const BoundCase cases[] = {
      {"updates", big, 300, 20, 100, 100},
      {"bytes", 250 * FootprintOf(100), 1u << 30, 20, 100, 100},
      // One message of more updates than the bound: queued batch by batch while it is split.
      {"one long message", big, 2 * TKyrnDataUpdateQueue::kBatchUpdates, 1, 5000, 0},
  };
  for (const BoundCase& row : cases) {
    SCOPED_TRACE(row.name);
    TKyrnDataUpdateQueue queue(row.maxBytes, row.maxUpdates);
    std::vector<TKyrnBlobPtr> messages;
    for (int m = 0; m < row.messages; ++m)
      messages.push_back(BlobOf(NumberedMessage(m * row.updatesPerMessage, row.updatesPerMessage, row.payload)));
    const int total = row.messages * row.updatesPerMessage;
    Producer producer(queue, std::move(messages));
    // The producer fills the queue and then waits for room.
    ASSERT_TRUE(Eventually([&] { return queue.IsWaitingForRoom(); })) << queue.Count();
    EXPECT_FALSE(producer.Done);
    EXPECT_LT(queue.Count(), size_t(total));
    size_t peakUpdates = 0, peakBytes = 0;
    for (int i = 0; i < total; ++i) {
      peakUpdates = std::max(peakUpdates, queue.Count());
      peakBytes = std::max(peakBytes, queue.Bytes());
      TKyrnDataChunkPtr chunk;
      ASSERT_TRUE(Eventually([&] { return (chunk = queue.Pop()) != nullptr; })) << "update " << i;
      ASSERT_EQ(chunk->Code, uint8_t(i)) << "update " << i;
      ASSERT_EQ(chunk->PayloadSize(), size_t(row.payload));
    }
    EXPECT_TRUE(Eventually([&] { return producer.Done.load(); }));
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(queue.Bytes(), 0u);
    EXPECT_LE(peakUpdates, row.maxUpdates);
    EXPECT_LE(peakBytes, row.maxBytes);
  }
}

// A batch larger than the bounds still goes into an empty queue (the session never stalls),
// and closing the queue ends a waiting split at once: its updates are dropped, and so is
// everything pushed afterwards.
TEST_F(DataUpdates, ClosingTheQueueEndsAWaitingSplitAndDropsWhatFollows) {
  TKyrnDataUpdateQueue queue(1u << 30, 10);
  std::vector<TKyrnBlobPtr> messages;
  messages.push_back(BlobOf(NumberedMessage(0, 100, 4)));
  messages.push_back(BlobOf(NumberedMessage(100, 100, 4)));
  Producer producer(queue, std::move(messages));
  // The first, whole; the second waits for room.
  ASSERT_TRUE(Eventually([&] { return queue.IsWaitingForRoom(); })) << queue.Count();
  EXPECT_EQ(queue.Count(), 100u);
  EXPECT_FALSE(producer.Done);
  queue.Close();
  EXPECT_TRUE(Eventually([&] { return producer.Done.load(); }));
  EXPECT_EQ(queue.Count(), 100u);
  EXPECT_FALSE(queue.Push(TKyrnDataStreamChunk::Create("velmora", 1, nullptr, 0)));
  EXPECT_EQ(queue.Count(), 100u);
  EXPECT_TRUE(queue.IsClosed());
}

}  // namespace velmora
