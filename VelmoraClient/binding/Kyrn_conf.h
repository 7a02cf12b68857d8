#pragma once
// Loader unit of libkyrn_conf: the table of its 10 entry points.

#include <kyrn_conf.h>

#include <KyrnLibraryTable.h>

#define KYRN_CONF_API_FUNCTIONS(X)                                                              \
  X(kyrn_conf_load) X(kyrn_conf_unload) X(kyrn_conf_get_string) X(kyrn_conf_get_ansistring)     \
  X(kyrn_conf_get_int) X(kyrn_conf_find_string) X(kyrn_conf_find_ansistring)                    \
  X(kyrn_conf_get_tag_count) X(kyrn_conf_get_tag_name) X(kyrn_conf_get_tag_value)

namespace velmora {

struct TKyrnConfApi {
  KYRN_LIBRARY_TABLE_BODY(KYRN_CONF_API_FUNCTIONS)
};
extern TKyrnConfApi kyrn_conf_api;

// Loads "libkyrn_conf.so"; throws "Impossible to load the kyrn_conf library." or
// "Function <name> not found in libkyrn_conf.so".
void LoadKyrnConfLibrary();
void UnloadKyrnConfLibrary();

}  // namespace velmora
