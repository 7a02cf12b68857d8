#pragma once
// The boundary of every function that a C library or Qt calls: whatever the body throws is
// logged under `where` and ends there, so nothing unwinds into the caller.

#include <QLoggingCategory>
#include <exception>

namespace velmora {

Q_DECLARE_LOGGING_CATEGORY(lcClient)

void ReportCallbackFailure(const char* where, const char* message) noexcept;

template <class Body>
void GuardCallback(const char* where, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    ReportCallbackFailure(where, error.what());
  } catch (...) {
    ReportCallbackFailure(where, "unknown exception");
  }
}

}  // namespace velmora
