// ListBox and TreeView as scripts see them: members, selection by mouse and keyboard raising
// OnChange, rows removed by a handler, and trees sorted by the script's OnCompare, including
// comparisons that contradict themselves or fail.
#include <QDeadlineTimer>
#include <QGraphicsScene>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include <kyrn_toolkit/controls/ListBox.h>
#include <kyrn_toolkit/controls/TreeView.h>

#include "GuiScriptTestFixture.h"
#include "KyrnEngineTestHooks.h"
#include "core/KyrnScriptTimeLimit.h"

namespace {

using kyrn::ui::ListBox;
using kyrn::ui::TreeView;

class GuiListTree : public GuiScriptTest {
 protected:
  QPoint ViewPointOf(const kyrn::ui::Control& control, QPointF local = {30, 6}) const {
    return m_view->mapFromScene(control.mapToScene(local));
  }
  static QStringList TopTexts(const TreeView& tree) {
    QStringList out;
    for (int i = 0; i < tree.count(); ++i) out << tree.itemAt(i)->text();
    return out;
  }
  // An int global of the script last built.
  int GlobalInt(const char* name) const {
    asIScriptEngine* engine = static_cast<TKyrnScript*>(m_instance)->Engine();
    asIScriptModule* module = engine->GetModuleByIndex(engine->GetModuleCount() - 1);
    const int index = module->GetGlobalVarIndexByName(name);
    return index < 0 ? -1 : *static_cast<const int*>(module->GetAddressOfGlobalVar(index));
  }
  int TimeoutLines() const { return int(m_log.filter(kKyrnScriptTimeoutText).size()); }
};

// Script helpers shared by the tree scripts.
const char* const kCompareByText = R"(
  int compareCalls = 0;
  CompareResult ByText(TreeViewItem@ a, TreeViewItem@ b) {
    compareCalls++;
    if (a.Text < b.Text) return CompareResult::Less;
    if (a.Text > b.Text) return CompareResult::More;
    return CompareResult::Equal;
  }
  string Level(TreeView@ t) {
    string s = '';
    for (int i = 0; i < t.Count; i++) s += t.GetItem(i).Text;
    return s;
  }
  string Children(TreeViewItem@ n) {
    string s = '';
    for (int i = 0; i < n.Count; i++) s += n.GetItem(i).Text;
    return s;
  }
  TreeViewItem@ Node(TreeView@ t, TreeViewItem@ parent, string text) {
    TreeViewItem@ n = parent is null ? TreeViewItem(t) : TreeViewItem(t, parent);
    n.Text = text;
    return n;
  }
)";

TEST_F(GuiListTree, ListBoxMembers) {
  ASSERT_TRUE(Run(R"(
    int changes = 0;
    void Changed(Object@ caller) { changes++; }
    void main() {
      ListBox@ l = ListBox(MainContainer);
      l.SetPositionSize(0, 0, 200, 150);
      @l.OnChange = @Changed;
      Script.Print('' + l.Count + ' ' + l.ItemIndex + ' ' + l.Multiselect);
      ListBoxItem@ a = l.AddItem('alpha');
      l.AddItem('beta');
      l.AddItem('Alpha');
      Script.Print('' + l.Count + ' ' + l.GetItemText(1) + ' ' + (l.GetItem(0) is a) + ' ' + (l.GetItem(3) is null)
                   + ' ' + (l.GetItem(-1) is null));
      Script.Print('' + l.IndexOf('ALPHA') + ' ' + l.IndexOf('gamma'));
      l.ItemIndex = 1;
      l.ItemIndex = 1;
      Script.Print('' + l.GetItem(1).Selected + ' ' + a.Selected + ' ' + changes);
      a.Selected = true;
      Script.Print('' + l.ItemIndex + ' ' + l.GetItem(1).Selected + ' ' + changes);
      l.Multiselect = true;
      l.GetItem(2).Selected = true;
      Script.Print('' + a.Selected + ' ' + l.GetItem(2).Selected + ' ' + l.ItemIndex);
      l.ItemHeight = 25.5;
      Script.Print('' + l.ItemHeight);
      TextControl@ t = a;
      ListBoxItem@ back = cast<ListBoxItem>(t);
      Control@ c = l;
      Script.Print('' + (back is a) + ' ' + (cast<ListBox>(c) is l));
      a.Bold = true;
      a.SetEffect(EffectType::Glow, Color::Red, 0.5, 2, 0, 0);
      l.DeleteItem(0);
      Script.Print('' + l.Count + ' ' + l.GetItemText(0) + ' ' + l.ItemIndex);
      l.Clear();
      Script.Print('' + l.Count + ' ' + l.ItemIndex);
    })"))
      << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"0 -1 false", "3 beta true true true", "0 -1", "true false 1", "0 false 2",
                                    "true true 0", "25.5", "true true", "2 beta -1", "0 -1"}));
}

TEST_F(GuiListTree, ListBoxIndexOutsideTheRowsEndsTheCall) {
  struct Case {
    const char* call;
  };
  const Case cases[] = {{"l.GetItemText(2)"}, {"l.DeleteItem(-1)"}, {"l.GetItemText(-1)"}};
  for (const Case& c : cases) {
    m_log.clear();
    EXPECT_FALSE(Run(std::string("void main() { ListBox@ l = ListBox(MainContainer); l.AddItem('a'); l.AddItem('b'); ") +
                     c.call + "; Script.Print('not here'); }"))
        << c.call;
    EXPECT_TRUE(LogText().contains("exception")) << c.call << LogText().toStdString();
    EXPECT_FALSE(LogText().contains("not here")) << c.call;
  }
}

TEST_F(GuiListTree, ListBoxSelectionByMouseAndKeyboardAndRowsRemovedByTheHandler) {
  ASSERT_TRUE(Run(R"(
    ListBox@ list;
    void Changed(Object@ caller) {
      ListBox@ l = cast<ListBox>(caller);
      Script.Print('change ' + l.ItemIndex);
      if (l.ItemIndex == 250) l.Clear();
    }
    void main() {
      @list = ListBox(MainContainer);
      list.Name = 'List';
      list.SetPositionSize(10, 10, 200, 200);
      for (int i = 0; i < 300; i++) list.AddItem('row ' + i);
      @list.OnChange = @Changed;
    })"))
      << LogText().toStdString();
  auto* list = dynamic_cast<ListBox*>(Find("List"));
  ASSERT_NE(list, nullptr);
  list->ensureLayout();
  Click(ViewPointOf(*list->itemAt(3)));
  EXPECT_TRUE(list->hasFocus());
  Key(list, QEvent::KeyPress, Qt::Key_Down, {}, "");
  Key(list, QEvent::KeyPress, Qt::Key_End, {}, "");
  Key(list, QEvent::KeyPress, Qt::Key_Up, {}, "");
  EXPECT_EQ(Printed(), QStringList({"change 3", "change 4", "change 299", "change 298"}));

  // The handler clears the list from inside the click that selected row 250.
  list->setScrollOffset(250 * ListBox::kDefaultRowHeight);
  QPointer<kyrn::ui::ListBoxItem> row = list->itemAt(250);
  Click(ViewPointOf(*row));
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(row->scene(), nullptr);  // gone from the screen at once
  ProcessEvents();
  EXPECT_TRUE(row.isNull());  // destroyed once the event was over
  EXPECT_EQ(Printed().last(), "change 250");
}

TEST_F(GuiListTree, TreeSortsByTheScriptsOrderAtEveryLevel) {
  ASSERT_TRUE(Run(std::string(kCompareByText).append(R"(
    void main() {
      TreeView@ t = TreeView(MainContainer);
      @t.OnCompare = @ByText;
      Script.Print('' + int(t.Style) + ' ' + t.Sort + ' ' + (t.OnCompare is ByText));
      TreeViewItem@ b = Node(t, null, 'b');
      Node(t, null, 'c');
      TreeViewItem@ a = Node(t, null, 'a');
      Node(t, b, 'z'); Node(t, b, 'x'); Node(t, b, 'y');
      TreeViewItem@ deep = Node(t, b.GetItem(0), 'q');
      Node(t, b.GetItem(0), 'p');
      Script.Print(Level(t) + ' ' + Children(b) + ' ' + compareCalls);
      t.Sort = true;
      Script.Print(Level(t) + ' ' + Children(t.GetItem(1)) + ' ' + Children(t.GetItem(1).GetItem(2)));
      // Put in order before the order is next read, by what the handler sees then: its text.
      TreeViewItem@ late = TreeViewItem(t);
      late.Text = 'zz';
      TreeViewItem@ child = TreeViewItem(t, a);
      Script.Print(Level(t) + ' ' + (child.Tree is t) + ' ' + (deep.Tree is t) + ' ' + a.Count);
      Script.Print('' + (t.GetItem(-1) is null) + (t.GetItem(t.Count) is null) + (b.GetItem(-1) is null)
                   + (b.GetItem(b.Count) is null));
      t.Style = TreeViewStyle::Transparent;
      Script.Print('' + int(t.Style));
      t.Style = TreeViewStyle::Default;
      Script.Print('' + int(t.Style));
      b.Expanded = true;
      t.ExpandAll();
      Script.Print('' + b.GetItem(2).Expanded);
      t.CollapseAll();
      Script.Print('' + b.Expanded);
      b.GetItem(1).Selected = true;
      Script.Print(t.Selected.Text + ' ' + b.GetItem(1).Selected);
      TextControl@ tc = b;
      Control@ c = t;
      Script.Print('' + (cast<TreeViewItem>(tc) is b) + (cast<TreeView>(c) is t));
    })")))
      << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"0 false true", "bca zxy 0", "abc xyz pq", "abczz true true 1", "truetruetruetrue",
                                    "1", "0", "true", "false", "y true", "truetrue"}));
}

// A run of insertions into a sorted tree waits for one sort of its level, before the order is
// next read: 256 nodes cost some n log n comparisons, not a sort of the level at each insertion
// (about n * n * log n / 2 in all).
TEST_F(GuiListTree, InsertionsIntoASortedTreeCostOneSortOfTheirLevel) {
  ASSERT_TRUE(Run(std::string(kCompareByText).append(R"(
    void main() {
      TreeView@ t = TreeView(MainContainer);
      @t.OnCompare = @ByText;
      t.Sort = true;
      for (int i = 0; i < 256; i++) Node(t, null, formatInt((i * 97) % 256, '0', 3));
      Script.Print(t.GetItem(0).Text + t.GetItem(255).Text + ' ' + (compareCalls <= 256 * 9));
      TreeViewItem@ top = t.GetItem(0);
      compareCalls = 0;
      for (int i = 0; i < 256; i++) Node(t, top, formatInt((i * 97) % 256, '0', 3));
      Script.Print(top.GetItem(0).Text + top.GetItem(255).Text + ' ' + (compareCalls <= 256 * 9));
    })")))
      << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"000255 true", "000255 true"}));
}

// A level already in order is not sorted again: nodes that come in order cost a comparison
// each, and a node read back after each insertion costs a pass over its level and a binary
// search, not a sort of the level each time (some n * n * log n / 4 comparisons in all).
TEST_F(GuiListTree, ALevelInOrderCostsAComparisonPerNode) {
  ASSERT_TRUE(Run(std::string(kCompareByText).append(R"(
    void main() {
      TreeView@ t = TreeView(MainContainer);
      @t.OnCompare = @ByText;
      t.Sort = true;
      for (int i = 0; i < 1000; i++) Node(t, null, formatInt(i, '0', 4));
      Script.Print(t.GetItem(0).Text + t.GetItem(999).Text + ' ' + compareCalls);
      TreeView@ u = TreeView(MainContainer);
      @u.OnCompare = @ByText;
      u.Sort = true;
      compareCalls = 0;
      for (int i = 0; i < 200; i++) {
        Node(u, null, formatInt((i * 97) % 200, '0', 3));
        u.GetItem(0);
      }
      Script.Print(u.GetItem(0).Text + u.GetItem(199).Text + ' ' + (compareCalls <= 200 * 201 / 2 + 200 * 10));
    })")))
      << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"00000999 999", "000199 true"}));
}

TEST_F(GuiListTree, TreeOfHundredsWithConsistentInconsistentAndFailingComparisons) {
  ASSERT_TRUE(Run(std::string(kCompareByText).append(R"(
    int calls = 0;
    int mode = 0;
    CompareResult Odd(TreeViewItem@ a, TreeViewItem@ b) {
      calls++;
      if (mode == 1) return CompareResult((calls * 7) % 3);   // contradicts itself
      if (mode == 2 && calls == 40) { TreeViewItem@ none; none.Text = 'x'; }  // fails
      if (mode == 3) return CompareResult(77);                // no valid answer: equal
      return ByText(a, b);
    }
    TreeView@ tree;
    string Pad(int v) { string s = '' + v; while (s.length() < 3) s = '0' + s; return s; }
    void main() {
      @tree = TreeView(MainContainer);
      tree.Name = 'Tree';
      tree.SetPositionSize(0, 0, 300, 250);
      @tree.OnCompare = @Odd;
      for (int i = 0; i < 300; i++) {
        TreeViewItem@ n = Node(tree, null, Pad((i * 7919) % 300));
        for (int j = 0; j < 3; j++) Node(tree, n, 'c' + (2 - j));
      }
      tree.Sort = true;
    }
    void Resort(int m) { mode = m; calls = 0; tree.Sort = false; tree.Sort = true; })")))
      << LogText().toStdString();
  auto* tree = dynamic_cast<TreeView*>(Find("Tree"));
  ASSERT_NE(tree, nullptr);
  QStringList sorted = TopTexts(*tree);
  ASSERT_EQ(sorted.size(), 300);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
  EXPECT_EQ(tree->itemAt(17)->itemAt(0)->text(), "c0");

  asIScriptEngine* engine = static_cast<TKyrnScript*>(m_instance)->Engine();
  asIScriptFunction* resort =
      engine->GetModuleByIndex(engine->GetModuleCount() - 1)->GetFunctionByName("Resort");
  ASSERT_NE(resort, nullptr);
  struct Case {
    int mode;
    bool keepsOrder;  // the sort stopped, or every pair compared equal
  };
  const Case cases[] = {{1, false}, {2, true}, {3, true}, {0, false}};
  for (const Case& c : cases) {
    const QStringList before = TopTexts(*tree);
    m_log.clear();
    TKyrnScriptFunction call;
    call.SetFunction(resort);
    call.BeginCall();
    call.AddArgDWord(uint32_t(c.mode));
    EXPECT_TRUE(call.Execute()) << c.mode << LogText().toStdString();
    QStringList now = TopTexts(*tree);
    if (c.keepsOrder) {
      EXPECT_EQ(now, before) << c.mode;
    }
    QStringList a = now, b = before;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << c.mode;  // every node still there, once
    EXPECT_EQ(LogText().contains("Null pointer access"), c.mode == 2) << LogText().toStdString();
  }
  sorted = TopTexts(*tree);  // the last case sorted again by text
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
}

// OnCompare runs inside the sort, which holds the nodes of the level it sorts, the tree and its
// window: a handler that would wait for the user (while a delayed event closes the window and
// empties the tree) is refused the wait, and the sort ends first.
TEST_F(GuiListTree, TreeComparisonsWaitForTheUserNowhere) {
  // Closes a window the handler managed to wait in (none should open).
  int closedWindows = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->isVisible() && widget->isModal()) {
        ++closedWindows;
        widget->close();
      }
    }
  });
  closer.start(20);
  ASSERT_TRUE(Run(std::string(kCompareByText).append(R"(
    Window@ w;
    TreeView@ t;
    bool waited = false;
    void Close(Object@ caller) { t.DeleteChildren(); w.Close(); Script.Print('closed'); }
    CompareResult Waiting(TreeViewItem@ a, TreeViewItem@ b) {
      if (!waited) {
        waited = true;
        Script.SetDelayedEvent(0, @Close);
        MainContainer.CreateChildWindow().ShowModal();
      }
      return ByText(a, b);
    }
    void main() {
      @w = MainContainer.CreateChildWindow();
      @t = TreeView(w.Container);
      @t.OnCompare = @Waiting;
      for (int i = 0; i < 40; i++) Node(t, null, '' + ((i * 7) % 40 + 10));
      w.Show();
      t.Sort = true;
      Script.Print(Level(t));
    })")))
      << LogText().toStdString();
  // The delayed event closes the window; until then the closer would close what was shown.
  const QDeadlineTimer hangGuard(60000);
  while (!Printed().contains("closed") && !hangGuard.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  closer.stop();
  EXPECT_EQ(closedWindows, 0);
  QString sorted;
  for (int i = 10; i < 50; i++) sorted += QString::number(i);
  EXPECT_EQ(Printed(), (QStringList{"Script code called back by a sort or a comparison cannot wait for the user.", sorted,
                                    "closed"}));
}

// Moves the clock of the script calls running on this thread on by a hundredth of their limit,
// as if the statements so far had taken that long: a comparison that calls it takes its share of
// the limit by count, however fast or slow the machine runs it.
void TakeAHundredthOfTheLimit() { KyrnAdvanceScriptCallClock(KyrnScriptCallLimit() / 100); }

// The sorts that insertions leave for the next turn run there as one script call: their
// comparisons, each a script call of its own, share one call's limit. Two trees of 12,000 nodes
// in a spread order would take some 300,000 comparisons; each comparison of T takes a hundredth
// of the limit, so the limit is spent at T's 100th comparison: the first sort is ended (logged
// once) and leaves its level in the order it had, the second sort does not start, the turn
// ends, and neither is tried again at a later turn. With a limit for each comparison, none would
// ever reach it and both trees would be sorted whole. The limit itself (two minutes) only guards
// against a hang: the real time of the comparisons brings the end earlier only when the machine
// holds the thread back for over a minute.
TEST_F(GuiListTree, TheSortsLeftForTheNextTurnShareOneCallsLimit) {
  KyrnBuildHelper(*m_instance)
      .RegisterGlobalFunction("void TakeAHundredthOfTheLimit()", KyrnFunction<&TakeAHundredthOfTheLimit>());
  {
    const TKyrnScriptCallLimitScope building(std::chrono::seconds(60));
    ASSERT_TRUE(Run(std::string(kCompareByText).append(R"(
      int uCalls = 0;
      CompareResult ByTextInHundredths(TreeViewItem@ a, TreeViewItem@ b) {
        TakeAHundredthOfTheLimit();
        return ByText(a, b);
      }
      CompareResult ByTextU(TreeViewItem@ a, TreeViewItem@ b) { uCalls++; return ByText(a, b); }
      void Fill(TreeView@ t, int n) {
        t.Sort = true;
        for (int i = 0; i < n; i++) Node(t, null, formatInt((i * 7919) % n, '0', 5));
      }
      void main() {
        TreeView@ t = TreeView(MainContainer);
        t.Name = 'T';
        @t.OnCompare = @ByTextInHundredths;
        TreeView@ u = TreeView(MainContainer);
        u.Name = 'U';
        @u.OnCompare = @ByTextU;
        Fill(t, 12000);
        Fill(u, 12000);
      })")))
        << LogText().toStdString();
  }
  auto* t = dynamic_cast<TreeView*>(Find("T"));
  auto* u = dynamic_cast<TreeView*>(Find("U"));
  ASSERT_TRUE(t != nullptr && u != nullptr);
  const QStringList inserted = TopTexts(*t);
  ASSERT_EQ(inserted.size(), 12000);
  ASSERT_EQ(GlobalInt("compareCalls"), 0);
  m_log.clear();
  {
    const TKyrnScriptCallLimitScope limit(std::chrono::minutes(2));
    ProcessEvents();
  }
  EXPECT_EQ(TimeoutLines(), 1) << LogText().toStdString();
  EXPECT_TRUE(m_log.filter(kKyrnScriptTimeoutText).value(0).contains("ByTextInHundredths")) << LogText().toStdString();
  // The 100th comparison spends the rest of the limit and is ended before it compares; at least
  // half of the 99 before it compare unless the machine stalled the thread for a minute.
  const int calls = GlobalInt("compareCalls");
  EXPECT_LE(calls, 99);
  EXPECT_GE(calls, 50);
  EXPECT_EQ(GlobalInt("uCalls"), 0);
  EXPECT_EQ(TopTexts(*t), inserted);
  EXPECT_EQ(u->count(), 12000);
  // Nothing waits any more: later turns and reads of the order compare nothing.
  ProcessEvents();
  EXPECT_EQ(t->itemAt(0)->text(), inserted.value(0));
  EXPECT_EQ(GlobalInt("compareCalls"), calls);
  EXPECT_EQ(TimeoutLines(), 1);
}

// A comparison of a sort left for the next turn that fails, frees its tree or closes the host:
// the sort stops, or runs on without calling the script, every node stays where it was or in
// the level once, and nothing is freed under the comparison.
TKyrnScriptInstance* g_closedHost = nullptr;
void CloseHostFromScript() { g_closedHost->Close(); }

TEST_F(GuiListTree, AComparisonLeftForTheNextTurnThatFailsFreesItsTreeOrClosesTheHost) {
  KyrnBuildHelper(*m_instance).RegisterGlobalFunction("void CloseHost()", KyrnFunction<&CloseHostFromScript>());
  g_closedHost = m_instance;
  struct Case {
    const char* name;
    const char* act;  // what the comparison does at its 50th call
    bool treeLives;
    bool logsException;
  };
  const Case cases[] = {
      {"throws", "TreeViewItem@ none; none.Text = 'x';", true, true},
      {"frees its tree", "MainContainer.DeleteChild(a.Tree);", false, false},
      {"frees its nodes", "a.Tree.DeleteChildren();", true, false},
      {"closes the host", "CloseHost();", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Run(std::string(kCompareByText).append(R"(
      CompareResult Acting(TreeViewItem@ a, TreeViewItem@ b) {
        if (compareCalls == 49) { )").append(c.act).append(R"( }
        return ByText(a, b);
      }
      void main() {
        TreeView@ t = TreeView(MainContainer);
        t.Name = 'Tree';
        @t.OnCompare = @Acting;
        t.Sort = true;
        for (int i = 0; i < 300; i++) {
          TreeViewItem@ n = Node(t, null, formatInt((i * 7919) % 300, '0', 3));
          Node(t, n, 'b');
          Node(t, n, 'a');
        }
      })")))
        << LogText().toStdString();
    QPointer<TreeView> tree = dynamic_cast<TreeView*>(Find("Tree"));
    ASSERT_FALSE(tree.isNull());
    const QStringList inserted = TopTexts(*tree);
    m_log.clear();
    ProcessEvents();
    ProcessEvents();
    EXPECT_EQ(!tree.isNull(), c.treeLives);
    EXPECT_EQ(LogText().contains("Null pointer access"), c.logsException) << LogText().toStdString();
    EXPECT_EQ(TimeoutLines(), 0);
    if (tree && tree->count() > 0) {
      QStringList now = TopTexts(*tree);
      std::sort(now.begin(), now.end());
      QStringList expected = inserted;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(now, expected);  // every node still there, once
    }
    const int calls = GlobalInt("compareCalls");
    if (std::string(c.name) != "throws") {
      EXPECT_LE(calls, 50);
    }
    if (tree) delete tree.data();
    if (std::string(c.name) == "closes the host") break;  // a closed host runs nothing more
  }
}

TEST_F(GuiListTree, TreeSelectionByMouseAndKeyboardAndNodesDeletedByTheHandler) {
  ASSERT_TRUE(Run(std::string(kCompareByText).append(R"(
    void Changed(Object@ caller) {
      TreeView@ t = cast<TreeView>(caller);
      Script.Print(t.Selected is null ? 'none' : t.Selected.Text);
      if (!(t.Selected is null) && t.Selected.Text == 'b') t.DeleteChildren();
    }
    void main() {
      TreeView@ t = TreeView(MainContainer);
      t.Name = 'Tree';
      t.SetPositionSize(0, 0, 200, 200);
      TreeViewItem@ a = Node(t, null, 'a');
      Node(t, a, 'a1');
      Node(t, null, 'b');
      @t.OnChange = @Changed;
    })")))
      << LogText().toStdString();
  auto* tree = dynamic_cast<TreeView*>(Find("Tree"));
  ASSERT_NE(tree, nullptr);
  tree->ensureLayout();
  Click(ViewPointOf(*tree->itemAt(0)));
  Key(tree, QEvent::KeyPress, Qt::Key_Right, {}, "");  // expands
  Key(tree, QEvent::KeyPress, Qt::Key_Down, {}, "");
  Key(tree, QEvent::KeyPress, Qt::Key_Down, {}, "");  // b: the handler deletes every node
  EXPECT_EQ(tree->count(), 0);
  ProcessEvents();
  EXPECT_EQ(Printed(), QStringList({"a", "a1", "b"}));
}

}  // namespace
