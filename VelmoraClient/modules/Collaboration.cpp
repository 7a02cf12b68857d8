/*
 * Keeps a session's collaboration state and turns the server's collaboration traffic into changes
 * of its lists plus script events. Parse reads the palette and the icons, then replaces every
 * category list with one empty list per category name. ParseNotify reads a command byte. Commands
 * 0 to 3 hand the payload to an icon-list parser; commands 4 to 9 find the category named next,
 * apply the content or comment change and raise the matching event. Register fills the event
 * holders these raise, and ClearScriptEvents drops them before the script instance goes away.
 */
#include "modules/Collaboration.h"

#include <QLoggingCategory>
#include <iterator>

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "contentlist/ContentListUnit.h"
#include "utils/BlobReader.h"
#include "utils/ClientError.h"
#include "utils/ScriptEvents.h"

namespace velmora {

Q_LOGGING_CATEGORY(lcCollaboration, "velmora.collaboration", QtInfoMsg)

namespace {

const QString kNotifyError = "Collaboration content notify error. ";

// The notifications for the session icon list (commands 0 to 3); each raises its own event.
using TIconOperation = void (TCollaborationIconList::*)(kyrn_blob*);
// Indexed by command number, so this order is the wire numbering. Each parser receives the payload
// blob itself, not the reader built over it.
const TIconOperation kIconOperations[] = {
    &TCollaborationIconList::ParseNewIcon,
    &TCollaborationIconList::ParseEditIcon,
    &TCollaborationIconList::ParseDeleteIcon,
    &TCollaborationIconList::ParseSurroundings,
};
// Commands 4 to 9 name a category; any number above 9 is rejected as unknown.
constexpr uint8_t kFirstCategoryCommand = 4;
constexpr uint8_t kLastCategoryCommand = 9;

void RaiseContentEvent(TKyrnScriptFunctionInstance* holder, TCollaborationGenericContent* content) {
  RaiseScriptEvent(holder, content);
}

void RaiseCommentEvent(TKyrnScriptFunctionInstance* holder, TCollaborationGenericContent* content,
                       TCollaborationCommentContent* comment) {
  RaiseScriptEvent(holder, content, [&](TKyrnScriptFunctionInstance& f) { AddArgHandle(f, comment); });
}

}  // namespace

// Only the icon list counts against the budget, and only it is told about the surroundings list.
// The surroundings list refers to icons that Icons owns and is given no budget.
TCollaboration::TCollaboration(const TContentList& contents, uint64_t itemLimit)
    : m_budget{itemLimit, 0},
      Icons(std::make_unique<TCollaborationIconList>(IconEvents, true, &m_budget)),
      Surroundings(std::make_unique<TCollaborationIconList>(IconEvents, false)),
      Conference(std::make_unique<TConferenceContent>(contents)) {
  Icons->Surroundings = Surroundings.get();
}

TCollaboration::~TCollaboration() {
  const TViewUpdate update;
  // Each content detaches itself from its icon, so the icons go last.
  ClearCategories();
  // The surroundings list refers to icons owned by Icons, so it is freed before them.
  Surroundings.reset();
  Icons.reset();
  Conference.reset();
}

TCollaborationGenericContentList* TCollaboration::FindCategory(const QString& category) const {
  // The index holds only the first list of each name. A later list with the same name can be
  // reached through Categories alone.
  return m_categoryByName.value(category, nullptr);
}

TCollaborationGenericContentList& TCollaboration::AddCategory(const QString& name) {
  // Every list is appended, duplicates included, so Categories keeps the server's order and count.
  // Each list lies over the icons of Icons and counts against the shared budget.
  auto& list = *m_categories.emplace_back(std::make_unique<TCollaborationGenericContentList>(name, true, Icons.get(), &m_budget));
  if (!m_categoryByName.contains(name)) m_categoryByName.insert(name, &list);  // the first one wins
  return list;
}

void TCollaboration::ClearCategories() {
  // The index is cleared first so that it never holds pointers to lists the vector is about to
  // free.
  m_categoryByName.clear();
  m_categories.clear();
}

// The palette and icons are read before the categories are cleared. A failure there leaves the
// previous category lists untouched.
void TCollaboration::Parse(kyrn_blob* reply, uint8_t) {
  Icons->ParseColors(reply);
  Icons->Parse(reply);
  const TViewUpdate update;
  ClearCategories();
  TBlobReader reader(reply, "Parse Collaboration content error. ");
  // ReadCounted receives kMaxReplyItems as its limit and runs the lambda once per announced name.
  // Each name appends an empty list, so a failure midway keeps the lists read up to that point.
  ReadCounted<uint32_t>(reader, "Impossible to read number of content types.", TContentList::kMaxReplyItems,
                        [&] { AddCategory(reader.String("Impossible to read content type name.")); });
}

void TCollaboration::ParseNotify(kyrn_blob* payload) {
  TBlobReader reader(payload, kNotifyError);
  const uint8_t command = reader.UInt8("Impossible to read command.");
  // The version byte is read only to step past it; no command here depends on it.
  reader.UInt8("Impossible to read command version.");
  // For commands 0 to 3 the icon list parses the payload and raises its own event; nothing beyond
  // the version byte is read here.
  if (command < std::size(kIconOperations)) return (Icons.get()->*kIconOperations[command])(payload);
  if (command < kFirstCategoryCommand || command > kLastCategoryCommand) {
    throw TClientError(kNotifyError + "Unknown command.");
  }
  const QString category = reader.String("Impossible to read content category.");
  TCollaborationGenericContentList* list = FindCategory(category);
  // A category the client holds no list for is only logged at debug level, and the notification is
  // dropped without an error.
  if (list == nullptr) {
    qCDebug(lcCollaboration).noquote() << "Collaboration notification for an unknown category:" << category
                                       << "Command:" << command;
    return;
  }
  ApplyCategoryNotification(command, *list, payload);
}

void TCollaboration::ApplyCategoryNotification(uint8_t command, TCollaborationGenericContentList& list,
                                               kyrn_blob* payload) {
  TCollaborationGenericContent* content = nullptr;
  switch (command) {
    case 4:
      if ((content = list.ParseNewContent(payload))) RaiseContentEvent(OnNewContent, content);
      return;
    case 5:
      // The new-comment event carries three handles in the order its funcdef in kEvents declares
      // them: the content, the comment's Parent, then the comment.
      if (TCollaborationCommentContent* comment = list.ParseNewComment(payload, content)) {
        RaiseScriptEvent(OnNewComment, content, [&](TKyrnScriptFunctionInstance& f) {
          AddArgHandle(f, comment->Parent);
          AddArgHandle(f, comment);
        });
      }
      return;
    case 6:
      // Freed with its replies after the handler.
      if (std::unique_ptr<TCollaborationCommentContent> comment = list.ParseDeleteComment(payload, content)) {
        RaiseCommentEvent(OnDeleteComment, content, comment.get());
      }
      return;
    case 7:
      if (TCollaborationCommentContent* comment = list.ParseEditComment(payload, content)) {
        RaiseCommentEvent(OnUpdateComment, content, comment);
      }
      return;
    case 8:
      if ((content = list.ParseUpdateContent(payload))) RaiseContentEvent(OnUpdateContent, content);
      return;
    case 9:
      // Freed after the handler: it detaches from its icon and frees its comments.
      if (std::unique_ptr<TCollaborationGenericContent> deleted = list.ParseDeleteContent(payload)) {
        RaiseContentEvent(OnDeleteContent, deleted.get());
      }
      return;
  }
}

// ---- script type ------------------------------------------------------------------------------------

namespace {

TKyrnObject* ScriptGetIcons(TCollaboration* collaboration) { return collaboration->Icons.get(); }
TKyrnObject* ScriptGetConference(TCollaboration* collaboration) { return collaboration->Conference.get(); }
TKyrnObject* ScriptGetContent(const std::string& category, TCollaboration* collaboration) {
  // The script's string is read as UTF-8 with its explicit length. An unknown category returns a
  // null handle to the script.
  return collaboration->FindCategory(QString::fromUtf8(category.c_str(), qsizetype(category.size())));
}

// Ties each script event to the member that holds its registered function, so Register and
// ClearScriptEvents both walk this one table.
struct TCollaborationEvent {
  const char* Funcdef;
  const char* Name;
  TKyrnScriptFunctionInstance* TCollaboration::*Holder;
};
const TCollaborationEvent kEvents[] = {
    {"void CollaborationGenericContentScriptEvent(CollaborationGenericContent @content)", "OnNewContent",
     &TCollaboration::OnNewContent},
    {"void CollaborationGenericContentScriptEvent(CollaborationGenericContent @content)", "OnUpdateContent",
     &TCollaboration::OnUpdateContent},
    {"void CollaborationGenericContentScriptEvent(CollaborationGenericContent @content)", "OnDeleteContent",
     &TCollaboration::OnDeleteContent},
    {"void CollaborationNewCommentScriptEvent(CollaborationGenericContent @content, CollaborationComment @parent, "
     "CollaborationComment @comment)",
     "OnNewComment", &TCollaboration::OnNewComment},
    {"void CollaborationCommentScriptEvent(CollaborationGenericContent @content, CollaborationComment @comment)",
     "OnUpdateComment", &TCollaboration::OnUpdateComment},
    {"void CollaborationCommentScriptEvent(CollaborationGenericContent @content, CollaborationComment @comment)",
     "OnDeleteComment", &TCollaboration::OnDeleteComment},
};

}  // namespace

void TCollaboration::RegisterTypes(TKyrnScriptInstance& instance) { RegisterCollaborationContentTypes(instance); }

void TCollaboration::Register(TKyrnScriptInstance& instance) {
  Conference->Register(instance);
  const std::string type = "Collaboration";
  instance.RegisterObjectType(type);
  instance.RegisterMethod(type, "CollaborationIconList @get_Icons()", KyrnObjLast<&ScriptGetIcons>());
  instance.RegisterMethod(type, "Conference @get_Conference()", KyrnObjLast<&ScriptGetConference>());
  instance.RegisterMethod(type, "CollaborationGenericContentList @GetContent(string category)",
                          KyrnObjLast<&ScriptGetContent>());
  RegisterCollaborationIconEvents(instance, IconEvents);
  for (const TCollaborationEvent& event : kEvents) {
    // Stores the function holder that RegisterEvent returns into this container's member, through
    // the member pointer.
    this->*event.Holder = instance.RegisterEvent("Collaboration", event.Funcdef, event.Name);
  }
}

void TCollaboration::ClearScriptEvents() {
  // Resets the icon events to their default state and nulls every content and comment holder, so
  // no holder from the old script instance remains.
  IconEvents = {};
  Conference->ClearScriptEvents();
  for (const TCollaborationEvent& event : kEvents) this->*event.Holder = nullptr;
}

TCollaboration* CollaborationOf(const TContentList* contents) {
  // Null when there is no content list, or when ListAs finds no TCollaboration in the
  // collaboration slot.
  return contents != nullptr ? contents->ListAs<TCollaboration>(TContentSlot::Collaboration) : nullptr;
}

std::unique_ptr<TKyrnObject> CreateCollaboration(TCommandHandler&, TContentList& contents) {
  // The command handler goes unused; the collaboration needs only the content list, which it hands
  // on to the conference.
  return std::make_unique<TCollaboration>(contents);
}

void RegisterCollaborationTypes(TKyrnScriptInstance& instance) { TCollaboration::RegisterTypes(instance); }

void RegisterCollaboration(TKyrnScriptInstance& instance, TKyrnObject& collaboration) {
  // An object of another type in the slot is skipped without registering anything.
  if (auto* container = dynamic_cast<TCollaboration*>(&collaboration)) container->Register(instance);
}

}  // namespace velmora
