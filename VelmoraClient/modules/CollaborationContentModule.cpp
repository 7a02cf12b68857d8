/*
 * Implements the script module that creates, edits, checks and deletes collaboration icons,
 * generic contents and comments, and downloads content data and comment lists. One row of
 * kCommands describes each command: its number, inform or execute, its failure sentence and its
 * field table. Each public method only fills a TCommandValues and calls Send. Send writes the
 * version byte and then the fields in table order, skipping optional fields whose flag bit is
 * clear, reads the yes/no result and, on a yes, any tail. The Admin variants reuse the plain ones
 * with the password taken from the settings.
 */
#include "modules/CollaborationContentModule.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <new>
#include <span>
#include <typeinfo>

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "connection/CommandBuilder.h"
#include "modules/Collaboration.h"
#include "modules/CollaborationContents.h"
#include "modules/ScriptMethodRow.h"
#include "settings/SettingsUnit.h"
#include "utils/BlobReader.h"
#include "utils/ClientError.h"
#include "utils/KyrnBuffers.h"
#include "utils/ScriptText.h"

namespace velmora {

namespace {

// ---- the commands ---------------------------------------------------------------------------------

constexpr uint8_t kCollaborationCategory = 8;
// Written as the first byte after the builder's header on every command, ahead of the fields.
constexpr uint8_t kCommandVersion = 1;

// Serves both as the builder's construction step and as the step of the version byte itself.
const QString kWriteVersionStep = "Impossible to write command version.";

// These values are the wire command numbers and also index kCommands, so their order must match
// the server's numbering. kCommandCount sizes the table.
enum TCommandNumber : uint8_t {
  kCreateIcon, kEditIcon, kDeleteIcon, kCheckIconEdit, kCheckIconDelete, kJumpToIcon, kUpdate, kCreateContent,
  kDownloadData, kCreateComment, kDownloadComments, kDeleteComment, kCheckCommentDelete, kCheckCommentEdit,
  kEditComment, kEditContent, kCheckContentEdit, kCheckContentDelete, kDeleteContent, kCommandCount
};

// One command: its number, whether it is sent as an inform (no answer) or an execute, the
// sentence that names it in its failures, its fields in wire order and, when it differs from
// the common one, the step sentence of its result byte.
struct TCommandRow {
  uint8_t Command;
  // An inform is sent without waiting for an answer, and Send reports true as soon as it has gone
  // out.
  bool Inform;
  // Given to both the builder and the reply reader, so every failure text of the command starts
  // with it. The trailing space separates it from the step sentence that follows.
  const char* Operation;
  std::span<const TEditFieldRow> Fields;
  // When null, Send falls back to TCommandBuilder::kReadResultStep.
  const char* ResultStep = nullptr;
};

using F = TEditField;

// A zero in the first column means the field is always written. Every field here is written, and
// no flags word precedes them.
const TEditFieldRow kCreateIconFields[] = {
    {0, F::Name, "Impossible to write the name."},
    {0, F::Author, "Impossible to write the author."},
    {0, F::Color, "Impossible to write the color."},
    {0, F::Diameter, "Impossible to write the diameter."},
    {0, F::Password, "Impossible to write the password."},
};
// The colour and the diameter come before the new password.
const TEditFieldRow kEditIconFields[] = {
    {0, F::IconId, "Impossible to write the ID."},
    {0, F::Flags, "Impossible to write the flags."},
    {NewName, F::Name, "Impossible to write the name."},
    {NewAuthor, F::Author, "Impossible to write the author."},
    {NewColor, F::Color, "Impossible to write the color."},
    {NewDiameter, F::Diameter, "Impossible to write the diameter."},
    {NewPassword, F::NewPassword, "Impossible to write the new password."},
    {0, F::Password, "Impossible to write the current password."},
};
// Shared by delete and both icon checks: the id, then the password.
const TEditFieldRow kIconPasswordFields[] = {
    {0, F::IconId, "Impossible to write the id."},
    {0, F::Password, "Impossible to write the password."},
};
// Jump sends only the id, as an inform (see kCommands), so it carries no password and gets no
// answer.
const TEditFieldRow kJumpToIconFields[] = {
    {0, F::IconId, "Impossible to write the id."},
};
// Update names only the category; on a yes, the reply's tail holds that category's list.
const TEditFieldRow kUpdateFields[] = {
    {0, F::Category, "Impossible to write content type."},
};
// The icon id is 0 when no icon is given (see CreateGenericContent).
const TEditFieldRow kCreateContentFields[] = {
    {0, F::Category, "Impossible to write the content type."},
    {0, F::IconId, "Impossible to write icon id."},
    {0, F::Name, "Impossible to write the name."},
    {0, F::Author, "Impossible to write the author."},
    {0, F::Data, "Impossible to write data."},
    {0, F::Password, "Impossible to write the password."},
};
// Download data and download comments.
const TEditFieldRow kDownloadFields[] = {
    {0, F::Category, "Impossible to write the content type."},
    {0, F::ContentId, "Impossible to write the id."},
};
// The parent comment id is 0 when no comment is given (see CreateComment).
const TEditFieldRow kCreateCommentFields[] = {
    {0, F::Category, "Impossible to write the content type."},
    {0, F::ContentId, "Impossible to write the content id."},
    {0, F::ParentId, "Impossible to write the parent comment id."},
    {0, F::Name, "Impossible to write the title."},
    {0, F::Author, "Impossible to write the author."},
    {0, F::Message, "Impossible to write the message."},
    {0, F::Password, "Impossible to write the password."},
};
// Names the comment by its content's category and id as well as by its own id.
const TEditFieldRow kDeleteCommentFields[] = {
    {0, F::Category, "Impossible to write the content type."},
    {0, F::ContentId, "Impossible to write the content id."},
    {0, F::CommentId, "Impossible to write the comment id."},
    {0, F::Password, "Impossible to write the password."},
};
// The comment checks send only the comment id and the password, with neither the category nor the
// content id.
const TEditFieldRow kCheckCommentFields[] = {
    {0, F::CommentId, "Impossible to write the comment id."},
    {0, F::Password, "Impossible to write the password."},
};
// The message comes before the new password.
const TEditFieldRow kEditCommentFields[] = {
    {0, F::Category, "Impossible to write the content type."},
    {0, F::ContentId, "Impossible to write the content id."},
    {0, F::CommentId, "Impossible to write the comment id."},
    {0, F::Flags, "Impossible to write the flags."},
    {NewName, F::Name, "Impossible to write the title."},
    {NewAuthor, F::Author, "Impossible to write the author."},
    {NewMessage, F::Message, "Impossible to write the message."},
    {NewPassword, F::NewPassword, "Impossible to write the new password."},
    {0, F::Password, "Impossible to write the password."},
};
// Optional fields follow the flags in this order. With flags NewName|NewData, for example, the
// command writes category, content id, flags, name, data, then the current password, and leaves
// out the icon, the author and the new password.
const TEditFieldRow kEditContentFields[] = {
    {0, F::Category, "Impossible to write the content type."},
    {0, F::ContentId, "Impossible to write content id."},
    {0, F::Flags, "Impossible to write flags."},
    {NewIcon, F::IconId, "Impossible to write the icon id."},
    {NewName, F::Name, "Impossible to write the name."},
    {NewAuthor, F::Author, "Impossible to write the author."},
    {NewData, F::Data, "Impossible to write data."},
    {NewPassword, F::NewPassword, "Impossible to write the new password."},
    {0, F::Password, "Impossible to write the current password."},
};
// The content checks send no category, only the content id and the password.
const TEditFieldRow kCheckContentFields[] = {
    {0, F::ContentId, "Impossible to write content id."},
    {0, F::Password, "Impossible to write the password."},
};
const TEditFieldRow kDeleteContentFields[] = {
    {0, F::Category, "Impossible to write the content type."},
    {0, F::ContentId, "Impossible to write content id."},
    {0, F::Password, "Impossible to write the password."},
};

// By command number. Both comment checks fail with the delete check's sentence.
const TCommandRow kCommands[kCommandCount] = {
    {kCreateIcon, false, "Impossible to create icon. ", kCreateIconFields},
    {kEditIcon, false, "Impossible to edit icon. ", kEditIconFields},
    {kDeleteIcon, false, "Impossible to delete icon. ", kIconPasswordFields},
    {kCheckIconEdit, false, "Impossible to check icon edition availability. ", kIconPasswordFields},
    {kCheckIconDelete, false, "Impossible to check icon deletion availability. ", kIconPasswordFields},
    {kJumpToIcon, true, "Impossible to jump to icon. ", kJumpToIconFields},
    {kUpdate, false, "Impossible to update content. ", kUpdateFields, "Impossible to read command result from server."},
    {kCreateContent, false, "Impossible to create content. ", kCreateContentFields},
    {kDownloadData, false, "Impossible to download content data. ", kDownloadFields},
    {kCreateComment, false, "Impossible to comment content. ", kCreateCommentFields},
    {kDownloadComments, false, "Impossible to download content comments. ", kDownloadFields},
    {kDeleteComment, false, "Impossible to delete comment. ", kDeleteCommentFields},
    {kCheckCommentDelete, false, "Impossible to check if can delete comment. ", kCheckCommentFields},
    {kCheckCommentEdit, false, "Impossible to check if can delete comment. ", kCheckCommentFields},
    {kEditComment, false, "Impossible to edit comment. ", kEditCommentFields},
    {kEditContent, false, "Impossible to edit content. ", kEditContentFields},
    {kCheckContentEdit, false, "Impossible to check if can edit content. ", kCheckContentFields},
    {kCheckContentDelete, false, "Impossible to check if can delete content. ", kCheckContentFields},
    {kDeleteContent, false, "Impossible to delete content. ", kDeleteContentFields},
};

// The values a command's fields take; each method fills those its command sends.
struct TCommandValues : TEditValues {
  // Written as is wherever the table has a Flags field. WriteFields also tests its bits against
  // each optional row, so bits for fields a command lacks have no effect.
  uint32_t Flags = 0;
  QString Category;
  uint32_t ContentId = 0;
  uint32_t CommentId = 0;
  uint32_t ParentId = 0;
  // Not owned. It is read only while the command is written, through DataOf.
  const TKyrnScriptDataBlob* Data = nullptr;
  QString NewPassword;
  QString Password;
};


// The bytes of a DataBlob, from its start to its size, without copying; none for null.
QByteArray DataOf(const TKyrnScriptDataBlob* data) {
  // A null DataBlob, or one without a blob, sends an empty binary field.
  kyrn_blob* blob = data != nullptr ? data->GetBlob() : nullptr;
  if (blob == nullptr) return {};
  uint8_t* start = nullptr;
  kyrn_api.kyrn_blob_get_pointer(blob, &start);
  const int64_t size = kyrn_api.kyrn_blob_get_size(blob);
  if (start == nullptr || size <= 0) return {};
  // fromRawData reads the blob's bytes in place, so the blob must stay unchanged until the builder
  // has written them.
  return QByteArray::fromRawData(reinterpret_cast<const char*>(start), qsizetype(size));
}

void WriteField(TCommandBuilder& command, const TEditFieldRow& row, const TCommandValues& values) {
  // The row's step sentence becomes the failure text of this single write.
  const QString step = row.Step;
  // Each field kind picks both the value and the wire type. Texts, category and passwords go out
  // as strings, the colour as Color, ids, diameter and flags as UInt32, and data as Binary.
  switch (row.Field) {
    case F::Name: command.String(values.Name, step); break;
    case F::Author: command.String(values.Author, step); break;
    case F::Message: command.String(values.Message, step); break;
    case F::Color: command.Color(values.Color, step); break;
    case F::Diameter: command.UInt32(values.Diameter, step); break;
    case F::IconId: command.UInt32(values.IconId, step); break;
    case F::Category: command.String(values.Category, step); break;
    case F::ContentId: command.UInt32(values.ContentId, step); break;
    case F::CommentId: command.UInt32(values.CommentId, step); break;
    case F::ParentId: command.UInt32(values.ParentId, step); break;
    case F::Flags: command.UInt32(values.Flags, step); break;
    case F::Data: command.Binary(DataOf(values.Data), step); break;
    case F::NewPassword: command.String(values.NewPassword, step); break;
    case F::Password: command.String(values.Password, step); break;
  }
}

// The fields in table order; a field with a bit only when the flags carry that bit.
void WriteFields(TCommandBuilder& command, std::span<const TEditFieldRow> rows, const TCommandValues& values) {
  for (const TEditFieldRow& row : rows) {
    // Rows with bit 0 always go out. With Flags = NewName only, for example, the author row of
    // kEditIconFields is skipped while its name row is written.
    if (row.Bit == 0 || (values.Flags & row.Bit) != 0) WriteField(command, row, values);
  }
}

// What a yes carries after the result byte, read from behind it.
using TReplyTail = std::function<void(TBlobReader& reader)>;

// Sends the command: true when the server says yes (an inform: when it was sent). On a yes
// `tail` reads the rest of the reply. Every failed step throws its text; the command and the
// answer are freed on every path.
bool Send(TCommandHandler& commands, TCommandNumber number, const TCommandValues& values,
          const TReplyTail& tail = {}) {
  // kCommands is laid out in command-number order, so the number itself selects the row.
  const TCommandRow& row = kCommands[number];
  // The builder receives the collaboration category and the row's command number, with the row's
  // sentence as the prefix of its failures.
  TCommandBuilder command(commands, kCollaborationCategory, row.Command, row.Operation, kWriteVersionStep);
  command.UInt8(kCommandVersion, kWriteVersionStep);
  WriteFields(command, row.Fields, values);
  if (row.Inform) {
    // An inform returns true once it is sent; no answer is read.
    command.Inform(TCommandBuilder::kSendToServerStep);
    return true;
  }
  const TKyrnBlobPtr answer = command.Execute(TCommandBuilder::kResponseStep);
  TBlobReader reader(answer.get(), row.Operation);
  // Only the update command words its result step differently; every other command uses the
  // builder's common sentence.
  const QString resultStep = row.ResultStep != nullptr ? QString(row.ResultStep) : TCommandBuilder::kReadResultStep;
  // A no returns false and leaves the tail unread, so nothing is parsed from a refusal.
  if (!reader.Bool(resultStep)) return false;
  // The tail reads on from just after the result byte; whatever it throws leaves Send.
  if (tail) tail(reader);
  return true;
}

// The values that name a comment: its content's category and id, its own id.
TCommandValues CommentValues(const TCollaborationCommentContent& comment, const std::string& password) {
  TCommandValues values;
  // Dereferences comment.Content, so the comment must have its content set.
  values.Category = comment.Content->Category;
  values.ContentId = comment.Content->id;
  values.CommentId = comment.id;
  values.Password = FromScript(password);
  return values;
}

// Defaults to an empty password for the two downloads, whose field table has no password row.
TCommandValues ContentValues(const TCollaborationGenericContent& content, const std::string& password = {}) {
  TCommandValues values;
  values.Category = content.Category;
  values.ContentId = content.id;
  values.Password = FromScript(password);
  return values;
}

// Defaults to an empty password for JumpToIcon, whose table holds only the id.
TCommandValues IconValues(const TCollaborationIconContent& icon, const std::string& password = {}) {
  TCommandValues values;
  values.IconId = icon.id;
  values.Password = FromScript(password);
  return values;
}

// Unscrambled for the one call that sends it.
std::string AdminPassword() {
  // Without settings, the program's default admin password is used.
  const QString password = VelmoraSettings != nullptr ? VelmoraSettings->AdminPassword.Reveal()
                                                      : TVelmoraSettings::kDefaultAdminPassword;
  // Returned as std::string so the Admin methods can pass it down the same path as a script's
  // password, where FromScript converts it back.
  return password.toStdString();
}

}  // namespace

TCollaborationContentModule::TCollaborationContentModule(TCommandHandler& commands, TContentList& contents)
    : TActionModule(commands, contents), m_commands(commands), m_contents(contents) {}

TCollaborationContentModule::~TCollaborationContentModule() = default;

// Looked up on every call, so it follows whatever collaboration the content list holds now; null
// when it holds none.
TCollaboration* TCollaborationContentModule::Collaboration() const { return CollaborationOf(&m_contents); }

// ---- dispatchers -------------------------------------------------------------------------------------

bool TCollaborationContentModule::CanEdit(const TCollaborationContent* content, const std::string& password) {
  return Check(content, password, true);
}

bool TCollaborationContentModule::CanDelete(const TCollaborationContent* content, const std::string& password) {
  return Check(content, password, false);
}

bool TCollaborationContentModule::Check(const TCollaborationContent* content, const std::string& password,
                                        bool edit) {
  // A null content is refused locally, without sending anything.
  if (content == nullptr) return false;
  // Dispatches on the exact dynamic type, so a class derived from one of the three matches none of
  // them and yields false.
  const std::type_info& type = typeid(*content);
  if (type == typeid(TCollaborationIconContent)) {
    const auto* icon = static_cast<const TCollaborationIconContent*>(content);
    return edit ? CanEditIcon(icon, password) : CanDeleteIcon(icon, password);
  }
  if (type == typeid(TCollaborationGenericContent)) {
    const auto* generic = static_cast<const TCollaborationGenericContent*>(content);
    return edit ? CanEditGenericContent(generic, password) : CanDeleteGenericContent(generic, password);
  }
  if (type == typeid(TCollaborationCommentContent)) {
    const auto* comment = static_cast<const TCollaborationCommentContent*>(content);
    return edit ? CanEditComment(comment, password) : CanDeleteComment(comment, password);
  }
  return false;
}

// ---- icons -------------------------------------------------------------------------------------------

bool TCollaborationContentModule::CreateIcon(const std::string& name, const std::string& author, TAlphaColor color,
                                             uint32_t diameter, const std::string& password) {
  TCommandValues values;
  values.Name = FromScript(name);
  values.Author = FromScript(author);
  values.Color = color;
  values.Diameter = diameter;
  values.Password = FromScript(password);
  // Only the server's yes comes back; no id of the new icon is read.
  return Send(m_commands, kCreateIcon, values);
}

bool TCollaborationContentModule::CanEditIcon(const TCollaborationIconContent* icon, const std::string& password) {
  // A null icon answers false without a round trip; otherwise the server's yes decides.
  return icon != nullptr && Send(m_commands, kCheckIconEdit, IconValues(*icon, password));
}

bool TCollaborationContentModule::AdminEditIcon(const TCollaborationIconContent* icon, uint32_t flags,
                                                const std::string& name, const std::string& author,
                                                TAlphaColor color, uint32_t diameter,
                                                const std::string& newPassword) {
  // The new password is still the caller's; only the current password is replaced by the admin
  // one.
  return EditIcon(icon, flags, name, author, color, diameter, newPassword, AdminPassword());
}

bool TCollaborationContentModule::EditIcon(const TCollaborationIconContent* icon, uint32_t flags,
                                           const std::string& name, const std::string& author, TAlphaColor color,
                                           uint32_t diameter, const std::string& newPassword,
                                           const std::string& currentPassword) {
  if (icon == nullptr) return false;
  TCommandValues values = IconValues(*icon, currentPassword);
  // The flags choose which of name, author, colour, diameter and new password are written.
  // Unchosen values are still filled in here, and WriteFields skips them.
  values.Flags = flags;
  values.Name = FromScript(name);
  values.Author = FromScript(author);
  values.Color = color;
  values.Diameter = diameter;
  values.NewPassword = FromScript(newPassword);
  return Send(m_commands, kEditIcon, values);
}

bool TCollaborationContentModule::CanDeleteIcon(const TCollaborationIconContent* icon, const std::string& password) {
  return icon != nullptr && Send(m_commands, kCheckIconDelete, IconValues(*icon, password));
}

bool TCollaborationContentModule::AdminDeleteIcon(const TCollaborationIconContent* icon) {
  return DeleteIcon(icon, AdminPassword());
}

bool TCollaborationContentModule::DeleteIcon(const TCollaborationIconContent* icon, const std::string& password) {
  return icon != nullptr && Send(m_commands, kDeleteIcon, IconValues(*icon, password));
}

void TCollaborationContentModule::JumpToIcon(const TCollaborationIconContent* icon) {
  // Sent as an inform, so the script is never told whether the jump happened; a null icon sends
  // nothing.
  if (icon != nullptr) Send(m_commands, kJumpToIcon, IconValues(*icon));
}

bool TCollaborationContentModule::CategoryEnabled(const std::string& category) const {
  const TCollaboration* collaboration = Collaboration();
  // True only for a category named by the last collaboration content, matched exactly; false when
  // there is no collaboration.
  return collaboration != nullptr && collaboration->HasCategory(FromScript(category));
}

// ---- generic contents --------------------------------------------------------------------------------

bool TCollaborationContentModule::Update(const std::string& category) {
  TCollaboration* collaboration = Collaboration();
  TCollaborationGenericContentList* list =
      collaboration != nullptr ? collaboration->FindCategory(FromScript(category)) : nullptr;
  if (list == nullptr) {
    // Unlike the other methods, an unknown category throws here instead of returning false.
    throw TClientError("Impossible to update content. This category is not enabled for this project.");
  }
  TCommandValues values;
  values.Category = list->Category;
  // On a yes, the list parses the rest of the reply from the reader's blob; on a no, the list is
  // left as it was.
  return Send(m_commands, kUpdate, values, [list](TBlobReader& reader) { list->Parse(reader.Blob()); });
}

bool TCollaborationContentModule::CreateGenericContent(const std::string& category,
                                                       const TCollaborationIconContent* icon, const std::string& name,
                                                       const std::string& author, const TKyrnScriptDataBlob* data,
                                                       const std::string& password) {
  TCommandValues values;
  // The category is sent as given, without checking that the client holds a list for it.
  values.Category = FromScript(category);
  // Id 0 is sent when no icon is given.
  values.IconId = icon != nullptr ? icon->id : 0;
  values.Name = FromScript(name);
  values.Author = FromScript(author);
  values.Data = data;
  values.Password = FromScript(password);
  return Send(m_commands, kCreateContent, values);
}

bool TCollaborationContentModule::CanEditGenericContent(const TCollaborationGenericContent* content,
                                                        const std::string& password) {
  return content != nullptr && Send(m_commands, kCheckContentEdit, ContentValues(*content, password));
}

bool TCollaborationContentModule::AdminEditGenericContent(const TCollaborationGenericContent* content, uint32_t flags,
                                                          const TCollaborationIconContent* icon,
                                                          const std::string& name, const std::string& author,
                                                          const TKyrnScriptDataBlob* data,
                                                          const std::string& newPassword) {
  return EditGenericContent(content, flags, icon, name, author, data, newPassword, AdminPassword());
}

bool TCollaborationContentModule::EditGenericContent(const TCollaborationGenericContent* content, uint32_t flags,
                                                     const TCollaborationIconContent* icon, const std::string& name,
                                                     const std::string& author, const TKyrnScriptDataBlob* data,
                                                     const std::string& newPassword,
                                                     const std::string& currentPassword) {
  if (content == nullptr) return false;
  TCommandValues values = ContentValues(*content, currentPassword);
  values.Flags = flags;
  // A null icon sends 0, which is written only when the flags carry NewIcon.
  values.IconId = icon != nullptr ? icon->id : 0;
  values.Name = FromScript(name);
  values.Author = FromScript(author);
  values.Data = data;
  values.NewPassword = FromScript(newPassword);
  return Send(m_commands, kEditContent, values);
}

bool TCollaborationContentModule::CanDeleteGenericContent(const TCollaborationGenericContent* content,
                                                          const std::string& password) {
  return content != nullptr && Send(m_commands, kCheckContentDelete, ContentValues(*content, password));
}

bool TCollaborationContentModule::AdminDeleteGenericContent(const TCollaborationGenericContent* content) {
  return DeleteGenericContent(content, AdminPassword());
}

bool TCollaborationContentModule::DeleteGenericContent(const TCollaborationGenericContent* content,
                                                       const std::string& password) {
  return content != nullptr && Send(m_commands, kDeleteContent, ContentValues(*content, password));
}

TKyrnScriptDataBlob* TCollaborationContentModule::DownloadData(const TCollaborationGenericContent* content) {
  // Null for a null content, and also when the server says no; a refusal is not treated as an
  // error.
  if (content == nullptr) return nullptr;
  QByteArray data;
  const bool yes = Send(m_commands, kDownloadData, ContentValues(*content),
                        [&data](TBlobReader& reader) { data = reader.Binary("Impossible to read data."); });
  if (!yes) return nullptr;
  kyrn_blob* blob = nullptr;
  // A failure to create the blob is reported as out of memory.
  if (kyrn_api.kyrn_blob_create(&blob) != 0) throw std::bad_alloc();
  // The pointer owns the blob until it is handed out, so a failed write below frees it.
  TKyrnBlobPtr owned(blob);
  // Empty data leaves the new blob empty. Otherwise the bytes are written and the position is
  // reset to the start, so the script reads from the beginning.
  if (!data.isEmpty() && (kyrn_api.kyrn_blob_write_direct(blob, data.constData(), uint64_t(data.size())) != 0 ||
                          kyrn_api.kyrn_blob_seek(blob, 0, KYRN_BLOB_SEEK_START) != 0)) {
    throw std::bad_alloc();
  }
  // m_dataBlobs keeps the blob and returns the DataBlob the script holds, until DeleteData gives
  // it back.
  return m_dataBlobs.HandOut(owned.release());
}

TKyrnScriptDataBlob* TCollaborationContentModule::CreateData() {
  kyrn_blob* blob = nullptr;
  if (kyrn_api.kyrn_blob_create(&blob) != 0) throw std::bad_alloc();
  // An empty blob for the script to fill and then pass to CreateGenericContent or to an edit.
  return m_dataBlobs.HandOut(blob);
}

// Passed to m_dataBlobs as an untyped pointer; m_dataBlobs decides which pointers it acts on.
void TCollaborationContentModule::DeleteData(const void* data) { m_dataBlobs.Delete(data); }

// ---- comments ----------------------------------------------------------------------------------------

TCollaborationCommentList* TCollaborationContentModule::DownloadComments(TCollaborationGenericContent* content) {
  if (content == nullptr) return nullptr;
  // Comments already loaded are returned without asking the server again.
  if (content->Comments) return content->Comments.get();
  const bool yes = Send(m_commands, kDownloadComments, ContentValues(*content),
                        [content](TBlobReader& reader) { content->LoadComments(reader.Blob()); });
  return yes ? content->Comments.get() : nullptr;
}

bool TCollaborationContentModule::CreateComment(const TCollaborationGenericContent* content,
                                                const TCollaborationCommentContent* comment, const std::string& name,
                                                const std::string& author, const std::string& message,
                                                const std::string& password) {
  if (content == nullptr) return false;
  // The content's category and id, together with the caller's password, name where the comment
  // goes.
  TCommandValues values = ContentValues(*content, password);
  // The parent id is 0 when no comment is given.
  values.ParentId = comment != nullptr ? comment->id : 0;
  values.Name = FromScript(name);
  values.Author = FromScript(author);
  values.Message = FromScript(message);
  return Send(m_commands, kCreateComment, values);
}

bool TCollaborationContentModule::CanEditComment(const TCollaborationCommentContent* comment,
                                                 const std::string& password) {
  return comment != nullptr && Send(m_commands, kCheckCommentEdit, CommentValues(*comment, password));
}

bool TCollaborationContentModule::AdminEditComment(const TCollaborationCommentContent* comment, uint32_t flags,
                                                   const std::string& title, const std::string& author,
                                                   const std::string& message, const std::string& newPassword) {
  // Only the current password is the admin one. Title, author, message and new password are the
  // caller's, written according to the flags.
  return EditComment(comment, flags, title, author, message, newPassword, AdminPassword());
}

bool TCollaborationContentModule::EditComment(const TCollaborationCommentContent* comment, uint32_t flags,
                                              const std::string& title, const std::string& author,
                                              const std::string& message, const std::string& newPassword,
                                              const std::string& password) {
  if (comment == nullptr) return false;
  // The flags pick among title, author, message and new password. NewMessage alone, for example,
  // writes category, content id, comment id, flags, message, then the password.
  TCommandValues values = CommentValues(*comment, password);
  values.Flags = flags;
  values.Name = FromScript(title);
  values.Author = FromScript(author);
  values.Message = FromScript(message);
  values.NewPassword = FromScript(newPassword);
  return Send(m_commands, kEditComment, values);
}

bool TCollaborationContentModule::CanDeleteComment(const TCollaborationCommentContent* comment,
                                                   const std::string& password) {
  return comment != nullptr && Send(m_commands, kCheckCommentDelete, CommentValues(*comment, password));
}

bool TCollaborationContentModule::AdminDeleteComment(const TCollaborationCommentContent* comment) {
  return DeleteComment(comment, AdminPassword());
}

bool TCollaborationContentModule::DeleteComment(const TCollaborationCommentContent* comment,
                                                const std::string& password) {
  return comment != nullptr && Send(m_commands, kDeleteComment, CommentValues(*comment, password));
}

// ---- script API --------------------------------------------------------------------------------------

namespace {

using CollabModule = TCollaborationContentModule;
using Icon = TCollaborationIconContent;
using Content = TCollaborationGenericContent;
using Comment = TCollaborationCommentContent;
using S = std::string;

// Each wrapper takes the module as its last argument, as KyrnObjLast expects, and forwards its
// arguments unchanged.
bool ScriptCanEdit(TCollaborationContent* c, S password, CollabModule* m) { return m->CanEdit(c, password); }
bool ScriptCanDelete(TCollaborationContent* c, S password, CollabModule* m) { return m->CanDelete(c, password); }
// The script's Color arrives as a uint32 and converts to TAlphaColor when it is passed on.
bool ScriptCreateIcon(S name, S author, uint32_t color, uint32_t diameter, S password, CollabModule* m) {
  return m->CreateIcon(name, author, color, diameter, password);
}
bool ScriptCanEditIcon(Icon* icon, S password, CollabModule* m) { return m->CanEditIcon(icon, password); }
bool ScriptAdminEditIcon(Icon* icon, uint32_t flags, S name, S author, uint32_t color, uint32_t diameter,
                         S newPassword, CollabModule* m) {
  return m->AdminEditIcon(icon, flags, name, author, color, diameter, newPassword);
}
bool ScriptEditIcon(Icon* icon, uint32_t flags, S name, S author, uint32_t color, uint32_t diameter, S newPassword,
                    S currentPassword, CollabModule* m) {
  return m->EditIcon(icon, flags, name, author, color, diameter, newPassword, currentPassword);
}
bool ScriptCanDeleteIcon(Icon* icon, S password, CollabModule* m) { return m->CanDeleteIcon(icon, password); }
bool ScriptAdminDeleteIcon(Icon* icon, CollabModule* m) { return m->AdminDeleteIcon(icon); }
bool ScriptDeleteIcon(Icon* icon, S password, CollabModule* m) { return m->DeleteIcon(icon, password); }
void ScriptJumpToIcon(Icon* icon, CollabModule* m) { m->JumpToIcon(icon); }
bool ScriptCategoryEnabled(S category, CollabModule* m) { return m->CategoryEnabled(category); }
bool ScriptUpdateCategory(S category, CollabModule* m) { return m->Update(category); }
bool ScriptCreateGenericContent(S category, Icon* icon, S name, S author, TKyrnScriptDataBlob* data, S password,
                                CollabModule* m) {
  return m->CreateGenericContent(category, icon, name, author, data, password);
}
bool ScriptCanEditGenericContent(Content* c, S password, CollabModule* m) { return m->CanEditGenericContent(c, password); }
bool ScriptAdminEditGenericContent(Content* c, uint32_t flags, Icon* icon, S name, S author,
                                   TKyrnScriptDataBlob* data, S newPassword, CollabModule* m) {
  return m->AdminEditGenericContent(c, flags, icon, name, author, data, newPassword);
}
bool ScriptEditGenericContent(Content* c, uint32_t flags, Icon* icon, S name, S author, TKyrnScriptDataBlob* data,
                              S newPassword, S currentPassword, CollabModule* m) {
  return m->EditGenericContent(c, flags, icon, name, author, data, newPassword, currentPassword);
}
bool ScriptCanDeleteGenericContent(Content* c, S password, CollabModule* m) {
  return m->CanDeleteGenericContent(c, password);
}
bool ScriptAdminDeleteGenericContent(Content* c, CollabModule* m) { return m->AdminDeleteGenericContent(c); }
bool ScriptDeleteGenericContent(Content* c, S password, CollabModule* m) { return m->DeleteGenericContent(c, password); }
TKyrnScriptDataBlob* ScriptDownloadData(Content* c, CollabModule* m) { return m->DownloadData(c); }
TKyrnScriptDataBlob* ScriptCreateData(CollabModule* m) { return m->CreateData(); }
// Takes the DataBlob unchecked: a stale or foreign one is the module's to ignore.
void ScriptDeleteData(void* data, CollabModule* m) { m->DeleteData(data); }
TCollaborationCommentList* ScriptDownloadComments(Content* c, CollabModule* m) { return m->DownloadComments(c); }
bool ScriptCreateComment(Content* c, Comment* comment, S name, S author, S message, S password, CollabModule* m) {
  return m->CreateComment(c, comment, name, author, message, password);
}
bool ScriptCanEditComment(Comment* comment, S password, CollabModule* m) { return m->CanEditComment(comment, password); }
bool ScriptAdminEditComment(Comment* comment, uint32_t flags, S title, S author, S message, S newPassword,
                            CollabModule* m) {
  return m->AdminEditComment(comment, flags, title, author, message, newPassword);
}
bool ScriptEditComment(Comment* comment, uint32_t flags, S title, S author, S message, S newPassword, S password,
                       CollabModule* m) {
  return m->EditComment(comment, flags, title, author, message, newPassword, password);
}
bool ScriptCanDeleteComment(Comment* comment, S password, CollabModule* m) {
  return m->CanDeleteComment(comment, password);
}
bool ScriptAdminDeleteComment(Comment* comment, CollabModule* m) { return m->AdminDeleteComment(comment); }
bool ScriptDeleteComment(Comment* comment, S password, CollabModule* m) { return m->DeleteComment(comment, password); }

const char* const kContentModuleType = "VelmoraCollaborationContentModule";
const char* const kFlagEnum = "CollaborationFlag";

// Each name is registered with its flag's value, so scripts can combine these into the flags
// argument of the edit methods.
const struct {
  const char* Name;
  TCollaborationFlag Value;
} kFlags[] = {{"NewName", NewName},         {"NewAuthor", NewAuthor},     {"NewPassword", NewPassword},
              {"NewMessage", NewMessage},   {"NewColor", NewColor},       {"NewDiameter", NewDiameter},
              {"NewData", NewData},         {"NewIcon", NewIcon}};

// After "bool get_Enabled()", in this order.
const TScriptMethodRow kCollaborationModuleMethods[] = {
    {"bool CanEdit(CollaborationContent @content, string password)", KyrnObjLast<&ScriptCanEdit>()},
    {"bool CanDelete(CollaborationContent @content, string password)", KyrnObjLast<&ScriptCanDelete>()},
    {"bool CreateIcon(string name, string author, Color color, uint32 diameter, string password)",
     KyrnObjLast<&ScriptCreateIcon>()},
    {"bool CanEditIcon(CollaborationIcon @icon, string password)", KyrnObjLast<&ScriptCanEditIcon>()},
    {"bool AdminEditIcon(CollaborationIcon @icon, uint32 flags, string name, string author, Color color, "
     "uint32 diameter, string newpassword)",
     KyrnObjLast<&ScriptAdminEditIcon>()},
    {"bool EditIcon(CollaborationIcon @icon, uint32 flags, string name, string author, Color color, "
     "uint32 diameter, string newpassword, string currentpassword)",
     KyrnObjLast<&ScriptEditIcon>()},
    {"bool CanDeleteIcon(CollaborationIcon @icon, string password)", KyrnObjLast<&ScriptCanDeleteIcon>()},
    {"bool AdminDeleteIcon(CollaborationIcon @icon)", KyrnObjLast<&ScriptAdminDeleteIcon>()},
    {"bool DeleteIcon(CollaborationIcon @icon, string password)", KyrnObjLast<&ScriptDeleteIcon>()},
    {"void JumpToIcon(CollaborationIcon @icon)", KyrnObjLast<&ScriptJumpToIcon>()},
    {"bool CategoryEnabled(string category)", KyrnObjLast<&ScriptCategoryEnabled>()},
    {"bool Update(string category)", KyrnObjLast<&ScriptUpdateCategory>()},
    {"bool CreateGenericContent(string category, CollaborationIcon @icon, string name, string author, "
     "DataBlob @data, string password)",
     KyrnObjLast<&ScriptCreateGenericContent>()},
    {"bool CanEditGenericContent(CollaborationGenericContent @content, string password)",
     KyrnObjLast<&ScriptCanEditGenericContent>()},
    {"bool AdminEditGenericContent(CollaborationGenericContent @content, uint32 flags, CollaborationIcon @icon, "
     "string name, string author, DataBlob @data, string newpassword)",
     KyrnObjLast<&ScriptAdminEditGenericContent>()},
    {"bool EditGenericContent(CollaborationGenericContent @content, uint32 flags, CollaborationIcon @icon, "
     "string name, string author, DataBlob @data, string newpassword, string currentpassword)",
     KyrnObjLast<&ScriptEditGenericContent>()},
    {"bool CanDeleteGenericContent(CollaborationGenericContent @content, string password)",
     KyrnObjLast<&ScriptCanDeleteGenericContent>()},
    {"bool AdminDeleteGenericContent(CollaborationGenericContent @contentAdmin)",
     KyrnObjLast<&ScriptAdminDeleteGenericContent>()},
    {"bool DeleteGenericContent(CollaborationGenericContent @content, string password)",
     KyrnObjLast<&ScriptDeleteGenericContent>()},
    {"DataBlob @DownloadData(CollaborationGenericContent @content)", KyrnObjLast<&ScriptDownloadData>()},
    {"DataBlob @CreateData()", KyrnObjLast<&ScriptCreateData>()},
    {"void DeleteData(DataBlob @data)", KyrnObjLast<&ScriptDeleteData>()},
    {"CollaborationCommentList @DownloadComments(CollaborationGenericContent @content)",
     KyrnObjLast<&ScriptDownloadComments>()},
    {"bool CreateComment(CollaborationGenericContent @content, CollaborationComment @comment, string name, "
     "string author, string message, string password)",
     KyrnObjLast<&ScriptCreateComment>()},
    {"bool CanEditComment(CollaborationComment @comment, string password)", KyrnObjLast<&ScriptCanEditComment>()},
    {"bool AdminEditComment(CollaborationComment @content, uint32 flags, string title, string author, "
     "string message, string newpassword)",
     KyrnObjLast<&ScriptAdminEditComment>()},
    {"bool EditComment(CollaborationComment @content, uint32 flags, string title, string author, string message, "
     "string newpassword, string password)",
     KyrnObjLast<&ScriptEditComment>()},
    {"bool CanDeleteComment(CollaborationComment @comment, string password)",
     KyrnObjLast<&ScriptCanDeleteComment>()},
    {"bool AdminDeleteComment(CollaborationComment @comment)", KyrnObjLast<&ScriptAdminDeleteComment>()},
    {"bool DeleteComment(CollaborationComment @comment, string password)", KyrnObjLast<&ScriptDeleteComment>()},
};

}  // namespace

void TCollaborationContentModule::Register(TKyrnScriptInstance& instance) {
  // The enum is registered before the type, then get_Enabled, then the table's methods in table
  // order.
  instance.RegisterEnum(kFlagEnum);
  for (const auto& flag : kFlags) instance.RegisterEnumValue(kFlagEnum, flag.Name, int(flag.Value));
  instance.RegisterObjectType(kContentModuleType);
  RegisterEnabled(instance, kContentModuleType);
  // The method signatures name types such as CollaborationIcon, CollaborationComment and DataBlob,
  // which must already be registered.
  RegisterScriptMethods(instance, kContentModuleType, kCollaborationModuleMethods);
}

}  // namespace velmora
