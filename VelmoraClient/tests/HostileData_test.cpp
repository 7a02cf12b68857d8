// Data updates from a hostile server: every code of the program, plug-in origins, random and
// cut payloads, over a project whose lists are filled. Each update either applies or fails
// with the client's exception; nothing else may happen.
#include <gtest/gtest.h>

#include <random>

#include "ProjectScriptFixture.h"
#include "streams/DataUpdates.h"

using namespace velmora;

namespace {

class HostileData : public ProjectScriptTest {};

}  // namespace

TEST_F(HostileData, RandomPayloadsForEveryCodeNeverEscapeTheClientsErrors) {
  for (int type : {5, 7, 8, 9, 10, 11, 12, 13, 14, 21}) m_project->UpdateContent(type);
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 48);
  int applied = 0, refused = 0;
  for (int round = 0; round < 40; ++round) {
    for (int code = 0; code <= 64; ++code) {
      std::vector<uint8_t> payload(size_t(length(random)));
      for (uint8_t& b : payload) b = uint8_t(byte(random));
      // Small counts and length prefixes now and then, so that records get past their first field.
      if (!payload.empty() && round % 2 == 0) payload[0] = uint8_t(round % 4);
      for (const char* origin : {"velmora", "Plugin.Ext"}) {
        TKyrnDataChunkPtr update = TKyrnDataStreamChunk::Create(origin, uint8_t(code), payload.data(), payload.size());
        try {
          m_project->HandleUpdate(*update);
          ++applied;
        } catch (const TClientError&) {
          ++refused;
        }
      }
    }
  }
  EXPECT_GT(applied, 0);
  EXPECT_GT(refused, 0);
}
