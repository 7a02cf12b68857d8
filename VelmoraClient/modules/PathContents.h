#pragma once
// Roads, flypaths and vehicles: the paths the view can travel, fly or drive along and what can
// be driven. The server lists them in content replies of type 8 (roads), 10 (flypaths) and 9
// (vehicles); each item keeps the server's index, which the start commands of the guided
// navigations send back. The replies carry no id: every item's id is 0.
//
// Script types: Road and Flypath (Name, Index, Length, Speed, Altitude; a road also Offroad),
// Vehicle (Name only), and their lists RoadList, FlypathList, VehicleList.

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include <KyrnScriptList.h>

#include <kyrn_blob.h>

#include "contentlist/ProjectContentUnit.h"

class TKyrnScriptInstance;

namespace velmora {

class TContentList;

class TRoadList : public TKyrnList {};
class TFlypathList : public TKyrnList {};
class TVehicleList : public TKyrnList {};

class TNavigationPathContent : public TProjectContent {
 public:
  TNavigationPathContent(QString name, uint32_t id, int32_t index, float length, float speed, float altitude)
      : TProjectContent(std::move(name), id), Index(index), Length(length), Speed(speed), Altitude(altitude) {}

  int32_t Index;  // the server's index of the path
  float Length;   // 0 for flypaths
  float Speed;    // the default travel speed
  float Altitude; // the default travel altitude
};

class TRoadContent : public TNavigationPathContent {
 public:
  TRoadContent(QString name, uint32_t id, int32_t index, float length, float speed, float altitude, bool offroad)
      : TNavigationPathContent(std::move(name), id, index, length, speed, altitude), Offroad(offroad) {}

  // Content type 8 into the road list.
  static void ParseList(TContentList& contents, TRoadList& list, kyrn_blob* reply, uint8_t version);
  // "Road", then "RoadList".
  static void RegisterList(TKyrnScriptInstance& instance);

  bool Offroad;
};

class TFlypathContent : public TNavigationPathContent {
 public:
  TFlypathContent(QString name, uint32_t id, int32_t index, float speed, float altitude)
      : TNavigationPathContent(std::move(name), id, index, 0, speed, altitude) {}

  // Content type 10 into the flypath list.
  static void ParseList(TContentList& contents, TFlypathList& list, kyrn_blob* reply, uint8_t version);
  // "Flypath", then "FlypathList".
  static void RegisterList(TKyrnScriptInstance& instance);
};

class TVehicleContent : public TProjectContent {
 public:
  TVehicleContent(QString name, uint32_t id, int32_t index) : TProjectContent(std::move(name), id), Index(index) {}

  // Content type 9 into the vehicle list.
  static void ParseList(TContentList& contents, TVehicleList& list, kyrn_blob* reply, uint8_t version);
  // "Vehicle", then "VehicleList".
  static void RegisterList(TKyrnScriptInstance& instance);

  int32_t Index;  // the server's index of the vehicle; scripts cannot read it
};

}  // namespace velmora
