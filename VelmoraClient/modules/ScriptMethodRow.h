#pragma once
// One row of a table of script methods: the declaration scripts see and the native behind it.

#include <KyrnScriptExport.h>

namespace velmora {

struct TScriptMethodRow {
  const char* Declaration;
  TKyrnScriptNative Native;
};

}  // namespace velmora
