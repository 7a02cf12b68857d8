/*
 * Defines the client's logging category and logs callback failures without letting the logging
 * throw.
 */
#include "CallbackGuard.h"

namespace velmora {

Q_LOGGING_CATEGORY(lcClient, "velmora.client")

void ReportCallbackFailure(const char* where, const char* message) noexcept {
  try {
    qCWarning(lcClient, "%s: %s", where, message);
  } catch (...) {
  }
}

}  // namespace velmora
