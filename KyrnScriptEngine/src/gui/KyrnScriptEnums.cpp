/*
 * Makes the GUI's enumerations, the ShiftSet and KeyInfo types and two global functions known to
 * the script engine. Each enumeration is a static EnumTable of name/value pairs that
 * RegisterEnumTable hands to the build helper. ShiftSet and KeyInfo become script types with
 * read-only properties, each served by a small free function that takes the object as its last
 * parameter. KyrnRegisterGuiEnums and KyrnRegisterGuiGlobalFunctions run these registrations in a
 * fixed order and are entered as GUI registration steps at the end.
 */
#include "KyrnScriptEnums.h"

#include <QString>
#include <vector>

#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptGUI.h"

namespace {

// One script enumerator; value is a long long so it can hold both the negative cursor numbers and
// the unsigned ARGB colours, and RegisterEnumValue later narrows it to 32 bits.
struct EnumValue {
  const char* name;
  long long value;
};

// An enumeration's script name with its enumerators in registration order; names may share a
// value, as TextAlign's Left and Top both do with 1.
struct EnumTable {
  const char* name;
  std::vector<EnumValue> values;
};

// The enumeration is registered before its values, and each value is then addressed by that same
// name. Conversion example: colour 0xFFFFFFFF becomes uint32 4294967295 and then int -1, while
// Cursor's -11 becomes 4294967285 and then -11 again, so negative values come through unchanged.
void RegisterEnumTable(TKyrnScriptBuildHelper& helper, const EnumTable& table) {
  helper.RegisterEnum(table.name);
  for (const EnumValue& v : table.values) {
    // Colours are ARGB numbers: the enumeration holds the signed reading of the same 32 bits.
    helper.RegisterEnumValue(table.name, v.name, static_cast<int>(static_cast<std::uint32_t>(v.value)));
  }
}

// SetCursor in KyrnScriptGUICommon.cpp casts these int values straight to kyrn::ui::CursorShape,
// so each number must match that type's numbering.
const EnumTable kCursor{"Cursor",
                        {{"Default", 0}, {"Wait", -11}, {"WaitInteractive", -19}, {"Help", -20},
                         {"Link", -21}, {"Text", -4}, {"No", -18}, {"Invisible", -1}}};
// Only the numbers matter here, not the listing order: Right is 1 and Middle is 2.
const EnumTable kMouseButton{"MouseButton", {{"Left", 0}, {"Middle", 2}, {"Right", 1}}};

// Windows virtual-key codes ("None" is 13, as "Return").
const EnumTable kKeyCode{"KeyCode", {
    {"None", 13}, {"Clear", 12}, {"Return", 13}, {"Shift", 16}, {"Control", 17}, {"Menu", 18},
    {"Pause", 19}, {"Capital", 20}, {"Kana", 21}, {"Hangeul", 21}, {"Hangul", 21}, {"Junja", 23},
    {"Final", 24}, {"Hanja", 25}, {"Kanji", 25}, {"Escape", 27}, {"Convert", 28}, {"Nonconvert", 29},
    {"Accept", 30}, {"ModeChange", 31}, {"Space", 32}, {"Prior", 33}, {"Next", 34}, {"End", 35},
    {"Home", 36}, {"Left", 37}, {"Up", 38}, {"Right", 39}, {"Down", 40}, {"Select", 41}, {"Print", 42},
    {"Execute", 43}, {"Snapshot", 44}, {"Insert", 45}, {"Delete", 46}, {"Help", 47}, {"LWin", 91},
    {"RWin", 92}, {"Apps", 93}, {"Sleep", 95}, {"Numpad0", 96}, {"Numpad1", 97}, {"Numpad2", 98},
    {"Numpad3", 99}, {"Numpad4", 100}, {"Numpad5", 101}, {"Numpad6", 102}, {"Numpad7", 103},
    {"Numpad8", 104}, {"Numpad9", 105}, {"Multiply", 106}, {"Add", 107}, {"Separator", 108},
    {"Subtract", 109}, {"Decimal", 110}, {"Divide", 111}, {"F1", 112}, {"F2", 113}, {"F3", 114},
    {"F4", 115}, {"F5", 116}, {"F6", 117}, {"F7", 118}, {"F8", 119}, {"F9", 120}, {"F10", 121},
    {"F11", 122}, {"F12", 123}, {"F13", 124}, {"F14", 125}, {"F15", 126}, {"F16", 127}, {"F17", 128},
    {"F18", 129}, {"F19", 130}, {"F20", 131}, {"F21", 132}, {"F22", 133}, {"F23", 134}, {"F24", 135},
    {"Numlock", 144}, {"Scroll", 145}, {"OemNecEqual", 146}, {"OemFjJisho", 146},
    {"OemFjMasshou", 147}, {"OemFjTouroku", 148}, {"OemFjLoya", 149}, {"OemFjRoya", 150},
    {"LShift", 160}, {"RShift", 161}, {"LControl", 162}, {"RControl", 163}, {"LMenu", 164},
    {"RMenu", 165}, {"BrowserBack", 166}, {"BrowserForward", 167}, {"BrowserRefresh", 168},
    {"BrowserStop", 169}, {"BrowserSearch", 170}, {"BrowserFavorites", 171}, {"BrowserHome", 172},
    {"VolumeMute", 173}, {"VolumeDown", 174}, {"VolumeUp", 175}, {"MediaNextTrack", 176},
    {"MediaPrevTrack", 177}, {"MediaStop", 178}, {"MediaPlayPause", 179}, {"LaunchMail", 180},
    {"LaunchMediaSelect", 181}, {"LaunchApp1", 182}, {"LaunchApp2", 183}, {"Oem1", 186},
    {"OemPlus", 187}, {"OemComma", 188}, {"OemMinus", 189}, {"OemPeriod", 190}, {"Oem2", 191},
    {"Oem3", 192}, {"Oem4", 219}, {"Oem5", 220}, {"Oem6", 221}, {"Oem7", 222}, {"Oem8", 223},
    {"OemAx", 225}, {"Oem102", 226}, {"IcoHelp", 227}, {"Ico00", 228}, {"Processkey", 229},
    {"IcoClear", 230}, {"Packet", 231}, {"OemReset", 233}, {"OemJump", 234}, {"OemPa1", 235},
    {"OemPa2", 236}, {"OemPa3", 237}, {"OemWsctrl", 238}, {"OemCusel", 239}, {"OemAttn", 240},
    {"OemFinish", 241}, {"OemCopy", 242}, {"OemAuto", 243}, {"OemEnlw", 244}, {"OemBacktab", 245},
    {"Attn", 246}, {"Crsel", 247}, {"Exsel", 248}, {"Ereof", 249}, {"Play", 250}, {"Zoom", 251},
    {"Noname", 252}, {"Pa1", 253}, {"OemClear", 254},
}};

// One enumeration serves both text axes. HorizontalAlignment and VerticalAlignment in
// KyrnScriptGUICommon.cpp cast the same int to kyrn::ui::TextAlign, so Left and Top, Center and
// Middle, and Right and Bottom share values. A value read back is a number that matches both of
// its names.
const EnumTable kTextAlign{"TextAlign",
                           {{"Left", 1}, {"Top", 1}, {"Center", 0}, {"Middle", 0}, {"Right", 2}, {"Bottom", 2}}};
// The Align setter casts these values straight to kyrn::ui::Align. The numbers have gaps (Client
// is 9) and are not listed in order, so each must be kept exactly as written.
const EnumTable kAlign{"Align",
                       {{"None", 0}, {"Top", 1}, {"Left", 2}, {"Right", 3}, {"Bottom", 4}, {"Client", 9},
                        {"Center", 11}, {"HorizontalCenter", 13}, {"VerticalCenter", 12}}};

// Opaque ARGB colours.
const EnumTable kColor{"Color", {
    {"White", 0xFFFFFFFF}, {"WhiteDarker5", 0xFFF2F2F2}, {"WhiteDarker15", 0xFFD8D8D8},
    {"WhiteDarker25", 0xFFBFBFBF}, {"WhiteDarker35", 0xFFA5A5A5}, {"WhiteDarker50", 0xFF7F7F7F},
    {"Black", 0xFF000000}, {"BlackLighter5", 0xFF0C0C0C}, {"BlackLighter15", 0xFF262626},
    {"BlackLighter25", 0xFF3F3F3F}, {"BlackLighter35", 0xFF595959}, {"BlackLighter50", 0xFF7F7F7F},
    {"Tan", 0xFFEEECE1}, {"TanDarker10", 0xFFDDD9C3}, {"TanDarker25", 0xFFC4BD97},
    {"TanDarker50", 0xFF938953}, {"TanDarker75", 0xFF494429}, {"TanDarker90", 0xFF1D1B10},
    {"DarkBlue", 0xFF1F497D}, {"DarkBlueLighter80", 0xFFC6D9F0}, {"DarkBlueLighter60", 0xFF8DB3E2},
    {"DarkBlueLighter40", 0xFF548DD4}, {"DarkBlueDarker25", 0xFF17365D},
    {"DarkBlueDarker50", 0xFF0F243E}, {"Blue", 0xFF4F81BD}, {"BlueLighter80", 0xFFDBE5F1},
    {"BlueLighter60", 0xFFB8CCE4}, {"BlueLighter40", 0xFF95B3D7}, {"BlueDarker25", 0xFF366092},
    {"BlueDarker50", 0xFF244061}, {"Red", 0xFFC0504D}, {"RedLighter80", 0xFFF2DCDB},
    {"RedLighter60", 0xFFE5B9B7}, {"RedLighter40", 0xFFD99694}, {"RedDarker25", 0xFF953734},
    {"RedDarker50", 0xFF632423}, {"Green", 0xFF9BBB59}, {"GreenLighter80", 0xFFEBF1DD},
    {"GreenLighter60", 0xFFD7E3BC}, {"GreenLighter40", 0xFFC3D69B}, {"GreenDarker25", 0xFF76923C},
    {"GreenDarker50", 0xFF4F6128}, {"Purple", 0xFF8064A2}, {"PurpleLighter80", 0xFFE5E0EC},
    {"PurpleLighter60", 0xFFCCC1D9}, {"PurpleLighter40", 0xFFB2A2C7}, {"PurpleDarker25", 0xFF5F497A},
    {"PurpleDarker50", 0xFF3F3151}, {"LightBlue", 0xFF4BACC6}, {"LightBlueLighter80", 0xFFDBEEF3},
    {"LightBlueLighter60", 0xFFB7DDE8}, {"LightBlueLighter40", 0xFF92CDDC},
    {"LightBlueDarker25", 0xFF31859B}, {"LightBlueDarker50", 0xFF205867}, {"Orange", 0xFFF79646},
    {"OrangeLighter80", 0xFFFDEADA}, {"OrangeLighter60", 0xFFFBD5B5}, {"OrangeLighter40", 0xFFFAC08F},
    {"OrangeDarker25", 0xFFE36C09}, {"OrangeDarker50", 0xFF974806}, {"StdDarkRed", 0xFFC00000},
    {"StdRed", 0xFFFF0000}, {"StdOrange", 0xFFFFC000}, {"StdYellow", 0xFFFFFF00},
    {"StdLightGreen", 0xFF92D050}, {"StdGreen", 0xFF00B050}, {"StdLightBlue", 0xFF00B0F0},
    {"StdBlue", 0xFF0070C0}, {"StdDarkBlue", 0xFF002060}, {"StdPurple", 0xFF7030A0},
}};

// Registered after all the tables above, in this vector's order, by the loop at the end of
// KyrnRegisterGuiEnums. EffectType is the type of SetEffect's first parameter in
// KyrnScriptGUICommon.cpp.
const std::vector<EnumTable> kLaterEnums = {
    {"CalloutDirection", {{"Top", 0}, {"Left", 1}, {"Bottom", 2}, {"Right", 3}}},
    {"Placement",
     {{"Bottom", 0}, {"Top", 1}, {"Left", 2}, {"Right", 3}, {"Center", 4}, {"BottomCenter", 5}, {"TopCenter", 6},
      {"LeftCenter", 7}, {"RightCenter", 8}, {"Absolute", 9}, {"Mouse", 10}, {"MouseCenter", 11}}},
    {"ImageAdjust", {{"LayoutFit", 0}, {"ImageWidth", 1}, {"ImageHeight", 2}, {"ImageFit", 3}}},
    {"ImageWrapMode", {{"Original", 0}, {"Fit", 1}, {"Stretch", 2}, {"Tile", 3}}},
    {"OrientationType", {{"Vertical", 1}, {"Horizontal", 0}}},
    {"ImagePosition", {{"Left", 0}, {"Top", 1}, {"Right", 2}, {"Bottom", 3}, {"CenterNoText", 4}}},
    {"ButtonStyle", {{"Normal", 0}, {"Flat", 1}}},
    {"TreeViewStyle", {{"Default", 0}, {"Transparent", 1}}},
    {"DialogType", {{"Warning", 0}, {"Error", 1}, {"Info", 2}, {"Confirm", 3}, {"Custom", 4}}},
    {"DialogButton",
     {{"Yes", 0}, {"No", 1}, {"OK", 2}, {"Cancel", 3}, {"Abort", 4}, {"Retry", 5}, {"Ignore", 6}, {"All", 7},
      {"NoToAll", 8}, {"YesToAll", 9}, {"Help", 10}, {"Close", 11}, {"YesNoCancel", 12}, {"OKCancel", 13},
      {"AbortRetryIgnore", 14}}},
    {"CompareResult", {{"Less", 0}, {"Equal", 1}, {"More", 2}}},
    {"IndicatorStyle", {{"Linear", 0}, {"Circular", 1}}},
    {"EffectType",
     {{"None", 0}, {"Shadow", 1}, {"Glow", 2}, {"InnerGlow", 3}, {"GaussianBlur", 4}, {"RadialBlur", 5},
      {"DirectionalBlur", 6}, {"Ripple", 7}, {"Reflection", 8}, {"Pixelate", 9}}},
    {"ZeroDirection",
     {{"Top", 0}, {"TopRight", 1}, {"Right", 2}, {"BottomRight", 3}, {"Bottom", 4}, {"BottomLeft", 5}, {"Left", 6},
      {"TopLeft", 7}}},
};

// ---- ShiftSet and KeyInfo --------------------------------------------------------------------

template <int Bit>
bool ShiftBit(TKyrnShiftStateSet* self) {
  // Bit is the index into the modifier set; the getter for property i in RegisterShiftSet is
  // ShiftBit<i>.
  return self->Has(Bit);
}

void RegisterShiftSet(TKyrnScriptBuildHelper& h) {
  // kNames[i] and kGetters[i] pair up by index, so name i reads bit i: Shift reads bit 0 and
  // Command reads bit 9. Inserting a name would move every later name onto another bit. Both
  // arrays have ten entries, matching the loop bound below.
  static constexpr const char* kNames[] = {"Shift", "Alt",    "Ctrl",  "Left", "Right",
                                           "Middle", "Double", "Touch", "Pen",  "Command"};
  static constexpr TKyrnScriptNative kGetters[] = {
      KyrnObjLast<&ShiftBit<0>>(), KyrnObjLast<&ShiftBit<1>>(), KyrnObjLast<&ShiftBit<2>>(),
      KyrnObjLast<&ShiftBit<3>>(), KyrnObjLast<&ShiftBit<4>>(), KyrnObjLast<&ShiftBit<5>>(),
      KyrnObjLast<&ShiftBit<6>>(), KyrnObjLast<&ShiftBit<7>>(), KyrnObjLast<&ShiftBit<8>>(),
      KyrnObjLast<&ShiftBit<9>>()};
  h.RegisterType("ShiftSet");
  for (int i = 0; i < 10; ++i) h.RegisterReadOnlyProperty("ShiftSet", kNames[i], "bool", kGetters[i]);
  h.RegisterCasts<TKyrnObject, TKyrnShiftStateSet>("Object", "ShiftSet");
}

std::string KeyString(TKyrnKeyInfoInstance* self) { return self->GetString(); }
std::uint16_t KeyCode(TKyrnKeyInfoInstance* self) { return self->GetCode(); }

void RegisterKeyInfo(TKyrnScriptBuildHelper& h) {
  h.RegisterType("KeyInfo");
  h.RegisterReadOnlyProperty("KeyInfo", "String", "string", KyrnObjLast<&KeyString>());
  h.RegisterReadOnlyProperty("KeyInfo", "Code", "uint16", KyrnObjLast<&KeyCode>());
  h.RegisterCasts<TKyrnObject, TKyrnKeyInfoInstance>("Object", "KeyInfo");
}

// Returns the bits unchanged. The script declaration in KyrnRegisterGuiGlobalFunctions gives the
// result the Color type, so this only retypes a uint32 for scripts.
std::uint32_t ARGBToColor(std::uint32_t value) { return value; }

}  // namespace

// Turns one UTF-16 code unit into UTF-8 text. Only the low 16 bits of charCode count: 65 and
// 0x10041 both give "A", and -1 gives the unit 0xFFFF. A unit of 0, which 0x10000 also gives,
// yields an empty string rather than a string holding a NUL character.
std::string KyrnCharCodeToString(int charCode) {
  const char16_t unit = static_cast<char16_t>(static_cast<std::uint32_t>(charCode) & 0xFFFFu);
  if (unit == 0) return {};
  return QString(QChar(unit)).toUtf8().toStdString();
}

// A key whose m_character has 0 in its low 16 bits therefore reads as an empty string.
std::string TKyrnKeyInfo::GetString() const { return KyrnCharCodeToString(m_character); }

// The order matters for the types. ShiftSet and KeyInfo are registered here, and the KeyEvent and
// MouseEvent funcdefs in KyrnScriptGUI.cpp name KeyInfo, ShiftSet and MouseButton, so those
// funcdefs can only be declared after this step has run.
void KyrnRegisterGuiEnums(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& h = KyrnBuildHelper(instance);
  RegisterEnumTable(h, kCursor);
  RegisterEnumTable(h, kMouseButton);
  RegisterShiftSet(h);
  RegisterEnumTable(h, kKeyCode);
  RegisterKeyInfo(h);
  RegisterEnumTable(h, kTextAlign);
  RegisterEnumTable(h, kAlign);
  RegisterEnumTable(h, kColor);
  for (const EnumTable& table : kLaterEnums) RegisterEnumTable(h, table);
}

void KyrnRegisterGuiGlobalFunctions(TKyrnScriptInstance& instance) {
  TKyrnScriptBuildHelper& h = KyrnBuildHelper(instance);
  // Exposed as a global so scripts can turn a character code into text the same way a KeyInfo's
  // String does.
  h.RegisterGlobalFunction("string CharCodeToString(int CharCode)", KyrnFunction<&KyrnCharCodeToString>());
  h.RegisterGlobalFunction("Color ARGBToColor(uint32 Value)", KyrnFunction<&ARGBToColor>());
}

// Both functions are entered as GUI registration steps of rank 0.
KYRN_GUI_REGISTRATION(kyrnGuiEnums, 0, KyrnRegisterGuiEnums)
KYRN_GUI_REGISTRATION(kyrnGuiGlobalFunctions, 0, KyrnRegisterGuiGlobalFunctions)
