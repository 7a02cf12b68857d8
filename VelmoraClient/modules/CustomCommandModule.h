#pragma once
// TCustomCommandModule (script type CustomCommandModule): the session script's raw access to
// the server's extensions. The script asks the server's own extension "kyrn" whether another
// extension is available (sub-code 1) or has it required (sub-code 3), builds commands for
// any extension in DataBlobs and sends them, and registers handlers for the data updates an
// extension sends (by extension name, in any letter case, and code). Two test operations
// upload a picture with the program command 255/0 and store the answer's picture in a new file
// of the thumbnail cache folder. The module keeps the last kKeptPictures of those files: a
// newer one removes the oldest, and the module's end removes those left. The File that the
// file form hands to the script belongs to the module with the picture file it names and goes
// with it: a script handle to it is stale from then on.
//
// The module is never switched off by the permission word: its operations always run.
//
// DataBlobs: those the module hands out (CreateCustomCommand, SendExecuteCustomCommand) are
// the script's to delete, and the module frees whichever are left when it goes. The DataBlob
// a notification handler receives holds the module's own copy of the update's payload and
// lives for that dispatch only; deleting it from a handler only empties it. Deleting any
// other DataBlob, a destroyed one or null does nothing. A DataBlob that holds no blob, or a
// blob shorter than a command's header, is never sent.
//
// Everything runs on the UI thread (the script's calls and the data dispatch).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <kyrn_open_table.hpp>

#include <KyrnFile.h>
#include <KyrnScriptCommon.h>
#include <KyrnScriptDataBlob.h>

#include <kyrn_blob.h>

#include "utils/KyrnBuffers.h"
#include "utils/RecentObjects.h"
#include "utils/ScriptDataBlobs.h"

class TKyrnScriptInstance;
class TKyrnScriptFunctionInstance;

namespace velmora {

class TCommandHandler;
class TContentList;

// One notification registration: the handler is called for the updates of `ExtensionName`
// (any letter case) with `NotificationCode`.
struct TCustomCommandEvent {
  TKyrnScriptFunctionInstance* HandlerFunction = nullptr;  // owned
  std::string ExtensionName;
  uint8_t NotificationCode = 0;
};

// A file the module wrote; removed with the object, and the File handed out over it (if any)
// freed with it.
class TStoredFile {
 public:
  TStoredFile(QString path, std::unique_ptr<TKyrnFile> contents)
      : m_path(std::move(path)), m_contents(std::move(contents)) {}
  ~TStoredFile() { QFile::remove(m_path); }
  TStoredFile(const TStoredFile&) = delete;
  TStoredFile& operator=(const TStoredFile&) = delete;

 private:
  QString m_path;
  std::unique_ptr<TKyrnFile> m_contents;
};

class TCustomCommandModule : public TKyrnObject {
 public:
  // The name of the server's own extension and its sub-codes.
  static constexpr const char* kCoreExtension = "kyrn";
  enum TCoreRequest : uint8_t { IsAvailableRequest = 1, SaveRequest = 2, RequireRequest = 3 };
  // The largest picture the upload test reads from disk or takes from an answer.
  static constexpr uint64_t kPictureSizeLimit = kyrnFileSizeLimit;
  // The answers' picture files kept in the cache folder at once.
  static constexpr size_t kKeptPictures = 16;

  explicit TCustomCommandModule(TCommandHandler& commands);
  ~TCustomCommandModule() override;
  TCustomCommandModule(const TCustomCommandModule&) = delete;
  TCustomCommandModule& operator=(const TCustomCommandModule&) = delete;

  // The module row's constructor.
  static std::unique_ptr<TKyrnObject> Create(TCommandHandler& commands, TContentList& contents);
  // The funcdef PluginNotification and the type CustomCommandModule with its methods.
  static void Register(TKyrnScriptInstance& instance);

  // Tells whether the turn of the event loop has used its time up.
  using TTurnOver = std::function<bool()>;
  // Calls the handlers registered for `origin` and `code`, in registration order, all with
  // one DataBlob over a copy of `payload` positioned where `payload` is; the payload itself
  // is only read. Once `turnOver` (when given) answers true after a handler, the handlers
  // left wait for ContinueNotification: false then.
  bool DispatchNotification(const QString& origin, uint8_t code, kyrn_blob* payload, const TTurnOver& turnOver = {});
  // Whether handlers of an update wait for a later turn.
  bool HasPendingNotification() const { return m_pending.Group != nullptr; }
  // Calls the handlers of the update that wait, as DispatchNotification does; true when none
  // is left waiting.
  bool ContinueNotification(const TTurnOver& turnOver = {});
  // Frees every registration's handler: the script instance is about to be destroyed.
  void ClearScriptEvents();

  // Asks "kyrn" with `request` (1 or 3) about `extension`: true when the answer's byte is 0;
  // false for a failed exchange or an answer without a byte. Only a failed write throws.
  bool AskCoreExtension(TCoreRequest request, const std::string& extension);

  // The natives of the script methods (the script's arguments, then the module).
  static bool ScriptRequireExtension(const std::string& extension, TCustomCommandModule* module);
  static bool ScriptIsExtensionAvailable(const std::string& extension, TCustomCommandModule* module);
  static TKyrnScriptDataBlob* CreateCustomCommand(const std::string& extension, TCustomCommandModule* module);
  static void SendInformCustomCommand(TKyrnScriptDataBlob* command, TCustomCommandModule* module);
  static TKyrnScriptDataBlob* SendExecuteCustomCommand(TKyrnScriptDataBlob* command, TCustomCommandModule* module);
  // Take the DataBlob unchecked: the module decides what a stale or unknown one means.
  static void DeleteCustomCommand(void* command, TCustomCommandModule* module);
  static void DeleteCustomCommandResponse(void* response, TCustomCommandModule* module);
  static void AddNotifyEvent(const std::string& extension, uint8_t code, asIScriptFunction* const& handler,
                             TCustomCommandModule* module);
  static std::string ExecuteTestCommand(const std::string& upImagePath, TCustomCommandModule* module);
  static TKyrnFile* ExecuteTestCommand3(TKyrnFile* upFile, TCustomCommandModule* module);
  // The two forms' second half: the picture of the upload test's answer (positioned at its
  // binary block) stored in a new file of the cache folder, as its path or as a File over it
  // that the module keeps. Throw the download step's failure for an answer without a whole
  // picture or with one over kPictureSizeLimit.
  std::string StoreAnsweredPicturePath(kyrn_blob* answer);
  TKyrnFile* StoreAnsweredPictureFile(kyrn_blob* answer);

  const std::vector<std::unique_ptr<TCustomCommandEvent>>& Registrations() const { return m_registrations; }
  // The DataBlobs handed out and not deleted yet.
  size_t DataBlobCount() const { return m_dataBlobs.Count(); }
  // The answers' picture files kept now (with the Files handed out over them).
  size_t PictureCount() const { return m_pictures.Size(); }

 private:
  void DeleteDataBlob(const void* address);
  // The command blob of `command` when it may be sent, else null.
  kyrn_blob* SendableBlob(const TKyrnScriptDataBlob* command);
  // The size of a command's header (request type, client ID, empty extension name); none
  // without a connection.
  std::optional<int64_t> CommandHeaderSize();
  // Sends `picture` with 255/0 and returns the answer's picture blob, positioned at the block.
  TKyrnBlobPtr ExchangePicture(const QByteArray& picture);
  // Writes the picture into a new file of the thumbnail cache folder, kept with the others
  // together with `contents` (the File over it, or null); returns its path.
  QString StorePicture(const char* data, qint64 size, std::unique_ptr<TKyrnFile> contents = nullptr);
  // The whole file at `path` when the running script may read it and it is not too big.
  static QByteArray ReadUploadFile(const QString& path);

  // The registrations of one extension name (its letter case folded) and code, in
  // registration order.
  struct TNotificationGroup {
    QString FoldedName;
    uint8_t Code = 0;
    std::vector<TCustomCommandEvent*> Members;
  };
  struct TGroupSlot {
    uint64_t Hash;
    uint32_t GroupAfter;  // the group's index + 1; 0: an empty slot
  };
  struct TGroupPolicy {
    using Slot = TGroupSlot;
    static bool IsEmpty(const TGroupSlot& slot) { return slot.GroupAfter == 0; }
    static uint64_t HashOf(const TGroupSlot& slot) { return slot.Hash; }
    static constexpr size_t kMinimumSlots = 16;
  };
  // The handlers of an update still to be called, from Next up to End of Group's members.
  struct TPendingDispatch {
    TNotificationGroup* Group = nullptr;
    size_t Next = 0, End = 0;
    std::unique_ptr<TKyrnScriptDataBlob> Data;
  };
  static uint64_t GroupHash(const QString& foldedName, uint8_t code);
  TNotificationGroup* FindGroup(const QString& foldedName, uint8_t code) const;
  TNotificationGroup& GroupFor(const std::string& extension, uint8_t code);
  // Calls the handlers of `dispatch` until they are done (true) or the turn is over (false).
  bool RunHandlers(TPendingDispatch& dispatch, const TTurnOver& turnOver);

  TCommandHandler& m_commands;
  std::vector<std::unique_ptr<TCustomCommandEvent>> m_registrations;
  std::vector<std::unique_ptr<TNotificationGroup>> m_groups;
  kyrn::OpenTable<TGroupPolicy> m_groupIndex;
  TPendingDispatch m_pending;
  TScriptDataBlobs m_dataBlobs;
  TKyrnScriptDataBlob* m_dispatched = nullptr;  // the handlers' DataBlob during a dispatch
  std::optional<int64_t> m_headerSize;
  TRecentObjects<TStoredFile, kKeptPictures> m_pictures;
};

}  // namespace velmora
