// The script's string: registered by the package, it declares and answers what the add-on's own
// registration does, and its searches take time in proportion to the string and the text
// sought, also for the texts that make a naive search take the product of the two.
#include <angelscript/scriptarray.h>
#include <angelscript/scriptstdstring.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "HangWatch.h"
#include "KyrnEngineTestHooks.h"
#include "core/KyrnScriptString.h"

using namespace AngelScript;

namespace {

struct StringEngineDeleter {
  void operator()(asIScriptEngine* engine) const { engine->ShutDownAndRelease(); }
};
using StringEnginePtr = std::unique_ptr<asIScriptEngine, StringEngineDeleter>;

std::string g_printed;
void PrintLine(const std::string& text) { g_printed += text + "\n"; }

// An engine with the given string registration, the add-on's array and Print(string).
StringEnginePtr StringEngine(void (*registerString)(asIScriptEngine*)) {
  StringEnginePtr engine(asCreateScriptEngine(ANGELSCRIPT_VERSION));
  registerString(engine.get());
  RegisterScriptArray(engine.get(), true);
  engine->RegisterGlobalFunction("void Print(const string &in)", asFUNCTION(PrintLine), asCALL_CDECL);
  return engine;
}

// What main() of `code` prints on an engine with the given string registration.
std::string PrintedBy(void (*registerString)(asIScriptEngine*), const std::string& code) {
  const StringEnginePtr engine = StringEngine(registerString);
  g_printed.clear();
  asIScriptModule* module = engine->GetModule("m", asGM_ALWAYS_CREATE);
  module->AddScriptSection("s", code.c_str());
  if (module->Build() < 0) return "build failed";
  asIScriptContext* context = engine->CreateContext();
  context->Prepare(module->GetFunctionByName("main"));
  const int state = context->Execute();
  if (state != asEXECUTION_FINISHED) g_printed += "state " + std::to_string(state) + "\n";
  context->Release();
  return g_printed;
}

// Every declaration of string and of the global functions, sorted.
std::vector<std::string> StringDeclarations(void (*registerString)(asIScriptEngine*)) {
  const StringEnginePtr engine = StringEngine(registerString);
  std::vector<std::string> lines;
  asITypeInfo* type = engine->GetTypeInfoByName("string");
  if (type == nullptr) return {"no string"};
  lines.push_back("flags " + std::to_string(type->GetFlags()) + " size " + std::to_string(type->GetSize()));
  const auto describe = [](asIScriptFunction* function) {
    std::string line = function->GetDeclaration(true, false, true);
    for (asUINT p = 0; p < function->GetParamCount(); ++p) {
      const char* defaultArg = nullptr;
      function->GetParam(p, nullptr, nullptr, nullptr, &defaultArg);
      line += std::string(" [") + (defaultArg ? defaultArg : "") + "]";
    }
    return line;
  };
  for (asUINT i = 0; i < type->GetBehaviourCount(); ++i) {
    asEBehaviours behaviour = asBEHAVE_CONSTRUCT;
    lines.push_back(std::to_string(behaviour) + " " + describe(type->GetBehaviourByIndex(i, &behaviour)));
  }
  for (asUINT i = 0; i < type->GetMethodCount(); ++i) lines.push_back(describe(type->GetMethodByIndex(i)));
  for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i) {
    lines.push_back(describe(engine->GetGlobalFunctionByIndex(i)));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

void AddOnString(asIScriptEngine* engine) { RegisterStdString(engine); }

const char* const kStringScript = R"(
  uint Seed = 4711;
  int Next(int n) { Seed = Seed * 1103515245 + 12345; return int((Seed >> 16) % uint(n)); }
  string Word(int length) { string s; s.resize(length); for (int i = 0; i < length; ++i) s[i] = 97 + Next(3); return s; }
  void main() {
    const array<int> starts = {-5, -1, 0, 1, 2, 5, 11, 12, 13, 40};
    for (int round = 0; round < 60; ++round) {
      string s = Word(Next(14));
      string t = Next(4) == 0 ? "" : Word(1 + Next(3));
      string line = s + "|" + t + ":";
      for (uint k = 0; k < starts.length(); ++k) {
        int st = starts[k];
        line += " " + s.findFirst(t, uint(st)) + "," + s.findLast(t, st) + "," + s.findFirstOf(t, uint(st)) + "," +
                s.findFirstNotOf(t, uint(st)) + "," + s.findLastOf(t, st) + "," + s.findLastNotOf(t, st) + "," +
                s.substr(uint(st), Next(6) - 2);
      }
      line += " " + s.findFirst(t) + " " + s.findLast(t) + " " + s.findFirstOf(t) + " " + s.findLastNotOf(t);
      line += " " + (s < t) + (s == t) + s.opCmp(t) + s.isEmpty() + s.length();
      string u = s; u.insert(uint(Next(u.length() + 1)), t); u.erase(uint(Next(u.length() + 1)), Next(5) - 1);
      line += " " + u;
      Print(line);
    }
    string n = "n:";
    n += 1.5; n += " "; n += float(0.1); n += " "; n += 1e300; n += " "; n += -0.0; n += " "; n += int64(-9007199254740993);
    n += " "; n += uint64(18446744073709551615); n += " "; n += true; n = n + false + 3.25 + float(2) + int64(7) + uint64(8);
    n = 1.0 / 3 + n; n = float(1e-8) + n; n = int64(-1) + n; n = uint64(2) + n; n = true + n;
    string m; m = 2.5; n += m; m = float(3); n += m; m = int64(-4); n += m; m = uint64(5); n += m; m = false; n += m;
    Print(n);
    const array<string> options = {"", "l", "0", "+", " ", "h", "H", "l+", "0+ ", "e", "E", "lE", "0e"};
    for (uint i = 0; i < options.length(); ++i) {
      string o = options[i];
      Print(o + ": [" + formatInt(-42, o) + "][" + formatInt(255, o, 8) + "][" + formatUInt(255, o, 6) + "][" +
            formatFloat(-3.14159, o) + "][" + formatFloat(2.5e10, o, 14, 3) + "][" + formatFloat(0.000123, o, 0, 7) + "]");
    }
    const array<string> numbers = {"123", "-123abc", "+7", "ff", "FFz", "0x10", "", "-", "1e5", "3.5x", " 4", "-0.25e-3"};
    for (uint i = 0; i < numbers.length(); ++i) {
      uint a, b, c, d, e;
      Print(numbers[i] + ": " + parseInt(numbers[i], 10, a) + "/" + a + " " + parseInt(numbers[i], 16, b) + "/" + b + " " +
            parseInt(numbers[i], 8, c) + "/" + c + " " + parseUInt(numbers[i], 16, d) + "/" + d + " " +
            parseFloat(numbers[i], e) + "/" + e);
    }
    string r = "abc";
    r[1] = 66;
    Print(r + " " + r[2]);
    uint8 beyond = r[3];
  }
)";

}  // namespace

TEST(ScriptString, DeclaresAndAnswersWhatTheAddOnDoes) {
  EXPECT_EQ(StringDeclarations(&KyrnRegisterScriptString), StringDeclarations(&AddOnString));
  const std::string addOn = PrintedBy(&AddOnString, kStringScript);
  EXPECT_NE(addOn.find("state 3"), std::string::npos) << addOn;  // the index out of range
  EXPECT_EQ(PrintedBy(&KyrnRegisterScriptString, kStringScript), addOn);
}

// A double's digits end within 1,074 after the point: formatFloat asks the C library for no more
// and fills the zeros of a longer precision in at once (writing 16 million digits took the C
// library over half a second a statement). Counted by the digits asked for; every place the
// zeros go (before an exponent, before the spaces of a left-justified field, within a width)
// gives what the add-on prints.
TEST(ScriptString, FormatsLongFloatPrecisionsWithoutWritingTheirZerosOneByOne) {
  const std::string cases = R"(
    void main() {
      const array<double> values = {5e-324, 1.0 / 3, -2.5, 123456789.125, 1e20, 1.0 / 0, -1.0 / 0};
      const array<string> options = {"", "l", "0", "+", " ", "e", "lE", "0e", "l+e"};
      for (uint v = 0; v < values.length(); ++v)
        for (uint o = 0; o < options.length(); ++o)
          for (uint w = 0; w <= 3000; w += 3000)
            for (uint p = 1000; p <= 2500; p += 1500) Print(formatFloat(values[v], options[o], w, p));
    })";
  EXPECT_EQ(PrintedBy(&KyrnRegisterScriptString, cases), PrintedBy(&AddOnString, cases));

  const uint64_t before = KyrnFloatDigitsFormatted();
  const std::string printed = PrintedBy(&KyrnRegisterScriptString, R"(
    void main() {
      string s = formatFloat(0.1, "", 0, 16000000);
      Print(s.length() + " " + s.substr(0, 60) + " " + s.findFirstNotOf("0", 60));
    })");
  char exact[64];
  std::snprintf(exact, sizeof exact, "%.58f", 0.1);  // 0.1000000000000000055511151231257827021181583404541015625
  EXPECT_EQ(printed, "16000002 " + std::string(exact) + " -1\n");
  EXPECT_LE(KyrnFloatDigitsFormatted() - before, 1100u);
}

// The extremes of int64 and uint64 read back as themselves, and longer numbers wrap as the
// add-on's do, with no signed overflow on the way (the sanitizer build stops at one).
TEST(ScriptString, ParsesTheExtremesOfItsIntegers) {
  const std::string printed = PrintedBy(&KyrnRegisterScriptString, R"(
    void main() {
      Print('' + parseInt('-9223372036854775808') + ' ' + parseInt('9223372036854775807') + ' ' +
            parseInt('-8000000000000000', 16) + ' ' + parseUInt('18446744073709551615') + ' ' +
            parseInt('18446744073709551616'));
    })");
  EXPECT_EQ(printed, "-9223372036854775808 9223372036854775807 -9223372036854775808 18446744073709551615 0\n");
}

// Texts a naive search compares almost whole at every place of a string twice as long: the
// add-on took minutes for the sizes here. The watch checks that the searches end, not how fast.
TEST(ScriptString, SearchesEndForTextsThatMakeANaiveSearchSlow) {
  const std::string code = R"(
    string Run(uint n) {
      string hay; hay.resize(2 * n);
      string sought; sought.resize(n);
      string set; set.resize(n);
      for (uint i = 0; i < 2 * n; ++i) hay[i] = 97;
      for (uint i = 0; i < n; ++i) { sought[i] = 97; set[i] = 98; }
      sought[n - 1] = 98;
      set[n - 1] = 99;
      string around = set; around[n - 1] = 97;
      return "" + hay.findFirst(sought) + " " + hay.findLast(sought) + " " + hay.findFirstOf(set) + " " +
             hay.findLastOf(set) + " " + hay.findFirstNotOf(around) + " " + hay.findLastNotOf(around);
    }
    void main() { Print(Run(1 << 20)); })";
  const auto start = std::chrono::steady_clock::now();
  std::string printed;
  {
    // Tens of milliseconds on a quiet machine, a few seconds on a loaded one under the
    // sanitizers; the naive searches take minutes.
    const HangWatch watch("the searches", std::chrono::seconds(120));
    printed = PrintedBy(&KyrnRegisterScriptString, code);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  std::cout << "[ searches ] " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_EQ(printed, "-1 -1 -1 -1 -1 -1\n");
}
