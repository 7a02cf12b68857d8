/*
 * Serves the script type VelmoraEditModule. It sends the editor's requests as commands of group 0,
 * and does nothing for any request while the module is disabled. It keeps the selected model
 * instance it parses from data updates and reports changes through two script events. The event
 * functions live in static fields that Register fills and ClearScriptEvents empties. Selections it
 * has replaced stay in m_previous so that script handles to them remain readable.
 */
#include "EditModule.h"

#include <QFile>
#include <QFileInfo>
#include <exception>

#include <KyrnFileAccess.h>
#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>
#include <KyrnURI.h>

#include "connection/CommandBuilder.h"
#include "connection/Commandsunit.h"
#include "modules/ModelContents.h"
#include "modules/ScriptMethodRow.h"
#include "utils/BlobReader.h"
#include "utils/ClientError.h"
#include "utils/ScriptEvents.h"

namespace velmora {

namespace {

// These texts are shared by several requests that write the same field.
const QString kWriteModelType = "Impossible to write the model type into command blob.";
const QString kWriteMouseX = "Impossible to write Mouse x into command blob.";
const QString kWriteMouseY = "Impossible to write Mouse y into command blob.";
const QString kWriteCategory = "Impossible to write the model category into command blob.";
const QString kWriteFile = "Impossible to write a file into command blob.";

// A category goes out as the low 8 bits of its value (AllModels: 255).
uint8_t CategoryByte(int32_t category) { return uint8_t(category & 0xFF); }

// "AddNewModel" becomes "[TEditModule::AddNewModel]", which starts the request's failure texts.
QString OperationText(const char* operation) { return QString("[TEditModule::%1]").arg(operation); }

// VelmoraEditModule's methods, in registration order.
const TScriptMethodRow kEditMethods[] = {
    {"void RotateSelectedModelInstance(float NewAngle)", KyrnMethod<&TEditModule::RotateSelectedModel>()},
    {"void TranslateSelectedModelInstance(float X, float Y, float Z)",
     KyrnMethod<&TEditModule::TranslateSelectedModel>()},
    {"void DeleteSelectedModelInstance()", KyrnMethod<&TEditModule::DeleteSelectedModelInstance>()},
    {"void AddNewModel(URI@ ModelURI, string ModelName, ModelCategory Category)",
     KyrnMethod<&TEditModule::AddNewModel>()},
    {"void EditModel(Model@ Model, string ModelName, ModelCategory Category)", KyrnMethod<&TEditModule::EditModel>()},
    {"void PlaceModelInstance(Model@ Model, float MouseX, float MouseY)",
     KyrnMethod<&TEditModule::PlaceModelInstance>()},
    {"void SelectModelInstance(float MouseX, float MouseY)", KyrnMethod<&TEditModule::SelectModelInstance>()},
    {"void UnselectModelInstance()", KyrnMethod<&TEditModule::UnselectModelInstance>()},
    {"void SaveProject()", KyrnMethod<&TEditModule::SaveProject>()},
    {"ModelInstance@ get_SelectedInstance()", KyrnMethod<&TEditModule::SelectedInstance>()},
    {"bool get_Editing()", KyrnMethod<&TEditModule::GetEditing>()},
    {"void set_Editing(bool Value)", KyrnMethod<&TEditModule::SetEditing>()},
};

}  // namespace

TEditModule::TEditModule(TCommandHandler& commands, TContentList& contents) : TActionModule(commands, contents) {
  ClearScriptEvents();
}

TEditModule::~TEditModule() { ClearScriptEvents(); }

TCommandBuilder TEditModule::Command(uint8_t command, const char* operation) {
  const QString text = OperationText(operation);
  // The operation text reaches both SessionCommands and the builder, so any failure names the
  // request.
  return TCommandBuilder(SessionCommands(text), 0, command, text);
}

// ---- requests -------------------------------------------------------------------------------------

void TEditModule::RotateSelectedModel(float angle) {
  if (!GetEnabled()) return;
  // The kept instance takes the new angle at once, and the command is sent even when nothing is
  // selected.
  if (m_selected) m_selected->SetYawAngle(angle);
  Command(155, "RotateSelectedModel").Float(angle, "Impossible to write the new angle into command blob.").Inform();
}

void TEditModule::TranslateSelectedModel(float x, float y, float z) {
  if (!GetEnabled()) return;
  if (m_selected) m_selected->SetPosition(x, y, z);
  Command(154, "TranslateSelectedModel")
      .Float(x, "Impossible to write a X into command blob.")
      .Float(y, "Impossible to write a Y into command blob.")
      .Float(z, "Impossible to write a Z into command blob.")
      .Inform();
}

void TEditModule::DeleteSelectedModelInstance() {
  // These requests carry no payload: only the group 0 and the codes 157 and 158.
  if (GetEnabled()) SessionCommands(OperationText("DeleteSelectedModelInstance")).SendCommand(0, 157);
}

void TEditModule::UnselectModelInstance() {
  if (GetEnabled()) SessionCommands(OperationText("UnselectModelInstance")).SendCommand(0, 158);
}

void TEditModule::AddNewModel(const TKyrnURI* modelURI, const std::string& modelName, int32_t category) {
  if (!GetEnabled()) return;
  const char* operation = "AddNewModel";
  if (modelURI == nullptr) throw TClientError(OperationText(operation) + "Impossible to add a model without its file.");
  // An unset URI gives an empty path, which ReadModelFile refuses (it is not a file), so the
  // request throws.
  const QString path = modelURI->IsSet() ? modelURI->GetPath() : QString();
  TCommandBuilder command = Command(153, operation);
  command.StdString(modelName, "Impossible to write a model name into command blob.")
      .String(FileExtension(path), "Impossible to write the file extension into command blob.");
  const std::optional<QByteArray> file = ReadModelFile(path);
  // An unreadable file throws after the name and extension are written, and the half-built command
  // is never sent.
  if (!file) throw TClientError(OperationText(operation) + kWriteFile);
  command.File(*file, kWriteFile).UInt8(CategoryByte(category), kWriteCategory).Inform();
}

void TEditModule::EditModel(const TModelContent* model, const std::string& modelName, int32_t category) {
  if (!GetEnabled()) return;
  if (model == nullptr)
    throw TClientError(OperationText("EditModel") + "Impossible to edit a model that does not exist.");
  Command(150, "EditModel")
      .UInt8(model->ModelType, kWriteModelType)
      .UInt32(model->ModelID(), "Impossible to write a model ID into command blob.")
      .Operation(OperationText("RenameModel"))
      .StdString(modelName, "Impossible to write a model name into command blob.")
      .Operation(OperationText("EditModel"))
      .UInt8(CategoryByte(category), kWriteCategory)
      .Inform();
}

void TEditModule::PlaceModelInstance(const TModelContent* model, float mouseX, float mouseY) {
  if (!GetEnabled()) return;
  if (model == nullptr) {
    throw TClientError(OperationText("PlaceModelInstance") + "Impossible to place a model that does not exist.");
  }
  Command(151, "PlaceModelInstance")
      .UInt8(model->ModelType, kWriteModelType)
      .UInt32(model->ModelID(), "Impossible to write the model ID into command blob.")
      .Float(mouseX, kWriteMouseX)
      .Float(mouseY, kWriteMouseY)
      .Inform();
}

void TEditModule::SelectModelInstance(float mouseX, float mouseY) {
  if (!GetEnabled()) return;
  Command(149, "SelectModelInstance").Float(mouseX, kWriteMouseX).Float(mouseY, kWriteMouseY).Inform();
}

void TEditModule::SaveProject() {
  // This sends the "kyrn" sub-code 2 (SaveRequest in TCustomCommandModule) through CommandHandler
  // itself. With no handler, nothing happens.
  if (!GetEnabled() || CommandHandler == nullptr) return;
  try {
    TCommandBuilder::Custom(*CommandHandler, "kyrn").UInt8(2, "Impossible to write into command blob.").Inform();
  } catch (const std::exception&) {
    // The server reports the save through its save status; a request that did not go out
    // is not reported.
  }
}

void TEditModule::SetEditing(bool editing) {
  // While the module is disabled, Editing keeps its value.
  if (GetEnabled()) m_editing = editing;
}

// ---- model files -------------------------------------------------------------------------------------

std::optional<QByteArray> TEditModule::ReadModelFile(const QString& path) {
  const TKyrnFileAccess* policy = TKyrnFileAccess::Active();
  // With no active policy, no model file is read.
  if (policy == nullptr || !policy->IsAllowed(path)) return std::nullopt;
  // Only regular files: a device or a pipe could block or never end.
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > kMaxModelFileBytes) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const qint64 size = file.size();
  // The size is checked again after open, because the file may have changed since QFileInfo looked
  // at it.
  if (size > kMaxModelFileBytes) return std::nullopt;
  QByteArray bytes = file.read(size);
  // A file that changed while it was read is not sent.
  if (bytes.size() != size || !file.atEnd()) return std::nullopt;
  return bytes;
}

QString TEditModule::FileExtension(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf('.');
  // The extension includes its dot and comes from the file name only: "dir.v2/model.tar.gz" gives
  // ".gz", and "model" gives an empty string.
  return dot < 0 ? QString() : name.mid(dot);
}

// ---- data updates --------------------------------------------------------------------------------------

void TEditModule::ParseSelection(kyrn_blob* payload) {
  TBlobReader reader(payload);
  const uint8_t selectionType = reader.UInt8("Impossible to read the selection type.");
  std::unique_ptr<TModelInstanceContent> selected;
  // A type of 0 means no selection, and the handlers then receive a null instance. Otherwise the
  // ID, X, Y, Z and yaw follow in that order.
  if (selectionType != 0) {
    const uint32_t modelId = reader.UInt32("Impossible to read the Model ID.");
    const float x = reader.Float("Impossible to read the Model position X.");
    const float y = reader.Float("Impossible to read the Model position Y.");
    const float z = reader.Float("Impossible to read the Model position Z.");
    const float yaw = reader.Float("Impossible to read the Model position YawAngle.");
    selected = std::make_unique<TModelInstanceContent>(yaw, x, y, z, modelId);
  }
  // The previous instance stays readable through the handles the script kept, up to a bound.
  if (m_selected) m_previous.Keep(std::move(m_selected));
  m_selected = std::move(selected);
  RaiseScriptEvent(s_onSelectionChange, this,
                   [this](TKyrnScriptFunctionInstance& function) { AddArgHandle(function, m_selected.get()); });
}

void TEditModule::ModelListUpdated() { RaiseScriptEvent(s_onModelListUpdate, this); }

void TEditModule::ClearScriptEvents() {
  // The event slots are static, so they are shared by every TEditModule.
  s_onSelectionChange = nullptr;
  s_onModelListUpdate = nullptr;
}

// ---- the module row --------------------------------------------------------------------------------------

std::unique_ptr<TKyrnObject> TEditModule::Create(TCommandHandler& commands, TContentList& contents) {
  return std::make_unique<TEditModule>(commands, contents);
}

void TEditModule::Register(TKyrnScriptInstance& instance) {
  const std::string type = "VelmoraEditModule";
  instance.RegisterObjectType(type);
  RegisterScriptMethods(instance, type, kEditMethods);
  // The two events are kept in the static slots that ParseSelection and ModelListUpdated raise.
  s_onSelectionChange = instance.RegisterEvent(
      type, "void SelectionChangedEvent(VelmoraEditModule @Caller, ModelInstance @SelectedModel)", "OnSelectionChange");
  s_onModelListUpdate =
      instance.RegisterEvent(type, "void ModelListUpdatedEvent(VelmoraEditModule @Caller)", "OnModelListUpdate");
  RegisterEnabled(instance, type);
}

}  // namespace velmora
