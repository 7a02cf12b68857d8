#pragma once
// TInputModule: forwards the user's mouse and keyboard input on the video to the server, one
// inform per call. No permission governs it. Each call is sent without waiting and nothing of
// a failed send reaches the script; a key without code and without text is an error of the
// calling script.
//
//   MouseDown / MouseUp   Left 0/23 and 0/22, Right 0/26 and 0/25 (int16 x, int16 y); Middle: nothing
//   MouseMove             0/27 (int16 x, int16 y)
//   MouseWheel            0/99 (int32 notches of 120)
//   KeyDown / KeyUp       0/29 and 0/28 (int32 Windows virtual-key code)

#include <cstdint>
#include <memory>
#include <optional>

#include <KyrnScriptCommon.h>

class TKyrnScriptInstance;
class TKyrnKeyInfoInstance;

namespace velmora {

class TCommandHandler;
class TContentList;

class TInputModule : public TKyrnObject {
 public:
  explicit TInputModule(TCommandHandler& commands) : m_commands(commands) {}
  static std::unique_ptr<TKyrnObject> Create(TCommandHandler& commands, TContentList& contents);

  // `button` as the script's MouseButton: Left 0, Right 1, Middle 2.
  void MouseDown(int32_t button, float x, float y);
  void MouseUp(int32_t button, float x, float y);
  void MouseMove(float x, float y);
  void MouseWheel(float delta);
  void KeyDown(const TKyrnKeyInfoInstance* key);
  void KeyUp(const TKyrnKeyInfoInstance* key);

  // "VelmoraInputModule" with its six methods.
  static void Register(TKyrnScriptInstance& instance);

  // The coordinate as the wire's int16: truncated toward zero, the low 16 bits of that
  // integer. None for a value that is no number or infinite.
  static std::optional<int16_t> Coordinate(float value);
  // Whole wheel notches of 120 in `delta`, truncated toward zero (the low 32 bits); none for a
  // value that is no number or infinite.
  static std::optional<int32_t> WheelNotches(float delta);
  // The key's code when it is not 0, else the first UTF-16 unit of its text in upper case.
  // Throws std::out_of_range for a null key and for a key without code and without text.
  static int32_t KeyCode(const TKyrnKeyInfoInstance* key);

 private:
  void SendPoint(uint8_t command, float x, float y);
  void SendInt32(uint8_t command, std::optional<int32_t> value);
  void SendButton(bool down, int32_t button, float x, float y);

  TCommandHandler& m_commands;
};

}  // namespace velmora
