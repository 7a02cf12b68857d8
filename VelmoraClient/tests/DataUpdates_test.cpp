// Splitting data messages into updates: message order, empty payloads, the exact end, and
// damaged messages that keep the updates before the damage.
#include <gtest/gtest.h>

#include <string>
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

struct Update {
  QString origin;
  uint8_t code;
  std::vector<uint8_t> payload;
  bool operator==(const Update&) const = default;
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

  std::vector<Update> Queued() {
    std::vector<Update> updates;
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
  EXPECT_EQ(Queued(), (std::vector<Update>{{"velmora", 3, {1, 2, 3}}, {"kyrn", 1, {}}, {"plugin.ext", 200, {9, 8}}}));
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
    EXPECT_EQ(Queued(), (std::vector<Update>{{"velmora", 1, {42}}}));
  }
}

}  // namespace velmora
