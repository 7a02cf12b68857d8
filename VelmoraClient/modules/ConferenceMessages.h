#pragma once
// The conference's messages: one class per kind (text, user join, user leave, snapshot, new
// lecturer, shared content), the records in which the server sends them, and the message list
// with its event OnNew.
//
// The list owns its messages (TOwningList). A message freed by a new join reply, or dropped as
// the oldest of a full list, leaves stale script handles, which the live-object registry turns
// into script exceptions.

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include <KyrnDateTime.h>
#include <KyrnScriptCommon.h>
#include <KyrnScriptList.h>

#include <kyrn_blob.h>

#include "modules/OwningList.h"

class TKyrnScriptInstance;
class TKyrnScriptFunctionInstance;

namespace velmora {

class TBlobReader;
class TCollaborationGenericContent;
class TContentList;

// Most users, and most messages of a message list record, the conference takes: as many items
// as one content reply may bring. A record that announces more is refused as malformed.
extern const int kMaxConferenceItems;

// The values of the script enum ConferenceMessageType.
enum class TConferenceMessageType : uint8_t { Text = 0, UserJoin = 1, UserLeave = 2, Snapshot = 3, NewLecturer = 4, Share = 5 };

class TConferenceMessage : public TKyrnObject {
 public:
  TConferenceMessage(TConferenceMessageType type, std::unique_ptr<TKyrnDateTime> date, QString author)
      : Type(type), Date(std::move(date)), Author(std::move(author)) {}

  const TConferenceMessageType Type;
  const std::unique_ptr<TKyrnDateTime> Date;
  // In a join, leave or new-lecturer message: the user concerned.
  const QString Author;
};

class TConferenceTextMessage final : public TConferenceMessage {
 public:
  TConferenceTextMessage(std::unique_ptr<TKyrnDateTime> date, QString author, QString text)
      : TConferenceMessage(TConferenceMessageType::Text, std::move(date), std::move(author)), Text(std::move(text)) {}
  const QString Text;
};

// The kinds that carry nothing beyond the date and the author.
template <TConferenceMessageType Kind>
class TConferenceNoticeMessage final : public TConferenceMessage {
 public:
  TConferenceNoticeMessage(std::unique_ptr<TKyrnDateTime> date, QString author)
      : TConferenceMessage(Kind, std::move(date), std::move(author)) {}
};
using TConferenceUserJoinMessage = TConferenceNoticeMessage<TConferenceMessageType::UserJoin>;
using TConferenceUserLeaveMessage = TConferenceNoticeMessage<TConferenceMessageType::UserLeave>;
using TConferenceSnapshotMessage = TConferenceNoticeMessage<TConferenceMessageType::Snapshot>;
using TConferenceNewLecturerMessage = TConferenceNoticeMessage<TConferenceMessageType::NewLecturer>;

// A generic content shared in the conference, named by its category and its id. The content
// itself is looked up whenever it is asked for, so a message never refers to a content that
// was deleted or replaced since.
class TConferenceShareMessage final : public TConferenceMessage {
 public:
  TConferenceShareMessage(std::unique_ptr<TKyrnDateTime> date, QString author, QString category, uint32_t contentId,
                          const TContentList& contents)
      : TConferenceMessage(TConferenceMessageType::Share, std::move(date), std::move(author)),
        Category(std::move(category)),
        ContentId(contentId),
        m_contents(contents) {}

  // The shared content, or null when its category or the content is not held (any more).
  TCollaborationGenericContent* Content() const;

  const QString Category;
  const uint32_t ContentId;

 private:
  const TContentList& m_contents;
};

// Reads the message record of `type` (the date and author, then the kind's own fields). A
// failed read throws the record's text and leaves nothing behind.
std::unique_ptr<TConferenceMessage> ReadConferenceMessage(TConferenceMessageType type, kyrn_blob* blob,
                                                          const TContentList& contents);

// The messages of the conference, newest last. Like a chat window's history, the list keeps the
// newest messages: at most kMaxConferenceItems of them and kMaxTextChars characters of text
// (authors, texts, categories) together; the oldest messages go, freed, to make room for a new
// one, which is always kept. A long session thus holds its recent conversation in bounded
// memory.
class TConferenceMessageList : public TOwningList<TConferenceMessage> {
 public:
  static constexpr qsizetype kMaxTextChars = qsizetype(16) << 20;

  explicit TConferenceMessageList(const TContentList& contents) : m_contents(contents) {}

  // Frees every message.
  void Clear();
  // Replaces the messages with those of a message list record. The count is read after the
  // old messages are freed (a failed count read, or a count over kMaxConferenceItems, throws);
  // an entry that fails to read is dropped and the next one is read from where the blob
  // stands, until the count is reached or no byte is left.
  void Parse(kyrn_blob* blob);
  // Reads one message record of `type` and appends the message.
  void ParseMessage(TConferenceMessageType type, kyrn_blob* blob);
  // Drops the oldest messages the new one needs room from, appends it and fires
  // OnNew(list, message). Gives nothing back: the handler may let so many messages in that the
  // new one is dropped and freed before this returns.
  void Append(std::unique_ptr<TConferenceMessage> message);
  // The characters of text the messages hold together.
  qsizetype TextChars() const { return m_textChars; }

  const TContentList& Contents() const { return m_contents; }

  // Registers ConferenceMessageList, the enum ConferenceMessageType, ConferenceMessage and its
  // subtypes, the list members and the event OnNew.
  void Register(TKyrnScriptInstance& instance);

  TKyrnScriptFunctionInstance* OnNew = nullptr;

 private:
  const TContentList& m_contents;
  qsizetype m_textChars = 0;
};

}  // namespace velmora
