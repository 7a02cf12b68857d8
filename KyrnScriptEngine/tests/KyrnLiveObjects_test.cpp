// The live-object registry against reused addresses: a freed object's address is handed out
// to no later object while a host lives, so a stale handle never names a newer object; an
// object of another class at a handle's address is refused by the class check; the storage held
// back stays within its bounds and goes when the last script host ends; registering and
// unregistering many addresses in any order keeps exactly the registered ones; the pages that
// freed objects empty go back to the system, many a call.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "ChildTestRun.h"
#include "KyrnEngineTestHooks.h"
#include "KyrnScriptList.h"
#include "KyrnScriptNative.h"
#include "ScriptTestFixture.h"

// AddressSanitizer's queries, present when the program runs under it (weak references: null
// without).
extern "C" __attribute__((weak)) int __asan_address_is_poisoned(const volatile void* address);
extern "C" __attribute__((weak)) void __asan_get_shadow_mapping(size_t* scale, size_t* offset);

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

// Objects of one kind, made `count` times one after another.
struct ObjectChurnCase {
  const char* name;
  std::function<TKyrnObject*()> make;
  size_t count;
};

// Makes and frees objects one after another, up to `count`, and returns (alive) the first one
// the storage puts at `address`; null when none lands there.
TKyrnObject* FirstObjectMadeAt(const void* address, const std::function<TKyrnObject*()>& make, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    TKyrnObject* object = make();
    if (static_cast<const void*>(object) == address) return object;
    delete object;
  }
  return nullptr;
}

// Past the quarantine's bounds the freed object's storage has gone back, but while a host lives
// its address is handed out to no later object: objects of the same size made and freed one
// after another, more than the quarantine holds, never land on it (an allocator hands a freed
// block of that size out again at once), and the script's handle reads nothing from them.
TEST_F(ScriptHostTest, AHandleToAFreedObjectNeverReachesAnObjectMadePastTheQuarantine) {
  const ObjectChurnCase cases[] = {
      {"small objects past the block bound", [] { return new TKyrnList; }, TKyrnLiveObjects::kQuarantineBlocks + 1000},
      {"blocks larger than the byte bound", [] { return new Payload<(size_t(17) << 20)>; }, 4},
  };
  for (const ObjectChurnCase& c : cases) {
    SCOPED_TRACE(c.name);
    delete c.make();  // an allocator settles how it serves a size at its first blocks of it
    TKyrnObject* old = c.make();
    const void* address = old;
    delete old;
    TKyrnObject* reused = FirstObjectMadeAt(address, c.make, c.count);
    EXPECT_EQ(reused, nullptr);
    delete reused;
  }

  // Through a script's handle: an item added to a list at its address would be counted.
  auto* old = new TKyrnList;
  ASSERT_TRUE(m_instance->RegisterGlobalProperty("List Old", static_cast<TKyrnObject*>(old)));
  const void* address = static_cast<TKyrnObject*>(old);
  delete old;
  auto* reused = static_cast<TKyrnList*>(
      FirstObjectMadeAt(address, [] { return new TKyrnList; }, TKyrnLiveObjects::kQuarantineBlocks + 1000));
  if (reused != nullptr) reused->ScriptAdd(reused);
  EXPECT_FALSE(Run(R"(void main() { Script.Print("read " + Old.Count); })"));
  EXPECT_TRUE(LogText().contains("Access to a destroyed object")) << LogText().toStdString();
  EXPECT_TRUE(Printed().filter("read").isEmpty()) << LogText().toStdString();
  delete reused;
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
  const ObjectChurnCase cases[] = {
      {"small objects past the block bound", [] { return new Payload<8>; }, TKyrnLiveObjects::kQuarantineBlocks + 500},
      {"large objects past the byte bound", [] { return new Payload<(size_t(1) << 16)>; },
       (TKyrnLiveObjects::kQuarantineBytes >> 16) + 50},
  };
  TKyrnLiveObjects::HostStarted();
  for (const ObjectChurnCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.count; ++i) delete c.make();
    EXPECT_LE(KyrnQuarantinedBytes(), TKyrnLiveObjects::kQuarantineBytes);
    EXPECT_LE(KyrnQuarantinedBlocks(), TKyrnLiveObjects::kQuarantineBlocks);
    EXPECT_GT(KyrnQuarantinedBlocks(), 0u);
  }
  TKyrnLiveObjects::HostEnded();
}

// The pages of `first` to `last` (inclusive) that are in memory.
size_t ResidentPages(const void* first, const void* last) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t low = reinterpret_cast<uintptr_t>(first) / page * page;
  const uintptr_t high = reinterpret_cast<uintptr_t>(last) / page * page + page;
  std::vector<unsigned char> resident((high - low) / page);
  if (mincore(reinterpret_cast<void*>(low), high - low, resident.data()) != 0) return SIZE_MAX;
  return size_t(std::count_if(resident.begin(), resident.end(), [](unsigned char in) { return (in & 1) != 0; }));
}

// Objects freed in an order spread over all of them (a long list emptied from all over) empty
// pages apart from each other, and past the bound on the emptied pages that wait for their
// neighbours (32 MiB) those go back a page or two a range. They go many ranges a call where the
// system takes lists of ranges (a call per range flushed the address translations of every
// processor each time: freeing became many times dearer past that bound), and all the same
// what stays in memory of them, once the quarantine let go of them, is at most what waits.
TEST(LiveObjects, PagesEmptiedApartGoBackManyRangesACallAndStayBounded) {
  using KibObject = Payload<1000>;
  constexpr size_t kObjects = 100000;  // about 100 MiB
  constexpr size_t kWaitingBytes = size_t(40) << 20;  // the bound, the batch that passes it, and room
  TKyrnLiveObjects::HostStarted();
  std::vector<KibObject*> objects(kObjects);
  for (KibObject*& object : objects) object = new KibObject;
  const auto [first, last] = std::minmax_element(objects.begin(), objects.end());
  const void* low = *first;
  const void* high = (*last)->Bytes.data() + (*last)->Bytes.size() - 1;
  size_t callsBefore = 0, pagesBefore = 0, calls = 0, pages = 0;
  bool asLists = false;
  KyrnLiveObjectPageReturns(callsBefore, pagesBefore, asLists);
  // 7919 is a prime that does not divide the count: every object once.
  for (size_t i = 0; i < kObjects; ++i) delete objects[i * 7919 % kObjects];
  for (size_t i = 0; i <= TKyrnLiveObjects::kQuarantineBlocks; ++i) delete new Payload<8>;  // lets go of them
  KyrnLiveObjectPageReturns(calls, pages, asLists);
  const size_t resident = ResidentPages(low, high);
  TKyrnLiveObjects::HostEnded();
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  EXPECT_LE(resident, kWaitingBytes / page);
  EXPECT_GE(pages - pagesBefore, kObjects * sizeof(KibObject) / page - kWaitingBytes / page);
  if (!asLists) GTEST_SKIP() << "the system takes no list of ranges: a call per range";
  EXPECT_LE((calls - callsBefore) * 16, pages - pagesBefore) << (calls - callsBefore) << " calls";
}

// Under AddressSanitizer (found by its runtime, whichever compiler built the storage) a freed
// object's block stays poisoned while it is held back and after it left the quarantine, and a
// read through a stale pointer is reported.
TEST(LiveObjects, AReadOfAFreedBlockIsReportedUnderTheAddressSanitizer) {
  if (__asan_address_is_poisoned == nullptr) GTEST_SKIP() << "not built with AddressSanitizer";
  TKyrnLiveObjects::HostStarted();
  auto* object = new Payload<64>;
  const volatile char* stale = object->Bytes.data();
  EXPECT_EQ(__asan_address_is_poisoned(stale), 0);
  delete object;
  EXPECT_NE(__asan_address_is_poisoned(stale), 0) << "held back";
  EXPECT_DEATH((void)*stale, "use-after-poison");
  for (size_t i = 0; i <= TKyrnLiveObjects::kQuarantineBlocks; ++i) delete new Payload<8>;
  EXPECT_NE(__asan_address_is_poisoned(stale), 0) << "given back";
  TKyrnLiveObjects::HostEnded();
}

// A reservation given back takes its shadow's memory with it: a process that makes and ends
// script hosts one after the other (every fuzzing input, every test) kept an eighth of each
// reservation it ever made.
TEST(LiveObjects, AGivenBackReservationKeepsNoShadowUnderTheAddressSanitizer) {
  if (__asan_get_shadow_mapping == nullptr) GTEST_SKIP() << "not built with AddressSanitizer";
  // Over the quarantine's byte bound: a reservation of its own, given back at once while no
  // host lives.
  const size_t size = TKyrnLiveObjects::kQuarantineBytes + (size_t(1) << 20);
  void* block = TKyrnLiveObjects::Allocate(size);
  TKyrnLiveObjects::Release(block, size);
  size_t scale = 0, offset = 0;
  __asan_get_shadow_mapping(&scale, &offset);
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t first = ((uintptr_t(block) >> scale) + offset + page - 1) / page * page;
  const uintptr_t last = (((uintptr_t(block) + size) >> scale) + offset) / page * page;
  std::vector<unsigned char> pages((last - first) / page);
  ASSERT_EQ(mincore(reinterpret_cast<void*>(first), last - first, pages.data()), 0);
  EXPECT_EQ(std::count_if(pages.begin(), pages.end(), [](unsigned char state) { return (state & 1) != 0; }), 0)
      << "of " << pages.size() << " shadow pages still in memory";
}

TEST(LiveObjects, TheLastHostsEndGivesTheStorageBack) {
  TKyrnScriptInstance* first = TKyrnScriptInstance::Create();
  TKyrnScriptInstance* second = TKyrnScriptInstance::Create();
  delete new Payload<32>;
  TKyrnScriptInstance::Destroy(first);
  EXPECT_GT(KyrnQuarantinedBlocks(), 0u);  // a script of the other host may still hold it
  TKyrnScriptInstance::Destroy(second);
  EXPECT_EQ(KyrnQuarantinedBlocks(), 0u);
  EXPECT_EQ(KyrnQuarantinedBytes(), 0u);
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
    // The same asked a run at a time, of a length that leaves a partial run at the end.
    const std::unique_ptr<bool[]> live(new bool[addresses.size()]);
    for (size_t first = 0; first < addresses.size(); first += 37) {
      const size_t run = std::min<size_t>(37, addresses.size() - first);
      TKyrnLiveObjects::AreLive(addresses.data() + first, run, live.get() + first);
    }
    wrong = 0;
    for (size_t i = 0; i < addresses.size(); ++i) wrong += live[i] != (model.count(addresses[i]) != 0);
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

// ---- under a limit on address space ---------------------------------------------------------

// The address space this process has mapped, from the system's own count.
size_t MappedBytes() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmSize:")) return size_t(line.mid(7).trimmed().split(' ').front().toULongLong()) << 10;
  }
  return 0;
}

constexpr const char* kLimitedChild = "KYRN_LIVE_OBJECTS_UNDER_A_LIMIT";
constexpr size_t kLimitRoom = size_t(768) << 20;

// Under a limit on address space that leaves room for 768 MiB more, objects made and freed one
// after another (never more than two alive) while a host lives: four times that room in small
// objects, in blocks of 64 KiB and in blocks large enough for a reservation of their own. No
// creation fails, no object lands on the address of the first one freed, and a handle to it is
// refused also once its storage went back to the system and the system hands that place to
// something else. Runs in a process of its own, which sets the limit before anything uses the
// storage of registered objects.
TEST(LiveObjectsUnderAnAddressLimit, ShortLivedObjectsNeverRunOutAndStaleHandlesStayRefused) {
  if (!qEnvironmentVariableIsSet(kLimitedChild)) {
    const ChildTestRun run = RunChildTest("LiveObjectsUnderAnAddressLimit.*", kLimitedChild, "1");
    ASSERT_TRUE(run.Finished) << run.Output.toStdString();
    if (run.Output.contains("[  SKIPPED ]")) GTEST_SKIP() << run.Output.toStdString();
    EXPECT_FALSE(run.Crashed);
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    return;
  }
  const size_t mapped = MappedBytes();
  // A sanitizer's shadow, or the storage's own large range, is mapped already: no limit that
  // leaves the process working keeps the range from being had.
  if (mapped == 0 || mapped > (size_t(16) << 30)) GTEST_SKIP() << "mapped already: " << mapped;
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  limit.rlim_cur = rlim_t(mapped + kLimitRoom);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);

  const ObjectChurnCase cases[] = {
      {"small objects", [] { return new Payload<1000>; }, 4 * kLimitRoom / 1024},
      {"blocks of 64 KiB", [] { return new Payload<(size_t(64) << 10)>; }, 4 * kLimitRoom / (size_t(64) << 10)},
      {"blocks of a reservation of their own", [] { return new Payload<(size_t(20) << 20)>; },
       4 * kLimitRoom / (size_t(20) << 20)},
  };
  TKyrnLiveObjects::HostStarted();
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  for (const ObjectChurnCase& c : cases) {
    SCOPED_TRACE(c.name);
    TKyrnObject* first = c.make();
    const void* stale = first;
    delete first;
    TKyrnObject* previous = nullptr;
    size_t made = 0;
    size_t onTheStaleAddress = 0;
    try {
      for (; made < c.count; ++made) {
        TKyrnObject* object = c.make();
        onTheStaleAddress += static_cast<const void*>(object) == stale;
        delete previous;
        previous = object;
      }
    } catch (const std::bad_alloc&) {
    }
    delete previous;
    EXPECT_EQ(made, c.count) << "a creation failed";
    EXPECT_EQ(onTheStaleAddress, 0u);
    EXPECT_EQ(CheckText<TKyrnObject>(stale), "Access to a destroyed object");
    // Its reservation went back: the system hands the place to whoever asks for it exactly.
    void* place = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(stale) / page * page);
    void* other = mmap(place, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    EXPECT_EQ(other, place) << "the freed object's reservation is still held";
    EXPECT_EQ(CheckText<TKyrnObject>(stale), "Access to a destroyed object");
    EXPECT_EQ(CheckText<TKyrnList>(stale), "Access to a destroyed object");
    if (other != MAP_FAILED) munmap(other, page);
  }
  TKyrnLiveObjects::HostEnded();
}

}  // namespace
