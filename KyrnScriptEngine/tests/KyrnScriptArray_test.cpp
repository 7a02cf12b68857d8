// The script's array<T>: registered by the package, it declares exactly what the add-on's own
// registration declares, for arrays of primitives, of value types, of handles and of script
// classes alike, and orders, finds and compares as the add-on does. Its natives that run script
// code in the middle of their work (the elements' opCmp, opEquals, constructors, destructors and
// opAssign, a sort's callback) hold on to what they work on: the array takes no change meanwhile,
// the script code waits for the user nowhere, and a change the array cannot refuse (a handle
// replaced in place) leaves the sort's order unwritten.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptstdstring.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GuiScriptTestFixture.h"
#include "LogLines.h"
#include "core/KyrnScriptArray.h"
#include "CasePrinting.h"

using namespace AngelScript;

namespace {

struct EngineDeleter {
  void operator()(asIScriptEngine* engine) const { engine->ShutDownAndRelease(); }
};
using EnginePtr = std::unique_ptr<asIScriptEngine, EngineDeleter>;

// An engine with strings, a reference type "Thing" and a script class with opCmp and
// opEquals, and the array registered by `registerArray`.
EnginePtr MakeEngine(void (*registerArray)(asIScriptEngine*)) {
  EnginePtr engine(asCreateScriptEngine(ANGELSCRIPT_VERSION));
  engine->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);
  RegisterStdString(engine.get());
  registerArray(engine.get());
  engine->RegisterObjectType("Thing", 0, asOBJ_REF | asOBJ_NOCOUNT);
  asIScriptModule* module = engine->GetModule("m", asGM_ALWAYS_CREATE);
  module->AddScriptSection("s", R"(
    class Item { int v; int opCmp(const Item &in o) const { return v - o.v; } bool opEquals(const Item &in o) const { return v == o.v; } }
    array<int> a; array<double> b; array<string> c; array<Thing@> d; array<Item> e; array<Item@> f; array<array<int>> g;
  )");
  EXPECT_GE(module->Build(), 0);
  return engine;
}

// Every declaration an instance of array shows: its flags, behaviours, factories, methods and
// funcdefs, with the marks the declaration text leaves out.
std::vector<std::string> Declarations(asIScriptEngine* engine, const char* instance) {
  std::vector<std::string> lines;
  asITypeInfo* type = engine->GetModule("m")->GetTypeInfoByDecl(instance);
  if (type == nullptr) return {"no such type"};
  lines.push_back("flags " + std::to_string(type->GetFlags()));
  const auto describe = [](asIScriptFunction* function) {
    return std::string(function->GetDeclaration(true, false, true)) + (function->IsExplicit() ? " explicit" : "") +
           (function->IsReadOnly() ? " readonly" : "");
  };
  for (asUINT i = 0; i < type->GetBehaviourCount(); ++i) {
    asEBehaviours behaviour = asBEHAVE_CONSTRUCT;
    asIScriptFunction* function = type->GetBehaviourByIndex(i, &behaviour);
    lines.push_back("behaviour " + std::to_string(behaviour) + " " + describe(function));
  }
  for (asUINT i = 0; i < type->GetFactoryCount(); ++i) lines.push_back("factory " + describe(type->GetFactoryByIndex(i)));
  for (asUINT i = 0; i < type->GetMethodCount(); ++i) {
    asIScriptFunction* method = type->GetMethodByIndex(i);
    std::string line = "method " + describe(method);
    for (asUINT p = 0; p < method->GetParamCount(); ++p) {
      int typeId = 0;
      asDWORD flags = 0;
      const char* defaultArg = nullptr;
      method->GetParam(p, &typeId, &flags, nullptr, &defaultArg);
      line += " [" + std::to_string(typeId) + "/" + std::to_string(flags) + "/" + (defaultArg ? defaultArg : "") + "]";
    }
    lines.push_back(line);
  }
  for (asUINT i = 0; i < type->GetChildFuncdefCount(); ++i) {
    lines.push_back("funcdef " + describe(type->GetChildFuncdef(i)->GetFuncdefSignature()));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

void AddOnArray(asIScriptEngine* engine) { RegisterScriptArray(engine, true); }

}  // namespace

TEST(ScriptArrayRegistration, DeclaresWhatTheAddOnDeclares) {
  const EnginePtr ours = MakeEngine(&KyrnRegisterScriptArray);
  const EnginePtr addOn = MakeEngine(&AddOnArray);
  EXPECT_EQ(ours->GetDefaultArrayTypeId(), addOn->GetDefaultArrayTypeId());
  for (const char* instance : {"array<int>", "array<double>", "array<string>", "array<Thing@>", "array<Item>",
                               "array<Item@>", "array<array<int>>", "int[]"}) {
    SCOPED_TRACE(instance);
    EXPECT_EQ(Declarations(ours.get(), instance), Declarations(addOn.get(), instance));
  }
}

// The package shares the add-on's comparison cache of each array type: the add-on loaded keeps
// it in the package's slot and with the layout the package expects (each start checks the
// same), and the check tells a slot the add-on does not use from its own.
TEST(ScriptArrayRegistration, SharesTheAddOnsComparisonCache) {
  EXPECT_TRUE(KyrnScriptArrayCacheIsTheAddOns(kKyrnScriptArrayCacheSlot));
  EXPECT_FALSE(KyrnScriptArrayCacheIsTheAddOns(kKyrnScriptArrayCacheSlot + 1));
}

// The start's check speaks on the program's log, not only on the terminal: a slot the add-on
// does not use gives a critical line of the script engine that names it; the package's none.
TEST(ScriptArrayRegistration, TheStartCheckOfTheComparisonCacheLogsAWrongSlot) {
  for (const AngelScript::asPWORD slot : {kKyrnScriptArrayCacheSlot, kKyrnScriptArrayCacheSlot + 1}) {
    SCOPED_TRACE(slot);
    const bool theAddOns = slot == kKyrnScriptArrayCacheSlot;
    LogLines log;
    EXPECT_EQ(KyrnCheckScriptArrayCacheSlot(slot), theAddOns);
    EXPECT_EQ(log.Has(QtCriticalMsg, QStringLiteral("kyrn.script"), QStringLiteral("type user data slot %1 ").arg(slot)),
              !theAddOns)
        << log.Text();
  }
}

namespace {

// What a script that sorts, searches and compares arrays of every kind of element prints, run on
// an engine with the given array registration and a Print(string) function.
std::string Results(void (*registerArray)(asIScriptEngine*), const char* code) {
  EnginePtr engine(asCreateScriptEngine(ANGELSCRIPT_VERSION));
  RegisterStdString(engine.get());
  registerArray(engine.get());
  static std::string printed;
  printed.clear();
  engine->RegisterGlobalFunction("void Print(const string &in)",
                                 asFUNCTIONPR([](const std::string& text) { printed += text + "\n"; },
                                              (const std::string&), void),
                                 asCALL_CDECL);
  asIScriptModule* module = engine->GetModule("m", asGM_ALWAYS_CREATE);
  module->AddScriptSection("s", code);
  if (module->Build() < 0) return "build failed";
  asIScriptContext* context = engine->CreateContext();
  context->Prepare(module->GetFunctionByName("main"));
  const int state = context->Execute();
  if (state != asEXECUTION_FINISHED) printed += "state " + std::to_string(state) + "\n";
  context->Release();
  return printed;
}

// The add-on's sorts of objects and with a callback do not keep equal elements in order, and
// compare int64 by their low 32 bits: the script shows the keys only, and no int64 value past 32 bits. Its sorts of
// handles read out of the array when two are null (a comparison that answers "before" both
// ways): it gets none.
const char* const kOrderScript = R"(
  enum Colour { Red = 3, Green = -1, Blue = 7 }
  class Key {
    int v; int id;
    Key() {} Key(int value, int tag) { v = value; id = tag; }
    int opCmp(const Key &in o) const { return v - o.v; }
    bool opEquals(const Key &in o) const { return v == o.v; }
  }
  class Plain { int v; }
  uint Seed = 12345;
  int Next(int n) { Seed = Seed * 1103515245 + 12345; return int((Seed >> 16) % uint(n)); }
  string Show(const array<int> &in a) { string s; for (uint i = 0; i < a.length(); ++i) s += a[i] + ","; return s; }
  string Digits(const array<int> &in a) { string s; for (uint i = 0; i < a.length(); ++i) s += (a[i] % 10) + ","; return s; }
  string Show(const array<int64> &in a) { string s; for (uint i = 0; i < a.length(); ++i) s += a[i] + ","; return s; }
  string Show(const array<uint8> &in a) { string s; for (uint i = 0; i < a.length(); ++i) s += a[i] + ","; return s; }
  string Show(const array<double> &in a) { string s; for (uint i = 0; i < a.length(); ++i) s += a[i] + ","; return s; }
  string Show(const array<bool> &in a) { string s; for (uint i = 0; i < a.length(); ++i) s += (a[i] ? "t," : "f,"); return s; }
  string Show(const array<Colour> &in a) { string s; for (uint i = 0; i < a.length(); ++i) s += int(a[i]) + ","; return s; }
  string Show(const array<string> &in a) { string s; for (uint i = 0; i < a.length(); ++i) s += a[i] + ","; return s; }
  string Show(const array<Key> &in a) { string s; for (uint i = 0; i < a.length(); ++i) s += a[i].v + ","; return s; }
  string Show(const array<Key@> &in a) { string s; for (uint i = 0; i < a.length(); ++i) s += (a[i] is null ? "null" : ("" + a[i].v)) + ","; return s; }
  bool ByLastDigit(const int &in a, const int &in b) { return a % 10 < b % 10; }
  bool KeyFirst(const Key@ &in a, const Key@ &in b) { return a !is null && (b is null || a.id < b.id); }
  bool KeyValue(const Key &in a, const Key &in b) { return a.v > b.v; }
  void main() {
    array<int> ints; array<int64> longs; array<uint8> bytes; array<double> doubles; array<bool> flags;
    array<Colour> colours; array<string> texts; array<Key> keys; array<Key@> handles; array<Key@> someNull;
    for (int i = 0; i < 40; ++i) {
      ints.insertLast(Next(50) - 25);
      longs.insertLast(Next(100000) - 50000);
      bytes.insertLast(uint8(Next(256)));
      doubles.insertLast((Next(1000) - 500) / 7.0);
      flags.insertLast(Next(2) == 0);
      colours.insertLast(Next(3) == 0 ? Red : (Next(2) == 0 ? Green : Blue));
      texts.insertLast("t" + Next(30));
      keys.insertLast(Key(Next(10), i));
      handles.insertLast(Key(Next(10), i));
      someNull.insertLast(Next(5) == 0 ? null : Key(Next(10), i));
    }
    array<int> a = ints; a.sortAsc(); Print("ints asc " + Show(a));
    a = ints; a.sortDesc(); Print("ints desc " + Show(a));
    a = ints; a.sortAsc(5, 20); Print("ints range " + Show(a));
    a = ints; a.sortDesc(0, 1); a.sortAsc(39, 1); Print("ints short " + Show(a));
    a = ints; a.sort(ByLastDigit); Print("ints less " + Digits(a));
    a = ints; a.sort(ByLastDigit, 10, 1000); Print("ints less range " + Digits(a));
    array<int64> l = longs; l.sortAsc(); Print("longs " + Show(l));
    array<uint8> b = bytes; b.sortDesc(); Print("bytes " + Show(b));
    array<double> d = doubles; d.sortAsc(); Print("doubles " + Show(d));
    array<bool> f = flags; f.sortAsc(); Print("flags " + Show(f));
    array<Colour> c = colours; c.sortDesc(); Print("colours " + Show(c));
    array<string> t = texts; t.sortAsc(); Print("texts " + Show(t));
    array<Key> k = keys; k.sortAsc(); Print("keys asc " + Show(k));
    k = keys; k.sortDesc(3, 30); Print("keys desc " + Show(k));
    k = keys; k.sort(KeyValue); Print("keys less " + Show(k));
    array<Key@> h = handles; h.sortAsc(); Print("handles asc " + Show(h));
    h = handles; h.sortDesc(); Print("handles desc " + Show(h));
    h = someNull; h.sort(KeyFirst); Print("handles less " + Show(h));
    Print("find " + ints.find(ints[17]) + " " + ints.find(20, ints[3]) + " " + ints.find(1000) + " " +
          longs.find(longs[9]) + " " + doubles.find(doubles[30]) + " " + texts.find("t3") + " " +
          keys.find(Key(4, 0)) + " " + keys.find(30, Key(4, 0)) + " " + someNull.find(null) + " " +
          someNull.find(someNull[11]) + " " + someNull.find(Key(2, 99)) + " " + colours.find(Blue));
    Print("findByRef " + someNull.findByRef(someNull[12]) + " " + keys.findByRef(keys[6]));
    array<Key@> sameHandles = someNull;
    array<Key> otherKeys = keys; otherKeys[39].v = 99;
    Print("equals " + (ints == ints) + " " + (a == ints) + " " + (keys == keys) + " " + (keys == otherKeys) + " " +
          (someNull == sameHandles) + " " + (texts == texts));
    array<Plain> plains(3);
    plains.sortAsc();
  }
)";

}  // namespace

// The sorts are merge sorts instead of the add-on's insertion sorts, and the searches and
// comparisons hold what they compare: the results are the same, down to the order of equal
// elements and the exception for an element type without opCmp.
TEST(ScriptArrayOrder, SortsSearchesAndComparisonsAnswerAsTheAddOnDoes) {
  const std::string addOn = Results(&AddOnArray, kOrderScript);
  const std::string ours = Results(&KyrnRegisterScriptArray, kOrderScript);
  EXPECT_EQ(ours, addOn);
  EXPECT_NE(ours.find("keys asc "), std::string::npos) << ours;
}

namespace {

// Arrays of every kind of element grown one element at a time (past several doublings of their
// room), by inserts in the middle, by an array inserted into itself, resized both ways and
// given their own elements, which a buffer moved under the change would lose.
const char* const kGrowthScript = R"(
  class Key { int v; Key() {} Key(int value) { v = value; } }
  string Show(const array<int>& a) { string s; for (uint i = 0; i < a.length(); ++i) s += " " + a[i]; return s; }
  string Show(const array<string>& a) { string s; for (uint i = 0; i < a.length(); ++i) s += " " + a[i]; return s; }
  string Show(const array<Key>& a) { string s; for (uint i = 0; i < a.length(); ++i) s += " " + a[i].v; return s; }
  string Show(const array<Key@>& a) { string s; for (uint i = 0; i < a.length(); ++i) s += " " + (a[i] is null ? -1 : a[i].v); return s; }
  void main() {
    array<int> ints; array<string> texts; array<Key> keys; array<Key@> handles;
    for (int i = 0; i < 40; ++i) {
      ints.insertLast(i); texts.insertLast("t" + i); keys.insertLast(Key(i)); handles.insertLast(Key(i));
    }
    for (int i = 0; i < 20; ++i) {
      ints.insertLast(ints[i]); texts.insertLast(texts[i]); keys.insertLast(keys[i]); handles.insertLast(handles[i]);
      ints.insertAt(i * 3, ints[ints.length() - 1]); texts.insertAt(i * 3, texts[texts.length() - 1]);
      keys.insertAt(i * 3, keys[keys.length() - 1]); handles.insertAt(i * 3, handles[handles.length() - 1]);
    }
    Print("grown" + Show(ints)); Print("grown" + Show(texts)); Print("grown" + Show(keys)); Print("grown" + Show(handles));
    ints.insertAt(7, ints); texts.insertAt(7, texts); keys.insertAt(7, keys); handles.insertAt(7, handles);
    Print("self" + Show(ints)); Print("self" + Show(texts)); Print("self" + Show(keys)); Print("self" + Show(handles));
    const uint start = ints.length();
    for (uint n = start; n < start + 70; ++n) { ints.resize(n + 1); texts.resize(n + 1); keys.resize(n + 1); handles.resize(n + 1); }
    for (uint n = start + 70; n > start + 60; --n) { ints.resize(n); texts.resize(n); keys.resize(n); handles.resize(n); }
    ints.resize(3 * start); texts.resize(3 * start); keys.resize(3 * start); handles.resize(3 * start);
    Print("resized" + Show(ints)); Print("resized" + Show(texts)); Print("resized" + Show(keys)); Print("resized" + Show(handles));
    ints.insertAt(ints.length() + 1, 5);
  }
)";

}  // namespace

// Growth takes room for more elements than it needs: what the arrays hold is what the add-on's
// exact growth leaves, down to the exception of an insert past the end.
TEST(ScriptArrayGrowth, LeavesTheElementsTheAddOnLeaves) {
  const std::string addOn = Results(&AddOnArray, kGrowthScript);
  const std::string ours = Results(&KyrnRegisterScriptArray, kGrowthScript);
  EXPECT_EQ(ours, addOn);
  EXPECT_NE(ours.find("resized"), std::string::npos) << ours;
  EXPECT_NE(ours.find("state " + std::to_string(asEXECUTION_EXCEPTION)), std::string::npos) << ours;
}

namespace {

using kyrn_testing::PrintTo;  // the cases show readably in failures

// A script whose Start() runs a native of Items that calls the script back, where the callback
// changes Items (or waits for the user while a delayed event does); Items holds 64 Item objects
// with the values 64 down to 1.
struct CallbackCase {
  const char* name;
  const char* code;      // declares the callback's hooks and Run(), the native at work
  const char* expected;  // what the log holds afterwards
};

const char* const kCallbackCommon = R"(
  class Item {
    int v;
    Item() { Made(); }
    Item(int value) { v = value; }
    ~Item() { Gone(); }
    int opCmp(const Item &in o) const { Compared(); return v - o.v; }
    bool opEquals(const Item &in o) const { Compared(); return v == o.v; }
  }
  array<Item@> Items;
  array<Item> Values;
  array<Item@> Copy;
  bool Meddle = false;
  void Empty(Object@ Caller) { Items.resize(0); Values.resize(0); Script.Print('emptied'); }
  void Wait() { MainContainer.CreateChildWindow().ShowModal(); }
  void Start() {
    for (int i = 0; i < 64; ++i) Items.insertLast(Item(64 - i));
    Values.resize(4);
    Copy = Items;
    Meddle = true;
    Run();
    Meddle = false;
    Script.Print('ran with ' + Items.length() + ' items');
  }
  void main() {}
)";

class ArrayCallback : public GuiScriptTest, public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(ArrayCallback, NeverReachesAFreedElementNorWaits) {
  ASSERT_TRUE(Run(std::string(kCallbackCommon) + GetParam().code)) << LogText().toStdString();
  const ShownWindowCloser closer(m_before, 50);  // none should open
  CallScript("Start");
  QDeadlineTimer deadline(200);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(LogText().contains(GetParam().expected)) << LogText().toStdString();
  EXPECT_EQ(closer.Closed(), 0);
}

const char* const kRefusedText = "Script code called back by a sort or a comparison cannot wait for the user.";

INSTANTIATE_TEST_SUITE_P(
    Natives, ArrayCallback,
    ::testing::Values(
        CallbackCase{"OpCmpEmptiesTheArrayItSorts", R"(
          void Made() {} void Gone() {}
          void Compared() { if (Meddle) { try { Items.resize(0); } catch { Script.Print('refused'); } } }
          void Run() { Items.sortAsc(); Script.Print('first ' + Items[0].v); })",
                     "refused\nfirst 1\nran with 64 items"},
        CallbackCase{"OpCmpWaitsWhileADelayedEventEmptiesTheArray", R"(
          void Made() {} void Gone() {}
          void Compared() { if (Meddle) { Meddle = false; Script.SetDelayedEvent(0, @Empty); Wait(); } }
          void Run() { Items.sortDesc(); })",
                     kRefusedText},
        CallbackCase{"OpEqualsOfFindEmptiesTheArray", R"(
          void Made() {} void Gone() {}
          void Compared() { if (Meddle) { try { Items.resize(0); } catch { Script.Print('refused'); } } }
          void Run() { Script.Print('found ' + Items.find(Item(1))); })",
                     "refused\nfound 63"},
        CallbackCase{"OpEqualsOfTwoArraysEmptiesOne", R"(
          void Made() {} void Gone() {}
          void Compared() { if (Meddle) { try { Values.resize(0); } catch { Script.Print('refused'); } } }
          void Run() { array<Item> same = Values; Script.Print('equal ' + (same == Values)); })",
                     "refused\nequal true"},
        CallbackCase{"SortCallbackReplacesAnElementInPlace", R"(
          void Made() {} void Gone() {}
          void Compared() {}
          bool Less(const Item@ &in a, const Item@ &in b) { if (Meddle) @Items[0] = Item(100); return a.v < b.v; }
          void Run() { Items.sort(Less); })",
                     "A \"The array was changed while it was sorted\" exception has occured in Run"},
        // The sort's private copy holds the only references left to the elements it compares:
        // none is destroyed before the sort is over, and each one goes once it is.
        CallbackCase{"SortCallbackReplacesEveryElement", R"(
          int GoneCount = 0; int GoneWhileSorting = 0;
          void Made() {} void Gone() { ++GoneCount; } void Compared() {}
          bool Less(const Item@ &in a, const Item@ &in b) {
            if (Meddle) { Meddle = false; for (uint i = 0; i < Items.length(); ++i) @Items[i] = Item(100); }
            if (GoneCount > GoneWhileSorting) GoneWhileSorting = GoneCount;
            return GoneCount == 0 && a.v < b.v;
          }
          void Run() {
            Copy.resize(0); GoneCount = 0;
            try { Items.sort(Less); } catch { Script.Print('refused'); }
            Script.Print('gone while sorting ' + GoneWhileSorting + ', after it ' + GoneCount);
          })",
                     "refused\ngone while sorting 0, after it 64\nran with 64 items"},
        CallbackCase{"SortCallbackWaits", R"(
          void Made() {} void Gone() {}
          void Compared() {}
          bool Less(const Item@ &in a, const Item@ &in b) { if (Meddle) { Meddle = false; Wait(); } return a.v < b.v; }
          void Run() { Items.sort(Less); Script.Print('first ' + Items[0].v); })",
                     kRefusedText},
        CallbackCase{"ConstructorOfResizeShrinksTheArray", R"(
          void Made() { if (Meddle) { try { Values.resize(0); } catch { Script.Print('refused'); } } }
          void Gone() {} void Compared() {}
          void Run() { Values.resize(40); Script.Print('values ' + Values.length()); })",
                     "refused\nvalues 40"},
        CallbackCase{"DestructorOfRemoveAtGrowsTheArray", R"(
          void Made() {}
          void Gone() { if (Meddle) { try { Items.insertLast(null); } catch { Script.Print('refused'); } } }
          void Compared() {}
          void Run() { Copy.resize(0); for (int i = 0; i < 8; ++i) Items.removeAt(0); })",
                     "refused\nran with 56 items"},
        CallbackCase{"ConstructorOfResizeWaits", R"(
          void Made() { if (Meddle) { Meddle = false; Script.SetDelayedEvent(0, @Empty); Wait(); } }
          void Gone() {} void Compared() {}
          void Run() { Values.resize(8); })",
                     kRefusedText}),
    kyrn_testing::CaseName());

}  // namespace
