#pragma once
// The shared annotations of a session: coloured icons placed in the scene, generic contents of
// named categories (optionally attached to an icon) and the comment tree of each content; the
// lists that hold them, the readers of the records the server sends them in (shared by the
// content reply, the notifications and the command answers), and their script types.
//
// Ownership: the session icon list owns its icons, a category list its contents, a comment
// list its comments (each with its replies). An icon's content list and the surroundings list
// only refer to items owned elsewhere. Every item is a live object: a script handle to an item
// that was freed ends the script call with an exception.
//
// Everything here runs on the UI thread (built and registered on the preparation thread).

#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include <KyrnDateTime.h>
#include <KyrnScriptCommon.h>
#include <KyrnScriptList.h>

#include <kyrn_blob.h>

#include "contentlist/ContentListUnit.h"
#include "contentlist/ProjectContentUnit.h"
#include "utils/BlobReader.h"
#include "utils/IdIndex.h"
#include "utils/Utils.h"

class TKyrnScriptInstance;
class TKyrnScriptFunctionInstance;

namespace velmora {

class TCollaborationIconList;
class TCollaborationGenericContentList;
class TCollaborationCommentList;
class TCollaborationGenericContent;

// The flags word of every collaboration edit command and edit notification.
enum TCollaborationFlag : uint32_t {
  NewName = 1,
  NewAuthor = 2,
  NewPassword = 4,
  NewMessage = 8,
  NewColor = 16,
  NewDiameter = 32,
  NewData = 64,
  NewIcon = 128,
};

// How deep a comment tree may nest (a top-level comment is at depth 1).
constexpr int kMaxCommentDepth = 256;
// How many comments one content's tree holds at most, its replies at every level included:
// what one content reply may bring.
constexpr uint32_t kMaxTreeComments = uint32_t(TContentList::kMaxReplyItems);

// ---- items ------------------------------------------------------------------------------------

// How many items one collaboration may hold in total: its icons, the contents of every category
// and the comments of every tree. The per-list caps alone would let a server fill list after
// list; this bounds them together, at four full lists. With short texts, its dates and the
// lists' index entries a content takes about 660 bytes resident and a comment (with its empty
// list of replies) about 1.3 KB, so a full budget holds about 170 MB of contents and at most
// about 350 MB of comments.
constexpr uint64_t kMaxCollaborationItems = uint64_t(1) << 18;

// The items a collaboration holds against its limit. The owning lists count their items in as
// they take them and out as they give them back; the non-owning lists (surroundings, an icon's
// contents) count nothing.
struct TCollaborationBudget {
  uint64_t Limit = kMaxCollaborationItems;
  uint64_t Held = 0;

  // How many more items fit, once `givenBack` of those held went back.
  uint64_t Room(uint64_t givenBack = 0) const {
    const uint64_t held = Held - std::min(givenBack, Held);
    return held < Limit ? Limit - held : 0;
  }
};

class TCollaborationContent : public TProjectContent {
 public:
  // Takes the dates over (an absent date stays absent).
  TCollaborationContent(uint32_t id, const QString& name, const QString& author,
                        std::unique_ptr<TKyrnDateTime> created, std::unique_ptr<TKyrnDateTime> modified);

  // Replaces the name (without Changed), the author and the modification date, which it takes
  // over (the previous date object is freed; an absent date makes it absent).
  void Update(const QString& name, const QString& author, std::unique_ptr<TKyrnDateTime> modified);

  QString Author;
  std::unique_ptr<TKyrnDateTime> CreationDate;
  std::unique_ptr<TKyrnDateTime> ModificationDate;
};

// Where an icon stands: geographic and scene coordinates.
struct TIconPlace {
  float Latitude = 0;
  float Longitude = 0;
  float X = 0;
  float Y = 0;
  float Altitude = 0;
};

class TCollaborationIconContent : public TCollaborationContent {
 public:
  TCollaborationIconContent(uint32_t id, const QString& name, const QString& author, TAlphaColor color,
                            uint32_t diameter, const TIconPlace& place, std::unique_ptr<TKyrnDateTime> created,
                            std::unique_ptr<TKyrnDateTime> modified);
  ~TCollaborationIconContent() override;

  // The name, author, colour, diameter and modification date; the place never changes.
  void Update(const QString& name, const QString& author, TAlphaColor color, uint32_t diameter,
              std::unique_ptr<TKyrnDateTime> modified);

  TAlphaColor Color;
  uint32_t Diameter;
  TIconPlace Place;
  // The generic contents attached to the icon (owned by their category lists).
  std::unique_ptr<TCollaborationGenericContentList> Contents;
};

class TCollaborationCommentContent : public TCollaborationContent {
 public:
  TCollaborationCommentContent(uint32_t id, const QString& title, const QString& author, const QString& message,
                               std::unique_ptr<TKyrnDateTime> created, std::unique_ptr<TKyrnDateTime> modified,
                               TCollaborationGenericContent& content);
  ~TCollaborationCommentContent() override;

  void Update(const QString& title, const QString& author, const QString& message,
              std::unique_ptr<TKyrnDateTime> modified);

  QString Message;
  std::unique_ptr<TCollaborationCommentList> Replies;  // always present, owned
  TCollaborationGenericContent* Content;               // the content whose tree holds the comment
  // The comment a new-comment notification placed it under; null at the top level and for
  // comments that came with a tree.
  TCollaborationCommentContent* Parent = nullptr;
  // Where it stands in its content's tree: the list holding it and its level (1 at the top);
  // set when it joins the tree.
  TCollaborationCommentList* Holder = nullptr;
  int Depth = 0;
};

class TCollaborationGenericContent : public TCollaborationContent {
 public:
  // Attaches itself to the icon `iconId` of `icons` (when not 0 and found); `icons` may be null
  // (no icon list to attach to).
  TCollaborationGenericContent(uint32_t id, const QString& name, const QString& author,
                               std::unique_ptr<TKyrnDateTime> created, std::unique_ptr<TKyrnDateTime> modified,
                               uint32_t iconId, const QString& category, TCollaborationIconList* icons,
                               TCollaborationBudget* budget = nullptr);
  // Detaches itself from its icon and frees its comment tree.
  ~TCollaborationGenericContent() override;

  // Moves the content to the icon of `iconId` when it differs from the one it carries.
  void Update(uint32_t iconId, const QString& name, const QString& author, std::unique_ptr<TKyrnDateTime> modified);

  // Creates the comment tree, then fills it from a comment tree record; on a failure the
  // comments read before stay.
  void LoadComments(kyrn_blob* blob);
  // The comment notifications for this content (nothing is read while the tree is absent):
  // the inserted comment, the comment taken out of the tree (the caller frees it) or the
  // updated comment; null when nothing changed.
  TCollaborationCommentContent* ParseNewComment(kyrn_blob* blob);
  std::unique_ptr<TCollaborationCommentContent> ParseDeleteComment(kyrn_blob* blob);
  TCollaborationCommentContent* ParseEditComment(kyrn_blob* blob);

  uint32_t IconId;
  QString Category;
  std::unique_ptr<TCollaborationCommentList> Comments;  // absent until downloaded
  // What its comments count against (that of its category's collaboration; null: nothing).
  TCollaborationBudget* const Budget;

 private:
  TCollaborationIconList* m_icons;
};

// ---- lists ------------------------------------------------------------------------------------

// The event holders of the icon lists: one set for the whole script, whichever list it was
// reached through.
struct TCollaborationIconEvents {
  TKyrnScriptFunctionInstance* OnNew = nullptr;
  TKyrnScriptFunctionInstance* OnUpdate = nullptr;
  TKyrnScriptFunctionInstance* OnDelete = nullptr;
  TKyrnScriptFunctionInstance* OnEnter = nullptr;
};

// Defers the rebuild of the script views that change while one is open on this thread to the
// end of the outermost one: an update that brings many items rebuilds each view it touched
// once, before anything raises a script event. Open one around every update that can change
// more than one item.
class TViewUpdate {
 public:
  TViewUpdate();
  ~TViewUpdate();
  TViewUpdate(const TViewUpdate&) = delete;
  TViewUpdate& operator=(const TViewUpdate&) = delete;
};

// The part of the item lists that keeps the script's view: rebuilt at once outside an update,
// at the end of the update inside one. An item appended outside an update is appended to the
// view alone while the view is as the list left it (no script changed it since).
class TCollaborationView : public TKyrnList {
 public:
  ~TCollaborationView() override;

 protected:
  void ViewChanged();
  void ViewAppended(TKyrnObject* item);
  // The only entry of `item` left the list.
  void ViewRemoved(TKyrnObject* item);
  virtual void FillView(QList<TKyrnObject*>& view) const = 0;

 private:
  friend class TViewUpdate;
  void RebuildView();
  // The view is as the list last left it: a script's change moves its reshapes or its count.
  bool ViewAsLeft() const { return Reshapes() == m_leftReshapes && ScriptGetCount() == m_leftCount; }
  void LeaveView() {
    m_leftReshapes = Reshapes();
    m_leftCount = ScriptGetCount();
  }

  bool m_pending = false;
  size_t m_pendingIndex = 0;
  uint64_t m_leftReshapes = 0;
  int m_leftCount = 0;
};

// The item lists. The native vector is what the client works on; the script's view (the
// TKyrnList entries) follows it after every change (see TViewUpdate), so a script that edits
// the view through the generic List type changes nothing the client relies on and can never
// make it free or keep an item wrongly. Appending, finding by id and taking an item out are
// amortised constant time, also when many items share an id (the server's fault): an item
// taken out leaves a hole in the vector, the holes are squeezed out together once they make up
// half of it, and the entries of one id are chained, so that the next item of an id is found
// without a walk over the others. Only an item entered more than once (a server's repeated
// surroundings) is looked for along its id's chain, and its view is then rebuilt.
template <class Item>
class TCollaborationItemList : public TCollaborationView {
 public:
  // `owns`: the list frees its items when they leave it through Clear and when it is freed.
  // `budget` (an owning list's only): what its items count against while they are in it.
  explicit TCollaborationItemList(bool owns, TCollaborationBudget* budget = nullptr)
      : m_owns(owns), m_budget(owns ? budget : nullptr) {
    IndexEntries();
  }
  ~TCollaborationItemList() override { Clear(); }

  int Count() const { return int(m_items.size() - m_itemHoles); }
  Item* At(int index) const { return All()[size_t(index)]; }
  const std::vector<Item*>& All() const {
    SqueezeHoles();
    return m_items;
  }
  // The first item of that id, or null.
  Item* FindById(uint32_t id) const {
    const TIdEntry* entry = m_byId.Find(id);
    return entry != nullptr ? entry->First : nullptr;
  }
  // Whether `count` more items fit in the budget the list counts against (always without one).
  bool BudgetFits(uint64_t count) const { return m_budget == nullptr || count <= m_budget->Room(); }
  // How many more items fit in that budget once `givenBack` items went back.
  uint64_t BudgetRoom(uint64_t givenBack = 0) const { return m_budget == nullptr ? UINT64_MAX : m_budget->Room(givenBack); }
  TCollaborationBudget* Budget() const { return m_budget; }
  // Appends; an owning list takes the item over.
  void Append(Item* item) {
    if (m_budget != nullptr) ++m_budget->Held;
    const uint32_t slot = uint32_t(m_items.size());
    m_items.push_back(item);
    m_nextOfId.push_back(kNoSlot);
    TPlace& place = m_places.try_emplace(item, TPlace{slot, 0}).first->second;
    place.Last = slot;
    ++place.Count;
    TIdEntry& entry = m_byId.Emplace(item->id, TIdEntry{item, 0, slot, slot});
    if (entry.Count++ > 0) {
      m_nextOfId[entry.LastSlot] = slot;
      entry.LastSlot = slot;
    }
    ViewAppended(item);
  }
  // Takes the last entry of `item` out without freeing it; false when the list lacks it.
  bool Take(const Item* item) {
    const auto found = m_places.find(item);
    if (found == m_places.end()) return false;
    const uint32_t slot = found->second.Last;
    const bool once = found->second.Count == 1;
    if (once) {
      m_places.erase(found);
    } else {
      --found->second.Count;
      found->second.Last = LastSlotOf(item, slot);
    }
    Forget(item, slot);
    GiveBack(1);
    SqueezeWhenHalf();
    if (once) {
      ViewRemoved(const_cast<Item*>(item));
    } else {
      ViewChanged();
    }
    return true;
  }
  // Takes every entry of `item` out without freeing it.
  void TakeAll(const Item* item) {
    const auto found = m_places.find(item);
    if (found == m_places.end()) return;
    if (found->second.Count == 1) {
      Take(item);
      return;
    }
    m_places.erase(found);
    std::vector<uint32_t> takenSlots;
    for (uint32_t slot = m_byId.Find(item->id)->Slot; slot != kNoSlot; slot = m_nextOfId[slot]) {
      if (m_items[slot] == item) takenSlots.push_back(slot);
    }
    for (const uint32_t slot : takenSlots) Forget(item, slot);
    GiveBack(takenSlots.size());
    SqueezeWhenHalf();
    ViewChanged();
  }
  // Empties the list, freeing the items (last first) when it owns them.
  void Clear() {
    GiveBack(uint64_t(Count()));
    std::vector<Item*> items;
    items.swap(m_items);
    m_itemHoles = 0;
    std::vector<uint32_t>().swap(m_nextOfId);
    m_places.clear();
    m_byId.Clear();
    ViewChanged();
    if (m_owns) {
      // A hole is null, which delete skips.
      for (auto item = items.rbegin(); item != items.rend(); ++item) delete *item;
    }
  }

 protected:
  void FillView(QList<TKyrnObject*>& view) const override {
    view.reserve(qsizetype(Count()));
    for (Item* item : All()) view.append(item);
  }

 private:
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  // The first item of an id, how many entries have that id, the slot of the first and of the
  // last (the chain of the id runs from one to the other through m_nextOfId, holes included).
  struct TIdEntry {
    Item* First = nullptr;
    uint32_t Count = 0;
    uint32_t Slot = 0;
    uint32_t LastSlot = 0;
  };
  // The slot of an item's last entry and how many entries it has.
  struct TPlace {
    uint32_t Last;
    uint32_t Count;
  };
  // Holes are squeezed out once there are at least this many and they fill half the vector.
  static constexpr size_t kHolesToSqueeze = 64;

  void GiveBack(uint64_t count) {
    if (m_budget != nullptr) m_budget->Held -= count;
  }
  // The last entry of `item` other than the one in `taken`, along its id's chain.
  uint32_t LastSlotOf(const Item* item, uint32_t taken) const {
    uint32_t last = kNoSlot;
    for (uint32_t slot = m_byId.Find(item->id)->Slot; slot != kNoSlot; slot = m_nextOfId[slot]) {
      if (slot != taken && m_items[slot] == item) last = slot;
    }
    return last;
  }
  // The entry of `item` in `slot` leaves the list: a hole takes its place (and stays in its
  // id's chain), and the index then names the next item of its id along the chain. A hole is
  // passed over once: the first entry of the id lies behind it from then on.
  void Forget(const Item* item, uint32_t slot) {
    m_items[slot] = nullptr;
    ++m_itemHoles;
    TIdEntry* entry = m_byId.Find(item->id);
    if (--entry->Count == 0) {
      m_byId.Erase(item->id);
    } else if (entry->Slot == slot) {
      uint32_t next = m_nextOfId[slot];
      while (m_items[next] == nullptr) next = m_nextOfId[next];
      entry->First = m_items[next];
      entry->Slot = next;
    }
  }
  void SqueezeWhenHalf() {
    if (m_itemHoles >= kHolesToSqueeze && m_itemHoles * 2 >= m_items.size()) SqueezeHoles();
  }
  // Closes the holes; the chains, the index and the places then name the new slots.
  void SqueezeHoles() const {
    if (m_itemHoles == 0) return;
    std::erase(m_items, nullptr);
    m_itemHoles = 0;
    m_nextOfId.assign(m_items.size(), kNoSlot);
    for (Item* item : m_items) m_byId.Find(item->id)->LastSlot = kNoSlot;
    for (uint32_t slot = 0; slot < uint32_t(m_items.size()); ++slot) {
      Item* item = m_items[slot];
      TIdEntry& entry = *m_byId.Find(item->id);
      if (entry.LastSlot == kNoSlot) {
        entry.Slot = slot;
      } else {
        m_nextOfId[entry.LastSlot] = slot;
      }
      entry.LastSlot = slot;
      m_places.find(item)->second.Last = slot;
    }
  }

  mutable std::vector<Item*> m_items;  // null: a hole
  mutable std::vector<uint32_t> m_nextOfId;  // beside each slot: the next slot of its id
  mutable size_t m_itemHoles = 0;
  mutable TIdIndex<TIdEntry> m_byId;
  mutable std::unordered_map<const Item*, TPlace> m_places;
  const bool m_owns;
  TCollaborationBudget* const m_budget;
};

// The list type CollaborationList: a list of CollaborationContent that the client never fills.
class TCollaborationList : public TKyrnList {};

class TCollaborationIconList : public TCollaborationItemList<TCollaborationIconContent> {
 public:
  // `ownsIcons`: the session icon list frees its icons; the surroundings list refers to them.
  // `budget`: what the session list's icons count against.
  TCollaborationIconList(TCollaborationIconEvents& events, bool ownsIcons, TCollaborationBudget* budget = nullptr);
  ~TCollaborationIconList() override;

  TCollaborationIconContent* FindIcon(uint32_t id) const { return FindById(id); }

  // Session icon list: the palette record, the icon list record, the four notifications.
  void ParseColors(kyrn_blob* blob);
  void Parse(kyrn_blob* blob);
  void ParseNewIcon(kyrn_blob* blob);
  void ParseEditIcon(kyrn_blob* blob);
  void ParseDeleteIcon(kyrn_blob* blob);
  // Refills the surroundings list from a surroundings record, then raises OnEnter.
  void ParseSurroundings(kyrn_blob* blob);

  // Appends the content to the content list of the icon of that id / takes it out of it, when
  // this list holds that icon.
  void AttachContent(uint32_t iconId, TCollaborationGenericContent* content);
  void DetachContent(uint32_t iconId, TCollaborationGenericContent* content);

  // The palette (0xAARRGGBB); only the session icon list receives one.
  std::vector<TAlphaColor> Palette;
  // The surroundings list: the session list points at the other list, the surroundings list at
  // itself.
  TCollaborationIconList* Surroundings = this;
  TCollaborationIconEvents& Events;
};

class TCollaborationGenericContentList : public TCollaborationItemList<TCollaborationGenericContent> {
 public:
  // `owns`: a category list frees its contents; an icon's content list only refers to them.
  // `icons`: the session icon list the contents attach to (null for an icon's list).
  // `budget`: what a category list's contents and their comments count against.
  TCollaborationGenericContentList(QString category, bool owns, TCollaborationIconList* icons,
                                   TCollaborationBudget* budget = nullptr);
  ~TCollaborationGenericContentList() override;

  TCollaborationGenericContent* FindContent(uint32_t id) const { return FindById(id); }

  // A generic content list record (the answer of the category's update).
  void Parse(kyrn_blob* blob);
  // The notifications for the category: the item concerned, or null when nothing changed.
  TCollaborationGenericContent* ParseNewContent(kyrn_blob* blob);
  TCollaborationGenericContent* ParseUpdateContent(kyrn_blob* blob);
  std::unique_ptr<TCollaborationGenericContent> ParseDeleteContent(kyrn_blob* blob);
  // Read the content id, then hand over to the content's operation of the same name; `content`
  // receives the content found (null when the list lacks it).
  TCollaborationCommentContent* ParseNewComment(kyrn_blob* blob, TCollaborationGenericContent*& content);
  std::unique_ptr<TCollaborationCommentContent> ParseDeleteComment(kyrn_blob* blob,
                                                                   TCollaborationGenericContent*& content);
  TCollaborationCommentContent* ParseEditComment(kyrn_blob* blob, TCollaborationGenericContent*& content);

  const QString Category;

 private:
  TCollaborationGenericContent* ReadNotifiedContent(kyrn_blob* blob);

  TCollaborationIconList* m_icons;
};

// The tree operations (Parse, FindComment, InsertComment, RemoveComment) are those of a
// content's own list, the root of its tree, which keeps an index of every comment below it by
// id; the lists of replies only hold their comments. A tree holds at most kMaxTreeComments
// comments.
class TCollaborationCommentList : public TCollaborationItemList<TCollaborationCommentContent> {
 public:
  explicit TCollaborationCommentList(TCollaborationGenericContent& content);
  ~TCollaborationCommentList() override;

  // Empties the list, then appends the comments of a comment tree record; on a failure the
  // comments read before the failing one stay. A count that would bring the tree over
  // kMaxTreeComments is refused as a count that does not read.
  void Parse(kyrn_blob* blob);
  // The first comment of that id: this list's own comments first, then each comment's replies
  // in order, searched the same way. Through the index; only an id that two comments of the
  // tree share (the server's fault) is looked for by a walk.
  TCollaborationCommentContent* FindComment(uint32_t id) const;
  // Parent 0: appended at the top level. Otherwise at the end of the replies of the first
  // comment of that id in pre-order, which becomes its parent. False (the caller keeps the
  // comment) when there is no such parent or the comment would nest deeper than
  // kMaxCommentDepth. A comment that would make the tree hold more than kMaxTreeComments
  // comments throws TClientError (the list is full), whatever its parent.
  bool InsertComment(uint32_t parentId, std::unique_ptr<TCollaborationCommentContent>& comment);
  // Takes the first comment of that id in pre-order out of the list holding it, with its
  // replies; null when there is none.
  std::unique_ptr<TCollaborationCommentContent> RemoveComment(uint32_t id);
  // The comments of the tree, replies at every level included.
  uint32_t TreeCount() const { return m_treeCount; }

  TCollaborationGenericContent& Content;

 private:
  // One id of the tree: the comment of that id while it is the only one (null when that one
  // is not known yet), and how many comments of the tree have the id.
  struct TTreeEntry {
    TCollaborationCommentContent* Only = nullptr;
    uint32_t Count = 0;
  };

  // The first comment of that id in pre-order.
  TCollaborationCommentContent* FirstInPreOrder(uint32_t id);
  // `comment`, just placed in `holder` at level `depth`, and the comments below it join the
  // tree's index / leave it.
  void Enter(TCollaborationCommentList& holder, TCollaborationCommentContent& comment, int depth);
  void Leave(TCollaborationCommentContent& comment);

  mutable TIdIndex<TTreeEntry> m_tree;
  uint32_t m_treeCount = 0;
};

// ---- records ------------------------------------------------------------------------------------
// Each reader reads one record at the blob's position and throws TClientError with the
// record's text at the first failed read; nothing of a failed record is kept.

std::vector<TAlphaColor> ReadPaletteRecord(kyrn_blob* blob);
std::unique_ptr<TCollaborationIconContent> ReadIconRecord(kyrn_blob* blob);
std::unique_ptr<TCollaborationGenericContent> ReadGenericContentRecord(kyrn_blob* blob, const QString& category,
                                                                       TCollaborationIconList* icons,
                                                                       TCollaborationBudget* budget = nullptr);
// One comment with its replies (read without recursion; deeper than kMaxCommentDepth throws).
// `room`: how many replies the record may bring at every level together; a count of replies
// over what is left of it is refused as a count that does not read, and the replies read are
// taken from it.
std::unique_ptr<TCollaborationCommentContent> ReadCommentRecord(kyrn_blob* blob, TCollaborationGenericContent& content,
                                                                uint32_t& room);
// As above, with room for a whole tree: kMaxTreeComments comments, this one included.
std::unique_ptr<TCollaborationCommentContent> ReadCommentRecord(kyrn_blob* blob, TCollaborationGenericContent& content);

// The fields of a collaboration record in wire order: which bit of the flags word brings which
// field (Bit 0: always there), with its failure text. The edit notifications carry the first
// six kinds; the commands' fields use them all.
enum class TEditField : uint8_t {
  Name, Author, Message, Color, Diameter, IconId,
  Category, ContentId, CommentId, ParentId, Flags, Data, NewPassword, Password
};
struct TEditFieldRow {
  uint32_t Bit;
  TEditField Field;
  const char* Step;
};
struct TEditValues {
  QString Name;
  QString Author;
  QString Message;
  TAlphaColor Color = 0;
  uint32_t Diameter = 0;
  uint32_t IconId = 0;
  // The flag bits of the fields read into the values.
  uint32_t Read = 0;

  // The text of the field of that bit when it was read, else the item's `current` one (so that
  // a text the edit leaves is neither copied nor replaced).
  const QString& Text(uint32_t bit, const QString& read, const QString& current) const {
    return (Read & bit) != 0 ? read : current;
  }
};
// One edit notification's tail after the item's id: the flags word, the fields its bits name
// (over the values, in which the numbers start as the item's current ones; see Text for the
// texts), then the modification date.
struct TEditNotifyLayout {
  const char* FlagsStep;
  std::span<const TEditFieldRow> Fields;
  const char* DateStep;
};
std::unique_ptr<TKyrnDateTime> ReadEditNotification(TBlobReader& reader, const TEditNotifyLayout& layout,
                                                    TEditValues& values);

// The script types, in their order: CollaborationContent, CollaborationList,
// CollaborationGenericContent and its list, CollaborationIcon and its list (without its
// events), CollaborationCommentList and CollaborationComment.
void RegisterCollaborationContentTypes(TKyrnScriptInstance& instance);
// The icon lists' events, into `events`.
void RegisterCollaborationIconEvents(TKyrnScriptInstance& instance, TCollaborationIconEvents& events);

}  // namespace velmora
