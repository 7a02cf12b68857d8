// The script types TreeView and TreeViewItem.
#include "gui/KyrnScriptGUITree.h"

#include <QPointer>
#include <QTimer>
#include <utility>
#include <vector>

#include <kyrn_toolkit/DeletionScope.h>

#include "KyrnScriptGUI.h"
#include "KyrnScriptGUICommon.h"
#include "core/KyrnScriptTimeLimit.h"
#include "KyrnScriptUserWait.h"

using namespace AngelScript;

namespace {

// Style lookup names; the Style getter reports Transparent only when the lookup equals the first
// of them.
const QString kTransparentLookup = QStringLiteral("scrollboxstyle");
const QString kDefaultLookup = QStringLiteral("treeviewstyle");

// Values of the script enum CompareResult.
enum : uint8_t { kCompareLess = 0, kCompareEqual = 1, kCompareMore = 2 };

// Null for toolkit nodes that are not script tree items.
TKyrnTreeViewItem* ScriptNode(kyrn::ui::TreeViewItem* node) { return dynamic_cast<TKyrnTreeViewItem*>(node); }

// Resolves the tree an OnCompare accessor was called on: a null object throws the dead-object
// text, and any other object goes to CheckObject.
TKyrnTreeView* AccessedTree(asIScriptGeneric* gen) {
  auto* self = static_cast<TKyrnTreeView*>(static_cast<TKyrnObject*>(gen->GetObject()));
  if (self == nullptr) throw TKyrnScriptException(kyrn_script_detail::kDeadObjectText);
  kyrn_script_detail::CheckObject(self);
  return self;
}

// The returned handle is a new reference for the script, hence the AddRef; no function gives a
// null handle.
void GetCompareEvent(asIScriptGeneric* gen) {
  asIScriptFunction* function = AccessedTree(gen)->CompareEvent().GetFunction();
  if (function != nullptr) function->AddRef();
  gen->SetReturnAddress(function);
}

void SetCompareEvent(asIScriptGeneric* gen) {
  TKyrnTreeView* self = AccessedTree(gen);
  auto** handle = static_cast<asIScriptFunction**>(gen->GetArgAddress(0));
  // A null argument address or a null handle clears the compare event.
  self->CompareEvent().SetFunction(handle != nullptr ? *handle : nullptr);
}

void RegisterTreeViewItem(TKyrnScriptBuildHelper& h) {
  const std::string type = "TreeViewItem";
  h.RegisterType(type);
  h.RegisterFactory(type, "TreeViewItem@ TreeViewItem(TreeView &tree)",
                    KyrnFunction<&TKyrnTreeViewItem::FactoryTopLevel>());
  h.RegisterFactory(type, "TreeViewItem@ TreeViewItem(TreeView &tree, TreeViewItem &parent)",
                    KyrnFunction<&TKyrnTreeViewItem::FactoryNested>());
  KyrnRegisterTextControlMembers<TKyrnTreeViewItem>(h, type);
  KyrnRegisterSetEffect(h, type);
  h.RegisterProperty(type, "Selected", "bool", KyrnObjLast<&TKyrnTreeViewItem::ScriptGetSelected>(),
                     KyrnObjLast<&TKyrnTreeViewItem::ScriptSetSelected>());
  h.RegisterProperty(type, "Expanded", "bool", KyrnObjLast<&TKyrnTreeViewItem::ScriptGetExpanded>(),
                     KyrnObjLast<&TKyrnTreeViewItem::ScriptSetExpanded>());
  h.RegisterReadOnlyProperty(type, "Count", "int", KyrnObjLast<&TKyrnTreeViewItem::ScriptGetCount>());
  h.RegisterReadOnlyProperty(type, "Tree", "TreeView@", KyrnObjLast<&TKyrnTreeViewItem::ScriptGetTree>());
  h.RegisterMethod(type, "TreeViewItem@ GetItem(int index)", KyrnObjLast<&TKyrnTreeViewItem::ScriptGetItem>());
  h.RegisterCasts<TKyrnTextControl, TKyrnTreeViewItem>("TextControl", type);
}

void RegisterTreeViewMembers(TKyrnScriptBuildHelper& h) {
  const std::string type = "TreeView";
  KyrnRegisterControlMembers<TKyrnTreeView>(h, type);
  KyrnRegisterChangeEvent(h, type);
  KyrnRegisterSetEffect(h, type);
  h.RegisterReadOnlyProperty(type, "Selected", "TreeViewItem@", KyrnObjLast<&TKyrnTreeView::ScriptGetSelected>());
  h.RegisterProperty(type, "Sort", "bool", KyrnObjLast<&TKyrnTreeView::ScriptGetSort>(),
                     KyrnObjLast<&TKyrnTreeView::ScriptSetSort>());
  h.RegisterReadOnlyProperty(type, "Count", "int", KyrnObjLast<&TKyrnTreeView::ScriptGetCount>());
  h.RegisterProperty(type, "Style", "TreeViewStyle", KyrnObjLast<&TKyrnTreeView::ScriptGetStyle>(),
                     KyrnObjLast<&TKyrnTreeView::ScriptSetStyle>());
  h.RegisterMethod(type, "TreeViewItem@ GetItem(int index)", KyrnObjLast<&TKyrnTreeView::ScriptGetItem>());
  h.RegisterMethod(type, "void ExpandAll()", KyrnObjLast<&TKyrnTreeView::ScriptExpandAll>());
  h.RegisterMethod(type, "void CollapseAll()", KyrnObjLast<&TKyrnTreeView::ScriptCollapseAll>());
  h.RegisterFuncdef("CompareResult TreeViewCompareEvent(TreeViewItem @item1, TreeViewItem @item2)");
  h.RegisterRefProperty(type, "OnCompare", "TreeViewCompareEvent@", KyrnGeneric<&GetCompareEvent>(),
                        KyrnGeneric<&SetCompareEvent>());
  h.RegisterCasts<TKyrnControl, TKyrnTreeView>("Control", type);
}

}  // namespace

// ---- tree view -------------------------------------------------------------------------------

TKyrnTreeView::TKyrnTreeView(kyrn::ui::Control* parent) : TKyrnControlOf(parent) {
  // Two nodes count as equal (0) unless both are script tree items.
  setCompare([this](kyrn::ui::TreeViewItem& a, kyrn::ui::TreeViewItem& b) {
    TKyrnTreeViewItem* left = ScriptNode(&a);
    TKyrnTreeViewItem* right = ScriptNode(&b);
    return left != nullptr && right != nullptr ? CompareNodes(*left, *right) : 0;
  });
}

// Clears the comparer, whose lambda captures this.
TKyrnTreeView::~TKyrnTreeView() { setCompare({}); }

int TKyrnTreeView::CompareNodes(TKyrnTreeViewItem& a, TKyrnTreeViewItem& b) {
  // A tree or node the script deleted during the sort waits for its end to go: it asks the
  // script nothing more.
  if (isRetired() || a.treeView() != this || b.treeView() != this) return 0;
  // With no handler set, every pair compares equal.
  auto call = m_compareEvent.BeginCallWithoutCaller();
  if (!call) return 0;
  // The sort holds the nodes of a level (and the tree and its window) across the handler.
  const TKyrnScriptCallback callback;
  call->AddArgObject(static_cast<TKyrnObject*>(&a));
  call->AddArgObject(static_cast<TKyrnObject*>(&b));
  uint8_t result = kCompareEqual;
  // A failed handler (its exception is already logged) stops the sort: an order that half
  // ran is no order the script asked for.
  if (!call->ExecuteByte(result)) throw kyrn::ui::SortAborted();
  // CompareResult Less, Equal and More become -1, 0 and 1. Any other byte counts as equal, and so
  // does the default when the handler leaves the result alone.
  if (result == kCompareLess) return -1;
  if (result == kCompareMore) return 1;
  return 0;
}

// The static form passed to sortSubtree; it reaches the tree through the first node's owner, and a
// node with no script tree gives 0.
int TKyrnTreeView::Comparer(kyrn::ui::TreeViewItem& left, kyrn::ui::TreeViewItem& right) {
  TKyrnTreeViewItem* a = ScriptNode(&left);
  TKyrnTreeViewItem* b = ScriptNode(&right);
  if (a == nullptr || b == nullptr) return 0;
  TKyrnTreeView* tree = a->Tree();
  return tree != nullptr ? tree->CompareNodes(*a, *b) : 0;
}

bool TKyrnTreeView::SortSubtrees() {
  // Copies the top-level nodes into guarded pointers first, since the comparisons run script code
  // that may delete nodes.
  const std::vector<QPointer<kyrn::ui::TreeViewItem>> top = [this] {
    std::vector<QPointer<kyrn::ui::TreeViewItem>> nodes;
    for (int i = 0; i < count(); ++i) nodes.emplace_back(itemAt(i));
    return nodes;
  }();
  for (const auto& node : top) {
    // Nodes that were deleted or moved to another tree are skipped; the first sort that fails
    // stops the rest and makes the result false.
    if (node && node->treeView() == this && !node->sortSubtree(&TKyrnTreeView::Comparer)) return false;
  }
  return true;
}

// Records what needs sorting: the top level as one flag, each parent once thanks to its own flag.
// Then the tree is queued, at most once, for one deferred pass.
void TKyrnTreeView::SortLater(TKyrnTreeViewItem* parent) {
  if (parent == nullptr) {
    m_topLevelUnsorted = true;
  } else if (!std::exchange(parent->m_childrenUnsorted, true)) {
    m_unsortedParents.emplace_back(parent);
  }
  if (std::exchange(m_sortQueued, true)) return;
  std::vector<QPointer<TKyrnTreeView>>& waiting = TreesAwaitingSorts();
  waiting.emplace_back(this);
  // Only the first tree added arms the zero-delay timer; trees added later are handled by the same
  // run of SortWaitingTrees.
  if (waiting.size() == 1) QTimer::singleShot(0, &TKyrnTreeView::SortWaitingTrees);
}

std::vector<QPointer<TKyrnTreeView>>& TKyrnTreeView::TreesAwaitingSorts() {
  // One list shared by every tree.
  static std::vector<QPointer<TKyrnTreeView>> trees;
  return trees;
}

void TKyrnTreeView::SortWaitingTrees() {
  // What the comparisons delete (nodes, trees) goes once every sort is over, as after a call.
  const kyrn::ui::DeletionScope deletions;
  // Takes the list and leaves it empty, so a tree queued during these sorts finds the list empty
  // and arms a new timer.
  const std::vector<QPointer<TKyrnTreeView>> trees = std::exchange(TreesAwaitingSorts(), {});
  // The comparisons of every sort that waited for this turn are one script call: they share
  // its limit, and once it ends them the sorts left wait no more.
  const TKyrnScriptCallTime oneCall;
  for (const QPointer<TKyrnTreeView>& tree : trees) {
    if (!tree) continue;
    // Cleared before the sort, so a SortLater made from inside a comparison queues the tree again.
    tree->m_sortQueued = false;
    // Once script calls must end, or when the tree is retired, its pending work is dropped and its
    // flags are reset.
    if (KyrnScriptCallsMustEnd() || tree->isRetired()) {
      tree->DropPendingSorts();
    } else {
      tree->SortPending();
    }
  }
}

// Resetting the flags lets later SortLater calls record parents again.
void TKyrnTreeView::DropPendingSorts() {
  m_topLevelUnsorted = false;
  for (const QPointer<TKyrnTreeViewItem>& parent : std::exchange(m_unsortedParents, {})) {
    if (parent) parent->m_childrenUnsorted = false;
  }
}

void TKyrnTreeView::SortPending() {
  // Nothing recorded: no comparison runs.
  if (!m_topLevelUnsorted && m_unsortedParents.empty()) return;
  // The comparisons run script code, which may delete nodes or the tree itself (retired until
  // the outermost deletion scope closes, or gone).
  QPointer<TKyrnTreeView> tree(this);
  const auto alive = [&] { return tree && !tree->isRetired(); };
  // A sort that the call's limit or a close request ended leaves its level in the order it had,
  // and the sorts after it are dropped: they would end at their first comparison.
  const auto ended = [&](bool sortedWhole) {
    if (sortedWhole || !KyrnScriptCallsMustEnd()) return false;
    if (alive()) DropPendingSorts();
    return true;
  };
  // The flag is cleared either way; the top level is re-sorted only while sorting is on.
  if (std::exchange(m_topLevelUnsorted, false) && sorted()) {
    // Off and on again: the top level is sorted with the new nodes in it.
    setSorted(false);
    const bool sortedWhole = setSorted(true);
    if (!alive() || ended(sortedWhole)) return;
  }
  // Takes the parent list and clears every parent's flag before any comparison, so insertions made
  // by handlers are queued again rather than lost.
  const std::vector<QPointer<TKyrnTreeViewItem>> parents = std::exchange(m_unsortedParents, {});
  for (const QPointer<TKyrnTreeViewItem>& parent : parents) {
    if (parent) parent->m_childrenUnsorted = false;
  }
  for (const QPointer<TKyrnTreeViewItem>& parent : parents) {
    if (!alive()) return;
    // Sorts each parent still in this tree while sorting stays on; a sort that the call limit cut
    // short ends the loop.
    if (parent && parent->treeView() == this && sorted() && ended(parent->sortSubtree(&TKyrnTreeView::Comparer))) {
      return;
    }
  }
}

// The script's parent is a script control; the tree is built on the toolkit control behind it.
TKyrnTreeView* TKyrnTreeView::Factory(TKyrnControl& parent) { return new TKyrnTreeView(&parent.Ui()); }

TKyrnTreeViewItem* TKyrnTreeView::ScriptGetSelected(TKyrnTreeView* self) { return ScriptNode(self->selected()); }
bool TKyrnTreeView::ScriptGetSort(TKyrnTreeView* self) { return self->sorted(); }

void TKyrnTreeView::ScriptSetSort(bool on, TKyrnTreeView* self) {
  // Guards the tree, since SortPending and setSorted both run script comparisons.
  QPointer<kyrn::ui::TreeView> alive(self);
  // The insertions before it come into order as they would have at once.
  self->SortPending();
  if (!alive) return;
  // Switching on sorts the top level; then every level below it, unless a comparison failed.
  if (!self->setSorted(on) || !alive || !self->sorted()) return;
  // The style is updated only after every level has sorted and while the tree still exists.
  if (self->SortSubtrees() && alive) self->updateStyle();
}

int TKyrnTreeView::ScriptGetCount(TKyrnTreeView* self) { return self->count(); }

int TKyrnTreeView::ScriptGetStyle(TKyrnTreeView* self) {
  return self->m_styleLookup == kTransparentLookup ? kyrnTreeViewTransparent : kyrnTreeViewDefault;
}

void TKyrnTreeView::ScriptSetStyle(int style, TKyrnTreeView* self) {
  // Any value other than Transparent selects the default lookup and turns transparency off.
  self->m_styleLookup = style == kyrnTreeViewTransparent ? kTransparentLookup : kDefaultLookup;
  self->setTransparent(style == kyrnTreeViewTransparent);
}

TKyrnTreeViewItem* TKyrnTreeView::ScriptGetItem(int index, TKyrnTreeView* self) {
  QPointer<TKyrnTreeView> alive(self);
  // Pending insertions are sorted first, so the index matches the order the script would see; the
  // sort may destroy the tree, which gives null.
  self->SortPending();
  if (!alive) return nullptr;
  return ScriptNode(self->itemAt(index));
}

void TKyrnTreeView::ScriptExpandAll(TKyrnTreeView* self) { self->expandAll(); }
void TKyrnTreeView::ScriptCollapseAll(TKyrnTreeView* self) { self->collapseAll(); }

void TKyrnTreeView::Register(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& h = KyrnBuildHelper(instance);
  h.RegisterType("TreeView");
  h.RegisterFactory("TreeView", "TreeView@ TreeView(Control &parent)", KyrnFunction<&TKyrnTreeView::Factory>());
  RegisterTreeViewItem(h);
  RegisterTreeViewMembers(h);
}

KYRN_GUI_REGISTRATION(kyrnGuiTreeView, 10, TKyrnTreeView::Register)

// ---- nodes -----------------------------------------------------------------------------------

TKyrnTreeViewItem::TKyrnTreeViewItem(TKyrnTreeView& tree, TKyrnTreeViewItem* parent) : TKyrnControlOf(&tree) {
  // The owner is always the tree, which Tree() relies on; a nested item is also parented to its
  // parent item.
  if (parent != nullptr) setParentControl(parent);
  kyrn::ui::Spacing margins = this->margins();
  // Only the left margin changes, to 2; the other margins stay as the control had them.
  margins.left = 2;
  setMargins(margins);
}

// Null when the owner is not a TKyrnTreeView.
TKyrnTreeView* TKyrnTreeViewItem::Tree() const { return dynamic_cast<TKyrnTreeView*>(owner()); }

TKyrnTreeViewItem* TKyrnTreeViewItem::FactoryTopLevel(TKyrnTreeView& tree) {
  auto* node = new TKyrnTreeViewItem(tree, nullptr);
  // With sorting on, the node is not placed in order at once: the tree queues a pass, which runs
  // on the next event-loop turn or earlier when a script reads items.
  if (tree.sorted()) tree.SortLater(nullptr);
  return node;
}

TKyrnTreeViewItem* TKyrnTreeViewItem::FactoryNested(TKyrnTreeView& tree, TKyrnTreeViewItem& parent) {
  auto* node = new TKyrnTreeViewItem(tree, &parent);
  if (tree.sorted()) tree.SortLater(&parent);
  return node;
}

bool TKyrnTreeViewItem::ScriptGetSelected(TKyrnTreeViewItem* self) { return self->isSelected(); }
void TKyrnTreeViewItem::ScriptSetSelected(bool on, TKyrnTreeViewItem* self) { self->setIsSelected(on); }
bool TKyrnTreeViewItem::ScriptGetExpanded(TKyrnTreeViewItem* self) { return self->isExpanded(); }
void TKyrnTreeViewItem::ScriptSetExpanded(bool on, TKyrnTreeViewItem* self) { self->setIsExpanded(on); }
int TKyrnTreeViewItem::ScriptGetCount(TKyrnTreeViewItem* self) { return self->count(); }
TKyrnTreeView* TKyrnTreeViewItem::ScriptGetTree(TKyrnTreeViewItem* self) { return self->Tree(); }

TKyrnTreeViewItem* TKyrnTreeViewItem::ScriptGetItem(int index, TKyrnTreeViewItem* self) {
  QPointer<TKyrnTreeViewItem> alive(self);
  // Sorts the pending work of the whole tree first; the comparisons may delete this item, and then
  // null comes back.
  if (TKyrnTreeView* tree = self->Tree()) tree->SortPending();
  if (!alive) return nullptr;
  return ScriptNode(self->itemAt(index));
}
