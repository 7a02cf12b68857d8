#pragma once
// The project's model library and the placed model instance.
//
//   TModelContent          one model of the library (script type Model): its server id, type,
//                          category and name, and a thumbnail bitmap that is asked for
//                          (command 0/159) each time a script reads it until the picture has
//                          arrived (data code 58).
//   TModelList             the models of the last content Models reply, followed by those the
//                          server added since (data code 57); script type ModelList.
//   TModelInstanceContent  one placed copy of a model, as the edit module's selection holds
//                          it (script type ModelInstance).
//
// The script enum ModelCategory holds the categories; the server's category byte takes the
// same numbers. Wire form of a model record: uint8 model type, uint8 category, uint32 model
// id, string name.
//
// Everything runs on the UI thread (script calls, content replies, data dispatch) after the
// list was made and registered on the preparation thread.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <utility>

#include <KyrnBitmap.h>
#include <KyrnControlEvents.h>
#include <KyrnScriptList.h>

#include <kyrn_blob.h>

#include "modules/ListKeyIndex.h"
#include "contentlist/ProjectContentUnit.h"

class TKyrnScriptInstance;

namespace velmora {

class TBlobReader;
class TCommandHandler;
class TContentList;
class TModelList;

// The values of the script enum ModelCategory.
enum TModelCategory : int32_t {
  AllModels = -1,
  GeneralModel = 1,
  VehicleModel = 2,
  RailroadModel = 3,
  CabModel = 4,
  TrailerModel = 5,
  TrafficLightModel = 6,
  BuildingModel = 7,
  AircraftModel = 8,
  BoatModel = 9,
  StructureModel = 10,
  PlantModel = 11,
  AnimalModel = 12,
  CharacterModel = 13,
  TreeModel = 14,
  FlagModel = 15,
  ParticleGeneratorModel = 16,
  Text3dModel = 17,
  VideoWallModel = 18,
};

class TModelContent : public TProjectContent {
 public:
  // A picture whose pixels would take more than this is refused.
  static constexpr int kThumbnailAllocationLimitMb = 64;
  // The most pixel memory the thumbnails of all models keep decoded together. Past it, the
  // thumbnails read least recently are released: their bitmaps (the same objects) become empty
  // and the next read asks the server for the picture again, as before it first arrived.
  static constexpr qint64 kThumbnailBudgetBytes = qint64(256) << 20;
  // The pixel memory the decoded thumbnails take now.
  static qint64 ThumbnailBytes();

  // `commands` may be null: the thumbnail request then fails at its first step.
  TModelContent(TCommandHandler* commands, const QString& name, uint8_t modelType, int32_t category, uint32_t modelId);
  ~TModelContent() override;
  TModelContent(const TModelContent&) = delete;
  TModelContent& operator=(const TModelContent&) = delete;

  uint32_t ModelID() const { return id; }
  // Category and name of data code 60; raises nothing.
  void Update(int32_t category, const QString& name);
  // The bitmap; until the thumbnail has arrived (or after it was released) each call also
  // asks the server for it. A loaded thumbnail counts as read now.
  TKyrnBitmapInstance* ScriptGetBitmap();
  // Takes the thumbnail of data code 58 from `payload` (a binary block with a picture file).
  // A block that cannot be read leaves the model unchanged; a picture that is refused (no
  // picture, or too large) throws and leaves it unchanged too. Releases the thumbnails of
  // other models read least recently while all of them together take more than
  // kThumbnailBudgetBytes. Raises OnThumbnailChange.
  void LoadThumbnail(TBlobReader& payload);

  // ---- the parsers ---------------------------------------------------------------------------
  // Content Models: the list takes the models of the reply (the version is ignored).
  static void ParseList(TModelList& list, kyrn_blob* reply, uint8_t version);
  // Data code 57: one model record, appended (refused when the list is full, see Append).
  static TModelContent* ParseNewModel(TModelList& list, kyrn_blob* payload);
  // Data code 60: every model of the record's id takes its category and name.
  static void ParseModelUpdate(TModelList& list, kyrn_blob* payload);
  // Data code 58: the first model of the id loads the picture; no such model reads no more.
  static void ParseThumbnail(TModelList& list, kyrn_blob* payload);
  // The first model of the id, or null.
  static TModelContent* GetModelFromModelID(const TModelList& list, uint32_t modelId);
  // The key of the model list's index.
  static uint32_t IdOf(const TModelContent& model) { return model.id; }

  // The enum ModelCategory, then Model.
  static void Register(TKyrnScriptInstance& instance);

  const uint8_t ModelType;            // echoed in the commands about the model
  int32_t Category;                   // a ModelCategory value, as the server's byte
  TKyrnBitmapInstance* const Bitmap;  // owned; the same object from creation to destruction
  bool ThumbnailLoaded = false;  // false again once the thumbnail is released
  // The script's handler; it lets go of the function when its script host goes away.
  TKyrnEventHandler OnThumbnailChange;

 private:
  // The models with a decoded thumbnail, least recently read first (UI thread).
  void LinkThumbnailAsNewest();
  void UnlinkThumbnail();
  void ReleaseThumbnail();

  TCommandHandler* m_commands;
  TModelContent* m_olderThumbnail = nullptr;
  TModelContent* m_newerThumbnail = nullptr;
  qint64 m_thumbnailBytes = 0;  // counted while linked
};

class TModelList : public TKyrnList {
 public:
  // The models are kept by `contents` through the next Models reply (see TContentList::Adopt).
  explicit TModelList(TContentList& contents) : m_contents(contents) {}

  // The helper that the models made from now on send with.
  void SetCommandHandler(TCommandHandler& commands) { m_commands = &commands; }
  TCommandHandler* CommandHandler() const { return m_commands; }
  // Appends a new model kept by the content list (which refuses it when full, see Adopt).
  TModelContent* Append(std::unique_ptr<TModelContent> model);
  TContentList& Contents() const { return m_contents; }
  // The first model of the id in list order, or null; `visit` instead is called with each model
  // of the id in list order until it returns true. Found through an index of the list, which
  // follows the script's edits of it.
  TModelContent* FindModel(uint32_t modelId) { return m_byId.First(*this, modelId); }
  template <class Visit>
  void VisitModels(uint32_t modelId, Visit&& visit) {
    m_byId.Find(*this, modelId, std::forward<Visit>(visit));
  }

  // The model list of `contents`; null when there is none.
  static TModelList* Of(const TContentList* contents);

  // The content list's row: a list that sends with the session's helper.
  static std::unique_ptr<TKyrnObject> Create(TCommandHandler& commands, TContentList& contents);
  // Model (and ModelCategory), then ModelList.
  static void Register(TKyrnScriptInstance& instance);

 private:
  TContentList& m_contents;
  TCommandHandler* m_commands = nullptr;
  TListKeyIndex<TModelContent, &TModelContent::IdOf> m_byId;
};

class TModelInstanceContent : public TProjectContent {
 public:
  TModelInstanceContent(float yawAngle, float positionX, float positionY, float positionZ, uint32_t modelId)
      : TProjectContent("ModelInstance", 0),
        ModelID(modelId),
        YawAngle(yawAngle),
        PositionX(positionX),
        PositionY(positionY),
        PositionZ(positionZ) {}

  void SetYawAngle(float angle) { YawAngle = angle; }
  void SetPosition(float x, float y, float z) {
    PositionX = x;
    PositionY = y;
    PositionZ = z;
  }

  // ModelInstance.
  static void Register(TKyrnScriptInstance& instance);

  uint32_t ModelID;
  float YawAngle;
  float PositionX;
  float PositionY;
  float PositionZ;
};

}  // namespace velmora
