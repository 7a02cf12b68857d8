/*
 * Registers a script value type "string" backed by std::string with AngelScript engines, together
 * with its operators, searches, and global functions that format and parse numbers.
 * KyrnRegisterScriptString registers the type, the string factory and the operators first, then
 * the member and global functions whose declarations name that type. The search functions work in
 * linear time: text searches go through memmem, and byte-set searches use a 256-entry table.
 * String literals in every engine come from one shared, reference-counted pool guarded by a mutex.
 * Check turns any refused registration into a std::logic_error.
 */
#include "KyrnScriptString.h"

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace AngelScript;

namespace kyrn_script_string {
namespace {

using std::string;
// Returned through the int-typed script searches, this value converts to -1, the script's "not
// found".
constexpr size_t kNotFound = string::npos;

// ---- searches, each in time linear in the string and the text sought ------------------------

// The first place at or after `start` where `text` stands (glibc's memmem is linear in the
// worst case, unlike std::string::find).
size_t FindFirstText(const string& str, const string& text, size_t start) {
  // A start past the end finds nothing, while a start equal to the length still finds the empty
  // text there.
  if (start > str.size()) return kNotFound;
  if (text.empty()) return start;
  // memmem is a GNU extension, so this relies on glibc.
  const void* found = memmem(str.data() + start, str.size() - start, text.data(), text.size());
  return found != nullptr ? size_t(static_cast<const char*>(found) - str.data()) : kNotFound;
}

// The last place at or before `start` where `text` stands: the first place of the reversed
// text in the reversed part of the string that such a place can lie in.
size_t FindLastText(const string& str, const string& text, size_t start) {
  // Also keeps str.size() - text.size() below from wrapping around.
  if (text.size() > str.size()) return kNotFound;
  const size_t last = std::min(start, str.size() - text.size());
  if (text.empty()) return last;
  // The part covers str[0, last + text.size()), so it holds every match that starts at or before
  // `last`. Example: "abcab", "ab", start 2 gives last 2, part "acba", reversed text "ba".
  const string reversedPart(str.rend() - (last + text.size()), str.rend());
  const string reversedText(text.rbegin(), text.rend());
  const size_t found = FindFirstText(reversedPart, reversedText, 0);
  // A match at offset `found` in the reversed part starts at last + size - found - size in str. In
  // the example, found 2 gives 2 + 2 - 2 - 2 = 0.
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
  // Counts down from min(start, size - 1) inclusive; testing i-- > 0 stops at index 0 without
  // unsigned wrap-around. A start of kNotFound scans the whole string.
  for (size_t i = std::min(start, str.size() - 1) + 1; i-- > 0;) {
    if (in[static_cast<unsigned char>(str[i])] == wanted) return i;
  }
  return kNotFound;
}

size_t FromUnsigned(asUINT start) { return start; }
// A negative script argument becomes kNotFound, which means "from the end" to the last-searches
// and "to the end" to substr and erase.
size_t FromSigned(int start) { return start < 0 ? kNotFound : size_t(start); }

// Script arguments come first and the string object last, matching asCALL_CDECL_OBJLAST.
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

// ---- the type ----------------------------------------------------------------------------------

void Construct(string* self) { new (self) string(); }
void CopyConstruct(const string& other, string* self) { new (self) string(other); }
void Destruct(string* self) { self->~string(); }

string& AddAssign(const string& other, string& self) { return self += other; }
bool Equals(const string& a, const string& b) { return a == b; }
// Orders by std::string's byte-wise comparison and reduces the result to -1, 0 or 1.
int Compare(const string& a, const string& b) { return a < b ? -1 : (b < a ? 1 : 0); }
string Add(const string& a, const string& b) { return a + b; }
asUINT Length(const string& self) { return asUINT(self.length()); }
// Growing pads with zero bytes.
void Resize(asUINT length, string& self) { self.resize(length); }
bool IsEmpty(const string& self) { return self.empty(); }

char* CharAt(asUINT index, string& self) {
  // An index equal to the length is already out of range; the error is raised on the script
  // context, and no C++ exception is thrown.
  if (index >= self.size()) {
    if (asIScriptContext* context = asGetActiveContext()) context->SetException("Out of range");
    return nullptr;
  }
  return &self[index];
}

// A start at or past the end returns an empty string instead of letting substr throw
// std::out_of_range. Example: "hello".substr(1, -1) makes count kNotFound and gives "ello".
string Substring(asUINT start, int count, const string& self) {
  if (start >= self.length() || count == 0) return {};
  return self.substr(start, FromSigned(count));
}
void Insert(asUINT position, const string& other, string& self) { self.insert(position, other); }
void Erase(asUINT position, int count, string& self) { self.erase(position, FromSigned(count)); }

// A value as the add-on writes it into a string: a stream's default form, bool as a word.
template <class Value>
string Written(Value value) {
  // Handled apart because a stream would write 1 or 0. Other types use the stream's default
  // precision, so 3.14159265 is written as "3.14159".
  if constexpr (std::is_same_v<Value, bool>) {
    return value ? "true" : "false";
  } else {
    std::ostringstream stream;
    stream << value;
    return stream.str();
  }
}

template <class Value>
string& AssignValue(Value value, string& self) {
  // The operators below share Written, so assignment, appending and both orders of + agree on how
  // a value reads.
  return self = Written(value);
}
template <class Value>
string& AddAssignValue(Value value, string& self) {
  return self += Written(value);
}
template <class Value>
string AddValue(const string& self, Value value) {
  return self + Written(value);
}
template <class Value>
string AddToValue(Value value, const string& self) {
  return Written(value) + self;
}

template <class Value>
void RegisterValueOperators(asIScriptEngine* engine, const char* valueType);

// ---- global functions --------------------------------------------------------------------------

// The printf format the add-on builds from its option letters.
string NumberFormat(const string& options, const char* lengthAndType, bool floating) {
  // Each letter counts anywhere in `options`, in any order; "l" maps to printf's left-justify flag
  // "-".
  const auto has = [&options](const char* letter) { return options.find(letter) != kNotFound; };
  string format = "%";
  if (has("l")) format += "-";
  if (has("+")) format += "+";
  if (has(" ")) format += " ";
  if (has("0")) format += "0";
  format += lengthAndType;
  if (floating) {
    format += has("e") ? "e" : (has("E") ? "E" : "f");
  } else {
    // Without h or H, no conversion letter is added; the integer formatters see the trailing 'l'
    // and append d or u themselves.
    format += has("h") ? "x" : (has("H") ? "X" : "");
  }
  return format;
}

template <class... Args>
string Printed(const string& format, size_t room, Args... args) {
  // snprintf writes at most room - 1 characters and a terminator. The resize then cuts the string
  // down to what was actually written.
  string text(room, '\0');
  std::snprintf(text.data(), text.size(), format.c_str(), args...);
  text.resize(std::strlen(text.c_str()));
  return text;
}

string FormatInt(asINT64 value, const string& options, asUINT width) {
  string format = NumberFormat(options, "*l", false);
  // Example: options "" build "%*l", which becomes "%*ld". Options "0H" build "%0*lX", and nothing
  // is added.
  if (format.back() == 'l') format += "d";
  // The int(width) argument fills the '*' in the format; the room is the width plus 30 bytes for
  // digits and sign.
  return Printed(format, size_t(width) + 30, int(width), static_cast<long>(value));
}

string FormatUInt(asQWORD value, const string& options, asUINT width) {
  string format = NumberFormat(options, "*l", false);
  if (format.back() == 'l') format += "u";
  return Printed(format, size_t(width) + 30, int(width), static_cast<unsigned long>(value));
}

string FormatFloat(double value, const string& options, asUINT width, asUINT precision) {
  // The two '*' take width and then precision as ints before the value. Example: 3.75 with
  // precision 0 prints through "%*.*f" as "4".
  return Printed(NumberFormat(options, "*.*", true), size_t(width) + precision + 50, int(width), int(precision), value);
}

// Digits of base 10 or 16 from the start of `text` (a sign first for a signed value); the
// count of bytes read goes to `byteCount`.
template <class Value>
Value ParseDigits(const string& text, asUINT base, asUINT* byteCount, bool signedValue) {
  // Any base other than 10 or 16 reads nothing: the value is 0 and the byte count is 0.
  if (base != 10 && base != 16) {
    if (byteCount != nullptr) *byteCount = 0;
    return 0;
  }
  const char* end = text.c_str();
  bool negative = false;
  // A sign is only consumed for signed parsing. A lone "-" counts as one byte read and gives the
  // value 0.
  if (signedValue && (*end == '-' || *end == '+')) negative = *end++ == '-';
  Value result = 0;
  for (;; ++end) {
    int digit = -1;
    if (*end >= '0' && *end <= '9') digit = *end - '0';
    if (base == 16 && *end >= 'a' && *end <= 'f') digit = *end - 'a' + 10;
    if (base == 16 && *end >= 'A' && *end <= 'F') digit = *end - 'A' + 10;
    if (digit < 0) break;
    // Value is unsigned in both uses, so overflow wraps modulo 2^64 instead of being undefined.
    result = Value(result * Value(base) + Value(digit));
  }
  if (byteCount != nullptr) *byteCount = asUINT(end - text.c_str());
  // Example: "-ff" in base 16 reads 3 bytes, accumulates 255 and returns its unsigned negation;
  // ParseInt's cast turns that into -255.
  return negative ? Value(-result) : result;
}

asINT64 ParseInt(const string& text, asUINT base, asUINT* byteCount) {
  // Accumulates as unsigned so that overflow wraps. The cast back gives the two's-complement
  // value.
  return asINT64(ParseDigits<asQWORD>(text, base, byteCount, true));
}
asQWORD ParseUInt(const string& text, asUINT base, asUINT* byteCount) {
  return ParseDigits<asQWORD>(text, base, byteCount, false);
}
// A number in the C locale's form whatever the user's (the add-on switches the process's locale
// for this; a locale object of its own does not touch other threads).
double ParseFloat(const string& text, asUINT* byteCount) {
  // Created once on first use and shared by every later call.
  static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale);
  // When nothing parses, strtod_l sets end to the start, so the byte count is 0.
  if (byteCount != nullptr) *byteCount = asUINT(end - text.c_str());
  return value;
}

// The string constants of the scripts: one string per distinct text, shared by every engine,
// kept while a script holds it.
class TStringConstants final : public asIStringFactory {
 public:
  const void* GetStringConstant(const char* data, asUINT length) override {
    std::lock_guard guard(m_lock);
    // try_emplace adds the text with a count of 0 only if it is new. The returned key address
    // stays valid for as long as its map entry exists.
    const auto entry = m_constants.try_emplace(string(data, length), 0).first;
    ++entry->second;
    return &entry->first;
  }
  int ReleaseStringConstant(const void* constant) override {
    if (constant == nullptr) return asERROR;
    std::lock_guard guard(m_lock);
    // The lookup is by the text's value, so any pointer this factory returned for that text finds
    // the entry.
    const auto entry = m_constants.find(*static_cast<const string*>(constant));
    if (entry == m_constants.end()) return asERROR;
    // Erasing at zero frees the string; pointers handed out for it must not be used afterwards.
    if (--entry->second == 0) m_constants.erase(entry);
    return asSUCCESS;
  }
  // Copies exactly `length` bytes and adds no terminator. The read runs without the lock, so the
  // constant must still be held.
  int GetRawStringData(const void* constant, char* data, asUINT* length) const override {
    if (constant == nullptr) return asERROR;
    const auto* text = static_cast<const string*>(constant);
    if (length != nullptr) *length = asUINT(text->length());
    if (data != nullptr) std::memcpy(data, text->data(), text->length());
    return asSUCCESS;
  }

 private:
  std::mutex m_lock;
  std::map<string, int> m_constants;
};

// Never destroyed: an engine may release its constants during the program's exit.
TStringConstants& StringConstants() {
  static auto* constants = new TStringConstants;
  return *constants;
}

// ---- registration ----------------------------------------------------------------------------

// The declarations are fixed: one the engine refuses is a fault of this unit.
void Check(int result) {
  // AngelScript reports refusals as negative codes, and the code goes into the message.
  if (result < 0) throw std::logic_error("string could not be registered (" + std::to_string(result) + ")");
}

template <class Value>
void RegisterValueOperators(asIScriptEngine* engine, const char* valueType) {
  const string type = valueType;
  Check(engine->RegisterObjectMethod("string", ("string &opAssign(" + type + ")").c_str(),
                                     asFUNCTION(AssignValue<Value>), asCALL_CDECL_OBJLAST));
  Check(engine->RegisterObjectMethod("string", ("string &opAddAssign(" + type + ")").c_str(),
                                     asFUNCTION(AddAssignValue<Value>), asCALL_CDECL_OBJLAST));
  // AddValue takes the string first, hence OBJFIRST, unlike its three siblings.
  Check(engine->RegisterObjectMethod("string", ("string opAdd(" + type + ") const").c_str(),
                                     asFUNCTION(AddValue<Value>), asCALL_CDECL_OBJFIRST));
  Check(engine->RegisterObjectMethod("string", ("string opAdd_r(" + type + ") const").c_str(),
                                     asFUNCTION(AddToValue<Value>), asCALL_CDECL_OBJLAST));
}

void RegisterType(asIScriptEngine* engine) {
  // asGetTypeTraits derives the construct, copy and destruct flags from std::string itself.
  Check(engine->RegisterObjectType("string", sizeof(string), asOBJ_VALUE | asGetTypeTraits<string>()));
  // Registering the factory makes script literals come from the shared pool, with one std::string
  // per distinct text.
  Check(engine->RegisterStringFactory("string", &StringConstants()));
  Check(engine->RegisterObjectBehaviour("string", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(Construct),
                                        asCALL_CDECL_OBJLAST));
  Check(engine->RegisterObjectBehaviour("string", asBEHAVE_CONSTRUCT, "void f(const string &in)",
                                        asFUNCTION(CopyConstruct), asCALL_CDECL_OBJLAST));
  Check(engine->RegisterObjectBehaviour("string", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(Destruct),
                                        asCALL_CDECL_OBJLAST));
  Check(engine->RegisterObjectMethod("string", "string &opAssign(const string &in)",
                                     asMETHODPR(string, operator=, (const string&), string&), asCALL_THISCALL));
  Check(engine->RegisterObjectMethod("string", "string &opAddAssign(const string &in)", asFUNCTION(AddAssign),
                                     asCALL_CDECL_OBJLAST));
  Check(engine->RegisterObjectMethod("string", "bool opEquals(const string &in) const", asFUNCTION(Equals),
                                     asCALL_CDECL_OBJFIRST));
  Check(engine->RegisterObjectMethod("string", "int opCmp(const string &in) const", asFUNCTION(Compare),
                                     asCALL_CDECL_OBJFIRST));
  Check(engine->RegisterObjectMethod("string", "string opAdd(const string &in) const", asFUNCTION(Add),
                                     asCALL_CDECL_OBJFIRST));
  Check(engine->RegisterObjectMethod("string", "uint length() const", asFUNCTION(Length), asCALL_CDECL_OBJLAST));
  Check(engine->RegisterObjectMethod("string", "void resize(uint)", asFUNCTION(Resize), asCALL_CDECL_OBJLAST));
  Check(engine->RegisterObjectMethod("string", "bool isEmpty() const", asFUNCTION(IsEmpty), asCALL_CDECL_OBJLAST));
  // The const and non-const index operators share CharAt; each returns a reference to the byte
  // itself.
  Check(engine->RegisterObjectMethod("string", "uint8 &opIndex(uint)", asFUNCTION(CharAt), asCALL_CDECL_OBJLAST));
  Check(engine->RegisterObjectMethod("string", "const uint8 &opIndex(uint) const", asFUNCTION(CharAt),
                                     asCALL_CDECL_OBJLAST));
  RegisterValueOperators<double>(engine, "double");
  RegisterValueOperators<float>(engine, "float");
  RegisterValueOperators<asINT64>(engine, "int64");
  RegisterValueOperators<asQWORD>(engine, "uint64");
  RegisterValueOperators<bool>(engine, "bool");
}

void RegisterMembers(asIScriptEngine* engine) {
  // Every member function in this list takes the string as its last argument.
  const auto method = [engine](const char* declaration, const asSFuncPtr& function) {
    Check(engine->RegisterObjectMethod("string", declaration, function, asCALL_CDECL_OBJLAST));
  };
  method("string substr(uint start = 0, int count = -1) const", asFUNCTION(Substring));
  method("int findFirst(const string &in, uint start = 0) const", asFUNCTION(FindFirst));
  method("int findFirstOf(const string &in, uint start = 0) const", asFUNCTION(FindFirstOf));
  method("int findFirstNotOf(const string &in, uint start = 0) const", asFUNCTION(FindFirstNotOf));
  // The default start of -1 becomes kNotFound, so the search covers the whole string.
  method("int findLast(const string &in, int start = -1) const", asFUNCTION(FindLast));
  method("int findLastOf(const string &in, int start = -1) const", asFUNCTION(FindLastOf));
  method("int findLastNotOf(const string &in, int start = -1) const", asFUNCTION(FindLastNotOf));
  method("void insert(uint pos, const string &in other)", asFUNCTION(Insert));
  method("void erase(uint pos, int count = -1)", asFUNCTION(Erase));
  const auto global = [engine](const char* declaration, const asSFuncPtr& function) {
    Check(engine->RegisterGlobalFunction(declaration, function, asCALL_CDECL));
  };
  global("string formatInt(int64 val, const string &in options = \"\", uint width = 0)", asFUNCTION(FormatInt));
  global("string formatUInt(uint64 val, const string &in options = \"\", uint width = 0)", asFUNCTION(FormatUInt));
  global("string formatFloat(double val, const string &in options = \"\", uint width = 0, uint precision = 0)",
         asFUNCTION(FormatFloat));
  // The out reference may arrive as a null pointer, which is why the parsers check byteCount
  // before writing.
  global("int64 parseInt(const string &in, uint base = 10, uint &out byteCount = 0)", asFUNCTION(ParseInt));
  global("uint64 parseUInt(const string &in, uint base = 10, uint &out byteCount = 0)", asFUNCTION(ParseUInt));
  global("double parseFloat(const string &in, uint &out byteCount = 0)", asFUNCTION(ParseFloat));
}

}  // namespace
}  // namespace kyrn_script_string

void KyrnRegisterScriptString(asIScriptEngine* engine) {
  // The type must exist before RegisterMembers declares methods and functions that use "string".
  kyrn_script_string::RegisterType(engine);
  kyrn_script_string::RegisterMembers(engine);
}
