/*
 * Implements the command handler as a thin layer over a connection that may be absent. The safe
 * operations first check for the connection, then run its call inside Safely, which maps any
 * exception to a null blob or false. The shortcuts are built on those safe operations and turn
 * their null or false back into TClientError. The file also writes the server address into a
 * command and registers the ProjectInfo script enum from a fixed table of names and values.
 */
#include "Commandsunit.h"

#include <KyrnScriptInstance.h>

#include "connection/CommandBuilder.h"
#include "connection/Connectionunit.h"
#include "utils/ClientError.h"
#include "utils/Utils.h"

namespace velmora {

namespace {

// Runs `body` and turns any exception into `failed`.
template <class Result, class Body>
Result Safely(Result failed, Body&& body) noexcept {
  // Catching everything here is what lets the callers be noexcept; the failure value is returned
  // exactly as given, e.g. an empty TKyrnBlobPtr or false.
  try {
    return body();
  } catch (...) {
    return failed;
  }
}

// One value of the ProjectInfo enum: the name scripts see, and its integer.
struct TProjectInfoValue {
  const char* name;
  int value;
};

// In registration order (Models before Coordinates).
const TProjectInfoValue kProjectInfo[] = {
    {"ServerVersion", 1}, {"Streams", 2},     {"ControlScheme", 3},  {"ProjectDetails", 4},
    {"SimulationStatus", 5}, {"Permissions", 6}, {"Cameras", 7},    {"Roads", 8},
    {"Vehicles", 9},      {"Flypaths", 10},   {"Animations", 11},    {"Scenarii", 12},
    {"Contexts", 13},     {"ModelVisibility", 14}, {"Models", 21},   {"Coordinates", 18},
    {"Conference", 19},   {"CollaborationContent", 20},
};

}  // namespace

// Null means either no connection or an exception inside the connection, so callers cannot tell
// the two apart.
TKyrnBlobPtr TCommandHandler::CreateCommand(uint8_t category, uint8_t command) noexcept {
  if (m_connection == nullptr) return nullptr;
  return Safely(TKyrnBlobPtr(), [&] { return m_connection->CreateCommand(category, command); });
}

TKyrnBlobPtr TCommandHandler::CreateCustomCommand(const std::string& extension) noexcept {
  if (m_connection == nullptr) return nullptr;
  return Safely(TKyrnBlobPtr(), [&] { return m_connection->CreateCustomCommand(extension); });
}

// result is assigned only when ExecuteCommand returns normally; after an exception it keeps what
// it held, and false is returned.
bool TCommandHandler::Execute(kyrn_blob* command, TKyrnBlobPtr& result) noexcept {
  if (m_connection == nullptr) return false;
  return Safely(false, [&] {
    result = m_connection->ExecuteCommand(command);
    return true;
  });
}

bool TCommandHandler::Inform(kyrn_blob* command) noexcept {
  if (m_connection == nullptr) return false;
  return Safely(false, [&] {
    m_connection->InformCommand(command);
    return true;
  });
}

// Without a connection the parameters read as an empty string, the same as an address that had
// none.
QString TCommandHandler::GetURLParameters() const {
  return m_connection != nullptr ? m_connection->URLParameters() : QString();
}

void TCommandHandler::ClearURLParameters() {
  if (m_connection != nullptr) m_connection->SetURLParameters(QString());
}

bool TCommandHandler::ExecuteCommand(uint8_t category, uint8_t command, TKyrnBlobPtr& result) {
  return SendShortcut(category, command, std::nullopt, &result);
}

bool TCommandHandler::SendCommand(uint8_t category, uint8_t command) {
  return SendShortcut(category, command, std::nullopt, nullptr);
}

bool TCommandHandler::SendCommandInt(uint8_t category, uint8_t command, int32_t value) {
  return SendShortcut(category, command, value, nullptr);
}

// Every shortcut returns true or throws, never false. The int32 is written only when field holds a
// value, so SendCommand sends just what CreateCommand wrote.
bool TCommandHandler::SendShortcut(uint8_t category, uint8_t command, std::optional<int32_t> field,
                                   TKyrnBlobPtr* result) {
  TKyrnBlobPtr blob = CreateCommand(category, command);
  if (!blob) throw TClientError(TCommandBuilder::kCreateStep);
  if (field && kyrn_api.kyrn_blob_write_int32(blob.get(), *field) != 0) {
    throw TClientError("Impossible to write into command blob.");
  }
  // A non-null result pointer selects execute, which stores the answer there; a null pointer
  // selects inform.
  const bool sent = result != nullptr ? Execute(blob.get(), *result) : Inform(blob.get());
  if (!sent) throw TClientError("Impossible to send a command to the server.");
  return true;
}

// Without a connection an empty host and port 0 are written, so the command still gets both
// fields.
void TCommandHandler::WriteServerAddress(kyrn_blob* command) {
  const QString host = m_connection != nullptr ? QString::fromStdString(m_connection->Host()) : QString();
  const int port = m_connection != nullptr ? m_connection->Port() : 0;
  WriteBlobString(command, host, "Impossible to write server host into command blob.");
  if (kyrn_api.kyrn_blob_write_uint32(command, uint32_t(port)) != 0) {
    throw TClientError("Impossible to write server port into command blob.");
  }
}

// The enum is registered once, then each table row becomes one value under that same enum name.
void TCommandHandler::RegisterProjectInfo(TKyrnScriptInstance& instance) {
  instance.RegisterEnum("ProjectInfo");
  for (const TProjectInfoValue& row : kProjectInfo) instance.RegisterEnumValue("ProjectInfo", row.name, row.value);
}

}  // namespace velmora
