/*
 * Model library and placed-instance contents: model records are read from server replies into
 * TModelList, thumbnails are requested on demand and decoded, and the script types Model,
 * ModelList and ModelInstance are registered. Decoded thumbnails sit in one process-wide doubly
 * linked list, ordered by last read, with their pixel bytes summed. Loading a thumbnail makes it
 * the newest and releases the oldest ones while the sum is above kThumbnailBudgetBytes. A released
 * model keeps its Bitmap object, which is only emptied, and it asks the server again on the next
 * read.
 */
#include "ModelContents.h"

#include <string>

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "ListItems.h"
#include "connection/CommandBuilder.h"
#include "contentlist/ContentListUnit.h"
#include "utils/BlobReader.h"
#include "utils/ClientError.h"
#include "utils/ImageDecoding.h"

namespace velmora {

namespace {

struct TCategoryName {
  const char* Name;
  TModelCategory Value;
};

// The script enum, in its order.
constexpr TCategoryName kCategoryNames[] = {
    {"AllModels", AllModels},
    {"GeneralModel", GeneralModel},
    {"VehicleModel", VehicleModel},
    {"RailroadModel", RailroadModel},
    {"CabModel", CabModel},
    {"TrailerModel", TrailerModel},
    {"TrafficLightModel", TrafficLightModel},
    {"BuildingModel", BuildingModel},
    {"AircraftModel", AircraftModel},
    {"BoatModel", BoatModel},
    {"StructureModel", StructureModel},
    {"PlantModel", PlantModel},
    {"AnimalModel", AnimalModel},
    {"CharacterModel", CharacterModel},
    {"TreeModel", TreeModel},
    {"FlagModel", FlagModel},
    {"ParticleGeneratorModel", ParticleGeneratorModel},
    {"Text3dModel", Text3dModel},
    {"VideoWallModel", VideoWallModel},
};

// One model record as the server writes it.
struct TModelRecord {
  uint8_t ModelType = 0;
  uint8_t Category = 0;
  uint32_t ModelID = 0;
  QString Name;
};

// Fields are read in wire order: type byte, category byte, 32-bit id, then the name. A short blob
// throws TClientError naming the first field that could not be read.
TModelRecord ReadModelRecord(TBlobReader& reader) {
  TModelRecord record;
  record.ModelType = reader.UInt8("Impossible to read the model type.");
  record.Category = reader.UInt8("Impossible to read the model category.");
  record.ModelID = reader.UInt32("Impossible to read the model pointer.");
  record.Name = reader.String("Impossible to read the model name.");
  return record;
}

// The model gets the list's command handler so that it can later request its own thumbnail.
std::unique_ptr<TModelContent> NewModel(const TModelList& list, const TModelRecord& record) {
  return std::make_unique<TModelContent>(list.CommandHandler(), record.Name, record.ModelType, record.Category,
                                         record.ModelID);
}

// ---- script natives ------------------------------------------------------------------------------

int32_t ScriptGetModelCategory(TModelContent* model) { return model->Category; }
// The handler's function, with the reference that the returned handle carries.
asIScriptFunction* ScriptGetOnThumbnailChange(TModelContent* model) {
  asIScriptFunction* function = model->OnThumbnailChange.GetFunction();
  if (function != nullptr) function->AddRef();
  return function;
}
void ScriptSetOnThumbnailChange(asIScriptFunction* function, TModelContent* model) {
  model->OnThumbnailChange.SetFunction(function);
}
// The script's int is reinterpreted as the unsigned id, so -1 looks up id 4294967295.
TModelContent* ScriptGetModelFromModelID(int32_t modelId, TModelList* list) {
  return TModelContent::GetModelFromModelID(*list, uint32_t(modelId));
}

// The models whose thumbnails are decoded, least recently read first, and the pixel memory
// those take together.
struct TModelThumbnailLedger {
  TModelContent* Oldest = nullptr;
  TModelContent* Newest = nullptr;
  // The sum of m_thumbnailBytes over every linked model.
  qint64 Bytes = 0;
};

// Never destroyed: a model may go during static destruction.
TModelThumbnailLedger& ModelThumbnailLedger() {
  static auto* ledger = new TModelThumbnailLedger;
  return *ledger;
}

template <float TModelInstanceContent::*Field>
float ScriptGetInstanceField(TModelInstanceContent* instance) {
  return instance->*Field;
}
int32_t ScriptGetInstanceModelID(TModelInstanceContent* instance) { return int32_t(instance->ModelID); }

}  // namespace

// ---- TModelContent ---------------------------------------------------------------------------------

TModelContent::TModelContent(TCommandHandler* commands, const QString& name, uint8_t modelType, int32_t category,
                             uint32_t modelId)
    : TProjectContent(name, modelId),
      ModelType(modelType),
      Category(category),
      Bitmap(TKyrnBitmapInstance::Create()),
      m_commands(commands) {}

TModelContent::~TModelContent() {
  // Unlinks before the bitmap goes, so the ledger never points at a destroyed model and its byte
  // sum loses this model's share.
  UnlinkThumbnail();
  TKyrnBitmapInstance::Destroy(Bitmap);
}

qint64 TModelContent::ThumbnailBytes() { return ModelThumbnailLedger().Bytes; }

void TModelContent::LinkThumbnailAsNewest() {
  TModelThumbnailLedger& ledger = ModelThumbnailLedger();
  m_olderThumbnail = ledger.Newest;
  m_newerThumbnail = nullptr;
  (ledger.Newest != nullptr ? ledger.Newest->m_newerThumbnail : ledger.Oldest) = this;
  ledger.Newest = this;
  m_thumbnailBytes = Bitmap->Image().sizeInBytes();
  ledger.Bytes += m_thumbnailBytes;
}

void TModelContent::UnlinkThumbnail() {
  TModelThumbnailLedger& ledger = ModelThumbnailLedger();
  // A linked model either has an older neighbour or is the oldest, so this test spots an unlinked
  // one and a second unlink does nothing.
  if (ledger.Oldest != this && m_olderThumbnail == nullptr) return;  // not linked
  (m_olderThumbnail != nullptr ? m_olderThumbnail->m_newerThumbnail : ledger.Oldest) = m_newerThumbnail;
  (m_newerThumbnail != nullptr ? m_newerThumbnail->m_olderThumbnail : ledger.Newest) = m_olderThumbnail;
  m_olderThumbnail = m_newerThumbnail = nullptr;
  ledger.Bytes -= m_thumbnailBytes;
  m_thumbnailBytes = 0;
}

void TModelContent::ReleaseThumbnail() {
  UnlinkThumbnail();
  // Clearing the flag makes the next read send a new request to the server.
  ThumbnailLoaded = false;
  Bitmap->SetImage(QImage());  // empty; a script's handle stays valid
}

void TModelContent::Update(int32_t category, const QString& name) {
  Category = category;
  SetName(name);
}

TKyrnBitmapInstance* TModelContent::ScriptGetBitmap() {
  // A loaded thumbnail is moved to the newest end, so it is released last.
  if (ThumbnailLoaded) {
    UnlinkThumbnail();
    LinkThumbnailAsNewest();
    return Bitmap;
  }
  const QString operation = "[TModelContent::ScriptGetBitmap]";
  // No request can be built without a command handler; the error carries the operation prefix.
  if (m_commands == nullptr) throw TClientError(operation + TCommandBuilder::kCreateStep);
  TCommandBuilder(*m_commands, 0, 159, operation)
      .UInt8(ModelType, "Impossible to write the model type into command blob.")
      .UInt32(id, "Impossible to write the model ID into command blob.")
      .Inform();
  // This returns before the reply arrives: the script gets the current, possibly empty, bitmap,
  // and LoadThumbnail fills it later and raises OnThumbnailChange.
  return Bitmap;
}

void TModelContent::LoadThumbnail(TBlobReader& payload) {
  QByteArray bytes;
  try {
    bytes = payload.Binary("Impossible to read the model thumbnail.");
  } catch (const TClientError&) {
    return;  // no picture behind the id: the model stays as it is
  }
  // Decoding is capped by kThumbnailAllocationLimitMb. A picture that fails to decode, or whose
  // size the bitmap rejects, throws and leaves the old image and ledger entry as they were.
  const QImage picture = DecodeLimitedImage(bytes, kThumbnailAllocationLimitMb);
  if (picture.isNull() || !TKyrnBitmapInstance::IsValidSize(picture.width(), picture.height())) {
    throw TClientError("Impossible to load the model thumbnail.");
  }
  Bitmap->SetImage(picture);
  ThumbnailLoaded = true;
  // Unlinking first keeps a model that already had a thumbnail from being linked twice, and it
  // replaces that model's old byte count.
  UnlinkThumbnail();
  LinkThumbnailAsNewest();
  TModelThumbnailLedger& ledger = ModelThumbnailLedger();
  while (ledger.Bytes > kThumbnailBudgetBytes && ledger.Oldest != this) ledger.Oldest->ReleaseThumbnail();
  // The event fires only after the ledger is settled, so a handler that reads Bitmap sees the new
  // image.
  if (auto call = OnThumbnailChange.BeginCall(static_cast<TKyrnObject*>(this))) call->Execute();
}

void TModelContent::ParseList(TModelList& list, kyrn_blob* reply, uint8_t /*version*/) {
  list.Contents().ParseList(list, reply, "Impossible to read the number of models.",
                            [&list](kyrn_blob* blob) -> std::unique_ptr<TProjectContent> {
                              TBlobReader reader(blob);
                              // Each element blob is read as one model record; the count prefix is
                              // handled by the content list's ParseList.
                              return NewModel(list, ReadModelRecord(reader));
                            });
}

TModelContent* TModelContent::ParseNewModel(TModelList& list, kyrn_blob* payload) {
  TBlobReader reader(payload);
  // Append both adopts the model and adds it to the script's List view, so scripts see the new
  // model at once.
  return list.Append(NewModel(list, ReadModelRecord(reader)));
}

void TModelContent::ParseModelUpdate(TModelList& list, kyrn_blob* payload) {
  TBlobReader reader(payload);
  const TModelRecord record = ReadModelRecord(reader);
  // The visitor returns false, so every model with this id is updated, not only the first.
  list.VisitModels(record.ModelID, [&record](TModelContent& model) {
    model.Update(record.Category, record.Name);
    return false;
  });
}

void TModelContent::ParseThumbnail(TModelList& list, kyrn_blob* payload) {
  TBlobReader reader(payload);
  const uint32_t modelId = reader.UInt32("Impossible to read the model pointer.");
  // Thumbnails for ids not in the list are ignored; the rest of the payload is the image bytes.
  if (TModelContent* model = GetModelFromModelID(list, modelId)) model->LoadThumbnail(reader);
}

TModelContent* TModelContent::GetModelFromModelID(const TModelList& list, uint32_t modelId) {
  return const_cast<TModelList&>(list).FindModel(modelId);
}

void TModelContent::Register(TKyrnScriptInstance& instance) {
  // The enum is registered before the Model type uses it in get_Category.
  instance.RegisterEnum("ModelCategory");
  for (const TCategoryName& category : kCategoryNames) {
    instance.RegisterEnumValue("ModelCategory", category.Name, category.Value);
  }
  const std::string type = "Model";
  RegisterItemType<TModelContent>(instance, type);
  instance.RegisterMethod(type, "ModelCategory get_Category()", KyrnObjLast<&ScriptGetModelCategory>());
  instance.RegisterMethod(type, "Bitmap@ get_Bitmap()", KyrnMethod<&TModelContent::ScriptGetBitmap>());
  instance.RegisterFuncdef("void ModelThumbnailChangeEvent(Model @Caller)");
  // The getter and setter go through the shims that manage the handle's reference.
  instance.RegisterProperty(type, "OnThumbnailChange", "ModelThumbnailChangeEvent@",
                            KyrnObjLast<&ScriptGetOnThumbnailChange>(), KyrnObjLast<&ScriptSetOnThumbnailChange>());
}

// ---- TModelList ------------------------------------------------------------------------------------

TModelContent* TModelList::Append(std::unique_ptr<TModelContent> model) {
  TModelContent* kept = m_contents.Adopt(*this, std::move(model));
  ScriptAdd(kept);
  return kept;
}

TModelList* TModelList::Of(const TContentList* contents) {
  return contents != nullptr ? contents->ListAs<TModelList>(TContentSlot::Models) : nullptr;
}

std::unique_ptr<TKyrnObject> TModelList::Create(TCommandHandler& commands, TContentList& contents) {
  auto list = std::make_unique<TModelList>(contents);
  list->SetCommandHandler(commands);
  return list;
}

void TModelList::Register(TKyrnScriptInstance& instance) {
  TModelContent::Register(instance);
  // Model is registered first, since ModelList holds and returns Model handles.
  RegisterListType<TModelList>(instance, "ModelList", "Model");
  instance.RegisterMethod("ModelList", "Model@ GetModelFromModelID(int ModelID)",
                          KyrnObjLast<&ScriptGetModelFromModelID>());
}

// ---- TModelInstanceContent ---------------------------------------------------------------------------

void TModelInstanceContent::Register(TKyrnScriptInstance& instance) {
  const std::string type = "ModelInstance";
  RegisterItemType<TModelInstanceContent>(instance, type);
  // The id is exposed as a script int, so ids above INT32_MAX appear negative.
  instance.RegisterMethod(type, "int get_ModelID()", KyrnObjLast<&ScriptGetInstanceModelID>());
  instance.RegisterMethod(type, "float get_YawAngle()",
                          KyrnObjLast<&ScriptGetInstanceField<&TModelInstanceContent::YawAngle>>());
  instance.RegisterMethod(type, "float get_PositionX()",
                          KyrnObjLast<&ScriptGetInstanceField<&TModelInstanceContent::PositionX>>());
  instance.RegisterMethod(type, "float get_PositionY()",
                          KyrnObjLast<&ScriptGetInstanceField<&TModelInstanceContent::PositionY>>());
  instance.RegisterMethod(type, "float get_PositionZ()",
                          KyrnObjLast<&ScriptGetInstanceField<&TModelInstanceContent::PositionZ>>());
}

}  // namespace velmora
