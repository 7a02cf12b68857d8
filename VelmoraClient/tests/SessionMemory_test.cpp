// The backstop of the script's memory budget in a whole session: a script that makes the heap
// hold more than its budget through memory no charge counts (the natives' share of the charge
// lowered to nothing, so that its bitmaps cost the budget nothing) has its building refused past
// the soft line and goes on running, and past the hard line the session ends with the reason
// told and the start screen back. The budget and its lines are made small, so that a few
// hundred MiB of bitmaps that are never touched pass them.
#include <QTemporaryDir>

#include "KyrnEngineTestHooks.h"
#include "SessionFixture.h"
#include "session/SessionLife.h"

using namespace velmora;

namespace {

constexpr size_t kMiB = size_t(1) << 20;
constexpr size_t kBudget = 32 * kMiB;
constexpr size_t kSoftMargin = 32 * kMiB;  // refused past 64 MiB measured
constexpr size_t kHardMargin = 96 * kMiB;  // ended past 128 MiB measured

// The budget, its lines and the natives' share of the session's host, for the test's scope.
class SmallMeasuredBudget {
 public:
  SmallMeasuredBudget() : m_readingGap(KyrnHeapReadingGap()) {
    KyrnSetScriptBudgetOfNewHosts(kBudget);
    KyrnSetScriptMeasuredMarginsOfNewHosts(kSoftMargin, kHardMargin);
    KyrnSetNativeChargePercentOfNewHosts(0);
    KyrnSetHeapReadingGap(std::chrono::nanoseconds(0));
  }
  ~SmallMeasuredBudget() {
    KyrnSetScriptBudgetOfNewHosts(kKyrnScriptBudgetBytes);
    KyrnSetScriptMeasuredMarginsOfNewHosts(kKyrnScriptMeasuredSoftMargin, kKyrnScriptMeasuredHardMargin);
    KyrnSetNativeChargePercentOfNewHosts(100);
    KyrnSetHeapReadingGap(m_readingGap);
  }
  SmallMeasuredBudget(const SmallMeasuredBudget&) = delete;
  SmallMeasuredBudget& operator=(const SmallMeasuredBudget&) = delete;

 private:
  std::chrono::nanoseconds m_readingGap;
};

// Holds kHeld bitmaps of 4 MiB, one a delayed event, in an array made whole at the start (so
// that nothing the budget counts grows meanwhile), then tries every 20 ms to build an array (the
// budget itself has room for it). A refused try ends its call: the next one lets the bitmaps
// go, and says so once an array is built again.
const char* const kHoldingScript = R"(
array<Bitmap@>@ Held = array<Bitmap@>(kHeld);
uint Count = 0;
int Tries = 0;
int Built = 0;
bool Dropped = false;
void Grow(Object@ Caller) {
  if (Count == kHeld) {
    Script.Print("held all");
    Script.SetDelayedEvent(20, @Build);
    return;
  }
  @Held[Count++] = Bitmap(1024, 1024);
  Script.SetDelayedEvent(1, @Grow);
}
void Build(Object@ Caller) {
  if (Dropped && Built == Tries) return;
  Script.SetDelayedEvent(20, @Build);
  if (Tries > Built && !Dropped) {
    Dropped = true;
    @Held = null;
    return;
  }
  Tries++;
  array<int> buffer(4096);
  Built++;
  if (Dropped) Script.Print("refused, then built again");
}
void main() { Script.SetDelayedEvent(1, @Grow); }
)";

struct HoldingCase {
  const char* name;
  int bitmaps;         // of 4 MiB each
  bool sessionEnds;    // past the hard line
};

const HoldingCase kHoldingCases[] = {
    {"past the hard line", 96, true},    // 384 MiB
    {"past the soft line only", 24, false},  // 96 MiB
};

}  // namespace

TEST_F(MainFormTest, AScriptWhoseHeapPassesItsLinesIsRefusedThenEnded) {
  for (const HoldingCase& holding : kHoldingCases) {
    SCOPED_TRACE(holding.name);
    const SmallMeasuredBudget budget;
    m_sink.Messages.clear();
    QTemporaryDir scripts;
    ASSERT_TRUE(scripts.isValid());
    const QString folder = WriteSessionPackage(
        scripts, QString("const uint kHeld = %1;\n").arg(holding.bitmaps) + kHoldingScript);
    ASSERT_NO_FATAL_FAILURE(StartSession({"--video", "none", "--audio", "none", "--script-folder",
                                          folder.toStdString(), "--script-debug", "1"}));
    const auto lines = [this] { return m_form->ContentScreen().DebugLinesOldestFirst(); };
    const auto memoryEnd = [this] { return m_sink.Keys().contains(TSessionLife::kMemoryEndKey); };
    if (holding.sessionEnds) {
      // A hang guard only: without the backstop the session holds its bitmaps and goes on.
      EXPECT_TRUE(SpinUntil([&] { return memoryEnd() && BackAtStart(); }))
          << m_sink.Keys().join(", ").toStdString() << "\n" << lines().join("\n").toStdString();
      EXPECT_FALSE(lines().contains("held all")) << "the script held all it asked for";
      EXPECT_FALSE(m_sink.Keys().contains("ConnectionLostString"));
      EXPECT_EQ(m_terminated, 0);
      m_form.reset();
      m_server.reset();
    } else {
      const QString builtAgain = "refused, then built again";
      ASSERT_TRUE(SpinUntil([&] { return lines().contains(builtAgain) || !m_sink.Messages.empty(); }))
          << lines().join("\n").toStdString();
      EXPECT_TRUE(lines().contains(builtAgain)) << lines().join("\n").toStdString();
      EXPECT_TRUE(lines().join("\n").contains(kKyrnScriptOutOfMemoryText)) << lines().join("\n").toStdString();
      EXPECT_TRUE(SessionRunning());
      EXPECT_FALSE(memoryEnd());
      m_server.reset();
      EXPECT_TRUE(SpinUntil([&] { return BackAtStart(); }));
      m_form.reset();
    }
  }
}
