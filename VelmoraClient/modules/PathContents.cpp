/*
 * Parses the server's road, flypath and vehicle content replies into their lists and registers the
 * matching script types. Each ParseList gives TContentList::ParseList the target list, the error
 * text for the item count and a lambda that reads one item's fields in wire order. Every item is
 * built with id 0. Each RegisterList registers the item type before its list type. Roads and
 * flypaths share RegisterPathType, which adds the Index, Length, Speed and Altitude getters;
 * vehicles get only the common item members.
 */
#include "modules/PathContents.h"

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "contentlist/ContentListUnit.h"
#include "utils/BlobReader.h"

namespace velmora {

namespace {

// These getters take the base TNavigationPathContent, so one native serves both the Road and the
// Flypath registrations.
int32_t ScriptGetIndex(TNavigationPathContent* path) { return path->Index; }
float ScriptGetLength(TNavigationPathContent* path) { return path->Length; }
float ScriptGetSpeed(TNavigationPathContent* path) { return path->Speed; }
float ScriptGetPathAltitude(TNavigationPathContent* path) { return path->Altitude; }
bool ScriptGetOffroad(TRoadContent* road) { return road->Offroad; }

// The item type of a road or flypath: the common members, then Index, Length, Speed and
// Altitude.
template <class Path>
void RegisterPathType(TKyrnScriptInstance& instance, const std::string& type) {
  // The common item members come first; the four path getters are then added to the same script
  // type name.
  TProjectContent::RegisterItemType<Path>(instance, type);
  instance.RegisterMethod(type, "int get_Index()", KyrnObjLast<&ScriptGetIndex>());
  instance.RegisterMethod(type, "float get_Length()", KyrnObjLast<&ScriptGetLength>());
  instance.RegisterMethod(type, "float get_Speed()", KyrnObjLast<&ScriptGetSpeed>());
  instance.RegisterMethod(type, "float get_Altitude()", KyrnObjLast<&ScriptGetPathAltitude>());
}

}  // namespace

// The unnamed version parameter is ignored, so every content version is read the same way.
void TRoadContent::ParseList(TContentList& contents, TRoadList& list, kyrn_blob* reply, uint8_t) {
  contents.ParseList(list, reply, "Impossible to read the number of roads and offroad points.", [](kyrn_blob* blob) {
    TBlobReader reader(blob);
    // Fields are read in wire order (name, index, length, speed, altitude, offroad); reordering
    // these reads would shift every later field.
    QString name = reader.String("Impossible to read the road name.");
    const int32_t index = reader.Int32("Impossible to read the road index.");
    const float length = reader.Float("Impossible to read the road length.");
    const float speed = reader.Float("Impossible to read the road default travel speed.");
    const float altitude = reader.Float("Impossible to read the road default travel altitutde.");
    const bool offroad = reader.Bool("Impossible to read the road offroad flag.");
    return std::make_unique<TRoadContent>(std::move(name), 0, index, length, speed, altitude, offroad);
  });
}

void TFlypathContent::ParseList(TContentList& contents, TFlypathList& list, kyrn_blob* reply, uint8_t) {
  contents.ParseList(list, reply, "Impossible to read the number of flypaths and offroad points.", [](kyrn_blob* blob) {
    TBlobReader reader(blob);
    QString name = reader.String("Impossible to read the flypath name.");
    const int32_t index = reader.Int32("Impossible to read the flypath index.");
    // Unlike a road, no length is read between index and speed, and no offroad flag follows the
    // altitude.
    const float speed = reader.Float("Impossible to read the flypath default travel speed.");
    const float altitude = reader.Float("Impossible to read the flypath default travel altitutde.");
    return std::make_unique<TFlypathContent>(std::move(name), 0, index, speed, altitude);
  });
}

void TVehicleContent::ParseList(TContentList& contents, TVehicleList& list, kyrn_blob* reply, uint8_t) {
  contents.ParseList(list, reply, "Impossible to read the number of vehicles.", [](kyrn_blob* blob) {
    TBlobReader reader(blob);
    QString name = reader.String("Impossible to read the vehicle name.");
    // A vehicle item carries only a name and an index on the wire.
    const int32_t index = reader.Int32("Impossible to read the vehicle index.");
    return std::make_unique<TVehicleContent>(std::move(name), 0, index);
  });
}

void TRoadContent::RegisterList(TKyrnScriptInstance& instance) {
  RegisterPathType<TRoadContent>(instance, "Road");
  // Offroad is added after the shared path getters and only on "Road", so Flypath has no such
  // member.
  instance.RegisterMethod("Road", "bool get_Offroad()", KyrnObjLast<&ScriptGetOffroad>());
  // The list type is registered after its item type and names "Road" as its element type.
  RegisterListType<TRoadList>(instance, "RoadList", "Road");
}

void TFlypathContent::RegisterList(TKyrnScriptInstance& instance) {
  RegisterPathType<TFlypathContent>(instance, "Flypath");
  RegisterListType<TFlypathList>(instance, "FlypathList", "Flypath");
}

void TVehicleContent::RegisterList(TKyrnScriptInstance& instance) {
  TProjectContent::RegisterItemType<TVehicleContent>(instance, "Vehicle");
  // Only the common members are registered, so the vehicle's Index stays invisible to scripts.
  RegisterListType<TVehicleList>(instance, "VehicleList", "Vehicle");
}

}  // namespace velmora
