#pragma once
// The client's exception: an English message naming the operation and the step that failed.

#include <QString>
#include <stdexcept>

namespace velmora {

class TClientError : public std::runtime_error {
 public:
  explicit TClientError(const char* message) : std::runtime_error(message) {}
  explicit TClientError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

}  // namespace velmora
