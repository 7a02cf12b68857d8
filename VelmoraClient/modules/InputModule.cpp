/*
 * Turns script input calls into informs: buttons and moves carry two int16 coordinates, the wheel
 * an int32 notch count, keys an int32 code. Each value is first wrapped into its wire width, which
 * succeeds for every finite number. A NaN or infinite value sends nothing, and a TClientError from
 * building or sending is swallowed. KeyCode's std::out_of_range is not caught here and reaches the
 * calling script.
 */
#include "modules/InputModule.h"

#include <QLocale>
#include <QString>
#include <cmath>
#include <stdexcept>

#include <KyrnScriptEnums.h>
#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "connection/CommandBuilder.h"
#include "utils/ClientError.h"

namespace velmora {

namespace {

constexpr uint8_t kMouseMove = 27;
constexpr uint8_t kMouseWheel = 99;
constexpr uint8_t kKeyUp = 28;
constexpr uint8_t kKeyDown = 29;
constexpr double kWheelNotch = 120;

// The commands of the buttons the server knows; any other button sends nothing.
struct TButtonRow {
  int32_t Button;
  uint8_t Down;
  uint8_t Up;
};
// Only Left (0) and Right (1) have rows; a Middle press (2) matches none, so SendButton sends
// nothing.
constexpr TButtonRow kButtons[] = {{0, 23, 22}, {1, 26, 25}};

// The low `bits` bits (at most 32) of the integer that `value` truncates to, read as a signed
// number; none for a value that is no number or infinite. Exact for every finite double.
std::optional<int64_t> LowBitsOfTruncated(double value, int bits) {
  if (!std::isfinite(value)) return std::nullopt;
  // ldexp gives 2^bits exactly, and trunc and fmod are exact on doubles, so nothing is rounded
  // before the wrap.
  const double modulus = std::ldexp(1.0, bits);
  double wrapped = std::fmod(std::trunc(value), modulus);
  if (wrapped < 0) wrapped += modulus;
  const int64_t unsignedValue = int64_t(wrapped);
  const int64_t half = int64_t(1) << (bits - 1);
  // With 16 bits, -1.5 truncates to -1, fmod keeps -1, adding 65536 gives 65535, which is at least
  // half (32768) and so becomes -1. A value of 70000.7 gives 4464.
  return unsignedValue >= half ? unsignedValue - (half << 1) : unsignedValue;
}

// Input is sent without waiting: a command that cannot be made or sent is dropped.
template <class Send>
void DropFailure(Send&& send) {
  // Only TClientError is swallowed; anything else thrown while building or sending still
  // propagates.
  try {
    send();
  } catch (const TClientError&) {
  }
}

// Shims for the script: the module is the last parameter, as they are bound through KyrnObjLast in
// Register.
void ScriptMouseDown(int32_t button, float x, float y, TInputModule* m) { m->MouseDown(button, x, y); }
void ScriptMouseUp(int32_t button, float x, float y, TInputModule* m) { m->MouseUp(button, x, y); }
void ScriptMouseMove(float x, float y, TInputModule* m) { m->MouseMove(x, y); }
void ScriptMouseWheel(float delta, TInputModule* m) { m->MouseWheel(delta); }
void ScriptKeyDown(TKyrnKeyInfoInstance* key, TInputModule* m) { m->KeyDown(key); }
void ScriptKeyUp(TKyrnKeyInfoInstance* key, TInputModule* m) { m->KeyUp(key); }

}  // namespace

std::unique_ptr<TKyrnObject> TInputModule::Create(TCommandHandler& commands, TContentList&) {
  return std::make_unique<TInputModule>(commands);
}

std::optional<int16_t> TInputModule::Coordinate(float value) {
  const std::optional<int64_t> bits = LowBitsOfTruncated(value, 16);
  if (!bits) return std::nullopt;
  return int16_t(*bits);
}

std::optional<int32_t> TInputModule::WheelNotches(float delta) {
  // Divides by 120 before truncating: -240 gives -2, but 100 gives 0, which is still sent as a
  // wheel command of 0 notches.
  const std::optional<int64_t> bits = LowBitsOfTruncated(double(delta) / kWheelNotch, 32);
  if (!bits) return std::nullopt;
  return int32_t(*bits);
}

int32_t TInputModule::KeyCode(const TKyrnKeyInfoInstance* key) {
  if (key == nullptr) throw std::out_of_range("Range check error");
  if (key->GetCode() != 0) return key->GetCode();
  // Upper-cased in the system locale, so a typed "a" yields 65, the code of "A".
  const QString text = QLocale::system().toUpper(QString::fromStdString(key->GetString()));
  if (text.isEmpty()) throw std::out_of_range("Range check error");
  return text.at(0).unicode();
}

void TInputModule::SendPoint(uint8_t command, float x, float y) {
  const std::optional<int16_t> frameX = Coordinate(x);
  const std::optional<int16_t> frameY = Coordinate(y);
  // Both coordinates must convert; otherwise the click or move is dropped without a message.
  if (!frameX || !frameY) return;
  DropFailure([&] { TCommandBuilder(m_commands, 0, command).Int16(*frameX, {}).Int16(*frameY, {}).Inform(); });
}

void TInputModule::SendInt32(uint8_t command, std::optional<int32_t> value) {
  if (!value) return;
  DropFailure([&] { TCommandBuilder(m_commands, 0, command).Int32(*value, {}).Inform(); });
}

void TInputModule::SendButton(bool down, int32_t button, float x, float y) {
  for (const TButtonRow& row : kButtons) {
    if (row.Button == button) return SendPoint(down ? row.Down : row.Up, x, y);
  }
}

void TInputModule::MouseDown(int32_t button, float x, float y) { SendButton(true, button, x, y); }
void TInputModule::MouseUp(int32_t button, float x, float y) { SendButton(false, button, x, y); }
void TInputModule::MouseMove(float x, float y) { SendPoint(kMouseMove, x, y); }
void TInputModule::MouseWheel(float delta) { SendInt32(kMouseWheel, WheelNotches(delta)); }
// KeyCode runs before SendInt32, so a bad key throws to the script instead of being dropped like a
// send failure.
void TInputModule::KeyDown(const TKyrnKeyInfoInstance* key) { SendInt32(kKeyDown, KeyCode(key)); }
void TInputModule::KeyUp(const TKyrnKeyInfoInstance* key) { SendInt32(kKeyUp, KeyCode(key)); }

void TInputModule::Register(TKyrnScriptInstance& instance) {
  const std::string type = "VelmoraInputModule";
  instance.RegisterObjectType(type);
  instance.RegisterMethod(type, "void MouseDown(MouseButton, float X, float Y)", KyrnObjLast<&ScriptMouseDown>());
  instance.RegisterMethod(type, "void MouseUp(MouseButton, float X, float Y)", KyrnObjLast<&ScriptMouseUp>());
  instance.RegisterMethod(type, "void MouseMove(float X, float Y)", KyrnObjLast<&ScriptMouseMove>());
  instance.RegisterMethod(type, "void MouseWheel(float delta)", KyrnObjLast<&ScriptMouseWheel>());
  instance.RegisterMethod(type, "void KeyDown(KeyInfo@ Key)", KyrnObjLast<&ScriptKeyDown>());
  instance.RegisterMethod(type, "void KeyUp(KeyInfo@ Key)", KyrnObjLast<&ScriptKeyUp>());
}

}  // namespace velmora
