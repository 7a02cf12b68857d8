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
  if (origin.size() <= 126) {
    message.push_back(uint8_t(0x80 | origin.size()));  // one byte, 0x80 | length
  } else {
    message.push_back(uint8_t(0x40 | origin.size() >> 8));  // two bytes, 0x40 | length
    message.push_back(uint8_t(origin.size()));
  }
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

// The origin is an extension's name: within kMaxOriginBytes it is read, in any prefix form;
// a longer one makes the message unreadable from there, before its text is made.
TEST_F(DataUpdates, AnOriginLongerThanTheCapEndsTheSplit) {
  const size_t cap = TKyrnDataUpdateQueue::kMaxOriginBytes;
  const std::string longest(cap, 'x'), tooLong(cap + 1, 'x'), huge(60000, 'x');
  struct OriginCase {
    const char* name;
    std::vector<uint8_t> field;
    bool readable;
  };
  auto field = [](std::vector<uint8_t> prefix, const std::string& text) {
    prefix.insert(prefix.end(), text.begin(), text.end());
    return prefix;
  };
  const OriginCase cases[] = {
      {"at the cap", field({0x40, uint8_t(cap)}, longest), true},
      {"short, in the four-byte form", field({0x20, 0, 0, 5}, "plug1"), true},
      {"one byte over", field({uint8_t(0x40 | (cap + 1) >> 8), uint8_t(cap + 1)}, tooLong), false},
      {"far over", field({0x20, 0, 60000 >> 8, 60000 & 0xFF}, huge), false},
      {"over, in the eight-byte form", field({0x10, 0, 0, 0, 0, 0, 0x01, 0x00}, tooLong), false},
  };
  for (const OriginCase& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> message;
    AddUpdate(message, "velmora", 1, {42});
    message.insert(message.end(), row.field.begin(), row.field.end());
    message.insert(message.end(), {9, 0, 0, 0, 0});  // code 9, no payload
    const std::vector<QueuedUpdate> first{{"velmora", 1, {42}}};
    if (row.readable) {
      EXPECT_EQ(Split(message), "");
      const std::vector<QueuedUpdate> queued = Queued();
      ASSERT_EQ(queued.size(), 2u);
      EXPECT_EQ(queued.back().code, 9);
    } else {
      EXPECT_EQ(Split(message), "Impossible to read the data extension origin.");
      EXPECT_EQ(Queued(), first);
    }
  }
}

// Every update's origin counts in the queue's byte bound: updates with distinct long origins
// fill it as their payloads would.
TEST_F(DataUpdates, TheByteBoundCountsTheOrigins) {
  const std::string origin(TKyrnDataUpdateQueue::kMaxOriginBytes, 'o');
  std::vector<uint8_t> message;
  constexpr int kUpdates = 100;
  for (int i = 0; i < kUpdates; ++i) AddUpdate(message, origin.substr(0, origin.size() - i % 2), uint8_t(i), {});
  EXPECT_EQ(Split(message), "");
  const size_t originBytes = (origin.size() - 1) * sizeof(char16_t);
  EXPECT_GE(m_queue.Bytes(), kUpdates * originBytes);
  EXPECT_EQ(Queued().size(), size_t(kUpdates));
  EXPECT_EQ(m_queue.Bytes(), 0u);
  const std::vector<uint8_t> none;
  EXPECT_GE(TKyrnDataStreamChunk::Create(QString(300, 'o'), 0, none.data(), 0)->Footprint(), 600u);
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang guard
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
