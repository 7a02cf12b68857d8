#pragma once
// TCollaboration: the session's collaboration container and the script type Collaboration. It
// holds the session icon list (with the palette), the surroundings list, one list per content
// category and the session's conference, reads the collaboration content (the icons and the category names) and
// applies the collaboration notifications to the lists, raising the script events.
//
// It fills the content list's collaboration slot: made and registered on the preparation
// thread, used afterwards on the UI thread only (content replies, data dispatch), no locks.

#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include <KyrnScriptCommon.h>

#include <kyrn_blob.h>

#include "modules/CollaborationContents.h"
#include "modules/ConferenceContent.h"

class TKyrnScriptInstance;
class TKyrnScriptFunctionInstance;

namespace velmora {

class TCommandHandler;
class TContentList;

class TCollaboration : public TKyrnObject {
 public:
  // `contents` is where the conference's share messages find their generic contents.
  // `itemLimit`: how many icons, contents and comments it holds in all (smaller in tests).
  explicit TCollaboration(const TContentList& contents, uint64_t itemLimit = kMaxCollaborationItems);
  // Frees the category lists with their contents, then the surroundings list, then the icons,
  // then the conference.
  ~TCollaboration() override;
  TCollaboration(const TCollaboration&) = delete;
  TCollaboration& operator=(const TCollaboration&) = delete;

  // The collaboration content: palette, icon list (with its surroundings) and the category
  // names, which replace the category lists by empty ones. What was read before a failure stays.
  void Parse(kyrn_blob* reply, uint8_t version);
  // One collaboration notification (data code 41). A notification for a category the client
  // holds no list of changes nothing.
  void ParseNotify(kyrn_blob* payload);

  bool HasCategory(const QString& category) const { return FindCategory(category) != nullptr; }
  // The first category list of exactly that name, or null (through an index of the names).
  TCollaborationGenericContentList* FindCategory(const QString& category) const;
  // The category lists, in the order the server named them.
  const std::vector<std::unique_ptr<TCollaborationGenericContentList>>& Categories() const { return m_categories; }
  // Appends an empty category list of that name, over the icons of Icons.
  TCollaborationGenericContentList& AddCategory(const QString& name);
  void ClearCategories();

  // The script types of the contents (no object needed).
  static void RegisterTypes(TKyrnScriptInstance& instance);
  // After RegisterTypes: the conference's types and events, then the type Collaboration with
  // its members and events, and the icon lists' events, into this container.
  void Register(TKyrnScriptInstance& instance);
  // Forgets the event holders (their script instance is about to be destroyed).
  void ClearScriptEvents();

  // The icons, contents and comments held, against the limit.
  const TCollaborationBudget& Budget() const { return m_budget; }

 private:
  // First, so that it outlives every list that counts against it.
  TCollaborationBudget m_budget;

 public:
  TCollaborationIconEvents IconEvents;
  TKyrnScriptFunctionInstance* OnNewContent = nullptr;
  TKyrnScriptFunctionInstance* OnUpdateContent = nullptr;
  TKyrnScriptFunctionInstance* OnDeleteContent = nullptr;
  TKyrnScriptFunctionInstance* OnNewComment = nullptr;
  TKyrnScriptFunctionInstance* OnUpdateComment = nullptr;
  TKyrnScriptFunctionInstance* OnDeleteComment = nullptr;

  std::unique_ptr<TCollaborationIconList> Icons;         // owns its icons
  std::unique_ptr<TCollaborationIconList> Surroundings;  // refers to icons of Icons
  std::unique_ptr<TConferenceContent> Conference;

 private:
  std::vector<std::unique_ptr<TCollaborationGenericContentList>> m_categories;
  QHash<QString, TCollaborationGenericContentList*> m_categoryByName;  // the first list of each name
  void ApplyCategoryNotification(uint8_t command, TCollaborationGenericContentList& list, kyrn_blob* payload);
};

// The collaboration container of a content list (null when it has none).
TCollaboration* CollaborationOf(const TContentList* contents);

// The content list row of the collaboration slot.
std::unique_ptr<TKyrnObject> CreateCollaboration(TCommandHandler& commands, TContentList& contents);
void RegisterCollaborationTypes(TKyrnScriptInstance& instance);
void RegisterCollaboration(TKyrnScriptInstance& instance, TKyrnObject& collaboration);

}  // namespace velmora
