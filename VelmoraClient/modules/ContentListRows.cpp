/*
 * Lists the content list kinds the client builds, as rows that pair a content slot with a factory
 * and the functions that register the kind for scripts. Cameras, Contexts, Vehicles, Flypaths and
 * Roads are made by NewList, which only default-constructs the list class; the other kinds use
 * their own factory. The Visibilities and Collaboration rows add a fourth function.
 */
#include "modules/ContentListRows.h"

#include <vector>

#include "modules/CameraContexts.h"
#include "modules/Collaboration.h"
#include "modules/ModelContents.h"
#include "modules/ModelVisibility.h"
#include "modules/PathContents.h"
#include "modules/Scenarios.h"

namespace velmora {

namespace {

// Adapts a default-constructible list class to the factory signature; the command handler and
// content list are ignored.
template <class ListClass>
std::unique_ptr<TKyrnObject> NewList(TCommandHandler&, TContentList&) {
  return std::make_unique<ListClass>();
}

}  // namespace

// The vector is a function-local static, built once on the first call and kept until the program
// ends, so the returned span stays valid for every caller.
std::span<const TContentListRow> ContentListRows() {
  // One row per list kind, in slot order; each kind adds its own when it is built.
  static const std::vector<TContentListRow> rows = {
      {TContentSlot::Cameras, &NewList<TCameraList>, &TCameraContent::RegisterList},
      {TContentSlot::Contexts, &NewList<TContextList>, &TContextContent::RegisterList},
      {TContentSlot::Scenarios, &TScenarioList::Create, &TScenarioList::Register},
      {TContentSlot::Animations, &TScriptList::Create, &TScriptList::Register},
      {TContentSlot::Vehicles, &NewList<TVehicleList>, &TVehicleContent::RegisterList},
      {TContentSlot::Visibilities, &TVisibilityList::Create, &TVisibilityList::Register,
       &TVisibilityList::RegisterEvents},
      {TContentSlot::Flypaths, &NewList<TFlypathList>, &TFlypathContent::RegisterList},
      {TContentSlot::Roads, &NewList<TRoadList>, &TRoadContent::RegisterList},
      {TContentSlot::Models, &TModelList::Create, &TModelList::Register},
      {TContentSlot::Collaboration, &CreateCollaboration, &RegisterCollaborationTypes,
       &RegisterCollaboration},
  };
  return rows;
}

}  // namespace velmora
