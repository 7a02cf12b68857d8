/*
 * Gives the session script its raw access to server extensions. It asks the extension "kyrn" about
 * another extension, builds and sends command DataBlobs, and calls script handlers for the data
 * updates an extension sends. Registrations are grouped by case-folded name and code and found
 * through a hash index. A dispatch can stop between handlers once the turn is over and resume from
 * m_pending through ContinueNotification. While a handler runs, m_dispatched marks its DataBlob,
 * so deleting it only empties it. Two test operations send a picture with command 255/0 and store
 * the answer's picture as a new file in the cache folder.
 */
#include "modules/CustomCommandModule.h"

#include <QDir>
#include <QFile>
#include <new>
#include <utility>

#include <KyrnEvents.h>
#include <KyrnFileAccess.h>
#include <KyrnLiveObjects.h>
#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>
#include <KyrnURI.h>

#include "connection/CommandBuilder.h"
#include "connection/Commandsunit.h"
#include "modules/ScriptMethodRow.h"
#include "utils/AppFolders.h"
#include "utils/BlobReader.h"
#include "utils/ClientError.h"
#include "utils/ScriptEvents.h"

namespace velmora {

namespace {

// Error texts are an operation and a step joined together. For example, kUploadOperation +
// kWriteDataStep is the failure that ReadUploadFile and ExecuteTestCommand3 throw.
const QString kUploadOperation = "Impossible to upload image. ";
const QString kWriteDataStep = "Impossible to write data.";
const QString kDownloadOperation = "Impossible to download image. ";
const QString kReadDataStep = "Impossible to read data.";

// Tries this many random names before giving up on storing a picture.
constexpr int kPictureNameAttempts = 16;

// RequireRequest names ScriptRequireExtension; any other request (IsAvailableRequest here) names
// ScriptIsExtensionAvailable.
QString WriteNameFailure(TCustomCommandModule::TCoreRequest request) {
  const char* native = request == TCustomCommandModule::RequireRequest ? "ScriptRequireExtension"
                                                                         : "ScriptIsExtensionAvailable";
  return QString("[TCustomCommandModule::%1] Impossible to write the extension name into the command").arg(native);
}

// Marks the handlers' DataBlob for the time of one handler's call.
class TDispatching {
 public:
  // The constructor stores `data` in the module's pointer and keeps what was there. The destructor
  // puts it back, also when a handler throws, so a dispatch nested inside a handler's wait gives
  // the outer handler's DataBlob back once it ends.
  TDispatching(TKyrnScriptDataBlob*& current, TKyrnScriptDataBlob* data)
      : m_current(current), m_previous(std::exchange(current, data)) {}
  ~TDispatching() { m_current = m_previous; }
  // A copy would restore the same pointer a second time when it was destroyed.
  TDispatching(const TDispatching&) = delete;
  TDispatching& operator=(const TDispatching&) = delete;

 private:
  // This refers to the module's m_dispatched, so a TDispatching must not outlive the module.
  TKyrnScriptDataBlob*& m_current;
  TKyrnScriptDataBlob* m_previous;
};

// A path of a script string: its bytes up to the first zero byte.
QString PathOf(const std::string& scriptString) { return QString::fromUtf8(scriptString.c_str()); }

}  // namespace

TCustomCommandModule::TCustomCommandModule(TCommandHandler& commands) : m_commands(commands) {}

// The destructor body runs before the members are destroyed, so every handler is freed while the
// registrations and groups still exist.
TCustomCommandModule::~TCustomCommandModule() { ClearScriptEvents(); }

std::unique_ptr<TKyrnObject> TCustomCommandModule::Create(TCommandHandler& commands, TContentList&) {
  return std::make_unique<TCustomCommandModule>(commands);
}

void TCustomCommandModule::ClearScriptEvents() {
  // No handler is left to call; a DataBlob in a running handler's hands stays until it returns.
  m_pending.Group = nullptr;
  // While any handler runs, its DataBlob must stay. A RunHandlers looping over m_pending then
  // meets the null Group, stops, and resets Data itself.
  if (m_dispatched == nullptr) m_pending.Data.reset();
  for (const auto& registration : m_registrations) {
    // std::exchange leaves the pointer null before Destroy, and RunHandlers skips a registration
    // with a null handler. The registration stays in its group.
    TKyrnScriptFunctionInstance::Destroy(std::exchange(registration->HandlerFunction, nullptr));
  }
}

void TCustomCommandModule::Register(TKyrnScriptInstance& instance) {
  using M = TCustomCommandModule;
  // The table is built once. Each row pairs a script declaration with a static native that takes
  // the script's arguments first and the module last.
  static const TScriptMethodRow kMethods[] = {
      {"bool RequireExtension(string kyrnExtension)", KyrnObjLast<&M::ScriptRequireExtension>()},
      {"bool IsExtensionAvailable(string kyrnExtension)", KyrnObjLast<&M::ScriptIsExtensionAvailable>()},
      {"DataBlob@ CreateCustomCommand(string kyrnExtension)", KyrnObjLast<&M::CreateCustomCommand>()},
      {"void SendInformCustomCommand(DataBlob@ Command)", KyrnObjLast<&M::SendInformCustomCommand>()},
      {"DataBlob@ SendExecuteCustomCommand(DataBlob@ Command)", KyrnObjLast<&M::SendExecuteCustomCommand>()},
      {"void DeleteCustomCommand(DataBlob@ Command)", KyrnObjLast<&M::DeleteCustomCommand>()},
      {"void DeleteCustomCommandResponse(DataBlob@ Response)", KyrnObjLast<&M::DeleteCustomCommandResponse>()},
      {"void AddNotifyEvent(string kyrnExtension, uint8 code, PluginNotification@ &in)",
       KyrnObjLast<&M::AddNotifyEvent>()},
      {"string ExecuteTestCommand(string UpImagePath)", KyrnObjLast<&M::ExecuteTestCommand>()},
      {"File@ ExecuteTestCommand3(File@ UpFile)", KyrnObjLast<&M::ExecuteTestCommand3>()},
  };
  const std::string type = "CustomCommandModule";
  // The funcdef is registered before the methods, because the declaration of AddNotifyEvent names
  // PluginNotification.
  instance.RegisterFuncdef("void PluginNotification(DataBlob @Data)");
  instance.RegisterObjectType(type);
  RegisterScriptMethods(instance, type, kMethods);
}

// ---- the extension "kyrn" ----------------------------------------------------------------------

bool TCustomCommandModule::AskCoreExtension(TCoreRequest request, const std::string& extension) {
  const QString failure = WriteNameFailure(request);
  // The command carries the request byte and then the extension name. Each write reports `failure`
  // if it fails.
  TCommandBuilder command = TCommandBuilder::Custom(m_commands, kCoreExtension, {}, failure);
  command.UInt8(request, failure).StdString(extension, failure);
  TKyrnBlobPtr answer;
  // A failed exchange or an empty answer counts as "no", the same as a non-zero byte or an answer
  // too short to read a byte from.
  if (!m_commands.Execute(command.Blob(), answer) || !answer) return false;
  uint8_t result = 0;
  if (kyrn_api.kyrn_blob_read_uint8(answer.get(), &result) != 0) return false;
  return result == 0;
}

bool TCustomCommandModule::ScriptRequireExtension(const std::string& extension, TCustomCommandModule* module) {
  return module->AskCoreExtension(RequireRequest, extension);
}

bool TCustomCommandModule::ScriptIsExtensionAvailable(const std::string& extension, TCustomCommandModule* module) {
  return module->AskCoreExtension(IsAvailableRequest, extension);
}

// ---- the script's own commands -------------------------------------------------------------------

void TCustomCommandModule::DeleteDataBlob(const void* address) {
  // IsLive screens out addresses of destroyed or never-made DataBlobs before any comparison or
  // deletion.
  if (address == nullptr || !TKyrnLiveObjects::IsLive(address)) return;
  if (m_dispatched != nullptr && address == static_cast<const void*>(m_dispatched)) {
    // The dispatch owns it: it only loses its copy of the payload.
    m_dispatched->SetBlob(nullptr);
    return;
  }
  // Every other live DataBlob goes to m_dataBlobs, which holds the ones it handed out.
  m_dataBlobs.Delete(address);
}

std::optional<int64_t> TCustomCommandModule::CommandHeaderSize() {
  // The size is measured once, from a command with an empty extension name, and then cached. When
  // no blob can be made, m_headerSize stays empty, so the next call tries again.
  if (!m_headerSize) {
    TKyrnBlobPtr empty = m_commands.CreateCustomCommand("");
    if (!empty) return std::nullopt;
    m_headerSize = kyrn_api.kyrn_blob_get_size(empty.get());
  }
  return m_headerSize;
}

kyrn_blob* TCustomCommandModule::SendableBlob(const TKyrnScriptDataBlob* command) {
  kyrn_blob* blob = command != nullptr ? command->GetBlob() : nullptr;
  if (blob == nullptr) return nullptr;
  const std::optional<int64_t> header = CommandHeaderSize();
  // With a header of 10 bytes, a 10-byte blob (header only) is sent and a 9-byte one is not.
  // Without a known header size, nothing is sent.
  return header && kyrn_api.kyrn_blob_get_size(blob) >= *header ? blob : nullptr;
}

TKyrnScriptDataBlob* TCustomCommandModule::CreateCustomCommand(const std::string& extension,
                                                               TCustomCommandModule* module) {
  // release passes the new blob into the DataBlob that m_dataBlobs hands out and later frees.
  return module->m_dataBlobs.HandOut(module->m_commands.CreateCustomCommand(extension).release());
}

void TCustomCommandModule::SendInformCustomCommand(TKyrnScriptDataBlob* command, TCustomCommandModule* module) {
  // An unsendable command is dropped without any error.
  if (kyrn_blob* blob = module->SendableBlob(command)) module->m_commands.Inform(blob);
}

TKyrnScriptDataBlob* TCustomCommandModule::SendExecuteCustomCommand(TKyrnScriptDataBlob* command,
                                                                    TCustomCommandModule* module) {
  TKyrnBlobPtr answer;
  if (kyrn_blob* blob = module->SendableBlob(command)) {
    // A failed Execute drops any partial answer, so the DataBlob handed out holds no blob, the
    // same as for an unsendable command.
    if (!module->m_commands.Execute(blob, answer)) answer.reset();
  }
  return module->m_dataBlobs.HandOut(answer.release());
}

void TCustomCommandModule::DeleteCustomCommand(void* command, TCustomCommandModule* module) {
  // Both delete natives go the same way, so a command and a response can each be deleted through
  // either one.
  module->DeleteDataBlob(command);
}

void TCustomCommandModule::DeleteCustomCommandResponse(void* response, TCustomCommandModule* module) {
  module->DeleteDataBlob(response);
}

// ---- notifications -----------------------------------------------------------------------------

uint64_t TCustomCommandModule::GroupHash(const QString& foldedName, uint8_t code) {
  // The code is mixed into the name's hash, so one name with several codes spreads over several
  // slots. Equal hashes are still possible, and FindGroup settles them by comparing name and code.
  return qHash(foldedName, QHashSeed::globalSeed()) ^ (uint64_t(code) * 0x9E3779B97F4A7C15ull);
}

TCustomCommandModule::TNotificationGroup* TCustomCommandModule::FindGroup(const QString& foldedName,
                                                                          uint8_t code) const {
  const TGroupSlot* slot = m_groupIndex.Find(GroupHash(foldedName, code), [&](const TGroupSlot& candidate) {
    // GroupAfter is the index plus one: a slot with GroupAfter 3 refers to m_groups[2].
    const TNotificationGroup& group = *m_groups[candidate.GroupAfter - 1];
    return group.Code == code && group.FoldedName == foldedName;
  });
  return slot != nullptr ? m_groups[slot->GroupAfter - 1].get() : nullptr;
}

TCustomCommandModule::TNotificationGroup& TCustomCommandModule::GroupFor(const std::string& extension, uint8_t code) {
  // Folding makes "Kyrn" and "KYRN" the same group.
  const QString folded = QString::fromUtf8(extension).toCaseFolded();
  if (TNotificationGroup* group = FindGroup(folded, code)) return *group;
  auto group = std::make_unique<TNotificationGroup>();
  group->FoldedName = folded;
  group->Code = code;
  // The group is pushed first, so size() is its index plus one. The first group gets GroupAfter 1,
  // which keeps 0 free to mark an empty slot.
  m_groups.push_back(std::move(group));
  const uint64_t hash = GroupHash(folded, code);
  // The predicate never matches, so Insert always adds a slot. That is correct because FindGroup
  // has just found none for this name and code.
  m_groupIndex.Insert(hash, [](const TGroupSlot&) { return false; }, TGroupSlot{hash, uint32_t(m_groups.size())});
  return *m_groups.back();
}

void TCustomCommandModule::AddNotifyEvent(const std::string& extension, uint8_t code,
                                          asIScriptFunction* const& handler, TCustomCommandModule* module) {
  // Each registration stays until the module goes: the script that adds it holds it, with its
  // place in the index; the registrations together are one thing the module keeps.
  TKyrnScriptMemoryCharge& held = module->ScriptCharge(&module->m_registrations);
  held.Resize(held.Bytes() + sizeof(TCustomCommandEvent) + sizeof(TKyrnScriptFunction) +
              3 * sizeof(std::unique_ptr<TCustomCommandEvent>) + extension.size() + 1);
  // Registering the same handler twice adds two members, and it is then called twice per update.
  TNotificationGroup& group = module->GroupFor(extension, code);
  auto registration = std::make_unique<TCustomCommandEvent>();
  registration->HandlerFunction = TKyrnScriptFunctionInstance::Create();
  registration->HandlerFunction->SetFunction(handler);
  registration->ExtensionName = extension;
  registration->NotificationCode = code;
  // The group keeps a plain pointer while m_registrations owns the registration. This code only
  // ever adds entries there, so the pointer stays valid for the module's life.
  group.Members.push_back(registration.get());
  module->m_registrations.push_back(std::move(registration));
}

bool TCustomCommandModule::DispatchNotification(const QString& origin, uint8_t code, kyrn_blob* payload,
                                                const TTurnOver& turnOver) {
  TNotificationGroup* group = FindGroup(origin.toCaseFolded(), code);
  // With nothing registered, the update is finished at once: nothing waits, so the result is true.
  if (group == nullptr || group->Members.empty()) return true;
  // A copy of the library's own: the payload's bytes belong to the update, and a handler may
  // write into its DataBlob.
  kyrn_blob* copy = nullptr;
  if (kyrn_api.kyrn_blob_create(&copy) != 0) throw std::bad_alloc();
  TKyrnBlobPtr owned(copy);
  if (kyrn_api.kyrn_blob_append_blob_data(copy, payload) != 0 ||
      kyrn_api.kyrn_blob_seek(copy, kyrn_api.kyrn_blob_get_position(payload), KYRN_BLOB_SEEK_START) != 0) {
    throw std::bad_alloc();
  }
  auto data = std::make_unique<TKyrnScriptDataBlob>();
  data->SetBlob(owned.release());
  // Handlers may register more while they run: only those registered before the update count.
  TPendingDispatch dispatch{group, 0, group->Members.size(), std::move(data)};
  // An update dispatched from inside a handler's wait runs its handlers at once, leaving those
  // of the outer update to it.
  if (m_dispatched != nullptr || HasPendingNotification()) return RunHandlers(dispatch, {});
  m_pending = std::move(dispatch);
  return RunHandlers(m_pending, turnOver);
}

bool TCustomCommandModule::ContinueNotification(const TTurnOver& turnOver) {
  // Inside a handler (m_dispatched set), nothing resumes, so a handler's wait cannot run the rest
  // of its own update.
  if (m_dispatched != nullptr || !HasPendingNotification()) return true;
  return RunHandlers(m_pending, turnOver);
}

bool TCustomCommandModule::RunHandlers(TPendingDispatch& dispatch, const TTurnOver& turnOver) {
  while (dispatch.Group != nullptr && dispatch.Next < dispatch.End) {
    // Next advances before the call. If a handler throws, the dispatch later resumes with the
    // handler after it.
    TCustomCommandEvent& registration = *dispatch.Group->Members[dispatch.Next++];
    if (registration.HandlerFunction != nullptr && registration.HandlerFunction->IsAssigned()) {
      TKyrnScriptDataBlob* data = dispatch.Data.get();
      TDispatching dispatching(m_dispatched, data);
      RaiseScriptEvent(registration.HandlerFunction, data);
    }
    // The turn is checked only while handlers remain. With End 3, the call at index 2 leaves Next
    // at 3, so the loop ends with true and not false.
    if (dispatch.Next < dispatch.End && turnOver && turnOver()) return false;
  }
  dispatch.Group = nullptr;
  // This frees the payload copy. When `dispatch` is m_pending, the null Group ends
  // HasPendingNotification.
  dispatch.Data.reset();
  return true;
}

// ---- the picture upload test -----------------------------------------------------------------

QByteArray TCustomCommandModule::ReadUploadFile(const QString& path) {
  // Only an active access policy can refuse a path. With no policy, every path is read.
  if (const TKyrnFileAccess* access = TKyrnFileAccess::Active(); access != nullptr && !access->IsAllowed(path)) {
    throw TClientError(kUploadOperation + kWriteDataStep);
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw TClientError("Cannot open file \"" + path + "\"");
  // One byte more than allowed tells a file that is too big, whatever its size claims.
  const QByteArray bytes = file.read(qint64(kPictureSizeLimit) + 1);
  if (uint64_t(bytes.size()) > kPictureSizeLimit) throw TClientError(kUploadOperation + kWriteDataStep);
  return bytes;
}

TKyrnBlobPtr TCustomCommandModule::ExchangePicture(const QByteArray& picture) {
  // The picture goes out as one binary block. The answer comes back positioned after the response
  // step that Execute reads.
  return TCommandBuilder(m_commands, 255, 0, kUploadOperation, kWriteDataStep)
      .Binary(picture, kWriteDataStep)
      .Execute(TCommandBuilder::kResponseStep);
}

QString TCustomCommandModule::StorePicture(const char* data, qint64 size, std::unique_ptr<TKyrnFile> contents) {
  const QString folder = GetAppDataPath("/Thumbnails/Cache");
  QDir().mkpath(folder);
  // Up to kPictureNameAttempts names are tried. A name that already exists moves on to the next
  // one; any other failure to open stops and throws.
  for (int attempt = 0; attempt < kPictureNameAttempts; ++attempt) {
    const QString path = folder + "/" + GenerateRandomString(6) + ".png";
    QFile file(path);
    // A new file only: an existing name (or a link placed there) is never written through.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      if (file.exists()) continue;
      break;
    }
    // A short write removes the partial file and throws. A size of 0 stores an empty file.
    if (size > 0 && file.write(data, size) != size) {
      file.remove();
      break;
    }
    file.close();
    // Keep holds the file together with `contents` (the File over it). On a throw, `contents` is
    // destroyed with the parameter.
    m_pictures.Keep(std::make_unique<TStoredFile>(path, std::move(contents)));
    return path;
  }
  throw TClientError("Cannot create file in \"" + folder + "\"");
}

std::string TCustomCommandModule::StoreAnsweredPicturePath(kyrn_blob* answer) {
  const QByteArray picture = TBlobReader(answer, kDownloadOperation).Binary(kReadDataStep);
  // A block larger than kPictureSizeLimit is refused before anything is written to disk.
  if (uint64_t(picture.size()) > kPictureSizeLimit) throw TClientError(kDownloadOperation + kReadDataStep);
  return StorePicture(picture.constData(), picture.size()).toStdString();
}

TKyrnFile* TCustomCommandModule::StoreAnsweredPictureFile(kyrn_blob* answer) {
  uint8_t* bytes = nullptr;
  uint64_t size = 0;
  if (kyrn_api.kyrn_blob_read_binary(answer, &bytes, &size) != 0) {
    throw TClientError(kDownloadOperation + kReadDataStep);
  }
  // The buffer owns the bytes until the File exists. If the File's constructor throws, the buffer
  // still frees them.
  TKyrnBuffer<uint8_t> picture(bytes);
  // The File refuses a picture that is too big and then leaves the bytes here.
  auto file = std::make_unique<TKyrnFile>(picture.get(), size);
  picture.release();
  // The module keeps the File with its picture file, so a script that calls this again and
  // again holds at most kKeptPictures of them.
  TKyrnFile* handed = file.get();
  const QString path = StorePicture(reinterpret_cast<const char*>(handed->GetDataBinary()), qint64(size), std::move(file));
  // An empty picture gets no URI.
  if (size > 0) {
    const TKyrnURI uri(path);
    handed->SetURI(&uri);
  }
  return handed;
}

std::string TCustomCommandModule::ExecuteTestCommand(const std::string& upImagePath, TCustomCommandModule* module) {
  // `answer` frees the answer blob when the method returns, after the path has been stored.
  const QByteArray upload = ReadUploadFile(PathOf(upImagePath));
  TKyrnBlobPtr answer = module->ExchangePicture(upload);
  return module->StoreAnsweredPicturePath(answer.get());
}

TKyrnFile* TCustomCommandModule::ExecuteTestCommand3(TKyrnFile* upFile, TCustomCommandModule* module) {
  // A File is refused if it is null, over the limit, or non-empty without data.
  if (upFile == nullptr || upFile->GetSize() > kPictureSizeLimit ||
      (upFile->GetSize() > 0 && upFile->GetDataBinary() == nullptr)) {
    throw TClientError(kUploadOperation + kWriteDataStep);
  }
  // fromRawData does not copy, so upFile's bytes must stay valid until ExchangePicture has sent
  // them.
  const QByteArray upload = QByteArray::fromRawData(reinterpret_cast<const char*>(upFile->GetDataBinary()),
                                                    qsizetype(upFile->GetSize()));
  TKyrnBlobPtr answer = module->ExchangePicture(upload);
  return module->StoreAnsweredPictureFile(answer.get());
}

}  // namespace velmora
