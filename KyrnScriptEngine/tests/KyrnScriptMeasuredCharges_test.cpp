// What each kind of object a script makes really holds, measured, against what the script's
// memory budget charges for it.
//
// The kinds are read from the script engine's own registration (ScriptKinds.h), so that a kind
// added later is measured at once; a type no maker makes fails the test. Kept texts have rows
// of their own (kTexts): what a text's layout builds grows with its lines as well as with its
// characters.
//
// Each case makes its objects in a host of its own, in a grid that a 1200 x 760 view shows
// whole, paints the view offscreen at a device pixel ratio of 1 and, in a host of its own
// again, of 2, and reads what the process holds by the allocators' own counts before and after
// (HeldBytes): what malloc has handed out and not got back, which counts what Qt, Cairo, the
// toolkit and the engine allocate for the objects, and what the storage of registered objects
// has handed out (the script objects themselves and the parts of their controls), which malloc
// does not see. Those counts are the memory asked for, not pages touched or a guess: they do not
// depend on what else the machine runs. A few objects of the kind are made and painted first,
// so that what the first object of a kind makes once (a style, a glyph cache) is not counted
// against each. Under AddressSanitizer malloc is the sanitizer's, whose counts include its
// red zones and quarantine: the measurement is left to the plain build there.

#include <gtest/gtest.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <kyrn_toolkit/ControlView.h>

#include "base/KyrnAddressSanitizer.h"
#include "KyrnEngineTestHooks.h"
#include "core/KyrnScript.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptGUIControls.h"
#include "memory/KyrnScriptMemoryAccounts.h"
#include "ScriptKinds.h"
#include "ScriptViewHost.h"

using namespace AngelScript;

namespace {

// What the process holds now, by the allocators' own counts (see the top of this file).
int64_t HeldBytes() {
  const struct mallinfo2 info = mallinfo2();
  return int64_t(info.uordblks + info.hblkhd) + int64_t(KyrnLiveObjectStorageBytes());
}

constexpr int kViewWidth = 1200;
constexpr int kViewHeight = 760;
constexpr int kCell = 24;  // a control's cell in the grid; it fills 20 x 20 of it
constexpr int kColumns = kViewWidth / kCell;
constexpr int kRows = kViewHeight / kCell;
// What a measured object may hold past its charge: the rounding of allocator blocks and what
// Qt keeps in caches shared between objects vary by a percent or two from run to run.
constexpr double kTolerance = 0.05;

// Texts a control keeps, laid out as it shows them: the costliest shapes of each kind of text.
const TMaker kTexts[] = {
    {"Label", "LabelLongText", "string Long;", "Long = 'abcdefg '; while (Long.length() < 16384) Long += Long;",
     "Label@ c = Label(Host); c.SetPositionSize(0, 0, 1200, 760); c.Text = Long;", 8, false,
     "Label@ c = Label(Host); c.SetPositionSize(0, 0, 1200, 760);"},
    {"Label", "LabelShortTexts", "", "", "Label@ c = Label(Host); c.Text = 'Label ' + i;", 300, true,
     "Label@ c = Label(Host);"},
    {"Button", "ButtonShortTexts", "", "", "Button@ c = Button(Host); c.Text = 'Button ' + i;", 300, true,
     "Button@ c = Button(Host);"},
    {"Edit", "EditLongText", "string Long;", "Long = 'abcdefg '; while (Long.length() < 16384) Long += Long;",
     "Edit@ c = Edit(Host); c.SetPositionSize(0, (i % 30) * 24, 1200, 20); c.Text = Long;", 30, false,
     "Edit@ c = Edit(Host); c.SetPositionSize(0, (i % 30) * 24, 1200, 20);"},
    {"Memo", "MemoLongLines", "string Long;",
     "string line = 'abcdefg '; while (line.length() < 256) line += line;\n"
     "  for (int k = 0; k < 64; ++k) Long += line + '\\n';",
     "Memo@ c = Memo(Host); c.SetPositionSize(0, 0, 1200, 760); c.Text = Long;", 8, false,
     "Memo@ c = Memo(Host); c.SetPositionSize(0, 0, 1200, 760);"},
    {"Memo", "MemoOneLetterLines", "string Long;", "Long = 'a\\n'; while (Long.length() < 32768) Long += Long;",
     "Memo@ c = Memo(Host); c.SetPositionSize(0, 0, 1200, 760); c.Text = Long;", 8, false,
     "Memo@ c = Memo(Host); c.SetPositionSize(0, 0, 1200, 760);"},
    {"Memo", "MemoAppendedLines", "", "",
     "Memo@ c = Memo(Host); c.SetPositionSize(0, 0, 1200, 760); for (int k = 0; k < 2000; ++k) c.Append('' + k);",
     8, false, "Memo@ c = Memo(Host); c.SetPositionSize(0, 0, 1200, 760);"},
};

struct TMeasured {
  bool ok = false;
  int count = 0;       // objects measured
  double held = 0;     // per object, bytes
  double charged = 0;  // per object, bytes
  std::string log;
};

// Makes the maker's count of objects, or (kUntilRefused) as many as the host's budget takes.
constexpr int kUntilRefused = -1;

// One case in a host of its own, painted at `ratio`.
class TMeasuredHost {
 public:
  TMeasured Measure(const TMaker& maker, qreal ratio, int count) {
    constexpr int kWarmUp = 2;
    const std::string place =
        maker.placed ? "c.SetPositionSize((i % " + std::to_string(kColumns) + ") * " + std::to_string(kCell) + ", ((i / " +
                           std::to_string(kColumns) + ") % " + std::to_string(kRows) + ") * " + std::to_string(kCell) +
                           ", 20, 20);"
                     : "";
    const std::string code = "Container@ Host;\narray<" + maker.kind + "@> Kept;\n" + maker.globals +
                             "\nvoid main() {\n  @Host = Container(MainContainer); Host.SetPositionSize(0, 0, " +
                             std::to_string(kViewWidth) + ", " + std::to_string(kViewHeight) + ");\n  " + maker.setup +
                             "\n}\nvoid Make(int first, int n) {\n  for (int i = first; n < 0 || i < first + n; i++) {\n    " +
                             maker.make + "\n    " + place + "\n    Kept.insertLast(c);\n  }\n}\n" +
                             "void WarmUp() { Make(0, " + std::to_string(kWarmUp) + "); }\n" +
                             "void Measured() { Make(" + std::to_string(kWarmUp) + ", " + std::to_string(count) +
                             "); }\nvoid Count() { Script.Print('made ' + (Kept.length() - " + std::to_string(kWarmUp) +
                             ")); }\n";
    TMeasured result;
    if (!m_host.Build(code) || !Call("WarmUp")) {
      result.log = m_host.Log() + code;
      return result;
    }
    Paint(ratio);
    TKyrnScriptMemoryAccount* account = static_cast<TKyrnScript*>(m_host.Instance())->MemoryAccount();
    const int64_t heldBefore = HeldBytes();
    const int64_t chargedBefore = TKyrnScriptMemory::Used(account);
    // A host filled until its budget refuses ends the call with the script exception (in a
    // native's charge, or in the growth of the array that keeps the handles).
    const bool finished = Call("Measured");
    const bool counted = Call("Count");
    const std::string& log = m_host.Log();
    const size_t made = log.rfind("made ");
    if (finished != (count != kUntilRefused) || !counted || made == std::string::npos ||
        (!finished && log.find("Out of memory") == std::string::npos)) {
      result.log = log;
      return result;
    }
    result.count = std::stoi(log.substr(made + 5));
    // Read right after painting and once the turn that follows has run: a field may give its
    // widget back in that turn, or its document be built in it.
    const int64_t painted = Paint(ratio);
    const int64_t settled = HeldBytes();
    result.ok = result.count > 0;
    result.held = double(std::max(painted, settled) - heldBefore) / std::max(result.count, 1);
    result.charged = double(TKyrnScriptMemory::Used(account) - chargedBefore) / std::max(result.count, 1);
    result.log = log;
    return result;
  }

 private:
  // A call of the script's, and the turns that follow it.
  bool Call(const char* name) {
    const bool ok = m_host.Call(name);
    TScriptViewHost::Settle(3);
    return ok;
  }

  // Paints the whole view a band of rows at a time at `ratio` device pixels a pixel; what the
  // process holds right after.
  int64_t Paint(qreal ratio) {
    {
      QImage band(QSize(kViewWidth, kCell) * ratio, QImage::Format_ARGB32_Premultiplied);
      band.setDevicePixelRatio(ratio);
      for (int top = 0; top < kViewHeight; top += kCell) {
        QPainter painter(&band);
        m_host.View().render(&painter, QRectF(0, 0, kViewWidth, kCell), QRect(0, top, kViewWidth, kCell));
      }
    }
    const int64_t held = HeldBytes();
    TScriptViewHost::Settle(3);
    return held;
  }

  TScriptViewHost m_host{QSize(kViewWidth, kViewHeight), /*shown=*/true};
};

class MeasuredCharges : public ::testing::Test {
 protected:
  void SetUp() override {
    if (KYRN_ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizer's malloc counts its own red zones and quarantine";
  }

  // Measures `maker` at both ratios in hosts of their own; what each object holds and is charged.
  static std::vector<TMeasured> Measured(const TMaker& maker) {
    std::vector<TMeasured> measured;
    for (const qreal ratio : {1.0, 2.0}) {
      TMeasuredHost host;
      measured.push_back(host.Measure(maker, ratio, maker.count));
    }
    return measured;
  }

  // Expects what each object holds within its charge at both ratios, and prints both.
  static void Expect(const TMaker& maker) {
    const std::vector<TMeasured> measured = Measured(maker);
    for (size_t i = 0; i < measured.size(); ++i) {
      const TMeasured& m = measured[i];
      SCOPED_TRACE(maker.name + " at ratio " + std::to_string(i + 1));
      ASSERT_TRUE(m.ok) << m.log;
      std::printf("[ measured ] %-24s ratio %zu: holds %8.0f bytes, charged %8.0f\n", maker.name.c_str(), i + 1,
                  m.held, m.charged);
      EXPECT_LE(m.held, m.charged * (1 + kTolerance)) << m.log;
    }
  }

  // Expects what the text of each object holds, over the same control without it, within what
  // the text is charged, at both ratios.
  static void ExpectText(const TMaker& maker) {
    TMaker bare = maker;
    bare.make = maker.bare;
    const std::vector<TMeasured> with = Measured(maker);
    const std::vector<TMeasured> without = Measured(bare);
    for (size_t i = 0; i < with.size(); ++i) {
      SCOPED_TRACE(maker.name + " at ratio " + std::to_string(i + 1));
      ASSERT_TRUE(with[i].ok && without[i].ok) << with[i].log << without[i].log;
      const double held = with[i].held - without[i].held;
      const double charged = with[i].charged - without[i].charged;
      std::printf("[ measured ] %-24s ratio %zu: its text holds %8.0f bytes, charged %8.0f\n", maker.name.c_str(),
                  i + 1, held, charged);
      EXPECT_LE(held, charged * (1 + kTolerance)) << with[i].log;
    }
  }
};

// A host with a small budget, as the tests fill it.
class TSmallBudget {
 public:
  explicit TSmallBudget(size_t budget) { KyrnSetScriptBudgetOfNewHosts(budget); }
  ~TSmallBudget() { KyrnSetScriptBudgetOfNewHosts(kKyrnScriptBudgetBytes); }
  TSmallBudget(const TSmallBudget&) = delete;
  TSmallBudget& operator=(const TSmallBudget&) = delete;
};

TEST_F(MeasuredCharges, EveryKindRegisteredIsChargedWhatItHolds) {
  TKyrnScriptCallLimitScope limit(std::chrono::minutes(2));
  std::vector<std::string> unknown;
  const std::vector<TMaker> kinds = RegisteredKinds(unknown);
  EXPECT_TRUE(unknown.empty()) << "types no case makes: " << ::testing::PrintToString(unknown);
  EXPECT_GE(kinds.size(), 40u);
  for (const TMaker& maker : kinds) Expect(maker);
}

TEST_F(MeasuredCharges, KeptTextsAreChargedWhatTheirLayoutsHold) {
  TKyrnScriptCallLimitScope limit(std::chrono::minutes(2));
  for (const TMaker& maker : kTexts) ExpectText(maker);
}

// A host filled with objects of one kind until its budget refuses one more holds no more than
// the budget charged: what was made, painted at a ratio of 2, holds at most what was charged
// for it, which is no more than the budget.
TEST_F(MeasuredCharges, AHostFilledWithOneKindHoldsItsBudget) {
  TKyrnScriptCallLimitScope limit(std::chrono::minutes(2));
  constexpr size_t kBudget = size_t(16) << 20;
  const TSmallBudget small(kBudget);
  std::vector<std::string> unknown;
  std::vector<TMaker> kinds = RegisteredKinds(unknown);
  kinds.insert(kinds.end(), std::begin(kTexts), std::end(kTexts));
  for (const TMaker& maker : kinds) {
    // Windows end at their count, not at the budget; a long text holds a good part of it alone.
    if (maker.kind == "Window" || maker.name.find("Long") != std::string::npos ||
        maker.name == "MemoOneLetterLines") {
      continue;
    }
    SCOPED_TRACE(maker.name);
    TMeasured m;
    {
      TMeasuredHost host;
      m = host.Measure(maker, 2.0, kUntilRefused);
    }
    ASSERT_TRUE(m.ok) << m.log;
    const double held = m.held * m.count;
    std::printf("[ filled   ] %-24s %7d made: hold %6.2f MiB, charged %6.2f MiB\n", maker.name.c_str(), m.count,
                held / (1 << 20), m.charged * m.count / (1 << 20));
    EXPECT_LE(m.held, m.charged * (1 + kTolerance)) << m.log;
    // What the engine allocates in its own code (the garbage collector's list of an `any`)
    // cannot be refused and may pass the budget by one growth; the call ends right after it.
    EXPECT_LE(held, std::max(double(kBudget), m.charged * m.count) * (1 + kTolerance)) << m.log;
  }
}

}  // namespace
