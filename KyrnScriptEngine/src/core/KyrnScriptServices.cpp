#include "KyrnScriptServices.h"

// Returns the single process-wide services table, built on first call.
TKyrnScriptServices& KyrnScriptServices() {
  static TKyrnScriptServices services;
  return services;
}
