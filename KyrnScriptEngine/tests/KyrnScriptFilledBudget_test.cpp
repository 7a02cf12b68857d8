// A script that holds its whole memory budget keeps the process under 1 GiB resident, whatever
// it fills the budget with: many objects of one kind (every kind the package registers, shown
// and painted offscreen at a pixel ratio of 1), the rows of one list, memos of one-letter lines,
// and arrays for the rest. Each case runs in a child process of this test program, where the
// budget is the real one, and ends when the budget refuses the script (a script exception).
//
// The normal run makes 1,000 of every kind in one script; the full cases, a script of its own
// for each kind with 20,000 of it and another with as many as its cap lets it make, cost far
// more processor time (some seconds to minutes each) and run only with KYRN_FULL_MEMORY_CASES
// set (the ctest entry labelled memory_full).

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <kyrn_toolkit/ControlView.h>

#include "GuiScriptTestFixture.h"
#include "KyrnEngineTestHooks.h"
#include "KyrnScriptGUIControls.h"
#include "KyrnScriptMemory.h"
#include "ResidentSize.h"
#include "ScriptKinds.h"

namespace {

constexpr const char* kFilledChildVariable = "KYRN_FILLED_BUDGET_CHILD";
constexpr int64_t kFilledResidentLimitMiB = 1024;
// A count past every kind's cap: the case makes objects until its kind's cap or the budget stops
// it.
constexpr int kUpToTheCap = kKyrnMaxScriptControls + 1;

// One case: the maker and how many it makes.
struct TFilledCase {
  TMaker maker;
  int count;
  std::string Name() const { return maker.name + "@" + (count == kUpToTheCap ? "cap" : std::to_string(count)); }
};

// The script of a child: main() prepares, MakeK() makes the count of objects of the K-th case
// and keeps them (each case's names, its container `Host` among them, in a namespace of its
// own), Fill() fills what the budget has left with arrays whose bytes are all written.
std::string FilledScript(const std::vector<TFilledCase>& cases) {
  std::string code = "Container@ Root;\narray<array<int64>@> Blocks;\n";
  std::string setup;
  for (size_t k = 0; k < cases.size(); ++k) {
    const TMaker& maker = cases[k].maker;
    const std::string space = "case" + std::to_string(k);
    // Controls in cells of 6 pixels, 20,000 of them in one 1200 x 760 view; more overlap.
    const std::string place = maker.placed ? "c.SetPositionSize((i % 200) * 6, ((i / 200) % 126) * 6, 5, 5);" : "";
    code += "namespace " + space + " {\narray<" + maker.kind + "@> Kept;\n" + maker.globals +
            "\nContainer@ Host;\nvoid Setup() {\n  @Host = Container(Root); Host.SetPositionSize(0, 0, 1200, 760);\n  " +
            maker.setup + "\n}\nvoid Make() {\n  for (int i = 0; i < " + std::to_string(cases[k].count) +
            "; i++) {\n    " + maker.make + "\n    " + place + "\n    Kept.insertLast(c);\n  }\n}\n}\nvoid Make" +
            std::to_string(k) + "() { " + space + "::Make(); }\n";
    setup += "  " + space + "::Setup();\n";
  }
  return code + "void main() {\n  @Root = Container(MainContainer); Root.SetPositionSize(0, 0, 1200, 760);\n" + setup +
         "}\nvoid Fill() { while (true) Blocks.insertLast(array<int64>(131072, 1)); }\n";
}

// What is filled besides the kinds: the rows of one list, and memos of a million one-letter
// lines (each cut at a memo's most characters).
const TMaker kFilledOtherwise[] = {
    {"ListBoxItem", "ListRows", "ListBox@ Rows;", "@Rows = ListBox(Host); Rows.SetPositionSize(0, 0, 1200, 760);",
     "ListBoxItem@ c = Rows.AddItem('row ' + i);", 120000, false},
    {"Memo", "MemosOfOneLetterLines", "string Lines;",
     "string line = 'a\\n'; for (int k = 0; k < 1000000; ++k) Lines += line;",
     "Memo@ c = Memo(Host); c.SetPositionSize(0, 0, 1200, 760); c.Text = Lines;", 8, false},
};

bool FullCasesAsked() { return !qEnvironmentVariableIsEmpty("KYRN_FULL_MEMORY_CASES"); }

// Every registered kind `count` times.
std::vector<TFilledCase> EveryKind(int count) {
  std::vector<std::string> unknown;
  std::vector<TFilledCase> cases;
  for (const TMaker& maker : RegisteredKinds(unknown)) cases.push_back({maker, count});
  return cases;
}

std::vector<TFilledCase> FilledOtherwise() {
  std::vector<TFilledCase> cases;
  for (const TMaker& maker : kFilledOtherwise) cases.push_back({maker, maker.count});
  return cases;
}

// What a child runs, named as the parent gives it: "every@N" every kind N times in one script,
// or one case by its name, of a kind (N times, or "cap") or of kFilledOtherwise.
std::vector<TFilledCase> ChildCases(const std::string& name) {
  const size_t at = name.find('@');
  const std::string count = at == std::string::npos ? "" : name.substr(at + 1);
  if (name.rfind("every@", 0) == 0) return EveryKind(std::stoi(count));
  std::vector<TFilledCase> cases = FilledOtherwise();
  for (TFilledCase c : EveryKind(0)) {
    c.count = count == "cap" ? kUpToTheCap : std::atoi(count.c_str());
    cases.push_back(c);
  }
  for (const TFilledCase& c : cases) {
    if (c.Name() == name) return {c};
  }
  return {};
}

class FilledBudgetChild : public GuiScriptTest {
 protected:
  // Paints the whole view into an image, a band of rows at a time, until a painting makes no
  // more widgets (one painting's bound may leave controls out), and lets the event loop run.
  void PaintView() {
    constexpr int kBand = 24;
    qsizetype widgets = -1;
    for (int round = 0; round < 20 && QApplication::allWidgets().size() != widgets; ++round) {
      widgets = QApplication::allWidgets().size();
      QImage image(m_view->width(), kBand, QImage::Format_ARGB32_Premultiplied);
      for (int top = 0; top < m_view->height(); top += kBand) {
        QPainter painter(&image);
        m_view->render(&painter, QRectF(0, 0, m_view->width(), kBand), QRect(0, top, m_view->width(), kBand));
      }
      ProcessEvents();
    }
  }
};

// Runs in a child process of this test program (see below): one case, then whether the budget
// refused it and the peak resident size of the process.
TEST_F(FilledBudgetChild, Child) {
  const QByteArray which = qgetenv(kFilledChildVariable);
  if (which.isEmpty()) GTEST_SKIP() << "runs only as the child";
  KyrnSetScriptCallLimit(std::chrono::minutes(20));
  m_view->resize(1200, 760);
  ProcessEvents();
  const std::vector<TFilledCase> cases = ChildCases(which.toStdString());
  ASSERT_FALSE(cases.empty()) << "no case " << which.toStdString();
  KyrnReportResident([&] {
    if (!Run(FilledScript(cases))) {
      std::printf("%s\n", LogText().toStdString().c_str());
      return false;
    }
    // Each case's objects end at their count, their kind's cap or the budget; the arrays at
    // the budget, painted with all of them.
    int madeAll = 0;
    for (size_t k = 0; k < cases.size(); ++k) madeAll += CallScript(("Make" + std::to_string(k)).c_str()) ? 1 : 0;
    PaintView();
    const bool refused = !CallScript("Fill") && LogText().contains(kKyrnScriptOutOfMemoryText);
    PaintView();
    std::printf("cases made whole %d of %zu, refused %d\n", madeAll, cases.size(), refused ? 1 : 0);
    if (!refused) std::printf("%s\n", LogText().toStdString().c_str());
    return refused;
  });
  // The process ends here: tearing the objects down is not measured.
  std::fflush(stdout);
  std::_Exit(0);
}

class FilledBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kKyrnResidentSizeMeaningful) GTEST_SKIP() << "the sanitizer's own memory hides the process's";
    if (!qEnvironmentVariableIsEmpty(kFilledChildVariable)) GTEST_SKIP();
  }

  // Runs each named case in a child of its own: the budget refuses the script, and the process
  // stays under 1 GiB resident.
  static void Expect(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const TKyrnResidentRun run = KyrnRunResidentChild(kFilledChildVariable, name.c_str(), "FilledBudgetChild.Child");
      ASSERT_TRUE(run.reported) << run.output;
      EXPECT_TRUE(run.finished) << "the budget did not refuse the script\n" << run.output;
      EXPECT_LT(run.wholePeakMiB, kFilledResidentLimitMiB) << run.output;
    }
  }

  static std::vector<std::string> OtherwiseNames() {
    std::vector<std::string> names;
    for (const TFilledCase& c : FilledOtherwise()) names.push_back(c.Name());
    return names;
  }
};

// One script makes 1,000 of every kind, then fills the rest with arrays.
TEST_F(FilledBudget, EveryKindWithTheBudgetFilledStaysUnderAGibibyte) {
  if (FullCasesAsked()) GTEST_SKIP() << "the full cases run instead";
  std::vector<std::string> names = OtherwiseNames();
  names.insert(names.begin(), "every@1000");
  Expect(names);
}

// A script of its own for each kind, 20,000 of it and as many as its cap lets it make, then
// arrays.
TEST_F(FilledBudget, Full_TwentyThousandOfEveryKindAndEachUpToItsCap) {
  if (!FullCasesAsked()) GTEST_SKIP() << "runs with KYRN_FULL_MEMORY_CASES set";
  std::vector<std::string> names = OtherwiseNames();
  for (const TFilledCase& c : EveryKind(20000)) {
    names.push_back(c.Name());
    names.push_back(TFilledCase{c.maker, kUpToTheCap}.Name());
  }
  Expect(names);
}

}  // namespace
