/*
 * Keeps the conference's users and roles in step with join replies and data messages, and exposes
 * them to scripts. Users are grouped under collator sort keys, so names that compare equal share
 * one group, and FindUser returns that group's first user. A hash of exact names points at the
 * groups, so repeated names skip collation. AddUser and RemoveUser raise script events whose
 * handlers can change the list, so RemoveUser checks its state again afterward. TConferenceContent
 * clears its self and lecturer pointers whenever the users they name are freed.
 */
#include "modules/ConferenceContent.h"

#include <QCollator>
#include <algorithm>
#include <QLocale>

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "modules/ScriptMethodRow.h"
#include "utils/BlobReader.h"
#include "utils/ClientError.h"
#include "utils/ScriptEvents.h"

namespace velmora {

bool SameConferenceUser(const TConferenceUser* first, const TConferenceUser* second) {
  return first != nullptr && second != nullptr && first->Name == second->Name;
}

// ---- users ---------------------------------------------------------------------------------------

TConferenceUserList::TConferenceUserList() : m_collator(QLocale::system()) {
  // Case-sensitive, so names that differ only in case get different sort keys and count as
  // different users.
  m_collator.setCaseSensitivity(Qt::CaseSensitive);
}

TConferenceUserList::~TConferenceUserList() = default;

// m_exact holds iterators into m_byName, and both hold handles of owned users, so all of them go
// together and the count of left names restarts at zero.
void TConferenceUserList::Clear() {
  m_exact.clear();
  m_byName.clear();
  m_leftNames = 0;
  TOwningList::Clear();
}

// A user that is not first is erased from the live part. The first is only skipped by moving Head,
// and skipped handles are compacted in one erase: with four handles, two takes bring Head to 2,
// 2*2 >= 4, so both are erased and Head returns to 0.
void TConferenceUserList::TNameGroup::Take(THandle user) {
  if (First() != user) {
    Users.erase(std::find(Users.begin() + qsizetype(Head), Users.end(), user));
    return;
  }
  // Those who left go together once they make up half the group.
  if (++Head * 2 >= Users.size()) {
    Users.erase(Users.begin(), Users.begin() + qsizetype(Head));
    Head = 0;
  }
}

// try_emplace returns the existing group when another name already has this key, so names that
// collate equal share it; find gives end() when no group exists.
TConferenceUserList::TByName::iterator TConferenceUserList::GroupOf(const QString& name, bool make) {
  const auto exact = m_exact.constFind(name);
  if (exact != m_exact.constEnd()) return exact->Group;
  QCollatorSortKey key = m_collator.sortKey(name);
  if (!make) return m_byName.find(key);
  return m_byName.try_emplace(std::move(key)).first;
}

// A known name that no user carried stops counting as left: the join raises its Users from 0 to 1
// and takes one off m_leftNames.
TConferenceUser* TConferenceUserList::Add(QString name, TByName::iterator group) {
  const THandle user = AddOwned(std::make_unique<TConferenceUser>(std::move(name)));
  group->second.Users.push_back(user);
  auto exact = m_exact.find((*user)->Name);
  if (exact == m_exact.end()) {
    exact = m_exact.insert((*user)->Name, TExactName{group, 0});
  } else if (exact->Users == 0) {
    --m_leftNames;
  }
  ++exact->Users;
  return user->get();
}

// Exact names go first: an entry pointing at an empty group has no users, so after this pass no
// entry of m_exact refers to a group that the second pass erases.
void TConferenceUserList::ForgetLeftNames() {
  for (auto exact = m_exact.begin(); exact != m_exact.end();) {
    exact = exact->Users == 0 ? m_exact.erase(exact) : std::next(exact);
  }
  for (auto group = m_byName.begin(); group != m_byName.end();) {
    group = group->second.Empty() ? m_byName.erase(group) : std::next(group);
  }
  m_leftNames = 0;
}

// Unlike AddUser, this keeps users whose names collate equal to earlier ones; they queue behind
// the first in their group, and FindUser returns only that first.
void TConferenceUserList::Parse(kyrn_blob* blob) {
  Clear();
  const QString operation = "Impossible to parse conference users list. ";
  const QString nameStep = "Impossible to user name.";
  TBlobReader reader(blob, operation);
  // A name may read as empty without taking a byte (a first byte that is no length prefix):
  // such a name is no name of the list, which then holds no more names than it has bytes.
  ReadCounted<uint32_t>(reader, "Impossible to read number of users.", kMaxConferenceItems, [&] {
    const uint64_t before = reader.Position();
    QString name = reader.String(nameStep);
    if (reader.Position() == before) throw TClientError(operation + nameStep);
    const TByName::iterator group = GroupOf(name, true);
    Add(std::move(name), group);
  });
}

// A group can be empty, because groups of names whose users left are kept until ForgetLeftNames.
TConferenceUser* TConferenceUserList::FindUser(const QString& name) {
  const TByName::iterator group = GroupOf(name, false);
  return group != m_byName.end() && !group->second.Empty() ? group->second.First()->get() : nullptr;
}

// A name already present would not be added, so it never overflows, even in a full list.
bool TConferenceUserList::WouldOverflow(const QString& name) {
  return Count() >= kMaxConferenceItems && FindUser(name) == nullptr;
}

void TConferenceUserList::AddUser(const QString& name) {
  // A full list takes nobody (the data message was refused before; this holds even when a
  // handler let further joins through in between).
  if (WouldOverflow(name)) return;
  const TByName::iterator group = GroupOf(name, true);
  // A user whose name collates equal to this one is already there: no second user and no OnJoin.
  if (!group->second.Empty()) return;
  TConferenceUser* user = Add(name, group);
  RaiseScriptEvent(OnJoin, this, [user](TKyrnScriptFunctionInstance& f) { AddArgHandle(f, user); });
}

std::unique_ptr<TConferenceUser> TConferenceUserList::RemoveUser(const QString& name) {
  TConferenceUser* user = FindUser(name);
  if (user == nullptr) return nullptr;
  RaiseScriptEvent(OnLeave, this, [user](TKyrnScriptFunctionInstance& f) { AddArgHandle(f, user); });
  // The handler may have let other data through (a nested event loop): the user is taken out
  // only if it is still the first of its name.
  if (FindUser(name) != user) return nullptr;
  // The group exists, because FindUser just found the user there as its first handle.
  TNameGroup& group = GroupOf(name, false)->second;
  const THandle held = group.First();
  group.Take(held);
  // The user's own exact name, which may differ from `name` yet collate equal, becomes a left name
  // once no user carries it.
  if (--m_exact.find(user->Name)->Users == 0) ++m_leftNames;
  std::unique_ptr<TConferenceUser> taken = TakeOwned(held);
  // Left names are purged in bulk once they outnumber the users by more than 64: with 10 users,
  // the 75th left name triggers it.
  if (m_leftNames > Count() + 64) ForgetLeftNames();
  return taken;
}

// ---- the conference --------------------------------------------------------------------------------

void TConferenceContent::ParseJoin(kyrn_blob* blob) {
  TBlobReader reader(blob, "Impossible to join the conference. ");
  const QString userName = reader.String("Impossible to read the user name.");
  const QString adminName = reader.String("Impossible to read the admin name.");
  // Both refer to users of the list that the record replaces.
  m_self = nullptr;
  m_lecturer = nullptr;
  m_users.Parse(blob);
  m_self = m_users.FindUser(userName);
  m_lecturer = m_users.FindUser(adminName);
  m_messages.Parse(blob);
}

void TConferenceContent::UserLeft(const QString& name) {
  std::unique_ptr<TConferenceUser> gone = m_users.RemoveUser(name);
  if (!gone) return;
  if (m_self == gone.get()) m_self = nullptr;
  if (m_lecturer == gone.get()) m_lecturer = nullptr;
}

// Reading comes first, so a record that fails to read throws before the messages or users change.
void TConferenceContent::ParseDataMessage(TConferenceMessageType type, kyrn_blob* blob) {
  std::unique_ptr<TConferenceMessage> message = ReadConferenceMessage(type, blob, m_messages.Contents());
  const QString user = message->Author;
  // A join to a full list is refused whole, like a message that does not read.
  if (type == TConferenceMessageType::UserJoin && m_users.WouldOverflow(user)) {
    throw TClientError("Impossible to add a conference user. The user list is full.");
  }
  // The handler of OnNew may let enough messages in to free this one before Append returns:
  // what follows reads only the copy of its author.
  m_messages.Append(std::move(message));
  switch (type) {
    case TConferenceMessageType::NewLecturer:
      // A lecturer who is not in the user list is ignored: the role and OnNewLecturer stay
      // unchanged, though the message stays appended.
      if (TConferenceUser* lecturer = m_users.FindUser(user)) {
        m_lecturer = lecturer;
        RaiseScriptEvent(OnNewLecturer, this, [lecturer](TKyrnScriptFunctionInstance& f) { AddArgHandle(f, lecturer); });
      }
      break;
    case TConferenceMessageType::UserJoin:
      // AddUser checks the limit again, because OnNew handlers ran after the check above.
      m_users.AddUser(user);
      break;
    case TConferenceMessageType::UserLeave:
      UserLeft(user);
      break;
    default:
      break;
  }
}

// ---- script API ------------------------------------------------------------------------------------

namespace {

std::string ScriptGetName(TConferenceUser* user) { return user->Name.toUtf8().toStdString(); }
// The script object comes last, so `user` is the object and `other` the argument; users match by
// name, not by pointer.
bool ScriptIs(TConferenceUser* other, TConferenceUser* user) { return SameConferenceUser(user, other); }

TConferenceUser* ScriptGetLecturer(TConferenceContent* c) { return c->Lecturer(); }
bool ScriptIsLecturer(TConferenceUser* user, TConferenceContent* c) { return SameConferenceUser(user, c->Lecturer()); }
TConferenceUser* ScriptGetSelf(TConferenceContent* c) { return c->Self(); }
bool ScriptIsSelf(TConferenceUser* user, TConferenceContent* c) { return SameConferenceUser(user, c->Self()); }
bool ScriptIsSelfLecturer(TConferenceContent* c) { return c->IsSelfLecturer(); }
TConferenceUserList* ScriptGetUsers(TConferenceContent* c) { return &c->Users(); }
TConferenceMessageList* ScriptGetMessages(TConferenceContent* c) { return &c->Messages(); }

// Both types are registered before the methods, casts and list properties that name them; the
// event handlers are stored on the list object itself.
void RegisterUserTypes(TKyrnScriptInstance& instance, TConferenceUserList& users) {
  using Casts = kyrn_script_detail::CastThunks<TKyrnObject, TConferenceUser>;
  instance.RegisterObjectType("ConferenceUserList");
  instance.RegisterObjectType("ConferenceUser");
  instance.RegisterMethod("ConferenceUser", "string get_Name()", KyrnObjLast<&ScriptGetName>());
  instance.RegisterMethod("ConferenceUser", "bool Is(ConferenceUser@ user)", KyrnObjLast<&ScriptIs>());
  instance.RegisterImplicitCast("Object", "ConferenceUser", KyrnObjLast<&Casts::ToDerivedObjLast>());
  instance.RegisterImplicitCast("ConferenceUser", "Object", KyrnObjLast<&Casts::ToBaseObjLast>());
  TKyrnList::RegisterProperties<TConferenceUserList>(instance, "ConferenceUserList", "ConferenceUser");
  const std::string funcdef = "void ConferenceUsersScriptEvent(ConferenceUserList @users, ConferenceUser @user)";
  users.OnJoin = instance.RegisterEvent("ConferenceUserList", funcdef, "OnJoin");
  users.OnLeave = instance.RegisterEvent("ConferenceUserList", funcdef, "OnLeave");
}

const TScriptMethodRow kConferenceMembers[] = {
    {"ConferenceUser@ get_Lecturer()", KyrnObjLast<&ScriptGetLecturer>()},
    {"bool IsLecturer(ConferenceUser@ user)", KyrnObjLast<&ScriptIsLecturer>()},
    {"ConferenceUser@ get_Self()", KyrnObjLast<&ScriptGetSelf>()},
    {"bool IsSelf(ConferenceUser@ user)", KyrnObjLast<&ScriptIsSelf>()},
    {"bool IsSelfLecturer()", KyrnObjLast<&ScriptIsSelfLecturer>()},
    {"ConferenceUserList@ get_ConferenceUsers()", KyrnObjLast<&ScriptGetUsers>()},
    {"ConferenceMessageList@ get_ConferenceMessages()", KyrnObjLast<&ScriptGetMessages>()},
};

}  // namespace

void TConferenceContent::Register(TKyrnScriptInstance& instance) {
  instance.RegisterObjectType("Conference");
  RegisterUserTypes(instance, m_users);
  m_messages.Register(instance);
  RegisterScriptMethods(instance, "Conference", kConferenceMembers);
  OnNewLecturer = instance.RegisterEvent(
      "Conference", "void ConferenceNewLecturerScriptEvent(Conference @conference, ConferenceUser @lecturer)",
      "OnNewLecturer");
}

void TConferenceContent::ClearScriptEvents() {
  OnNewLecturer = nullptr;
  m_users.OnJoin = nullptr;
  m_users.OnLeave = nullptr;
  m_messages.OnNew = nullptr;
}

}  // namespace velmora
