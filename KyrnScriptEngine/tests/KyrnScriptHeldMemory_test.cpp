// What natives keep of what a script hands them counts against the script's memory budget: the
// texts of its controls, windows and menus, the items and entries of its lists, the objects and
// points of its drawings, its waiting delayed events and the package's objects it makes. Filling
// any of them past the budget raises a script exception in the call that does it, and what a
// native gives up is given back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <kyrn_toolkit/ControlView.h>

#include "GuiScriptTestFixture.h"
#include "memory/KyrnScriptMemoryAccounts.h"
#include "ResidentSize.h"
#include "CasePrinting.h"

namespace {

// The prelude of every script here: `Long`, a text of 65,536 characters, the most a control
// keeps of one, made by MakeLong().
const std::string kPrelude = R"(
  string Long;
  void MakeLong() { Long = '0123456789abcdef'; while (Long.length() < 65536) Long += Long; }
  void Ignore(Object@ caller) {}
)";

// A host with a budget small enough for tests to fill quickly.
class HeldMemoryTest : public GuiScriptTest {
 protected:
  static constexpr size_t kBudget = size_t(16) << 20;

  void SetUp() override {
    TKyrnScriptMemory::SetBudgetOfNewHosts(kBudget);
    GuiScriptTest::SetUp();
    TKyrnScriptMemory::SetBudgetOfNewHosts(kKyrnScriptBudgetBytes);
  }

  int64_t Used() const { return TKyrnScriptMemory::Used(static_cast<TKyrnScript*>(m_instance)->MemoryAccount()); }

  bool RunBody(const std::string& body) { return Run(kPrelude + "void main() { MakeLong();\n" + body + "\n}"); }
};

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct HeldCase {
  const char* name;
  const char* body;  // of main(), after MakeLong()
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

// Each keeps more than the budget in natives, a little at a time, in one call.
const HeldCase kFilled[] = {
    {"LabelTexts", "for (int i = 0; i < 100000; ++i) { Label@ c = Label(MainContainer); c.Text = Long; }"},
    {"ButtonTexts", "for (int i = 0; i < 100000; ++i) { Button@ c = Button(MainContainer); c.Text = Long; }"},
    {"ControlNames",
     "for (int i = 0; i < 100000; ++i) { Panel@ c = Panel(MainContainer); c.Name = 'n' + i + Long; }"},
    // Fewer windows than a script may hold fill the budget with their titles and shown buffers.
    {"ShownWindowTitles",
     "for (int i = 0; i < 100000; ++i) { Window@ w = MainContainer.CreateChildWindow(); w.Title = Long; w.Show(); }"},
    {"EditTexts", "for (int i = 0; i < 100000; ++i) { Edit@ c = Edit(MainContainer); c.Text = Long; }"},
    {"EditCharFilters", "for (int i = 0; i < 100000; ++i) { Edit@ c = Edit(MainContainer); c.CharFilter = Long; }"},
    {"RadioGroupNames",
     "for (int i = 0; i < 100000; ++i) { RadioButton@ c = RadioButton(MainContainer); c.GroupName = Long; }"},
    {"MemoTexts", "for (int i = 0; i < 100000; ++i) { Memo@ c = Memo(MainContainer); c.Text = Long; }"},
    {"MemoLines",
     "for (int i = 0; i < 100000; ++i) { Memo@ c = Memo(MainContainer); for (int j = 0; j < 4; ++j) c.Append(Long); }"},
    {"ComboItems", "ComboBox@ c = ComboBox(MainContainer); for (int i = 0; i < 100000; ++i) c.AddItem(Long);"},
    {"ComboObjectItems",
     "ComboBox@ c = ComboBox(MainContainer); for (int i = 0; i < 100000; ++i) c.AddObjectItem(Long, c);"},
    {"ComboItemTexts",
     "ComboBox@ c = ComboBox(MainContainer); for (int i = 0; i < 100000; ++i) { c.AddItem(''); "
     "c.SetItemText(i, Long); }"},
    {"ListBoxItems", "ListBox@ c = ListBox(MainContainer); for (int i = 0; i < 100000; ++i) c.AddItem(Long);"},
    {"TabCaptions", "TabControl@ c = TabControl(MainContainer); for (int i = 0; i < 100000; ++i) c.AppendTab(Long);"},
    {"TreeItemTexts",
     "TreeView@ t = TreeView(MainContainer); for (int i = 0; i < 100000; ++i) TreeViewItem(t).Text = Long;"},
    {"HistoryMenuItemTexts",
     "HistoryMenu@ m = HistoryMenu(MainContainer); for (int i = 0; i < 100000; ++i) m.AppendItem().Text = Long;"},
    {"HistoryMenuItems",
     "HistoryMenu@ m = HistoryMenu(MainContainer); HistoryMenuListItem@ l = m.AppendListItem();\n"
     "for (int i = 0; i < 1000000; ++i) l.AppendItem();"},
    {"WizardPages", "Wizard@ w = Wizard(MainContainer); for (int i = 0; i < 100000; ++i) w.AppendPage(Long, Long, Long);"},
    {"ListEntries", "List l; for (int i = 0; i < 10000000; ++i) l.Add(l);"},
    {"FilterCategories", "URIExtensionFilter f; for (int i = 0; i < 100000; ++i) f.AddCategory(Long, '*.a');"},
    {"Filters", "array<URIExtensionFilter@> kept; for (int i = 0; i < 100000; ++i) kept.insertLast(URIExtensionFilter(Long));"},
    // Passed as an Object, they stay with the session.
    {"Dates", "for (int i = 0; i < 10000000; ++i) { Object@ kept = DateTime(); }"},
    {"Lists", "for (int i = 0; i < 10000000; ++i) { Object@ kept = List(); }"},
    {"URIs", "array<URI@> kept; for (int i = 0; i < 10000000; ++i) kept.insertLast(URI());"},
    {"Canvases",
     "array<GraphicComposer@> kept; for (int i = 0; i < 100; ++i) { kept.insertLast(GraphicComposer()); "
     "kept[i].SetSize(1024, 1024); }"},
    {"DrawingObjects",
     "array<GraphicComposer@> kept;\n"
     "for (int i = 0; i < 100; ++i) { GraphicComposer g; kept.insertLast(g); for (int j = 0; j < 90000; ++j) g.CreatePolyline(); }"},
    {"DrawingPoints",
     "array<GraphicComposer@> kept;\n"
     "for (int i = 0; i < 100; ++i) { GraphicComposer g; kept.insertLast(g); GraphicObject@ o = g.CreatePolyline();\n"
     "  for (int j = 0; j < 900000; ++j) o.AddPoint(j % 100, j % 99); }"},
    {"DelayedEvents", "for (int i = 0; i < 10000000; ++i) Script.SetDelayedEvent(100000000, Ignore);"},
};

class HeldMemoryFilled : public HeldMemoryTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldMemoryFilled, EndsTheCallWithAScriptException) {
  EXPECT_FALSE(RunBody(GetParam().body)) << LogText().toStdString();
  EXPECT_TRUE(LogText().contains(kKyrnScriptOutOfMemoryText)) << LogText().toStdString();
  EXPECT_EQ(LogText().count("exception has occured in"), 1) << LogText().toStdString();
  // What the engine made for the exception besides.
  EXPECT_LE(Used(), int64_t(kBudget) + (int64_t(1) << 20)) << LogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(All, HeldMemoryFilled, ::testing::ValuesIn(kFilled),
                         kyrn_testing::CaseName());

// Each keeps many times the budget in all, but gives up what it kept before it keeps more: the
// calls finish, and next to nothing stays charged.
const HeldCase kGivenUp[] = {
    {"LabelTextReplaced", "Label@ c = Label(MainContainer); for (int i = 0; i < 1000; ++i) { c.Text = Long; c.Text = 'x'; }"},
    {"ControlNameReplaced",
     "Panel@ c = Panel(MainContainer); for (int i = 0; i < 1000; ++i) { c.Name = 'n' + Long; c.Name = ''; }"},
    {"EditTextReplaced", "Edit@ c = Edit(MainContainer); for (int i = 0; i < 30; ++i) { c.Text = Long; c.Text = 'x'; }"},
    {"MemoTextReplaced",
     "Memo@ c = Memo(MainContainer); for (int i = 0; i < 12; ++i) { c.Append(Long); c.Append(Long); c.Text = ''; }"},
    {"ComboItemsDeleted",
     "ComboBox@ c = ComboBox(MainContainer); for (int i = 0; i < 1000; ++i) { c.AddItem(Long); c.DeleteItem(0); }"},
    {"ComboItemsCleared",
     "ComboBox@ c = ComboBox(MainContainer); for (int i = 0; i < 200; ++i) { for (int j = 0; j < 5; ++j) "
     "c.AddItem(Long); c.Clear(); }"},
    {"ComboItemTextReplaced",
     "ComboBox@ c = ComboBox(MainContainer); c.AddItem(''); for (int i = 0; i < 1000; ++i) { c.SetItemText(0, Long); "
     "c.SetItemText(0, ''); }"},
    // Four to five times what the budget holds of each, dropped as they are made.
    {"DatesDropped", "for (int i = 0; i < 300000; ++i) { DateTime now; now.Year; }"},
    {"ListsDropped", "for (int i = 0; i < 150000; ++i) { List l; l.Count; }"},
    {"URIsDropped", "for (int i = 0; i < 300000; ++i) URI();"},
    {"FiltersDropped", "for (int i = 0; i < 300000; ++i) URIExtensionFilter('a');"},
    {"ListEntriesRemoved", "List l; for (int i = 0; i < 1200000; ++i) { l.Add(l); l.Remove(l); }"},
    {"ListEntriesDeleted", "List l; for (int i = 0; i < 1200000; ++i) { l.Add(l); l.Delete(0); }"},
    {"ListEntriesCleared", "List l; for (int i = 0; i < 120; ++i) { for (int j = 0; j < 10000; ++j) l.Add(l); l.Clear(); }"},
    {"CanvasShrunk", "GraphicComposer g; for (int i = 0; i < 100; ++i) { g.SetSize(1024, 1024); g.SetSize(1, 1); }"},
    {"DrawingCleared",
     "GraphicComposer g; for (int i = 0; i < 30; ++i) { for (int j = 0; j < 20000; ++j) g.CreatePolyline(); "
     "g.Clear(); }"},
    {"DrawingObjectsDeleted",
     "GraphicComposer g; for (int i = 0; i < 300000; ++i) g.DeleteObject(g.CreatePolyline());"},
    {"DrawingLoadedAgain",
     "GraphicComposer g; for (int j = 0; j < 1000; ++j) g.CreatePolyline(); DataBlob@ b = g.SaveToBlob();\n"
     "for (int i = 0; i < 200; ++i) { b.Seek(0, SeekOrigin::Begin); g.LoadFromBlob(b); } g.Clear();"},
    {"DrawingPointsDeleted",
     "GraphicComposer g; GraphicObject@ o = g.CreatePolyline(); for (int i = 0; i < 1200000; ++i) { o.AddPoint(1, 2); "
     "o.DeletePoint(0); }"},
};

class HeldMemoryGivenUp : public HeldMemoryTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldMemoryGivenUp, RunsWithinTheBudgetAndLeavesNextToNothingCharged) {
  EXPECT_TRUE(RunBody(GetParam().body)) << LogText().toStdString();
  EXPECT_LT(Used(), int64_t(1) << 20) << LogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(All, HeldMemoryGivenUp, ::testing::ValuesIn(kGivenUp),
                         kyrn_testing::CaseName());

// A deleted control gives back what it kept once it is destroyed, at the end of the call that
// deleted it: a script that fills its budget, empties it and fills it again in later calls
// goes on.
TEST_F(HeldMemoryTest, ADeletedControlGivesBackItsTexts) {
  ASSERT_TRUE(Run(kPrelude + R"(
    int made = 0;
    void Fill() { MakeLong(); for (int i = 0; i < 100000; ++i) { Label@ c = Label(MainContainer); c.Text = Long; ++made; } }
    void Empty() { MainContainer.DeleteChildren(); Script.Print('made ' + made); made = 0; }
    void main() {})"));
  for (int round = 0; round < 3; ++round) {
    EXPECT_FALSE(CallScript("Fill"));
    EXPECT_TRUE(CallScript("Empty")) << LogText().toStdString();
  }
  const QStringList made = Printed().filter("made ");
  ASSERT_EQ(made.size(), 3) << LogText().toStdString();
  // About the budget's worth of labels each time (a label's text is charged with its layout).
  EXPECT_GT(made[0].mid(5).toInt(), 3);
  EXPECT_EQ(made[0], made[2]);
  EXPECT_LT(Used(), int64_t(1) << 20);
}

// A refused text leaves the control as it was.
TEST_F(HeldMemoryTest, ARefusedTextChangesNothing) {
  ASSERT_TRUE(Run(kPrelude + R"(
    Label@ kept;
    void Fill() { MakeLong(); @kept = Label(MainContainer); kept.Text = 'before';
      for (int i = 0; i < 100000; ++i) { Label@ c = Label(MainContainer); c.Text = Long; } }
    void Replace() { kept.Text = Long + Long; }
    void Show() { Script.Print(kept.Text); }
    void main() {})"));
  EXPECT_FALSE(CallScript("Fill"));
  EXPECT_FALSE(CallScript("Replace"));
  EXPECT_TRUE(CallScript("Show"));
  EXPECT_EQ(Printed().filter("before").size(), 1) << LogText().toStdString();
}

// ---- the resident size of a whole process at the real budget --------------------------------

// The reproductions at the real budget: each would hold gigabytes without it.
const HeldCase kHeldResident[] = {
    {"LabelTexts", "for (int i = 0; i < 125000; ++i) Label(MainContainer).Text = Long;"},
    {"EditTexts", "for (int i = 0; i < 125000; ++i) Edit(MainContainer).Text = Long;"},
    {"MemoTexts", "string text = Long; while (text.length() < 1048576) text += text;\n"
                  "for (int i = 0; i < 125000; ++i) Memo(MainContainer).Text = text;"},
    {"ComboItems", "ComboBox@ c = ComboBox(MainContainer); for (int i = 0; i < 1000000; ++i) c.AddItem(Long);"},
    {"HistoryMenuItems", "HistoryMenu@ m = HistoryMenu(MainContainer); for (int i = 0; i < 10000000; ++i) m.AppendItem();"},
    {"Lists", "for (int i = 0; i < 100000000; ++i) { Object@ kept = List(); }"},
};

// Runs in a child process of this test program (see below): one reproduction, then the peak
// resident size it reached, over what the process held before it.
TEST(HeldMemoryResident, Child) {
  const QByteArray which = qgetenv("KYRN_HELD_MEMORY_CHILD");
  if (which.isEmpty()) GTEST_SKIP() << "runs only as the child";
  for (const HeldCase& c : kHeldResident) {
    if (which != c.name) continue;
    auto view = std::make_unique<kyrn::ui::ControlView>();
    TKyrnScriptInstance* host = TKyrnScriptInstance::Create();
    QPointer<TKyrnContainer> main = TKyrnScriptGUI::SetMainContainer(host, view->root());
    const std::string script = kPrelude + "void main() { MakeLong();\n" + c.body + "\n}";
    KyrnReportResident([&] {
      return host->StartNewModule("Main") && host->AddSectionFromMemory("main", script) && host->BuildModule() &&
             host->RunMain();
    });
    // The process ends here: tearing the controls down is not measured.
    std::_Exit(0);
  }
}

class HeldMemoryResidentSize : public ::testing::TestWithParam<HeldCase> {};

// The process stays under the budget and a fixed margin, and the call that went past the
// budget ends with a script exception.
TEST_P(HeldMemoryResidentSize, StaysUnderTheBudgetAndAMargin) {
  if (!kKyrnResidentSizeMeaningful) GTEST_SKIP() << "the sanitizer's own memory hides the process's";
  if (!qEnvironmentVariableIsEmpty("KYRN_HELD_MEMORY_CHILD")) GTEST_SKIP();
  const HeldCase& c = GetParam();
  const TKyrnResidentRun run = KyrnRunResidentChild("KYRN_HELD_MEMORY_CHILD", c.name, "HeldMemoryResident.Child");
  ASSERT_TRUE(run.reported) << run.output;
  EXPECT_FALSE(run.finished) << run.output;
  EXPECT_LE(run.peakMiB, int64_t(kKyrnScriptBudgetBytes >> 20) + kKyrnResidentMarginMiB) << run.output;
}

INSTANTIATE_TEST_SUITE_P(All, HeldMemoryResidentSize, ::testing::ValuesIn(kHeldResident),
                         kyrn_testing::CaseName());

}  // namespace
