#pragma once
// The session's conference as the server's replies and data messages describe it: the users
// (with the local user and the lecturer among them) and the messages, with the script types
// Conference, ConferenceUser and ConferenceUserList and their events.
//
// The user list owns its users (TOwningList). A user
// who leaves, or who goes with the user list of a new join reply, is freed: script handles to
// that user become stale, and the local user and the lecturer stop referring to it. The list
// holds at most kMaxConferenceItems users; joining, leaving and finding a user cost O(log n).
//
// Built and registered on the preparation thread; filled, read and firing its events on the
// UI thread afterwards. No lock is taken.

#include <QCollator>
#include <QHash>
#include <QString>
#include <map>
#include <memory>
#include <vector>

#include <KyrnScriptCommon.h>
#include <KyrnScriptList.h>

#include <kyrn_blob.h>

#include "modules/ConferenceMessages.h"
#include "modules/OwningList.h"

class TKyrnScriptInstance;
class TKyrnScriptFunctionInstance;

namespace velmora {

class TContentList;

class TConferenceUser : public TKyrnObject {
 public:
  explicit TConferenceUser(QString name) : Name(std::move(name)) {}
  const QString Name;
};

// Both users exist and their names are equal (ordinal, case-sensitive).
bool SameConferenceUser(const TConferenceUser* first, const TConferenceUser* second);

class TConferenceUserList : public TOwningList<TConferenceUser> {
 public:
  TConferenceUserList();
  ~TConferenceUserList() override;

  // Frees every user.
  void Clear();
  // Replaces the users with those of a user list record, in order, without events. The users
  // are freed before the count is read; a count over kMaxConferenceItems is refused as a failed
  // count read.
  void Parse(kyrn_blob* blob);
  // The first user whose name compares equal under the system locale (case-sensitive).
  TConferenceUser* FindUser(const QString& name);
  // Appends a user of that name unless one is found or the list is full, then fires
  // OnJoin(list, user).
  void AddUser(const QString& name);
  // AddUser(name) would add a user to a list that holds kMaxConferenceItems users.
  bool WouldOverflow(const QString& name);
  // How many names the list knows: those the users carry and some of those who left (a count
  // for tests).
  int KnownNames() const { return int(m_exact.size()); }
  // When a user of that name is found: fires OnLeave(list, user), then takes the user out of
  // the list and hands it to the caller, who frees it. Null when nobody leaves.
  std::unique_ptr<TConferenceUser> RemoveUser(const QString& name);

  TKyrnScriptFunctionInstance* OnJoin = nullptr;
  TKyrnScriptFunctionInstance* OnLeave = nullptr;

 private:
  // The users whose names compare equal, in list order; the first is taken out in O(1).
  struct TNameGroup {
    std::vector<THandle> Users;  // those before Head left
    size_t Head = 0;
    bool Empty() const { return Head == Users.size(); }
    THandle First() const { return Users[Head]; }
    void Take(THandle user);
  };
  struct TSortKeyLess {
    bool operator()(const QCollatorSortKey& a, const QCollatorSortKey& b) const { return a.compare(b) < 0; }
  };
  using TByName = std::map<QCollatorSortKey, TNameGroup, TSortKeyLess>;
  // A name as users carry it: its group and how many users carry it exactly. The name of a
  // user who left stays with its (maybe empty) group, so that a return needs no collation,
  // until such names outnumber the users: then they go together.
  struct TExactName {
    TByName::iterator Group;
    int Users = 0;
  };

  // The group of `name`: through the exact name when it is known (no collation), otherwise by
  // its sort key, made empty when `make` is set; end() when there is none.
  TByName::iterator GroupOf(const QString& name, bool make);
  TConferenceUser* Add(QString name, TByName::iterator group);
  void ForgetLeftNames();

  // One collator for the list's life; the users by the sort key of their names under it (names
  // that compare equal have equal keys), and by the exact names they carry.
  QCollator m_collator;
  TByName m_byName;
  QHash<QString, TExactName> m_exact;
  int m_leftNames = 0;  // names in m_exact that no user carries
};

class TConferenceContent : public TKyrnObject {
 public:
  // `contents` is where shared messages find their generic contents.
  explicit TConferenceContent(const TContentList& contents) : m_messages(contents) {}

  // The conference state of a join reply, from its user name on: the user name, the admin
  // name, the user list, the message list. Sets the local user and the lecturer.
  void ParseJoin(kyrn_blob* blob);
  // A conference data message: reads the message record of `type`, appends the message, then
  // applies it (a new lecturer takes the role, a user joins or leaves).
  void ParseDataMessage(TConferenceMessageType type, kyrn_blob* blob);

  // The local user and the lecturer are both known and the same user.
  bool IsSelfLecturer() const { return SameConferenceUser(m_self, m_lecturer); }
  TConferenceUser* Self() const { return m_self; }
  TConferenceUser* Lecturer() const { return m_lecturer; }
  TConferenceUserList& Users() { return m_users; }
  TConferenceMessageList& Messages() { return m_messages; }

  // Conference, the user and message types and their events, then Conference's members.
  void Register(TKyrnScriptInstance& instance);
  // Forgets the event holders (their script instance is about to be destroyed).
  void ClearScriptEvents();

  TKyrnScriptFunctionInstance* OnNewLecturer = nullptr;

 private:
  void UserLeft(const QString& name);

  TConferenceUserList m_users;
  TConferenceMessageList m_messages;
  TConferenceUser* m_self = nullptr;
  TConferenceUser* m_lecturer = nullptr;
};

}  // namespace velmora
