/*
 * Builds and keeps the client's model of shared collaboration items from server blobs: icons with
 * their palette and surroundings, one list of generic contents per category, and each content's
 * comment tree, then registers their script types and icon events. Changes run inside TViewUpdate
 * scopes: while any scope is open on the thread, changed script views are queued, and the
 * outermost scope's end rebuilds each queued view once. Icon lists parse whole lists and
 * notifications and raise script events. Category lists parse contents and pass comment
 * notifications on to the named content's tree. A comment tree indexes its ids in m_tree, counting
 * repeats, and bounds its size by kMaxTreeComments and the budget and its nesting by
 * kMaxCommentDepth.
 */
#include "modules/CollaborationContents.h"

#include <stdexcept>

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "contentlist/ContentListUnit.h"
#include "modules/ScriptMethodRow.h"
#include "utils/ClientError.h"
#include "utils/ScriptEvents.h"
#include "utils/ScriptText.h"

namespace velmora {

namespace {

// Step sentence for every count in a comment tree: the top-level count in Parse and each reply
// count in ReadCommentRecord.
const QString kCommentCountStep = "Impossible to parse content comments. Impossible to read number of comments.";
// Thrown by ReadCommentRecord when a reply count would put replies deeper than kMaxCommentDepth.
const QString kCommentDepthError = "Impossible to parse content comments. Too many levels of replies.";
// Thrown by InsertComment when the tree or the budget has no room for the new comment and its
// replies.
const QString kCommentTreeFull = "Impossible to add a comment. The comment list is full.";

// The fields of a comment record before its replies; the comment comes with no replies.
std::unique_ptr<TCollaborationCommentContent> ReadCommentFields(kyrn_blob* blob, TCollaborationGenericContent& content) {
  // Fields in wire order: id, title, author, message, creation date, update date. Reads continue
  // in the blob where the previous reader stopped, because ReadCommentRecord alternates this
  // reader with its own.
  TBlobReader reader(blob, "Impossible to parse collaboration comment. ");
  const uint32_t id = reader.UInt32("Impossible to read id.");
  const QString title = reader.String("Impossible to read title.");
  const QString author = reader.String("Impossible to read author.");
  const QString message = reader.String("Impossible to read message.");
  auto created = reader.DateTime("Impossible to read creation date.");
  auto modified = reader.DateTime("Impossible to read update date.");
  // The comment's Replies list starts empty and is bound to the same content, so replies draw on
  // that content's budget.
  return std::make_unique<TCollaborationCommentContent>(id, title, author, message, std::move(created),
                                                        std::move(modified), content);
}

// Visits the comments of `list` and below in pre-order, with their depth (1 for the list's
// own), until `visit` returns true; true when it did. Walks with a stack of its own.
template <class Visit>
bool WalkPreOrder(TCollaborationCommentList& list, Visit&& visit) {
  // One frame per list being walked: the list and the index of its next comment to visit.
  struct TFrame {
    TCollaborationCommentList* List;
    int Next;
  };
  // The stack's size is the depth handed to visit: 1 for the root list's comments, 2 for their
  // replies, and so on.
  std::vector<TFrame> stack{{&list, 0}};
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next >= top.List->Count()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before visit runs, so when the walk comes back to this frame it resumes
    // after this comment.
    const int index = top.Next++;
    TCollaborationCommentList& holder = *top.List;
    TCollaborationCommentContent& comment = *holder.At(index);
    // Example: for [A with reply B, C], the visits are A at depth 1, B at depth 2, then C at depth
    // 1.
    if (visit(holder, index, comment, int(stack.size()))) return true;
    // An empty reply list is pushed too; the next turn of the loop pops it. `top` is not used
    // after this push, so a push that reallocates the stack does no harm.
    stack.push_back({comment.Replies.get(), 0});
  }
  return false;
}

// A comment with its replies: its levels (1 for a comment without replies) and its comments.
struct TCommentShape {
  // Both start by counting the comment itself.
  int Height = 1;
  uint32_t Comments = 1;
};
// A reply at walk depth d lies d + 1 levels from the comment. Example: a comment whose reply has
// one reply gives depths 1 and 2, so Height 3 and Comments 3.
TCommentShape ShapeOf(TCollaborationCommentContent& comment) {
  TCommentShape shape;
  WalkPreOrder(*comment.Replies, [&](TCollaborationCommentList&, int, TCollaborationCommentContent&, int depth) {
    shape.Height = std::max(shape.Height, depth + 1);
    ++shape.Comments;
    return false;
  });
  return shape;
}

// The edit notifications' optional fields, in wire order.
const TEditFieldRow kEditIconNotifyFields[] = {
    {NewName, TEditField::Name, "Impossible to parse edit icon notify. Impossible to read name."},
    {NewAuthor, TEditField::Author, "Impossible to parse edit icon notify. Impossible to read author."},
    {NewColor, TEditField::Color, "Impossible to parse edit icon notify. Impossible to read color."},
    {NewDiameter, TEditField::Diameter, "Impossible to parse edit icon notify. Impossible to read diameter."},
};
// The layout ReadEditNotification follows: the flags, then each row whose bit is set, in row
// order, then the modification date.
const TEditNotifyLayout kEditIconLayout = {"Impossible to parse edit icon notify. Impossible to read flags.",
                                           kEditIconNotifyFields,
                                           "Impossible to parse edit icon notify. Impossible to read modification date."};

// Generic content updates carry the icon id before name and author.
const TEditFieldRow kUpdateContentFields[] = {
    {NewIcon, TEditField::IconId, "Collaboration generic content notify error. Impossible to read icon id."},
    {NewName, TEditField::Name, "Impossible to parse edit icon notify. Impossible to read name."},
    {NewAuthor, TEditField::Author, "Impossible to parse edit icon notify. Impossible to read author."},
};
const TEditNotifyLayout kUpdateContentLayout = {
    "Collaboration generic content notify error. Impossible to read flags.", kUpdateContentFields,
    "Impossible to parse edit content notify. Impossible to read modification date."};

const TEditFieldRow kEditCommentNotifyFields[] = {
    {NewName, TEditField::Name, "Impossible to parse edit comment notify. Impossible to read name."},
    {NewAuthor, TEditField::Author, "Impossible to parse edit comment notify. Impossible to read author."},
    {NewMessage, TEditField::Message, "Impossible to parse edit comment notify. Impossible to read message."},
};
const TEditNotifyLayout kEditCommentLayout = {
    "Impossible to parse edit comment notify. Impossible to read flags.", kEditCommentNotifyFields,
    "Impossible to parse edit comment notify. Impossible to read modification date."};

// Every content notification starts with the content id; ParseUpdateContent and
// ReadNotifiedContent both read it with this step.
const QString kContentIdStep = "Collaboration generic content notify error. Impossible to read content ID.";

}  // namespace

// ---- script views ------------------------------------------------------------------------------

namespace {

// The updates open on this thread and the views they have to rebuild at the end; a view freed
// before leaves a null entry.
thread_local int t_openUpdates = 0;
// m_pendingIndex of each queued view is its position here, so its destructor can null its entry.
thread_local std::vector<TCollaborationView*> t_pendingViews;

}  // namespace

// Scopes nest. Only the outermost one, whose end brings the count back to 0, rebuilds views.
TViewUpdate::TViewUpdate() { ++t_openUpdates; }

// An inner scope's end only lowers the count, and the queue stays for the outer scope.
TViewUpdate::~TViewUpdate() {
  if (--t_openUpdates > 0) return;
  std::vector<TCollaborationView*> pending;
  // Swapping takes the whole queue before any rebuild runs. A scope opened during a rebuild queues
  // into a fresh vector and drains it when it closes.
  pending.swap(t_pendingViews);
  for (TCollaborationView* view : pending) {
    // Null entries belong to views freed while they were queued.
    if (view == nullptr) continue;
    // Cleared before the rebuild, so a change during the rebuild is handled again rather than
    // dropped.
    view->m_pending = false;
    view->RebuildView();
  }
}

TCollaborationView::~TCollaborationView() {
  // Nulls its queue entry so the closing scope does not rebuild a freed view.
  if (m_pending) t_pendingViews[m_pendingIndex] = nullptr;
}

// With no scope open the view rebuilds at once. Otherwise it is queued once, however many changes
// come.
void TCollaborationView::ViewChanged() {
  if (t_openUpdates == 0) return RebuildView();
  if (m_pending) return;
  m_pending = true;
  // Recorded before the push, so it is the index the entry gets.
  m_pendingIndex = t_pendingViews.size();
  t_pendingViews.push_back(this);
}

// A single-item change is applied only when no scope is open and ViewAsLeft() holds. Otherwise it
// falls back to ViewChanged, which rebuilds now or queues a rebuild.
void TCollaborationView::ViewAppended(TKyrnObject* item) {
  if (t_openUpdates > 0 || !ViewAsLeft()) return ViewChanged();
  ScriptAdd(item);
  LeaveView();
}

void TCollaborationView::ViewRemoved(TKyrnObject* item) {
  if (t_openUpdates > 0 || !ViewAsLeft()) return ViewChanged();
  ScriptRemove(item);
  LeaveView();
}

// FillView gathers the current items, and the script view is then emptied and refilled with them.
void TCollaborationView::RebuildView() {
  QList<TKyrnObject*> items;
  FillView(items);
  // Entry by entry, so that the view's index follows: the first removal after a rebuild costs
  // no more than the next ones.
  ScriptClear();
  for (TKyrnObject* item : items) ScriptAdd(item);
  LeaveView();
}

// ---- items ------------------------------------------------------------------------------------

TCollaborationContent::TCollaborationContent(uint32_t id, const QString& name, const QString& author,
                                             std::unique_ptr<TKyrnDateTime> created,
                                             std::unique_ptr<TKyrnDateTime> modified)
    : TProjectContent(name, id),
      Author(author),
      CreationDate(std::move(created)),
      ModificationDate(std::move(modified)) {}

// The modification date is replaced on every update, even when neither text changes.
void TCollaborationContent::Update(const QString& name, const QString& author,
                                   std::unique_ptr<TKyrnDateTime> modified) {
  // A text that stays is the item's own: not assigned, so that its storage is not touched.
  if (!name.isSharedWith(Name)) SetName(name);
  if (!author.isSharedWith(Author)) Author = author;
  ModificationDate = std::move(modified);
}

// Contents does not own its items and has no category or icon list. It holds the generic contents
// that AttachContent hangs on this icon.
TCollaborationIconContent::TCollaborationIconContent(uint32_t id, const QString& name, const QString& author,
                                                     TAlphaColor color, uint32_t diameter, const TIconPlace& place,
                                                     std::unique_ptr<TKyrnDateTime> created,
                                                     std::unique_ptr<TKyrnDateTime> modified)
    : TCollaborationContent(id, name, author, std::move(created), std::move(modified)),
      Color(color),
      Diameter(diameter),
      Place(place),
      Contents(std::make_unique<TCollaborationGenericContentList>(QString(), false, nullptr)) {}

TCollaborationIconContent::~TCollaborationIconContent() = default;

// Color and diameter are always assigned; callers pass the current values for fields a
// notification leaves out.
void TCollaborationIconContent::Update(const QString& name, const QString& author, TAlphaColor color,
                                       uint32_t diameter, std::unique_ptr<TKyrnDateTime> modified) {
  TCollaborationContent::Update(name, author, std::move(modified));
  Color = color;
  Diameter = diameter;
}

// Replies is built from the content, so the reply list owns its comments and shares the content's
// budget.
TCollaborationCommentContent::TCollaborationCommentContent(uint32_t id, const QString& title, const QString& author,
                                                           const QString& message,
                                                           std::unique_ptr<TKyrnDateTime> created,
                                                           std::unique_ptr<TKyrnDateTime> modified,
                                                           TCollaborationGenericContent& content)
    : TCollaborationContent(id, title, author, std::move(created), std::move(modified)),
      Message(message),
      Replies(std::make_unique<TCollaborationCommentList>(content)),
      Content(&content) {}

TCollaborationCommentContent::~TCollaborationCommentContent() = default;

void TCollaborationCommentContent::Update(const QString& title, const QString& author, const QString& message,
                                          std::unique_ptr<TKyrnDateTime> modified) {
  TCollaborationContent::Update(title, author, std::move(modified));
  if (!message.isSharedWith(Message)) Message = message;
}

// Icon id 0 means no icon. With an icon list, the content registers itself in its icon's Contents
// as soon as it exists.
TCollaborationGenericContent::TCollaborationGenericContent(uint32_t id, const QString& name, const QString& author,
                                                           std::unique_ptr<TKyrnDateTime> created,
                                                           std::unique_ptr<TKyrnDateTime> modified, uint32_t iconId,
                                                           const QString& category, TCollaborationIconList* icons,
                                                           TCollaborationBudget* budget)
    : TCollaborationContent(id, name, author, std::move(created), std::move(modified)),
      IconId(iconId),
      Category(category),
      Budget(budget),
      m_icons(icons) {
  if (m_icons != nullptr && IconId != 0) m_icons->AttachContent(IconId, this);
}

// Leaves the icon's Contents, so the icon never keeps a pointer to a freed content.
TCollaborationGenericContent::~TCollaborationGenericContent() {
  if (m_icons != nullptr && IconId != 0) m_icons->DetachContent(IconId, this);
  // The comment tree goes first, while this content still stands, because the tree and its
  // comments hold references back to it.
  Comments.reset();
}

// Name and author go through the base. The icon attachment moves only when the id changes.
// Example: 5 to 0 detaches from icon 5 and attaches nowhere.
void TCollaborationGenericContent::Update(uint32_t iconId, const QString& name, const QString& author,
                                          std::unique_ptr<TKyrnDateTime> modified) {
  TCollaborationContent::Update(name, author, std::move(modified));
  if (iconId == IconId) return;
  if (m_icons != nullptr) {
    if (IconId != 0) m_icons->DetachContent(IconId, this);
    if (iconId != 0) m_icons->AttachContent(iconId, this);
  }
  IconId = iconId;
}

// The new tree replaces the old one, which is freed. One scope covers the whole parse, so views
// rebuild once at the end.
void TCollaborationGenericContent::LoadComments(kyrn_blob* blob) {
  const TViewUpdate update;
  Comments = std::make_unique<TCollaborationCommentList>(*this);
  Comments->Parse(blob);
}

// Ignored (null) until the content's comments were downloaded. The wire order is the parent id,
// then the comment record with its replies.
TCollaborationCommentContent* TCollaborationGenericContent::ParseNewComment(kyrn_blob* blob) {
  if (!Comments) return nullptr;
  TBlobReader reader(blob);
  const uint32_t parentId = reader.UInt32("Impossible to parse new comment. Impossible to read parent id.");
  std::unique_ptr<TCollaborationCommentContent> comment = ReadCommentRecord(blob, *this);
  // A comment whose id is already in the tree is dropped, and the unique_ptr frees it with its
  // replies.
  if (Comments->FindComment(comment->id) != nullptr) return nullptr;
  TCollaborationCommentContent* placed = comment.get();
  // When InsertComment refuses, the comment stays owned here and is freed. When the tree is full,
  // InsertComment throws.
  return Comments->InsertComment(parentId, comment) ? placed : nullptr;
}

// The removed comment and its replies pass to the caller. The result is null without a tree or for
// an unknown id.
std::unique_ptr<TCollaborationCommentContent> TCollaborationGenericContent::ParseDeleteComment(kyrn_blob* blob) {
  if (!Comments) return nullptr;
  TBlobReader reader(blob);
  return Comments->RemoveComment(reader.UInt32("Impossible to parse delete comment. Impossible to read comment id."));
}

// Null without a tree or for an unknown comment id. In that case the rest of the notification is
// left unread.
TCollaborationCommentContent* TCollaborationGenericContent::ParseEditComment(kyrn_blob* blob) {
  if (!Comments) return nullptr;
  TBlobReader reader(blob);
  TCollaborationCommentContent* comment =
      Comments->FindComment(reader.UInt32("Impossible to parse edit comment notify. Impossible to read comment id."));
  if (comment == nullptr) return nullptr;
  TEditValues values;
  auto modified = ReadEditNotification(reader, kEditCommentLayout, values);
  comment->Update(values.Text(NewName, values.Name, comment->Name), values.Text(NewAuthor, values.Author, comment->Author),
                  values.Text(NewMessage, values.Message, comment->Message), std::move(modified));
  return comment;
}

// ---- icon lists ------------------------------------------------------------------------------------

TCollaborationIconList::TCollaborationIconList(TCollaborationIconEvents& events, bool ownsIcons,
                                               TCollaborationBudget* budget)
    : TCollaborationItemList(ownsIcons, budget), Events(events) {}

// Clear frees the icons only if the list was built owning them.
TCollaborationIconList::~TCollaborationIconList() { Clear(); }

void TCollaborationIconList::ParseColors(kyrn_blob* blob) {
  // The palette changes only once the whole record was read.
  Palette = ReadPaletteRecord(blob);
}

// A full reply replaces the icons and the surroundings. The count is held to kMaxReplyItems and to
// what the budget has room for. The surroundings record follows in the same blob.
void TCollaborationIconList::Parse(kyrn_blob* blob) {
  {
    const TViewUpdate update;
    // The surroundings point into this list's icons, so they are emptied before Clear can free
    // those icons.
    Surroundings->Clear();
    Clear();
    TBlobReader reader(blob);
    ReadCounted<uint32_t>(reader, "Impossible to parse icon list. Impossible to get number of icons.",
                          std::min<uint64_t>(TContentList::kMaxReplyItems, BudgetRoom()),
                          [&] { Append(ReadIconRecord(blob).release()); });
  }
  // Read after the first scope has closed, so the views are already rebuilt when OnEnter runs.
  ParseSurroundings(blob);
}

// Ids not in the list are skipped. The old surroundings are cleared only once the count has been
// read.
void TCollaborationIconList::ParseSurroundings(kyrn_blob* blob) {
  {
    const TViewUpdate update;
    TBlobReader reader(blob, "Enter icons notify error. ");
    const uint32_t count = ReadCount<uint32_t>(reader, "Impossible to read number of icons.", TContentList::kMaxReplyItems);
    Surroundings->Clear();
    for (uint32_t i = 0; i < count; ++i) {
      if (TCollaborationIconContent* icon = FindIcon(reader.UInt32("Impossible to read icon ID."))) {
        Surroundings->Append(icon);
      }
    }
  }
  // Raised outside the scope, so script handlers see rebuilt views.
  RaiseScriptEvent(Events.OnEnter, Surroundings);
}

// The whole record is read first. An icon with a known id is dropped, and the unique_ptr frees it.
void TCollaborationIconList::ParseNewIcon(kyrn_blob* blob) {
  std::unique_ptr<TCollaborationIconContent> icon = ReadIconRecord(blob);
  if (FindIcon(icon->id) != nullptr) return;
  // The session's icons are held to what one content reply may bring.
  if (Count() >= TContentList::kMaxReplyItems || !BudgetFits(1)) {
    // The unique_ptr still owns the icon here, so the throw frees it.
    throw TClientError("Impossible to add an icon. The icon list is full.");
  }
  TCollaborationIconContent* added = icon.release();
  Append(added);
  RaiseScriptEvent(Events.OnNew, added);
}

// An unknown icon id ends the parse with no event, and the rest of the notification is left
// unread.
void TCollaborationIconList::ParseEditIcon(kyrn_blob* blob) {
  TBlobReader reader(blob);
  TCollaborationIconContent* icon =
      FindIcon(reader.UInt32("Impossible to parse edit icon notify. Impossible to read icon id."));
  if (icon == nullptr) return;
  TEditValues values;
  // Preset with the current values, because ReadEditNotification assigns only the fields whose
  // flag bits are set.
  values.Color = icon->Color;
  values.Diameter = icon->Diameter;
  auto modified = ReadEditNotification(reader, kEditIconLayout, values);
  icon->Update(values.Text(NewName, values.Name, icon->Name), values.Text(NewAuthor, values.Author, icon->Author),
               values.Color, values.Diameter, std::move(modified));
  RaiseScriptEvent(Events.OnUpdate, icon);
}

// An unknown id is ignored. The icon leaves the list, then every place it holds in the
// surroundings, unless the surroundings are this list itself.
void TCollaborationIconList::ParseDeleteIcon(kyrn_blob* blob) {
  TBlobReader reader(blob);
  TCollaborationIconContent* icon = FindIcon(reader.UInt32("Delete icon notify error. Impossible to read ID"));
  if (icon == nullptr) return;
  Take(icon);
  if (Surroundings != this) Surroundings->TakeAll(icon);
  // Freed after the handler, whatever it does: a handle it keeps becomes stale.
  std::unique_ptr<TCollaborationIconContent> owned(icon);
  RaiseScriptEvent(Events.OnDelete, icon);
}

// Nothing happens when no icon has that id, so the content stays unattached.
void TCollaborationIconList::AttachContent(uint32_t iconId, TCollaborationGenericContent* content) {
  if (TCollaborationIconContent* icon = FindIcon(iconId)) icon->Contents->Append(content);
}

void TCollaborationIconList::DetachContent(uint32_t iconId, TCollaborationGenericContent* content) {
  if (TCollaborationIconContent* icon = FindIcon(iconId)) icon->Contents->Take(content);
}

// ---- category lists ----------------------------------------------------------------------------

TCollaborationGenericContentList::TCollaborationGenericContentList(QString category, bool owns,
                                                                   TCollaborationIconList* icons,
                                                                   TCollaborationBudget* budget)
    : TCollaborationItemList(owns, budget), Category(std::move(category)), m_icons(icons) {}

TCollaborationGenericContentList::~TCollaborationGenericContentList() { Clear(); }

// Example: 3 contents, one with a 10-comment tree, give replaced 13, so the count may reach
// BudgetRoom(13) but not kMaxReplyItems.
void TCollaborationGenericContentList::Parse(kyrn_blob* blob) {
  TBlobReader reader(blob);
  // A category holds at most what one content reply may bring, and what the budget has room
  // for once the contents it replaces went back with their comments; the list stays as it was
  // when the count is refused.
  uint64_t replaced = uint64_t(Count());
  if (Budget() != nullptr) {
    for (const TCollaborationGenericContent* content : All()) {
      if (content->Comments) replaced += content->Comments->TreeCount();
    }
  }
  const uint32_t count = ReadCount<uint32_t>(reader, "Impossible to parse content list. Impossible to read number of contents.",
                                             std::min<uint64_t>(TContentList::kMaxReplyItems, BudgetRoom(replaced)));
  // The scope opens only after the count passes. Clear frees the old contents, and each one
  // detaches from its icon.
  const TViewUpdate update;
  Clear();
  for (uint32_t i = 0; i < count; ++i) Append(ReadGenericContentRecord(blob, Category, m_icons, Budget()).release());
}

// The record is read whole. A known id gives null, and the unique_ptr frees the duplicate.
TCollaborationGenericContent* TCollaborationGenericContentList::ParseNewContent(kyrn_blob* blob) {
  std::unique_ptr<TCollaborationGenericContent> content = ReadGenericContentRecord(blob, Category, m_icons, Budget());
  if (FindContent(content->id) != nullptr) return nullptr;
  if (Count() >= TContentList::kMaxReplyItems || !BudgetFits(1)) {
    throw TClientError("Impossible to add a content. The content list is full.");
  }
  // Released only after Append, so the unique_ptr still frees the content if a check above throws.
  Append(content.get());
  return content.release();
}

// IconId is preset to the current icon, so an update without the icon flag keeps the attachment.
TCollaborationGenericContent* TCollaborationGenericContentList::ParseUpdateContent(kyrn_blob* blob) {
  TBlobReader reader(blob);
  TCollaborationGenericContent* content = FindContent(reader.UInt32(kContentIdStep));
  if (content == nullptr) return nullptr;
  TEditValues values;
  values.IconId = content->IconId;
  auto modified = ReadEditNotification(reader, kUpdateContentLayout, values);
  content->Update(values.IconId, values.Text(NewName, values.Name, content->Name),
                  values.Text(NewAuthor, values.Author, content->Author), std::move(modified));
  return content;
}

// Ownership passes to the caller. The result is null for an unknown id.
std::unique_ptr<TCollaborationGenericContent> TCollaborationGenericContentList::ParseDeleteContent(kyrn_blob* blob) {
  TCollaborationGenericContent* content = ReadNotifiedContent(blob);
  if (content == nullptr) return nullptr;
  Take(content);
  return std::unique_ptr<TCollaborationGenericContent>(content);
}

TCollaborationGenericContent* TCollaborationGenericContentList::ReadNotifiedContent(kyrn_blob* blob) {
  TBlobReader reader(blob);
  return FindContent(reader.UInt32(kContentIdStep));
}

// `content` is set even when the result is null, so a caller can tell an unknown content (null
// content) from a comment that was ignored.
TCollaborationCommentContent* TCollaborationGenericContentList::ParseNewComment(
    kyrn_blob* blob, TCollaborationGenericContent*& content) {
  content = ReadNotifiedContent(blob);
  return content != nullptr ? content->ParseNewComment(blob) : nullptr;
}

std::unique_ptr<TCollaborationCommentContent> TCollaborationGenericContentList::ParseDeleteComment(
    kyrn_blob* blob, TCollaborationGenericContent*& content) {
  content = ReadNotifiedContent(blob);
  return content != nullptr ? content->ParseDeleteComment(blob) : nullptr;
}

TCollaborationCommentContent* TCollaborationGenericContentList::ParseEditComment(
    kyrn_blob* blob, TCollaborationGenericContent*& content) {
  content = ReadNotifiedContent(blob);
  return content != nullptr ? content->ParseEditComment(blob) : nullptr;
}

// ---- comment lists -----------------------------------------------------------------------------

TCollaborationCommentList::TCollaborationCommentList(TCollaborationGenericContent& content)
    : TCollaborationItemList(true, content.Budget), Content(content) {}

TCollaborationCommentList::~TCollaborationCommentList() { Clear(); }

// The tree index and m_treeCount start over. Enter rebuilds both for each top-level comment.
void TCollaborationCommentList::Parse(kyrn_blob* blob) {
  const TViewUpdate update;
  Clear();
  m_tree.Clear();
  m_treeCount = 0;
  TBlobReader reader(blob);
  // The top-level comments are promised at once, their replies as their counts come; the tree
  // takes at most what the budget has room for.
  const uint32_t most = uint32_t(std::min<uint64_t>(kMaxTreeComments, BudgetRoom()));
  const uint32_t count = ReadCount<uint32_t>(reader, kCommentCountStep, most);
  // The top-level comments are reserved first. Example: most 100 and count 10 leave 90 for all
  // replies in all records.
  uint32_t room = most - count;
  // Each top-level comment joins the index with its replies once its record is read whole.
  for (uint32_t i = 0; i < count; ++i) {
    // Each record takes its reply counts out of `room`, so later records see less.
    TCollaborationCommentContent* comment = ReadCommentRecord(blob, Content, room).release();
    Append(comment);
    // Indexed only after the whole record was read and appended.
    Enter(*this, *comment, 1);
  }
}

// Sets Holder and Depth on the comment and on every reply below it, and enters each id in the
// index.
void TCollaborationCommentList::Enter(TCollaborationCommentList& holder, TCollaborationCommentContent& comment,
                                      int depth) {
  auto remember = [this](TCollaborationCommentContent& joining) {
    // Example: a first comment with id 7 makes the entry {comment, 1} and caches it in Only. A
    // second comment with id 7 raises Count to 2 and clears Only.
    TTreeEntry& entry = m_tree.Emplace(joining.id, TTreeEntry{&joining, 0});
    if (++entry.Count > 1) entry.Only = nullptr;
    ++m_treeCount;
  };
  comment.Holder = &holder;
  comment.Depth = depth;
  remember(comment);
  // The walk gives 1 for the comment's direct replies, so their depth is the comment's depth + 1.
  WalkPreOrder(*comment.Replies, [&](TCollaborationCommentList& list, int, TCollaborationCommentContent& reply, int level) {
    reply.Holder = &list;
    reply.Depth = depth + level;
    remember(reply);
    return false;
  });
}

// Forgets the comment and every reply below it. Holder and Depth are left as they were.
void TCollaborationCommentList::Leave(TCollaborationCommentContent& comment) {
  // An id left to one comment of two or more keeps no comment: the next look-up finds it.
  auto forget = [this](TCollaborationCommentContent& gone) {
    TTreeEntry* entry = m_tree.Find(gone.id);
    if (entry == nullptr) return;
    --m_treeCount;
    if (--entry->Count == 0) m_tree.Erase(gone.id);
  };
  forget(comment);
  WalkPreOrder(*comment.Replies, [&](TCollaborationCommentList&, int, TCollaborationCommentContent& reply, int) {
    forget(reply);
    return false;
  });
}

// Only answers at once for an id held by one comment. Otherwise the tree is searched and the entry
// is left as it was.
TCollaborationCommentContent* TCollaborationCommentList::FindComment(uint32_t id) const {
  TTreeEntry* entry = m_tree.Find(id);
  if (entry == nullptr) return nullptr;
  if (entry->Only != nullptr) return entry->Only;
  // Each list's own comments before the replies below them; the lists below in order.
  TCollaborationCommentContent* found = nullptr;
  std::vector<const TCollaborationCommentList*> lists{this};
  while (!lists.empty()) {
    const TCollaborationCommentList* list = lists.back();
    lists.pop_back();
    if ((found = list->FindById(id)) != nullptr) break;
    // Pushed in reverse so the first comment's replies are popped first.
    for (int i = list->Count() - 1; i >= 0; --i) lists.push_back(list->At(i)->Replies.get());
  }
  // Caches the result only when the id is held by exactly one comment.
  if (entry->Count == 1) entry->Only = found;
  return found;
}

// FindComment checks a whole list before any replies, so repeated ids need their own pre-order
// walk. Example: for top-level [A with reply X (id 7), B (id 7)], FindComment gives B and this
// gives X.
TCollaborationCommentContent* TCollaborationCommentList::FirstInPreOrder(uint32_t id) {
  const TTreeEntry* entry = m_tree.Find(id);
  if (entry == nullptr) return nullptr;
  if (entry->Count == 1) return FindComment(id);
  TCollaborationCommentContent* first = nullptr;
  WalkPreOrder(*this, [&](TCollaborationCommentList&, int, TCollaborationCommentContent& comment, int) {
    if (comment.id == id) first = &comment;
    return first != nullptr;
  });
  return first;
}

// The room check comes before the parent look-up and throws. An unknown parent or too deep a
// nesting returns false, and the comment stays the caller's.
bool TCollaborationCommentList::InsertComment(uint32_t parentId, std::unique_ptr<TCollaborationCommentContent>& comment) {
  const TCommentShape shape = ShapeOf(*comment);
  // The comment's replies already count against the budget (the lists they hang in took them),
  // the comment itself does once it joins the tree.
  if (m_treeCount + shape.Comments > kMaxTreeComments || !BudgetFits(1)) throw TClientError(kCommentTreeFull);
  TCollaborationCommentContent* parent = nullptr;
  if (parentId != 0) {
    parent = FirstInPreOrder(parentId);
    if (parent == nullptr) return false;
  }
  // With no parent the comment is top-level and is placed at depth 1.
  const int depth = parent != nullptr ? parent->Depth : 0;
  // Example: a parent at depth 2 and a comment of Height 2 reach level 4, which must not exceed
  // kMaxCommentDepth.
  if (depth + shape.Height > kMaxCommentDepth) return false;
  TCollaborationCommentList& holder = parent != nullptr ? *parent->Replies : *this;
  comment->Parent = parent;
  // Released only once every check has passed, so the caller keeps ownership on every false.
  TCollaborationCommentContent* placed = comment.release();
  holder.Append(placed);
  Enter(holder, *placed, depth + 1);
  return true;
}

// Takes the first match in pre-order. Null when the id is unknown or its holder no longer holds
// it. The comment and its replies pass to the caller, and Enter's index forgets them all.
std::unique_ptr<TCollaborationCommentContent> TCollaborationCommentList::RemoveComment(uint32_t id) {
  TCollaborationCommentContent* comment = FirstInPreOrder(id);
  if (comment == nullptr || comment->Holder == nullptr || !comment->Holder->Take(comment)) return nullptr;
  Leave(*comment);
  return std::unique_ptr<TCollaborationCommentContent>(comment);
}

// ---- records ------------------------------------------------------------------------------------

std::vector<TAlphaColor> ReadPaletteRecord(kyrn_blob* blob) {
  // The prefix starts every step's sentence in a failure.
  TBlobReader reader(blob, "Impossible to parse icon colors. ");
  std::vector<TAlphaColor> palette;
  // Grows with the colours actually read, never from the count.
  ReadCounted<uint32_t>(reader, "Impossible to get number of colors.", TContentList::kMaxReplyItems,
                        [&] { palette.push_back(reader.Color("Impossible to read color")); });
  // A failed read throws before this, so no part-read palette gets out.
  return palette;
}

// Field order: id, name, author, color, diameter, latitude, longitude, 3D x, 3D y, altitude,
// creation date, update date.
std::unique_ptr<TCollaborationIconContent> ReadIconRecord(kyrn_blob* blob) {
  TBlobReader reader(blob, "Impossible to parse collaboration icon. ");
  const uint32_t id = reader.UInt32("Impossible to read id.");
  const QString name = reader.String("Impossible to read name.");
  const QString author = reader.String("Impossible to read author.");
  const TAlphaColor color = reader.Color("Impossible to read color.");
  const uint32_t diameter = reader.UInt32("Impossible to read diameter.");
  TIconPlace place;
  place.Latitude = reader.Float("Impossible to read latitude.");
  place.Longitude = reader.Float("Impossible to read longitude.");
  place.X = reader.Float("Impossible to read 3d position x.");
  place.Y = reader.Float("Impossible to read 3d position y.");
  place.Altitude = reader.Float("Impossible to read altitude.");
  auto created = reader.DateTime("Impossible to read creation date.");
  auto modified = reader.DateTime("Impossible to read update date.");
  return std::make_unique<TCollaborationIconContent>(id, name, author, color, diameter, place, std::move(created),
                                                     std::move(modified));
}

// The icon id comes after the dates. The constructor attaches the content to that icon when one is
// known.
std::unique_ptr<TCollaborationGenericContent> ReadGenericContentRecord(kyrn_blob* blob, const QString& category,
                                                                       TCollaborationIconList* icons,
                                                                       TCollaborationBudget* budget) {
  TBlobReader reader(blob, "Impossible to parse collaboration icon. ");
  const uint32_t id = reader.UInt32("Impossible to read id.");
  const QString name = reader.String("Impossible to read name.");
  const QString author = reader.String("Impossible to read author.");
  auto created = reader.DateTime("Impossible to read creation date.");
  auto modified = reader.DateTime("Impossible to read update date.");
  const uint32_t iconId = reader.UInt32("Impossible to read icon id.");
  return std::make_unique<TCollaborationGenericContent>(id, name, author, std::move(created), std::move(modified),
                                                        iconId, category, icons, budget);
}

// The root comment itself takes one place, so kMaxTreeComments - 1 is left for its replies. This
// room is not shared with any other record.
std::unique_ptr<TCollaborationCommentContent> ReadCommentRecord(kyrn_blob* blob, TCollaborationGenericContent& content) {
  uint32_t room = kMaxTreeComments - 1;
  return ReadCommentRecord(blob, content, room);
}

std::unique_ptr<TCollaborationCommentContent> ReadCommentRecord(kyrn_blob* blob, TCollaborationGenericContent& content,
                                                                uint32_t& room) {
  // Depth first without recursion: one frame per comment whose replies are being read. A
  // reply joins its parent's replies at once; everything hangs under the root, which frees
  // what was read when a read fails.
  struct TFrame {
    TCollaborationCommentContent* Comment;
    uint32_t Left;
  };
  const TViewUpdate update;
  TBlobReader reader(blob);
  // The root's fields come first, then its reply count, which readReplies reads through `reader`.
  std::unique_ptr<TCollaborationCommentContent> root = ReadCommentFields(blob, content);
  // Each count is taken from the room as it is read.
  auto readReplies = [&] {
    // Each count is held to the room left. Example: with room 5, a root count of 3 leaves 2, and a
    // later count of 3 then fails.
    const uint32_t replies = ReadCount<uint32_t>(reader, kCommentCountStep, room);
    room -= replies;
    return replies;
  };
  // The root's reply count is read here.
  std::vector<TFrame> stack{{root.get(), readReplies()}};
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Left == 0) {
      stack.pop_back();
      continue;
    }
    // Lowered before the read, so a frame with no replies left is popped on the next turn.
    --top.Left;
    TCollaborationCommentContent* parent = top.Comment;
    std::unique_ptr<TCollaborationCommentContent> reply = ReadCommentFields(blob, content);
    TCollaborationCommentContent* added = reply.get();
    // Appended before its own count is read, so a failure from here on frees the reply with the
    // root.
    parent->Replies->Append(reply.release());
    const uint32_t replies = readReplies();
    // A reply without replies needs no frame.
    if (replies == 0) continue;
    // The new frame's replies sit two levels below the frames on the stack.
    if (int(stack.size()) + 2 > kMaxCommentDepth) throw TClientError(kCommentDepthError);
    stack.push_back({added, replies});
  }
  return root;
}

std::unique_ptr<TKyrnDateTime> ReadEditNotification(TBlobReader& reader, const TEditNotifyLayout& layout,
                                                    TEditValues& values) {
  // Clears the reader's prefix, because the layout's sentences are complete on their own.
  reader.Operation({});
  // Only fields whose bit is set are on the wire, in row order, and each one read sets its bit in
  // values.Read.
  const uint32_t flags = reader.UInt32(layout.FlagsStep);
  for (const TEditFieldRow& row : layout.Fields) {
    if ((flags & row.Bit) == 0) continue;
    values.Read |= row.Bit;
    switch (row.Field) {
      case TEditField::Name: values.Name = reader.String(row.Step); break;
      case TEditField::Author: values.Author = reader.String(row.Step); break;
      case TEditField::Message: values.Message = reader.String(row.Step); break;
      case TEditField::Color: values.Color = reader.Color(row.Step); break;
      case TEditField::Diameter: values.Diameter = reader.UInt32(row.Step); break;
      case TEditField::IconId: values.IconId = reader.UInt32(row.Step); break;
      // A row naming a field this switch does not know is a programming error, not bad server
      // data.
      default: throw std::logic_error("an edit notification carries no such field");
    }
  }
  // The modification date is always the last field.
  return reader.DateTime(layout.DateStep);
}

// ---- script types ---------------------------------------------------------------------------------

namespace {


std::string ScriptGetAuthor(TCollaborationContent* content) { return ToScript(content->Author); }
TKyrnDateTime* ScriptGetCreationDate(TCollaborationContent* content) { return content->CreationDate.get(); }
TKyrnDateTime* ScriptGetModificationDate(TCollaborationContent* content) { return content->ModificationDate.get(); }

std::string ScriptGetCategory(TCollaborationGenericContent* content) { return ToScript(content->Category); }

float ScriptGetLatitude(TCollaborationIconContent* icon) { return icon->Place.Latitude; }
float ScriptGetLongitude(TCollaborationIconContent* icon) { return icon->Place.Longitude; }
float ScriptGetX(TCollaborationIconContent* icon) { return icon->Place.X; }
float ScriptGetY(TCollaborationIconContent* icon) { return icon->Place.Y; }
float ScriptGetAltitude(TCollaborationIconContent* icon) { return icon->Place.Altitude; }
uint32_t ScriptGetColor(TCollaborationIconContent* icon) { return icon->Color; }
uint32_t ScriptGetDiameter(TCollaborationIconContent* icon) { return icon->Diameter; }
TKyrnObject* ScriptGetIconContent(TCollaborationIconContent* icon) { return icon->Contents.get(); }
// False for a null content.
bool ScriptHasContent(TCollaborationGenericContent* content, TCollaborationIconContent* icon) {
  return content != nullptr && icon->Contents->FindContent(content->id) != nullptr;
}

uint32_t ScriptGetColorsCount(TCollaborationIconList* list) { return uint32_t(list->Palette.size()); }
// 0 (no colour) for an index outside the palette.
uint32_t ScriptIconColor(uint32_t index, TCollaborationIconList* list) {
  return index < list->Palette.size() ? list->Palette[index] : 0;
}
// May return the icon list itself when the surroundings are that list.
TKyrnObject* ScriptGetSurroundings(TCollaborationIconList* list) { return list->Surroundings; }

std::string ScriptGetMessage(TCollaborationCommentContent* comment) { return ToScript(comment->Message); }
TKyrnObject* ScriptGetReplies(TCollaborationCommentContent* comment) { return comment->Replies.get(); }

// The item type `type` with the members every collaboration item has; `Item` below
// CollaborationContent also casts both ways with it.
template <class Item>
void RegisterCollaborationItem(TKyrnScriptInstance& instance, const std::string& type) {
  // Registers the item type with its shared project-content members first.
  TProjectContent::RegisterItemType<Item>(instance, type);
  // The base type gets no casts to itself.
  if constexpr (!std::is_same_v<Item, TCollaborationContent>) {
    using Casts = kyrn_script_detail::CastThunks<TCollaborationContent, Item>;
    // Both directions, so scripts can pass a specific item as a CollaborationContent and cast it
    // back.
    instance.RegisterImplicitCast("CollaborationContent", type, KyrnObjLast<&Casts::ToDerivedObjLast>());
    instance.RegisterImplicitCast(type, "CollaborationContent", KyrnObjLast<&Casts::ToBaseObjLast>());
  }
  // Static, so the method table lives as long as the registration.
  static const TScriptMethodRow kCommon[] = {
      {"string get_Author()", KyrnObjLast<&ScriptGetAuthor>()},
      {"DateTime@ get_CreationDate()", KyrnObjLast<&ScriptGetCreationDate>()},
      {"DateTime@ get_ModificationDate()", KyrnObjLast<&ScriptGetModificationDate>()},
  };
  RegisterScriptMethods(instance, type, kCommon);
}

const TScriptMethodRow kGenericContentMembers[] = {
    {"string get_Category()", KyrnObjLast<&ScriptGetCategory>()},
};
// The 3D position getters are named ThreeDPositionX and ThreeDPositionY, and Content returns the
// icon's attached generic contents.
const TScriptMethodRow kIconMembers[] = {
    {"float get_Latitude()", KyrnObjLast<&ScriptGetLatitude>()},
    {"float get_Longitude()", KyrnObjLast<&ScriptGetLongitude>()},
    {"float get_ThreeDPositionX()", KyrnObjLast<&ScriptGetX>()},
    {"float get_ThreeDPositionY()", KyrnObjLast<&ScriptGetY>()},
    {"float get_Altitude()", KyrnObjLast<&ScriptGetAltitude>()},
    {"Color get_Color()", KyrnObjLast<&ScriptGetColor>()},
    {"uint32 get_Diameter()", KyrnObjLast<&ScriptGetDiameter>()},
    {"CollaborationGenericContentList @get_Content()", KyrnObjLast<&ScriptGetIconContent>()},
    {"bool HasContent(CollaborationGenericContent @content)", KyrnObjLast<&ScriptHasContent>()},
};
const TScriptMethodRow kIconListMembers[] = {
    {"uint32 get_ColorsCount()", KyrnObjLast<&ScriptGetColorsCount>()},
    {"Color IconColor(uint32 index)", KyrnObjLast<&ScriptIconColor>()},
    {"CollaborationIconList @get_Surroundings()", KyrnObjLast<&ScriptGetSurroundings>()},
};
const TScriptMethodRow kCommentMembers[] = {
    {"string get_Message()", KyrnObjLast<&ScriptGetMessage>()},
    {"CollaborationCommentList @get_Comments()", KyrnObjLast<&ScriptGetReplies>()},
};

}  // namespace

// CollaborationContent comes first because every later item type's casts name it. Each item type
// is registered before the list type that names it.
void RegisterCollaborationContentTypes(TKyrnScriptInstance& instance) {
  RegisterCollaborationItem<TCollaborationContent>(instance, "CollaborationContent");
  RegisterListType<TCollaborationList>(instance, "CollaborationList", "CollaborationContent");

  RegisterCollaborationItem<TCollaborationGenericContent>(instance, "CollaborationGenericContent");
  RegisterScriptMethods(instance, "CollaborationGenericContent", kGenericContentMembers);
  RegisterListType<TCollaborationGenericContentList>(instance, "CollaborationGenericContentList",
                                                     "CollaborationGenericContent");

  RegisterCollaborationItem<TCollaborationIconContent>(instance, "CollaborationIcon");
  RegisterScriptMethods(instance, "CollaborationIcon", kIconMembers);
  RegisterListType<TCollaborationIconList>(instance, "CollaborationIconList", "CollaborationIcon");
  RegisterScriptMethods(instance, "CollaborationIconList", kIconListMembers);

  // The list's accessor names the comment type and the comment's getter of its replies the
  // list type: the comment type, then its list, then the comment's own members.
  RegisterCollaborationItem<TCollaborationCommentContent>(instance, "CollaborationComment");
  RegisterListType<TCollaborationCommentList>(instance, "CollaborationCommentList", "CollaborationComment");
  RegisterScriptMethods(instance, "CollaborationComment", kCommentMembers);
}

// The three single-icon events share one signature, and OnEnter passes the surroundings list. The
// returned ids are kept in `events` for the icon list's RaiseScriptEvent calls.
void RegisterCollaborationIconEvents(TKyrnScriptInstance& instance, TCollaborationIconEvents& events) {
  const std::string type = "CollaborationIconList";
  const std::string one = "void CollaborationIconScriptEvent(CollaborationIcon @icon)";
  events.OnNew = instance.RegisterEvent(type, one, "OnNew");
  events.OnUpdate = instance.RegisterEvent(type, one, "OnUpdate");
  events.OnDelete = instance.RegisterEvent(type, one, "OnDelete");
  events.OnEnter =
      instance.RegisterEvent(type, "void CollaborationIconsScriptEvent(CollaborationIconList @icons)", "OnEnter");
}

}  // namespace velmora
