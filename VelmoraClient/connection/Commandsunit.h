#pragma once
// TCommandHandler: how the project, the modules and the contents talk to the server. Two
// styles over the connection's command operations:
//   safe operations (never throw): a null command or false when anything fails, also without
//   a connection;
//   create-and-send shortcuts for commands without fields or with one int32 field, which throw
//   TClientError with a fixed English text.
// Command and result blobs are handed over in owners and freed on every path.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include <kyrn_blob.h>

#include "utils/KyrnBuffers.h"

class TKyrnScriptInstance;

namespace velmora {

class TConnection;

class TCommandHandler {
 public:
  explicit TCommandHandler(TConnection* connection) : m_connection(connection) {}

  TKyrnBlobPtr CreateCommand(uint8_t category, uint8_t command) noexcept;
  TKyrnBlobPtr CreateCustomCommand(const std::string& extension) noexcept;
  bool Execute(kyrn_blob* command, TKyrnBlobPtr& result) noexcept;
  bool Inform(kyrn_blob* command) noexcept;
  QString GetURLParameters() const;
  void ClearURLParameters();

  // "Impossible to create the command to send to the server.", "Impossible to send a command
  // to the server.", "Impossible to write into command blob.".
  bool ExecuteCommand(uint8_t category, uint8_t command, TKyrnBlobPtr& result);
  bool SendCommand(uint8_t category, uint8_t command);
  bool SendCommandInt(uint8_t category, uint8_t command, int32_t value);

  // The connection's host as a string, then its port as uint32.
  void WriteServerAddress(kyrn_blob* command);

  // The script enum ProjectInfo of the content types.
  static void RegisterProjectInfo(TKyrnScriptInstance& instance);

 private:
  // The shortcuts: create, write the optional int32 field, then execute into *result or, when
  // result is null, inform.
  bool SendShortcut(uint8_t category, uint8_t command, std::optional<int32_t> field, TKyrnBlobPtr* result);

  TConnection* m_connection;
};

}  // namespace velmora
