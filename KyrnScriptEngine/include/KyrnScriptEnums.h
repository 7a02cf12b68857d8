#pragma once
// The named values of the script GUI (cursors, mouse buttons, key codes, alignments, colours,
// ...), the value objects ShiftSet and KeyInfo handed to event handlers, and the global
// functions CharCodeToString and ARGBToColor.

#include <cstdint>
#include <string>

#include "KyrnScriptCommon.h"

class TKyrnScriptInstance;

// Modifier keys and mouse state of one input event (bits as kyrn::ui::ShiftState).
class KYRN_SCRIPT_EXPORT TKyrnShiftStateSet : public TKyrnObject {
 public:
  explicit TKyrnShiftStateSet(std::uint16_t bits) : m_bits(bits) {}
  std::uint16_t Bits() const { return m_bits; }
  bool Has(int bit) const { return (m_bits & (1u << bit)) != 0; }

 private:
  std::uint16_t m_bits;
};

// The key of one key event: its character as a string and its virtual-key code.
class KYRN_SCRIPT_EXPORT TKyrnKeyInfoInstance : public TKyrnObject {
 public:
  virtual std::string GetString() const = 0;
  virtual std::uint16_t GetCode() const = 0;
};

class KYRN_SCRIPT_EXPORT TKyrnKeyInfo final : public TKyrnKeyInfoInstance {
 public:
  TKyrnKeyInfo(std::uint16_t code, char16_t character) : m_character(character), m_code(code) {}
  std::string GetString() const override;
  std::uint16_t GetCode() const override { return m_code; }

 private:
  char16_t m_character;
  std::uint16_t m_code;
};

// One UTF-16 code unit (the low 16 bits of `charCode`) as a script string; 0 gives "".
KYRN_SCRIPT_EXPORT std::string KyrnCharCodeToString(int charCode);

// Registration steps (called by the GUI registration).
void KyrnRegisterGuiEnums(TKyrnScriptInstance& instance);
void KyrnRegisterGuiGlobalFunctions(TKyrnScriptInstance& instance);
