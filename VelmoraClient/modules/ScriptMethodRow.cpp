/*
 * Adds each row of a method table to one script type, through one RegisterMethod call per row.
 */
#include "modules/ScriptMethodRow.h"

#include <KyrnScriptInstance.h>

namespace velmora {

void RegisterScriptMethods(TKyrnScriptInstance& instance, const std::string& type,
                           std::span<const TScriptMethodRow> rows) {
  for (const TScriptMethodRow& row : rows) instance.RegisterMethod(type, row.Declaration, row.Native);
}

}  // namespace velmora
