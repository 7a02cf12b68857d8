/*
 * Asks the server for the scene point under a video point. The coordinates are written as two
 * int16 values, x before y. The reply is read in order: the status byte, then four floats for X,
 * Y, Z and W.
 */
#include "connection/VideoToScene.h"

#include <cstdint>

#include "connection/CommandBuilder.h"
#include "connection/Commandsunit.h"
#include "utils/ClientError.h"
#include "utils/KyrnBuffers.h"

namespace velmora {

bool TransformVideoToScene(TCommandHandler& commands, float x, float y, float& X, float& Y, float& Z,
                           float& W) {
  auto check = [](int result, const QString& error) {
    if (result != 0) throw TClientError(error);
  };
  TKyrnBlobPtr command = commands.CreateCommand(0, 73);
  if (!command) throw TClientError(TCommandBuilder::kCreateStep);
  // The int16 writer keeps the low 16 bits; a coordinate past the int32 range is clamped first.
  auto truncated = [](float value) {
    // NaN fails both comparisons and becomes INT32_MIN.
    if (!(value > -2147483648.0f)) return int32_t(INT32_MIN);
    if (!(value < 2147483648.0f)) return int32_t(INT32_MAX);
    return int32_t(value);
  };
  // Example: 70000.7 truncates to 70000, and its low 16 bits give 4464.
  check(kyrn_api.kyrn_blob_write_int16(command.get(), int16_t(truncated(x))), "Impossible to write local X coordinate.");
  check(kyrn_api.kyrn_blob_write_int16(command.get(), int16_t(truncated(y))), "Impossible to write local Y coordinate.");
  TKyrnBlobPtr reply;
  if (!commands.Execute(command.get(), reply) || !reply) {
    throw TClientError("Impossible to transform local coordinates into 3D coordinates.");
  }
  uint8_t status = 0;
  if (kyrn_api.kyrn_blob_read_uint8(reply.get(), &status) != 0) return false;
  if (status != 0) throw TClientError("Invalid 3D position.");
  float values[4] = {};
  const char* const errors[4] = {"Impossible to read the 3D X coordinate.", "Impossible to read the 3D Y coordinate.",
                                 "Impossible to read the 3D Z coordinate.", "Impossible to read the 3D W coordinate."};
  // The first failed read throws its own message; the outputs are set only after all four reads
  // succeeded.
  for (int i = 0; i < 4; ++i) check(kyrn_api.kyrn_blob_read_float(reply.get(), &values[i]), errors[i]);
  X = values[0];
  Y = values[1];
  Z = values[2];
  W = values[3];
  return true;
}

}  // namespace velmora
