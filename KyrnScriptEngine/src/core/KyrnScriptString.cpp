#include "core/KyrnScriptString.h"

#include <angelscript.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <mutex>
#include <new>
#include <sstream>
#include <unordered_map>

#include "KyrnHeldLocks.h"
#include "KyrnScriptMemory.h"
#include "memory/KyrnScriptMemoryAccounts.h"
#include "KyrnScriptNative.h"

using namespace AngelScript;

namespace {

using kyrn_script_detail::Guarded;

using std::string;
constexpr size_t kNotFound = string::npos;

// ---- searches, each in time linear in the string and the text sought ------------------------

// The first place at or after `start` where `text` stands (glibc's memmem is linear in the
// worst case, unlike std::string::find).
size_t FindFirstText(const string& str, const string& text, size_t start) {
  if (start > str.size()) return kNotFound;
  if (text.empty()) return start;
  const void* found = memmem(str.data() + start, str.size() - start, text.data(), text.size());
  return found != nullptr ? size_t(static_cast<const char*>(found) - str.data()) : kNotFound;
}

// The last place at or before `start` where `text` stands: the first place of the reversed
// text in the reversed part of the string that such a place can lie in.
size_t FindLastText(const string& str, const string& text, size_t start) {
  if (text.size() > str.size()) return kNotFound;
  const size_t last = std::min(start, str.size() - text.size());
  if (text.empty()) return last;
  const string reversedPart(str.rend() - (last + text.size()), str.rend());
  const string reversedText(text.rbegin(), text.rend());
  const size_t found = FindFirstText(reversedPart, reversedText, 0);
  return found != kNotFound ? last + text.size() - found - text.size() : kNotFound;
}

// The bytes of `set`, as a table of 256 answers.
std::array<bool, 256> ByteSet(const string& set) {
  std::array<bool, 256> in{};
  for (const char c : set) in[static_cast<unsigned char>(c)] = true;
  return in;
}

// The first byte at or after `start` that is (`wanted`) or is not in `set`.
size_t FindFirstByte(const string& str, const string& set, size_t start, bool wanted) {
  const std::array<bool, 256> in = ByteSet(set);
  for (size_t i = start; i < str.size(); ++i) {
    if (in[static_cast<unsigned char>(str[i])] == wanted) return i;
  }
  return kNotFound;
}

// The last byte at or before `start` that is (`wanted`) or is not in `set`.
size_t FindLastByte(const string& str, const string& set, size_t start, bool wanted) {
  if (str.empty()) return kNotFound;
  const std::array<bool, 256> in = ByteSet(set);
  for (size_t i = std::min(start, str.size() - 1) + 1; i-- > 0;) {
    if (in[static_cast<unsigned char>(str[i])] == wanted) return i;
  }
  return kNotFound;
}

size_t FromUnsigned(asUINT start) { return start; }
size_t FromSigned(int start) { return start < 0 ? kNotFound : size_t(start); }

int FindFirst(const string& text, asUINT start, const string& str) {
  return int(FindFirstText(str, text, FromUnsigned(start)));
}
int FindLast(const string& text, int start, const string& str) { return int(FindLastText(str, text, FromSigned(start))); }
int FindFirstOf(const string& set, asUINT start, const string& str) {
  return int(FindFirstByte(str, set, FromUnsigned(start), true));
}
int FindFirstNotOf(const string& set, asUINT start, const string& str) {
  return int(FindFirstByte(str, set, FromUnsigned(start), false));
}
int FindLastOf(const string& set, int start, const string& str) {
  return int(FindLastByte(str, set, FromSigned(start), true));
}
int FindLastNotOf(const string& set, int start, const string& str) {
  return int(FindLastByte(str, set, FromSigned(start), false));
}


// ---- memory -------------------------------------------------------------------------------

// The heap a string holds: none while its characters fit inside the object.
size_t KyrnStringHeapBytes(const std::string& text) {
  const char* data = text.data();
  const char* self = reinterpret_cast<const char*>(&text);
  if (data >= self && data < self + sizeof(std::string)) return 0;
  return text.capacity() + 1;
}

// What a string of `length` characters holds at least.
size_t KyrnStringHeapBytesFor(uint64_t length) {
  return length < sizeof(std::string) ? 0 : size_t(length) + 1;
}

void KyrnCheckStringLength(uint64_t length) {
  if (length > kKyrnScriptPieceBytes) throw TKyrnScriptException(kKyrnScriptPieceTooLargeText);
}

TKyrnScriptMemoryAccount* StringAccountOf(asIScriptGeneric* gen) { return TKyrnScriptMemory::Of(gen->GetEngine()); }

// Brings what `text` holds from `charged` to what it holds now.
void KyrnSettleString(TKyrnScriptMemoryAccount* account, size_t charged, const std::string& text) {
  const size_t held = KyrnStringHeapBytes(text);
  if (held > charged) {
    TKyrnScriptMemory::ChargeHeld(account, held - charged);
  } else {
    TKyrnScriptMemory::Credit(account, charged - held);
  }
}

// Changes `text` into one of `length` characters: refused, unchanged, past the length of one
// string or the script's budget.
template <class Change>
void KyrnChangeString(asIScriptGeneric* gen, std::string& text, uint64_t length, Change&& change) {
  KyrnCheckStringLength(length);
  TKyrnScriptMemoryAccount* account = StringAccountOf(gen);
  size_t charged = KyrnStringHeapBytes(text);
  const size_t needed = KyrnStringHeapBytesFor(length);
  if (needed > charged) {
    TKyrnScriptMemory::Charge(account, needed - charged);
    charged = needed;
  }
  try {
    change();
  } catch (...) {
    KyrnSettleString(account, charged, text);
    throw;
  }
  KyrnSettleString(account, charged, text);
}

// Makes a string of `length` characters at `place` (always: empty when refused).
template <class Make>
void KyrnMakeString(asIScriptGeneric* gen, void* place, uint64_t length, Make&& make) {
  std::string* text = new (place) std::string();
  KyrnChangeString(gen, *text, length, [&] { *text = make(); });
}

template <class Make>
void KyrnReturnString(asIScriptGeneric* gen, uint64_t length, Make&& make) {
  KyrnMakeString(gen, gen->GetAddressOfReturnLocation(), length, std::forward<Make>(make));
}

// ---- arguments ------------------------------------------------------------------------------

std::string& StringSelf(asIScriptGeneric* gen) { return *static_cast<std::string*>(gen->GetObject()); }
const std::string& KyrnStringArg(asIScriptGeneric* gen, asUINT index) {
  return *static_cast<const std::string*>(gen->GetArgAddress(index));
}

template <class T>
T StringNumberArg(asIScriptGeneric* gen, asUINT index) {
  if constexpr (std::is_same_v<T, bool>) {
    return gen->GetArgByte(index) != 0;
  } else if constexpr (std::is_same_v<T, float>) {
    return gen->GetArgFloat(index);
  } else if constexpr (std::is_same_v<T, double>) {
    return gen->GetArgDouble(index);
  } else {
    return T(gen->GetArgQWord(index));
  }
}

// A number as the string add-on writes it.
template <class T>
std::string StringNumberText(T value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else {
    std::ostringstream stream;
    stream << value;
    return stream.str();
  }
}

// ---- the string constants -------------------------------------------------------------------

class TKyrnStringConstants final : public asIStringFactory {
 public:
  const void* GetStringConstant(const char* data, asUINT length) override {
    TKyrnLockGuard guard(m_lock);
    auto [found, added] = m_constants.try_emplace(std::string(data, length), 0);
    ++found->second;
    return &found->first;
  }
  int ReleaseStringConstant(const void* text) override {
    if (text == nullptr) return asERROR;
    TKyrnLockGuard guard(m_lock);
    const auto found = m_constants.find(*static_cast<const std::string*>(text));
    if (found == m_constants.end()) return asERROR;
    if (--found->second == 0) m_constants.erase(found);
    return asSUCCESS;
  }
  int GetRawStringData(const void* text, char* data, asUINT* length) const override {
    if (text == nullptr) return asERROR;
    const auto* value = static_cast<const std::string*>(text);
    if (length != nullptr) *length = asUINT(value->length());
    if (data != nullptr) std::memcpy(data, value->data(), value->length());
    return asSUCCESS;
  }

 private:
  std::mutex m_lock;
  std::unordered_map<std::string, int> m_constants;
};

// Shared by every engine; never destroyed, since engines release their constants late.
TKyrnStringConstants& KyrnStringConstants() {
  static TKyrnStringConstants* constants = new TKyrnStringConstants;
  return *constants;
}

// ---- behaviours and members -----------------------------------------------------------------

void KyrnConstructString(asIScriptGeneric* gen) { new (gen->GetObject()) std::string(); }

void KyrnCopyConstructString(asIScriptGeneric* gen) {
  const std::string& other = KyrnStringArg(gen, 0);
  Guarded([&] { KyrnMakeString(gen, gen->GetObject(), other.size(), [&] { return other; }); });
}

void KyrnDestructString(asIScriptGeneric* gen) {
  std::string& text = StringSelf(gen);
  TKyrnScriptMemory::Credit(StringAccountOf(gen), KyrnStringHeapBytes(text));
  text.~basic_string();
}

void KyrnAssignString(asIScriptGeneric* gen) {
  std::string& text = StringSelf(gen);
  const std::string& other = KyrnStringArg(gen, 0);
  Guarded([&] { KyrnChangeString(gen, text, other.size(), [&] { text = other; }); });
  gen->SetReturnAddress(&text);
}

void KyrnAddAssignString(asIScriptGeneric* gen) {
  std::string& text = StringSelf(gen);
  const std::string& other = KyrnStringArg(gen, 0);
  Guarded([&] { KyrnChangeString(gen, text, uint64_t(text.size()) + other.size(), [&] { text += other; }); });
  gen->SetReturnAddress(&text);
}

void KyrnStringEquals(asIScriptGeneric* gen) { gen->SetReturnByte(StringSelf(gen) == KyrnStringArg(gen, 0) ? 1 : 0); }

void KyrnStringCompare(asIScriptGeneric* gen) {
  const int order = StringSelf(gen).compare(KyrnStringArg(gen, 0));
  gen->SetReturnDWord(asDWORD(order < 0 ? -1 : order > 0 ? 1 : 0));
}

void KyrnAddStrings(asIScriptGeneric* gen) {
  const std::string& text = StringSelf(gen);
  const std::string& other = KyrnStringArg(gen, 0);
  Guarded([&] { KyrnReturnString(gen, uint64_t(text.size()) + other.size(), [&] { return text + other; }); });
}

void KyrnStringLength(asIScriptGeneric* gen) { gen->SetReturnDWord(asDWORD(StringSelf(gen).length())); }

void KyrnResizeString(asIScriptGeneric* gen) {
  std::string& text = StringSelf(gen);
  const asUINT length = gen->GetArgDWord(0);
  Guarded([&] { KyrnChangeString(gen, text, length, [&] { text.resize(length); }); });
}

void KyrnStringIsEmpty(asIScriptGeneric* gen) { gen->SetReturnByte(StringSelf(gen).empty() ? 1 : 0); }

void KyrnStringCharAt(asIScriptGeneric* gen) {
  std::string& text = StringSelf(gen);
  const asUINT index = gen->GetArgDWord(0);
  if (index >= text.size()) {
    kyrn_script_detail::SetScriptException("Out of range");
    gen->SetReturnAddress(nullptr);
    return;
  }
  gen->SetReturnAddress(&text[index]);
}

template <class T>
void KyrnAssignNumber(asIScriptGeneric* gen) {
  std::string& text = StringSelf(gen);
  const std::string value = StringNumberText(StringNumberArg<T>(gen, 0));
  Guarded([&] { KyrnChangeString(gen, text, value.size(), [&] { text = value; }); });
  gen->SetReturnAddress(&text);
}

template <class T>
void KyrnAddAssignNumber(asIScriptGeneric* gen) {
  std::string& text = StringSelf(gen);
  const std::string value = StringNumberText(StringNumberArg<T>(gen, 0));
  Guarded([&] { KyrnChangeString(gen, text, uint64_t(text.size()) + value.size(), [&] { text += value; }); });
  gen->SetReturnAddress(&text);
}

template <class T>
void KyrnAddNumber(asIScriptGeneric* gen) {
  const std::string& text = StringSelf(gen);
  const std::string value = StringNumberText(StringNumberArg<T>(gen, 0));
  Guarded([&] { KyrnReturnString(gen, uint64_t(text.size()) + value.size(), [&] { return text + value; }); });
}

template <class T>
void KyrnAddNumberBefore(asIScriptGeneric* gen) {
  const std::string& text = StringSelf(gen);
  const std::string value = StringNumberText(StringNumberArg<T>(gen, 0));
  Guarded([&] { KyrnReturnString(gen, uint64_t(text.size()) + value.size(), [&] { return value + text; }); });
}

void KyrnSubString(asIScriptGeneric* gen) {
  const std::string& text = StringSelf(gen);
  const asUINT start = gen->GetArgDWord(0);
  const int count = int(gen->GetArgDWord(1));
  const size_t length = start < text.length() && count != 0
                            ? std::min<size_t>(text.length() - start, count < 0 ? std::string::npos : size_t(count))
                            : 0;
  Guarded([&] { KyrnReturnString(gen, length, [&] { return length == 0 ? std::string() : text.substr(start, length); }); });
}

// The finds, each with its start as the add-on takes it (a negative start of the backward
// finds is the end).
template <int (*Find)(const string&, asUINT, const string&)>
void KyrnFindForward(asIScriptGeneric* gen) {
  gen->SetReturnDWord(asDWORD(Find(KyrnStringArg(gen, 0), gen->GetArgDWord(1), StringSelf(gen))));
}

template <int (*Find)(const string&, int, const string&)>
void KyrnFindBackward(asIScriptGeneric* gen) {
  gen->SetReturnDWord(asDWORD(Find(KyrnStringArg(gen, 0), int(gen->GetArgDWord(1)), StringSelf(gen))));
}

void KyrnInsertString(asIScriptGeneric* gen) {
  std::string& text = StringSelf(gen);
  const asUINT position = gen->GetArgDWord(0);
  const std::string& other = KyrnStringArg(gen, 1);
  Guarded([&] { KyrnChangeString(gen, text, uint64_t(text.size()) + other.size(), [&] { text.insert(position, other); }); });
}

void KyrnEraseFromString(asIScriptGeneric* gen) {
  std::string& text = StringSelf(gen);
  const asUINT position = gen->GetArgDWord(0);
  const int count = int(gen->GetArgDWord(1));
  Guarded([&] {
    KyrnChangeString(gen, text, text.size(), [&] { text.erase(position, count < 0 ? std::string::npos : size_t(count)); });
  });
}

// ---- formatting and parsing ----------------------------------------------------------------

// The printf format of the add-on's options: l left, + sign, space, 0 zero padding, and the
// conversion the caller adds.
std::string StringFormatOf(const std::string& options, const char* conversion) {
  std::string format = "%";
  if (options.find('l') != std::string::npos) format += '-';
  if (options.find('+') != std::string::npos) format += '+';
  if (options.find(' ') != std::string::npos) format += ' ';
  if (options.find('0') != std::string::npos) format += '0';
  format += conversion;
  return format;
}

// The buffer a formatted number needs: its width and room for the digits.
uint64_t StringFormattedLength(asUINT width, uint64_t digits) { return uint64_t(width) + digits; }

template <class T>
void KyrnFormatInteger(asIScriptGeneric* gen) {
  const T value = T(gen->GetArgQWord(0));
  const std::string& options = KyrnStringArg(gen, 1);
  const asUINT width = gen->GetArgDWord(2);
  const bool hex = options.find('h') != std::string::npos, hexUpper = options.find('H') != std::string::npos;
  const char* conversion = hex ? "*lx" : hexUpper ? "*lX" : std::is_signed_v<T> ? "*ld" : "*lu";
  const std::string format = StringFormatOf(options, conversion);
  Guarded([&] {
    const uint64_t room = StringFormattedLength(width, 30);
    KyrnCheckStringLength(room);
    KyrnReturnString(gen, room, [&] {
      std::string buffer(size_t(room), '\0');
      std::snprintf(buffer.data(), buffer.size(), format.c_str(), int(width), value);
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    });
  });
}

// A double's exact value ends within 1,074 digits after the point (767 significant digits in
// the e form): the digits of a longer precision are zeros. The C library writes digits one at a
// time, slowly (16 million took it over half a second), so it is asked for this many at most
// and the zeros past them are filled in at once.
constexpr asUINT kStringExactFloatDigits = 1100;

// The digits the C library was asked for after the point, in all (for the tests).
std::atomic<uint64_t> g_stringFloatDigitsAsked{0};

// Where the digits after the point end in a number the C library wrote: before the exponent of
// the e form, else after the last digit (spaces may follow it, left-justified).
size_t StringFractionEnd(const std::string& number) {
  const size_t exponent = number.find_first_of("eE");
  return exponent != std::string::npos ? exponent : number.find_last_of("0123456789") + 1;
}

void KyrnFormatFloat(asIScriptGeneric* gen) {
  const double value = gen->GetArgDouble(0);
  const std::string& options = KyrnStringArg(gen, 1);
  const asUINT width = gen->GetArgDWord(2);
  const asUINT precision = gen->GetArgDWord(3);
  const char* conversion = options.find('e') != std::string::npos   ? "*.*e"
                           : options.find('E') != std::string::npos ? "*.*E"
                                                                    : "*.*f";
  const std::string format = StringFormatOf(options, conversion);
  // Infinities and NaN take no digits.
  const asUINT asked = std::min(precision, kStringExactFloatDigits);
  const asUINT zeros = std::isfinite(value) ? precision - asked : 0;
  // The field is as wide as asked once the zeros are in.
  const asUINT narrower = width > zeros ? width - zeros : 0;
  Guarded([&] {
    // A fixed notation holds up to 309 digits before the point.
    const uint64_t room = StringFormattedLength(width, uint64_t(precision) + 320);
    KyrnCheckStringLength(room);
    KyrnReturnString(gen, room, [&] {
      std::string buffer(size_t(StringFormattedLength(narrower, uint64_t(asked) + 320)), '\0');
      g_stringFloatDigitsAsked += asked;
      std::snprintf(buffer.data(), buffer.size(), format.c_str(), int(narrower), int(asked), value);
      buffer.resize(std::strlen(buffer.c_str()));
      if (zeros > 0) buffer.insert(StringFractionEnd(buffer), zeros, '0');
      return buffer;
    });
  });
}

int StringDigitValue(char c, asUINT base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digits of `text` from its start in base 10 or 16 (any other base reads nothing), with a
// sign when `signedValue`; `used` the bytes read.
uint64_t StringParseDigits(const std::string& text, asUINT base, bool signedValue, bool& negative, asUINT& used) {
  negative = false;
  used = 0;
  if (base != 10 && base != 16) return 0;
  const char* at = text.c_str();
  if (signedValue && (*at == '-' || *at == '+')) negative = *at++ == '-';
  uint64_t value = 0;
  for (int digit = StringDigitValue(*at, base); digit >= 0; digit = StringDigitValue(*++at, base)) value = value * base + digit;
  used = asUINT(at - text.c_str());
  return value;
}

void KyrnParseInt(asIScriptGeneric* gen) {
  bool negative = false;
  asUINT used = 0;
  const uint64_t magnitude = StringParseDigits(KyrnStringArg(gen, 0), gen->GetArgDWord(1), true, negative, used);
  if (auto* count = static_cast<asUINT*>(gen->GetArgAddress(2))) *count = used;
  // Negated as an unsigned number: the most negative int64 has no positive counterpart.
  gen->SetReturnQWord(negative ? asQWORD(0) - magnitude : magnitude);
}

void KyrnParseUInt(asIScriptGeneric* gen) {
  bool negative = false;
  asUINT used = 0;
  const uint64_t value = StringParseDigits(KyrnStringArg(gen, 0), gen->GetArgDWord(1), false, negative, used);
  if (auto* count = static_cast<asUINT*>(gen->GetArgAddress(2))) *count = used;
  gen->SetReturnQWord(value);
}

void KyrnParseFloat(asIScriptGeneric* gen) {
  const std::string& text = KyrnStringArg(gen, 0);
  // Read in the C locale, whatever the program's.
  locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
  const locale_t previous = c != locale_t(nullptr) ? uselocale(c) : locale_t(nullptr);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (c != locale_t(nullptr)) {
    uselocale(previous);
    freelocale(c);
  }
  if (auto* count = static_cast<asUINT*>(gen->GetArgAddress(1))) *count = asUINT(end - text.c_str());
  gen->SetReturnDouble(value);
}

// ---- registration ---------------------------------------------------------------------------

struct ScriptStringMember {
  const char* declaration;
  asGENFUNC_t native;
};

template <class T>
void RegisterStringNumberMembers(asIScriptEngine* engine, const char* type) {
  const std::string name = type;
  const ScriptStringMember members[] = {
      {"string &opAssign(T)", &KyrnAssignNumber<T>},
      {"string &opAddAssign(T)", &KyrnAddAssignNumber<T>},
      {"string opAdd(T) const", &KyrnAddNumber<T>},
      {"string opAdd_r(T) const", &KyrnAddNumberBefore<T>},
  };
  for (const ScriptStringMember& member : members) {
    std::string declaration = member.declaration;
    declaration.replace(declaration.find('T'), 1, name);
    engine->RegisterObjectMethod("string", declaration.c_str(), asFUNCTION(member.native), asCALL_GENERIC);
  }
}

}  // namespace

void KyrnRegisterScriptString(asIScriptEngine* engine) {
  engine->RegisterObjectType("string", sizeof(std::string), asOBJ_VALUE | asGetTypeTraits<std::string>());
  engine->RegisterStringFactory("string", &KyrnStringConstants());
  engine->RegisterObjectBehaviour("string", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(KyrnConstructString),
                                  asCALL_GENERIC);
  engine->RegisterObjectBehaviour("string", asBEHAVE_CONSTRUCT, "void f(const string &in)",
                                  asFUNCTION(KyrnCopyConstructString), asCALL_GENERIC);
  engine->RegisterObjectBehaviour("string", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(KyrnDestructString),
                                  asCALL_GENERIC);
  const ScriptStringMember members[] = {
      {"string &opAssign(const string &in)", &KyrnAssignString},
      {"string &opAddAssign(const string &in)", &KyrnAddAssignString},
      {"bool opEquals(const string &in) const", &KyrnStringEquals},
      {"int opCmp(const string &in) const", &KyrnStringCompare},
      {"string opAdd(const string &in) const", &KyrnAddStrings},
      {"uint length() const", &KyrnStringLength},
      {"void resize(uint)", &KyrnResizeString},
      {"bool isEmpty() const", &KyrnStringIsEmpty},
      {"uint8 &opIndex(uint)", &KyrnStringCharAt},
      {"const uint8 &opIndex(uint) const", &KyrnStringCharAt},
      {"string substr(uint start = 0, int count = -1) const", &KyrnSubString},
      {"int findFirst(const string &in, uint start = 0) const", &KyrnFindForward<&FindFirst>},
      {"int findFirstOf(const string &in, uint start = 0) const", &KyrnFindForward<&FindFirstOf>},
      {"int findFirstNotOf(const string &in, uint start = 0) const", &KyrnFindForward<&FindFirstNotOf>},
      {"int findLast(const string &in, int start = -1) const", &KyrnFindBackward<&FindLast>},
      {"int findLastOf(const string &in, int start = -1) const", &KyrnFindBackward<&FindLastOf>},
      {"int findLastNotOf(const string &in, int start = -1) const", &KyrnFindBackward<&FindLastNotOf>},
      {"void insert(uint pos, const string &in other)", &KyrnInsertString},
      {"void erase(uint pos, int count = -1)", &KyrnEraseFromString},
  };
  for (const ScriptStringMember& member : members) {
    engine->RegisterObjectMethod("string", member.declaration, asFUNCTION(member.native), asCALL_GENERIC);
  }
  RegisterStringNumberMembers<double>(engine, "double");
  RegisterStringNumberMembers<float>(engine, "float");
  RegisterStringNumberMembers<int64_t>(engine, "int64");
  RegisterStringNumberMembers<uint64_t>(engine, "uint64");
  RegisterStringNumberMembers<bool>(engine, "bool");
  const ScriptStringMember functions[] = {
      {"string formatInt(int64 val, const string &in options = \"\", uint width = 0)", &KyrnFormatInteger<int64_t>},
      {"string formatUInt(uint64 val, const string &in options = \"\", uint width = 0)", &KyrnFormatInteger<uint64_t>},
      {"string formatFloat(double val, const string &in options = \"\", uint width = 0, uint precision = 0)",
       &KyrnFormatFloat},
      {"int64 parseInt(const string &in, uint base = 10, uint &out byteCount = 0)", &KyrnParseInt},
      {"uint64 parseUInt(const string &in, uint base = 10, uint &out byteCount = 0)", &KyrnParseUInt},
      {"double parseFloat(const string &in, uint &out byteCount = 0)", &KyrnParseFloat},
  };
  for (const ScriptStringMember& function : functions) {
    engine->RegisterGlobalFunction(function.declaration, asFUNCTION(function.native), asCALL_GENERIC);
  }
}

void kyrn_script_detail::AdmitString(asIScriptGeneric* gen, const std::string& value) {
  KyrnCheckStringLength(value.size());
  TKyrnScriptMemory::Charge(StringAccountOf(gen), KyrnStringHeapBytes(value));
}

// The tests' count of the digits asked for (declared in tests/KyrnEngineTestHooks.h).
uint64_t KyrnFloatDigitsFormatted() { return g_stringFloatDigitsAsked.load(); }
