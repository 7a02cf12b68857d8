#pragma once
// The script types TreeView and TreeViewItem: the toolkit tree view and its nodes with the
// script control parts, and the script's order of nodes (OnCompare) that keeps a sorted tree
// in order at every level.

#include <QPointer>
#include <QString>
#include <string>
#include <vector>

#include <kyrn_toolkit/controls/TreeView.h>

#include "KyrnEvents.h"
#include "KyrnScriptGUIControls.h"

class TKyrnScriptInstance;
class TKyrnTreeViewItem;

// Values of the script enum TreeViewStyle.
enum TKyrnTreeViewStyle : int { kyrnTreeViewDefault = 0, kyrnTreeViewTransparent = 1 };

class TKyrnTreeView : public TKyrnControlOf<TKyrnControl, kyrn::ui::TreeView, kyrnWithChange> {
 public:
  explicit TKyrnTreeView(kyrn::ui::Control* parent);
  ~TKyrnTreeView() override;
  std::string ScriptClassName() const override { return "TreeView"; }

  // Registers TreeView and its factory, then TreeViewItem, then the rest of TreeView.
  static void Register(TKyrnScriptInstance& instance);

  // The script's order of two nodes: negative when a comes first, positive when after, 0
  // for equal, when no handler is held and when the tree or a node was deleted meanwhile. A
  // handler that fails (script exception, or it cannot run) aborts the sort that asked
  // (kyrn::ui::SortAborted); one that would wait for the user does not (TKyrnScriptCallback).
  int CompareNodes(TKyrnTreeViewItem& a, TKyrnTreeViewItem& b);
  // The comparison the nodes are sorted with: routed to the tree view that owns the first
  // node; 0 for nodes that are not script nodes or have no owner tree.
  static int Comparer(kyrn::ui::TreeViewItem& left, kyrn::ui::TreeViewItem& right);
  TKyrnEventHandler& CompareEvent() { return m_compareEvent; }

  // Sorts the subtree of every top-level node, in top-level order; false when aborted.
  bool SortSubtrees();
  // A node came into the top level (`parent` null) or under `parent` of a sorted tree: that
  // level is sorted, with the nodes that come after it, before the script next reads an order
  // or the event loop's next turn, whichever comes first, so that a run of insertions costs one
  // sort and not one each. The sorts of all trees that wait for the next turn run there as one
  // script call, on one call's time limit.
  void SortLater(TKyrnTreeViewItem* parent);
  // Runs the sorts that wait. One that the limit of the running script call or a close request
  // ends leaves its level in the order it had, and the rest are dropped.
  void SortPending();

  static TKyrnTreeView* Factory(TKyrnControl& parent);
  static TKyrnTreeViewItem* ScriptGetSelected(TKyrnTreeView* self);
  static bool ScriptGetSort(TKyrnTreeView* self);
  static void ScriptSetSort(bool on, TKyrnTreeView* self);
  static int ScriptGetCount(TKyrnTreeView* self);
  static int ScriptGetStyle(TKyrnTreeView* self);
  static void ScriptSetStyle(int style, TKyrnTreeView* self);
  static TKyrnTreeViewItem* ScriptGetItem(int index, TKyrnTreeView* self);
  static void ScriptExpandAll(TKyrnTreeView* self);
  static void ScriptCollapseAll(TKyrnTreeView* self);

 private:
  // The trees whose sorts wait for the next turn, and that turn's run of them.
  static std::vector<QPointer<TKyrnTreeView>>& TreesAwaitingSorts();
  static void SortWaitingTrees();
  // Forgets the sorts that wait: their levels keep the order they have.
  void DropPendingSorts();

  QString m_styleLookup;
  TKyrnEventHandler m_compareEvent;
  bool m_topLevelUnsorted = false;
  bool m_sortQueued = false;  // in TreesAwaitingSorts
  std::vector<QPointer<TKyrnTreeViewItem>> m_unsortedParents;
};

class TKyrnTreeViewItem : public TKyrnControlOf<TKyrnTextControl, kyrn::ui::TreeViewItem> {
 public:
  // A node owned by `tree`, shown under `parent` (null: at the top level), last of its level.
  TKyrnTreeViewItem(TKyrnTreeView& tree, TKyrnTreeViewItem* parent);
  std::string ScriptClassName() const override { return "TreeViewItem"; }

  // The tree view that owns the node.
  TKyrnTreeView* Tree() const;

  static TKyrnTreeViewItem* FactoryTopLevel(TKyrnTreeView& tree);
  static TKyrnTreeViewItem* FactoryNested(TKyrnTreeView& tree, TKyrnTreeViewItem& parent);
  static bool ScriptGetSelected(TKyrnTreeViewItem* self);
  static void ScriptSetSelected(bool on, TKyrnTreeViewItem* self);
  static bool ScriptGetExpanded(TKyrnTreeViewItem* self);
  static void ScriptSetExpanded(bool on, TKyrnTreeViewItem* self);
  static int ScriptGetCount(TKyrnTreeViewItem* self);
  static TKyrnTreeView* ScriptGetTree(TKyrnTreeViewItem* self);
  static TKyrnTreeViewItem* ScriptGetItem(int index, TKyrnTreeViewItem* self);

 private:
  friend class TKyrnTreeView;
  bool m_childrenUnsorted = false;  // entered in its tree's list of levels to sort
};
