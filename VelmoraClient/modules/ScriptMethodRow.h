#pragma once
// One row of a table of script methods: the declaration scripts see and the native behind it;
// and the registration of a table's rows.

#include <span>
#include <string>

#include <KyrnScriptExport.h>

class TKyrnScriptInstance;

namespace velmora {

struct TScriptMethodRow {
  const char* Declaration;
  TKyrnScriptNative Native;
};

// Registers every row as a method of the script type `type`, in the table's order.
void RegisterScriptMethods(TKyrnScriptInstance& instance, const std::string& type,
                           std::span<const TScriptMethodRow> rows);

}  // namespace velmora
