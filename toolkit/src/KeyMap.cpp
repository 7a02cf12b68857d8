/*
 * Turns Qt key and mouse input into the toolkit's own key codes, shift state and button values.
 * virtualKeyFromQt resolves a key in stages: keypad digits by arithmetic, then the keypad table,
 * then letters and digits that keep their Qt code, then the general table, with 0 when nothing
 * matches. shiftStateFromQt folds modifier and button flags into ShiftState bits, and
 * keyInfoFromQt combines the key, its shift state and the event's first text character into one
 * KeyInfo.
 */
#include "kyrn_toolkit/KeyMap.h"

#include <QtGui/QKeyEvent>

#include <algorithm>
#include <array>
#include <utility>

namespace kyrn::ui {

namespace {

// One table row: a Qt key code and the virtual-key number it maps to. The same Qt key may appear
// in both tables with different numbers, and each table is searched on its own.
struct KeyPair {
    int qtKey;
    std::uint16_t vk;
};

// Qt keys whose virtual-key number is not their own code. Letters (A-Z) and digits (0-9)
// carry the same numbers in both and are handled before this table.
constexpr KeyPair k_keyTable[] = {
    {Qt::Key_Backspace, 0x08},
    {Qt::Key_Tab, 0x09},
    {Qt::Key_Backtab, 0x09},
    {Qt::Key_Clear, 0x0C},
    {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D},
    {Qt::Key_Shift, 0x10},
    {Qt::Key_Control, 0x11},
    {Qt::Key_Alt, 0x12},
    {Qt::Key_AltGr, 0x12},
    {Qt::Key_Pause, 0x13},
    {Qt::Key_CapsLock, 0x14},
    {Qt::Key_Kana_Shift, 0x15},
    {Qt::Key_Kana_Lock, 0x15},
    {Qt::Key_Hangul, 0x15},
    {Qt::Key_Hangul_Hanja, 0x19},
    {Qt::Key_Kanji, 0x19},
    {Qt::Key_Escape, 0x1B},
    {Qt::Key_Henkan, 0x1C},
    {Qt::Key_Muhenkan, 0x1D},
    {Qt::Key_Mode_switch, 0x1F},
    {Qt::Key_Space, 0x20},
    {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},
    {Qt::Key_End, 0x23},
    {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},
    {Qt::Key_Select, 0x29},
    {Qt::Key_Printer, 0x2A},
    {Qt::Key_Execute, 0x2B},
    {Qt::Key_Print, 0x2C},
    {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},
    {Qt::Key_Help, 0x2F},
    {Qt::Key_Meta, 0x5B},
    {Qt::Key_Super_L, 0x5B},
    {Qt::Key_Super_R, 0x5C},
    {Qt::Key_Menu, 0x5D},
    {Qt::Key_Sleep, 0x5F},
    {Qt::Key_F1, 0x70},
    {Qt::Key_F2, 0x71},
    {Qt::Key_F3, 0x72},
    {Qt::Key_F4, 0x73},
    {Qt::Key_F5, 0x74},
    {Qt::Key_F6, 0x75},
    {Qt::Key_F7, 0x76},
    {Qt::Key_F8, 0x77},
    {Qt::Key_F9, 0x78},
    {Qt::Key_F10, 0x79},
    {Qt::Key_F11, 0x7A},
    {Qt::Key_F12, 0x7B},
    {Qt::Key_F13, 0x7C},
    {Qt::Key_F14, 0x7D},
    {Qt::Key_F15, 0x7E},
    {Qt::Key_F16, 0x7F},
    {Qt::Key_F17, 0x80},
    {Qt::Key_F18, 0x81},
    {Qt::Key_F19, 0x82},
    {Qt::Key_F20, 0x83},
    {Qt::Key_F21, 0x84},
    {Qt::Key_F22, 0x85},
    {Qt::Key_F23, 0x86},
    {Qt::Key_F24, 0x87},
    {Qt::Key_NumLock, 0x90},
    {Qt::Key_ScrollLock, 0x91},
    {Qt::Key_Back, 0xA6},
    {Qt::Key_Forward, 0xA7},
    {Qt::Key_Refresh, 0xA8},
    {Qt::Key_Stop, 0xA9},
    {Qt::Key_Search, 0xAA},
    {Qt::Key_Favorites, 0xAB},
    {Qt::Key_HomePage, 0xAC},
    {Qt::Key_VolumeMute, 0xAD},
    {Qt::Key_VolumeDown, 0xAE},
    {Qt::Key_VolumeUp, 0xAF},
    {Qt::Key_MediaNext, 0xB0},
    {Qt::Key_MediaPrevious, 0xB1},
    {Qt::Key_MediaStop, 0xB2},
    {Qt::Key_MediaTogglePlayPause, 0xB3},
    {Qt::Key_MediaPlay, 0xB3},
    {Qt::Key_LaunchMail, 0xB4},
    {Qt::Key_LaunchMedia, 0xB5},
    {Qt::Key_Launch0, 0xB6},
    {Qt::Key_Launch1, 0xB7},
    // US-layout punctuation keys (the OEM codes), by the character they carry.
    {Qt::Key_Semicolon, 0xBA},
    {Qt::Key_Colon, 0xBA},
    {Qt::Key_Equal, 0xBB},
    {Qt::Key_Plus, 0xBB},
    {Qt::Key_Comma, 0xBC},
    {Qt::Key_Less, 0xBC},
    {Qt::Key_Minus, 0xBD},
    {Qt::Key_Underscore, 0xBD},
    {Qt::Key_Period, 0xBE},
    {Qt::Key_Greater, 0xBE},
    {Qt::Key_Slash, 0xBF},
    {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0},
    {Qt::Key_AsciiTilde, 0xC0},
    {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_BraceLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC},
    {Qt::Key_Bar, 0xDC},
    {Qt::Key_BracketRight, 0xDD},
    {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE},
    {Qt::Key_QuoteDbl, 0xDE},
    // Shifted digits of the US layout give the digit key.
    {Qt::Key_Exclam, 0x31},
    {Qt::Key_At, 0x32},
    {Qt::Key_NumberSign, 0x33},
    {Qt::Key_Dollar, 0x34},
    {Qt::Key_Percent, 0x35},
    {Qt::Key_AsciiCircum, 0x36},
    {Qt::Key_Ampersand, 0x37},
    {Qt::Key_Asterisk, 0x38},
    {Qt::Key_ParenLeft, 0x39},
    {Qt::Key_ParenRight, 0x30},
    {Qt::Key_Play, 0xFA},
    {Qt::Key_Zoom, 0xFB},
};

// Keypad keys (with Qt::KeypadModifier): digits give VK_NUMPAD0..9, operators their own.
constexpr KeyPair k_keypadTable[] = {
    {Qt::Key_Asterisk, 0x6A},
    {Qt::Key_Plus, 0x6B},
    {Qt::Key_Comma, 0x6C},
    {Qt::Key_Minus, 0x6D},
    {Qt::Key_Period, 0x6E},
    {Qt::Key_Slash, 0x6F},
    {Qt::Key_Enter, 0x0D},
    {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},
    {Qt::Key_End, 0x23},
    {Qt::Key_Down, 0x28},
    {Qt::Key_PageDown, 0x22},
    {Qt::Key_Left, 0x25},
    {Qt::Key_Clear, 0x0C},
    {Qt::Key_Right, 0x27},
    {Qt::Key_Home, 0x24},
    {Qt::Key_Up, 0x26},
    {Qt::Key_PageUp, 0x21},
};

// Linear search that returns the first row whose Qt key matches, or 0 when none does, so a row
// with vk 0 would read as unmapped. For example, Key_Asterisk gives 0x38 from k_keyTable but 0x6A
// from k_keypadTable.
std::uint16_t lookup(const auto& table, int qtKey)
{
    const auto it = std::find_if(std::begin(table), std::end(table),
                                 [qtKey](const KeyPair& pair) { return pair.qtKey == qtKey; });
    return it == std::end(table) ? 0 : it->vk;
}

} // namespace

// keyInfoFromQt passes keypad as true when the event carries Qt::KeypadModifier.
std::uint16_t virtualKeyFromQt(int qtKey, bool keypad)
{
    if (keypad) {
        // Keypad digits are offset from 0x60: Key_5 on the keypad gives 0x60 + 5 = 0x65, while the
        // same key off the keypad keeps its own code, 0x35.
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return static_cast<std::uint16_t>(0x60 + (qtKey - Qt::Key_0));
        // A keypad key missing from k_keypadTable falls through to the ordinary lookup below
        // instead of returning 0.
        if (const std::uint16_t vk = lookup(k_keypadTable, qtKey))
            return vk;
    }
    // This is reached for every non-keypad key and for unmatched keypad keys. The range test runs
    // before the table, so these 36 keys need no rows.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return static_cast<std::uint16_t>(qtKey);
    return lookup(k_keyTable, qtKey);
}

// Each listed modifier or button flag that is present adds its ShiftState bit. Flags not in the
// two tables, such as KeypadModifier or extra mouse buttons, add nothing.
ShiftState shiftStateFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    static constexpr std::pair<Qt::KeyboardModifier, std::uint16_t> k_modifierBits[] = {
        {Qt::ShiftModifier, ShiftState::Shift},
        {Qt::AltModifier, ShiftState::Alt},
        {Qt::ControlModifier, ShiftState::Ctrl},
        {Qt::MetaModifier, ShiftState::Command},
    };
    static constexpr std::pair<Qt::MouseButton, std::uint16_t> k_buttonBits[] = {
        {Qt::LeftButton, ShiftState::Left},
        {Qt::RightButton, ShiftState::Right},
        {Qt::MiddleButton, ShiftState::Middle},
    };
    ShiftState state;
    for (const auto& [modifier, bit] : k_modifierBits)
        if (modifiers.testFlag(modifier))
            state.bits |= bit;
    for (const auto& [button, bit] : k_buttonBits)
        if (buttons.testFlag(button))
            state.bits |= bit;
    return state;
}

// Only Right and Middle are told apart. Every other value, Qt::NoButton and extra buttons
// included, maps to Left.
MouseButton mouseButtonFromQt(Qt::MouseButton button)
{
    switch (button) {
    case Qt::RightButton:
        return MouseButton::Right;
    case Qt::MiddleButton:
        return MouseButton::Middle;
    default:
        return MouseButton::Left;
    }
}

KeyInfo keyInfoFromQt(const QKeyEvent& event)
{
    const QString text = event.text();
    ShiftState shift = shiftStateFromQt(event.modifiers());
    // Backtab is Tab with Shift held, whether or not the event carries the modifier.
    if (event.key() == Qt::Key_Backtab)
        shift.bits |= ShiftState::Shift;
    // The character is the first UTF-16 unit of the event's text, or 0 when the text is empty. A
    // character outside the Basic Multilingual Plane therefore contributes only its high
    // surrogate.
    return KeyInfo{virtualKeyFromQt(event.key(), event.modifiers().testFlag(Qt::KeypadModifier)),
                   text.isEmpty() ? char16_t(0) : char16_t(text.front().unicode()), shift};
}

} // namespace kyrn::ui
