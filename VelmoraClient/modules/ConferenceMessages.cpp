/*
 * Reads conference messages from blob records and keeps them in a bounded list exposed to scripts.
 * A table of kinds ties each message type to its code in list records and to its reader. Data
 * messages are read by type through ReadConferenceMessage, and list records are read by code in
 * Parse. Every read message enters through Append, which evicts the oldest until both the item cap
 * and the text budget hold, then fires OnNew. Register builds the ConferenceMessageType enum, the
 * base message type and one script type per subclass, with casts between them.
 */
#include "modules/ConferenceMessages.h"

#include <QLoggingCategory>
#include <exception>
#include <initializer_list>

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "modules/Collaboration.h"
#include "contentlist/ContentListUnit.h"
#include "modules/ScriptMethodRow.h"
#include "utils/BlobReader.h"
#include "utils/ClientError.h"
#include "utils/ScriptEvents.h"
#include "utils/ScriptText.h"

namespace velmora {

Q_LOGGING_CATEGORY(lcConference, "velmora.conference")

const int kMaxConferenceItems = TContentList::kMaxReplyItems;

namespace {

using Type = TConferenceMessageType;

// The date and author that every message record starts with.
struct TBaseRecord {
  std::unique_ptr<TKyrnDateTime> Date;
  QString Author;
};

// Its reader stops after the author; the caller's next reader goes on with the fields of the
// message kind.
TBaseRecord ReadBaseRecord(kyrn_blob* blob) {
  TBlobReader reader(blob, "Impossible to construct new conference message. ");
  TBaseRecord base;
  base.Date = reader.DateTime("Impossible to read date of message.");
  base.Author = reader.String("Impossible to read author of message.");
  return base;
}

std::unique_ptr<TConferenceMessage> ReadTextMessage(kyrn_blob* blob, const TContentList&) {
  TBaseRecord base = ReadBaseRecord(blob);
  TBlobReader reader(blob, "Impossible to construct new conference text message. ");
  QString text = reader.String("Impossible to read message text.");
  return std::make_unique<TConferenceTextMessage>(std::move(base.Date), std::move(base.Author), std::move(text));
}

std::unique_ptr<TConferenceMessage> ReadShareMessage(kyrn_blob* blob, const TContentList& contents) {
  TBaseRecord base = ReadBaseRecord(blob);
  TBlobReader reader(blob, "Impossible to construct new conference share message. ");
  // The category is read as a byte string and converted as UTF-8 by QString::fromStdString.
  const QString category = QString::fromStdString(reader.AnsiString("Impossible to read content type."));
  const uint32_t contentId = reader.UInt32("Impossible to read content id.");
  return std::make_unique<TConferenceShareMessage>(std::move(base.Date), std::move(base.Author), category, contentId,
                                                   contents);
}

// Join, leave, new lecturer and snapshot records carry only the base fields.
template <class Message>
std::unique_ptr<TConferenceMessage> ReadNoticeMessage(kyrn_blob* blob, const TContentList&) {
  TBaseRecord base = ReadBaseRecord(blob);
  return std::make_unique<Message>(std::move(base.Date), std::move(base.Author));
}

// The kinds of message: the type code that announces each in a message list record (not the
// script's type value) and the reader of its record.
struct TMessageKind {
  Type MessageType;
  uint8_t ListCode;
  std::unique_ptr<TConferenceMessage> (*Read)(kyrn_blob* blob, const TContentList& contents);
};
// Each type and each code appears once, so KindOfType and KindOfListCode each find at most one
// kind.
const TMessageKind kMessageKinds[] = {
    {Type::Text, 0, &ReadTextMessage},
    {Type::Share, 1, &ReadShareMessage},
    {Type::UserJoin, 2, &ReadNoticeMessage<TConferenceUserJoinMessage>},
    {Type::UserLeave, 3, &ReadNoticeMessage<TConferenceUserLeaveMessage>},
    {Type::NewLecturer, 4, &ReadNoticeMessage<TConferenceNewLecturerMessage>},
    {Type::Snapshot, 5, &ReadNoticeMessage<TConferenceSnapshotMessage>},
};

// A linear search over the kinds; null when no kind has the code.
const TMessageKind* KindOfListCode(uint8_t code) {
  for (const TMessageKind& kind : kMessageKinds) {
    if (kind.ListCode == code) return &kind;
  }
  return nullptr;
}

// A data message of a type missing from the table fails as a whole instead of being read.
const TMessageKind& KindOfType(Type type) {
  for (const TMessageKind& kind : kMessageKinds) {
    if (kind.MessageType == type) return kind;
  }
  throw TClientError("Unknown conference message type.");
}

// ---- script natives ----------------------------------------------------------------------------


std::string ScriptMessageAuthor(TConferenceMessage* message) { return ToScript(message->Author); }
// The message keeps ownership of the date.
TKyrnDateTime* ScriptGetDate(TConferenceMessage* message) { return message->Date.get(); }
int32_t ScriptGetType(TConferenceMessage* message) { return int32_t(message->Type); }
std::string ScriptGetText(TConferenceTextMessage* message) { return ToScript(message->Text); }
TCollaborationGenericContent* ScriptSharedContent(TConferenceShareMessage* message) { return message->Content(); }

// The enum values scripts see are TConferenceMessageType's values, independent of the list codes.
const struct {
  const char* Name;
  Type Value;
} kTypeNames[] = {{"Text", Type::Text},         {"UserJoin", Type::UserJoin},       {"UserLeave", Type::UserLeave},
                  {"Snapshot", Type::Snapshot}, {"NewLecturer", Type::NewLecturer}, {"Share", Type::Share}};

// Each subtype is its own script type, so these base members are registered on ConferenceMessage
// and again on every subtype.
void RegisterMessageMembers(TKyrnScriptInstance& instance, const std::string& type) {
  instance.RegisterMethod(type, "string get_Author()", KyrnObjLast<&ScriptMessageAuthor>());
  instance.RegisterMethod(type, "DateTime@ get_Date()", KyrnObjLast<&ScriptGetDate>());
  instance.RegisterMethod(type, "ConferenceMessageType get_Type()", KyrnObjLast<&ScriptGetType>());
}

// A message subtype: the object type, the members of ConferenceMessage, its own members, then
// the casts both ways with ConferenceMessage (a message of another class casts to null).
template <class Message>
void RegisterMessageSubtype(TKyrnScriptInstance& instance, const std::string& type,
                            std::initializer_list<TScriptMethodRow> ownMembers = {}) {
  using Casts = kyrn_script_detail::CastThunks<TConferenceMessage, Message>;
  instance.RegisterObjectType(type);
  RegisterMessageMembers(instance, type);
  RegisterScriptMethods(instance, type, ownMembers);
  instance.RegisterImplicitCast("ConferenceMessage", type, KyrnObjLast<&Casts::ToDerivedObjLast>());
  instance.RegisterImplicitCast(type, "ConferenceMessage", KyrnObjLast<&Casts::ToBaseObjLast>());
}

}  // namespace

// Looked up on each call by category and id, so it is null while the collaboration container, the
// category or the content is absent.
TCollaborationGenericContent* TConferenceShareMessage::Content() const {
  TCollaboration* collaboration = CollaborationOf(&m_contents);
  TCollaborationGenericContentList* category = collaboration ? collaboration->FindCategory(Category) : nullptr;
  return category ? category->FindContent(ContentId) : nullptr;
}

// Throws through KindOfType for a type without a kind.
std::unique_ptr<TConferenceMessage> ReadConferenceMessage(TConferenceMessageType type, kyrn_blob* blob,
                                                          const TContentList& contents) {
  return KindOfType(type).Read(blob, contents);
}

namespace {

// The characters of text a message holds.
qsizetype ConferenceMessageChars(const TConferenceMessage& message) {
  // Only text counts: the author plus a text message's text or a share's category; dates and ids
  // do not.
  qsizetype chars = message.Author.size();
  if (const auto* text = dynamic_cast<const TConferenceTextMessage*>(&message)) chars += text->Text.size();
  if (const auto* share = dynamic_cast<const TConferenceShareMessage*>(&message)) chars += share->Category.size();
  return chars;
}

}  // namespace

// The text budget restarts with the list.
void TConferenceMessageList::Clear() {
  TOwningList::Clear();
  m_textChars = 0;
}

// Evicts the oldest messages until one more fits under both kMaxConferenceItems and kMaxTextChars.
// The loop also stops on an empty list, so a single message over kMaxTextChars is still added, and
// m_textChars then exceeds the budget until the next append evicts it.
void TConferenceMessageList::Append(std::unique_ptr<TConferenceMessage> message) {
  // Measured before the message is moved into the list.
  const qsizetype chars = ConferenceMessageChars(*message);
  while (TConferenceMessage* oldest = Oldest()) {
    // With the list at kMaxConferenceItems, exactly one message goes, unless the text budget needs
    // more.
    if (Count() < kMaxConferenceItems && m_textChars + chars <= kMaxTextChars) break;
    m_textChars -= ConferenceMessageChars(*oldest);
    TakeOldest();
  }
  m_textChars += chars;
  TConferenceMessage* added = AddOwned(std::move(message))->get();
  // Fired after the message is counted and owned, so handlers see the list with it; a handler that
  // appends more may evict it.
  RaiseScriptEvent(OnNew, this, [added](TKyrnScriptFunctionInstance& f) { AddArgHandle(f, added); });
}

void TConferenceMessageList::ParseMessage(TConferenceMessageType type, kyrn_blob* blob) {
  Append(ReadConferenceMessage(type, blob, m_contents));
}

// Entries go through Append, so the caps apply while reading and OnNew fires once for each kept
// message.
void TConferenceMessageList::Parse(kyrn_blob* blob) {
  Clear();
  TBlobReader reader(blob, "Impossible to parse conference messages list. ");
  const uint32_t count = ReadCount<uint32_t>(reader, "Impossible to read number of messages.", kMaxConferenceItems);
  for (uint32_t entry = 0; entry < count; ++entry) {
    // A failed entry is logged and skipped, and the loop moves on to the next entry.
    try {
      const uint8_t code = reader.UInt8("Impossible to read type of message.");
      // A code of no kind announces an entry without a record.
      if (const TMessageKind* kind = KindOfListCode(code)) Append(kind->Read(blob, m_contents));
    } catch (const std::exception& error) {
      qCDebug(lcConference).noquote() << "Conference message dropped:" << error.what();
      // Every entry read reads at least its code: once no byte is left, the rest of the count
      // has nothing to read.
      if (reader.Remaining() <= 0) break;
    }
  }
}

// The enum and ConferenceMessage are registered before the subtypes, whose methods and casts name
// them.
void TConferenceMessageList::Register(TKyrnScriptInstance& instance) {
  instance.RegisterObjectType("ConferenceMessageList");
  instance.RegisterEnum("ConferenceMessageType");
  for (const auto& value : kTypeNames) {
    instance.RegisterEnumValue("ConferenceMessageType", value.Name, int(value.Value));
  }
  instance.RegisterObjectType("ConferenceMessage");
  RegisterMessageMembers(instance, "ConferenceMessage");
  RegisterMessageSubtype<TConferenceTextMessage>(instance, "ConferenceTextMessage",
                                                 {{"string get_Text()", KyrnObjLast<&ScriptGetText>()}});
  RegisterMessageSubtype<TConferenceUserJoinMessage>(instance, "ConferenceUserJoinMessage");
  RegisterMessageSubtype<TConferenceUserLeaveMessage>(instance, "ConferenceUserLeaveMessage");
  RegisterMessageSubtype<TConferenceSnapshotMessage>(instance, "ConferenceSnapshotMessage");
  RegisterMessageSubtype<TConferenceShareMessage>(
      instance, "ConferenceShareMessage",
      {{"CollaborationGenericContent@ get_Content()", KyrnObjLast<&ScriptSharedContent>()}});
  TKyrnList::RegisterProperties<TConferenceMessageList>(instance, "ConferenceMessageList", "ConferenceMessage");
  OnNew = instance.RegisterEvent(
      "ConferenceMessageList",
      "void ConferenceMessagesScriptEvent(ConferenceMessageList @messages, ConferenceMessage @message)", "OnNew");
}

}  // namespace velmora
