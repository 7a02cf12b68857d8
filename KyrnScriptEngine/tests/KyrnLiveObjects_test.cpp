// The live-object registry against reused addresses: a freed object's storage is held back, so
// a stale handle never names a newer object; an object of another class at a handle's address
// is refused by the class check; the storage held back stays within its bounds and goes when
// the last script host ends; registering and unregistering many addresses in any order keeps
// exactly the registered ones.
#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <new>
#include <random>
#include <unordered_set>
#include <vector>

#include "KyrnScriptList.h"
#include "KyrnScriptNative.h"
#include "ScriptTestFixture.h"

namespace {

template <size_t N>
class Payload : public TKyrnObject {
 public:
  std::array<char, N> Bytes{};
};

// The text of the script exception that checking `object` as class T gives; empty for none.
template <class T>
std::string CheckText(const void* object) {
  try {
    // From the bare address, as a thunk has it: a class cast of a dead object would read it.
    kyrn_script_detail::CheckObject(static_cast<const T*>(object));
  } catch (const TKyrnScriptException& error) {
    return error.what();
  }
  return {};
}

TEST_F(ScriptHostTest, AHandleToAFreedListNeverReachesTheListsMadeAfterIt) {
  auto* old = new TKyrnList;
  ASSERT_TRUE(m_instance->RegisterGlobalProperty("List Old", static_cast<TKyrnObject*>(old)));
  const void* address = static_cast<TKyrnObject*>(old);
  delete old;
  // The allocator would hand the freed storage to the next object of that size.
  std::vector<TKyrnList*> made;
  for (int i = 0; i < 64; ++i) {
    made.push_back(new TKyrnList);
    EXPECT_NE(static_cast<const void*>(static_cast<TKyrnObject*>(made.back())), address);
  }
  EXPECT_FALSE(TKyrnLiveObjects::IsLive(address));
  EXPECT_EQ(CheckText<TKyrnList>(address), "Access to a destroyed object");
  EXPECT_FALSE(Run(R"(void main() { Script.Print("read " + Old.Count); })"));
  EXPECT_TRUE(LogText().contains("Access to a destroyed object")) << LogText().toStdString();
  EXPECT_TRUE(Printed().filter("read").isEmpty()) << LogText().toStdString();
  for (TKyrnList* list : made) delete list;
}

TEST(LiveObjects, AnObjectOfAnotherClassAtAHandlesAddressIsRefused) {
  alignas(std::max_align_t) std::array<unsigned char, 256> storage{};
  static_assert(sizeof(TKyrnList) <= 256 && sizeof(TKyrnScriptObject) <= 256);
  auto* list = ::new (storage.data()) TKyrnList;
  const void* address = static_cast<TKyrnObject*>(list);
  EXPECT_EQ(KyrnLiveObject<TKyrnList>(address), list);
  EXPECT_EQ(CheckText<TKyrnList>(address), "");
  list->~TKyrnList();
  EXPECT_EQ(KyrnLiveObject<TKyrnList>(address), nullptr);
  EXPECT_EQ(CheckText<TKyrnList>(address), "Access to a destroyed object");

  // Forced reuse: another class in the same storage.
  auto* other = ::new (storage.data()) TKyrnScriptObject(nullptr);
  ASSERT_EQ(static_cast<const void*>(static_cast<TKyrnObject*>(other)), address);
  EXPECT_EQ(KyrnLiveObject<TKyrnList>(address), nullptr);
  EXPECT_EQ(CheckText<TKyrnList>(address), "Access to an object of another type");
  EXPECT_EQ(KyrnLiveObject<TKyrnScriptObject>(address), other);
  EXPECT_EQ(KyrnLiveObject<TKyrnObject>(address), static_cast<TKyrnObject*>(other));
  other->~TKyrnScriptObject();
}

// Freeing many objects, small or large, holds back no more than the bounds.
TEST(LiveObjects, TheStorageHeldBackStaysWithinItsBounds) {
  struct BoundCase {
    const char* name;
    std::function<TKyrnObject*()> make;
    size_t count;
  };
  const BoundCase cases[] = {
      {"small objects past the block bound", [] { return new Payload<8>; }, TKyrnLiveObjects::kQuarantineBlocks + 500},
      {"large objects past the byte bound", [] { return new Payload<(size_t(1) << 16)>; },
       (TKyrnLiveObjects::kQuarantineBytes >> 16) + 50},
  };
  TKyrnLiveObjects::HostStarted();
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.count; ++i) delete c.make();
    EXPECT_LE(TKyrnLiveObjects::QuarantinedBytes(), TKyrnLiveObjects::kQuarantineBytes);
    EXPECT_LE(TKyrnLiveObjects::QuarantinedBlocks(), TKyrnLiveObjects::kQuarantineBlocks);
    EXPECT_GT(TKyrnLiveObjects::QuarantinedBlocks(), 0u);
  }
  TKyrnLiveObjects::HostEnded();
}

TEST(LiveObjects, TheLastHostsEndGivesTheStorageBack) {
  TKyrnScriptInstance* first = TKyrnScriptInstance::Create();
  TKyrnScriptInstance* second = TKyrnScriptInstance::Create();
  delete new Payload<32>;
  TKyrnScriptInstance::Destroy(first);
  EXPECT_GT(TKyrnLiveObjects::QuarantinedBlocks(), 0u);  // a script of the other host may still hold it
  TKyrnScriptInstance::Destroy(second);
  EXPECT_EQ(TKyrnLiveObjects::QuarantinedBlocks(), 0u);
  EXPECT_EQ(TKyrnLiveObjects::QuarantinedBytes(), 0u);
}

// Addresses (of a buffer no object lives in) registered and unregistered in waves that grow
// the registry far past its first size and shrink it back, in shuffled order, with repeats:
// after every wave exactly the addresses of the model are live.
TEST(LiveObjects, ManyAddressesComeAndGoInAnyOrder) {
  constexpr size_t kAddresses = 200000;
  std::vector<uint64_t> storage(kAddresses);
  std::vector<const void*> addresses;
  for (uint64_t& word : storage) addresses.push_back(&word);
  const size_t before = TKyrnLiveObjects::Count();
  std::unordered_set<const void*> model;
  std::mt19937 random(20261215);

  auto check = [&](const char* wave) {
    SCOPED_TRACE(wave);
    EXPECT_EQ(TKyrnLiveObjects::Count(), before + model.size());
    size_t wrong = 0;
    for (const void* address : addresses) wrong += TKyrnLiveObjects::IsLive(address) != (model.count(address) != 0);
    EXPECT_EQ(wrong, 0u);
    const std::vector<const void*> snapshot = TKyrnLiveObjects::Snapshot();
    const size_t listed = size_t(std::count_if(snapshot.begin(), snapshot.end(),
                                               [&](const void* address) { return model.count(address) != 0; }));
    EXPECT_EQ(listed, model.size());
  };
  struct Wave {
    const char* name;
    size_t count;
    bool add;
  };
  const Wave waves[] = {
      {"all in, shuffled", kAddresses, true},
      {"the same again changes nothing", kAddresses, true},
      {"most out, shuffled", kAddresses - 1000, false},
      {"half in again", kAddresses / 2, true},
      {"all out, with repeats", kAddresses, false},
  };
  for (const Wave& wave : waves) {
    std::shuffle(addresses.begin(), addresses.end(), random);
    for (size_t i = 0; i < wave.count; ++i) {
      if (wave.add) {
        TKyrnLiveObjects::Add(addresses[i]);
        model.insert(addresses[i]);
      } else {
        TKyrnLiveObjects::Remove(addresses[i]);
        model.erase(addresses[i]);
      }
    }
    check(wave.name);
  }
  for (const void* address : addresses) TKyrnLiveObjects::Remove(address);
  EXPECT_EQ(TKyrnLiveObjects::Count(), before);
}

}  // namespace
