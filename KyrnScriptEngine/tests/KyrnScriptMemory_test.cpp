// The memory budget of a script host: what a script holds through the language (strings,
// arrays, script objects) and through the package's types (bitmaps, data blobs, files) counts
// against it, one string or array is capped, a call past the budget ends with a script exception,
// and what the script dropped is given back first.

#include <gtest/gtest.h>

#include <string>

#include "KyrnBitmap.h"
#include "KyrnEvents.h"
#include "KyrnScriptGraphics.h"
#include "memory/KyrnScriptMemoryAccounts.h"
#include "core/KyrnScriptAny.h"
#include "core/KyrnScriptTimeLimit.h"
#include "LiveObjectCleanup.h"
#include "ResidentSize.h"
#include "ScriptTestFixture.h"
#include "CasePrinting.h"

namespace {

// A host with a budget small enough for tests to fill quickly.
class ScriptMemoryTest : public ScriptHostTest {
 protected:
  static constexpr size_t kBudget = size_t(64) << 20;

  void SetUp() override {
    TKyrnScriptMemory::SetBudgetOfNewHosts(kBudget);
    ScriptHostTest::SetUp();
    TKyrnScriptMemory::SetBudgetOfNewHosts(kKyrnScriptBudgetBytes);
  }

  int64_t Used() const { return TKyrnScriptMemory::Used(static_cast<TKyrnScript*>(m_instance)->MemoryAccount()); }

  bool CallScript(const char* declaration) {
    TKyrnScriptFunction function;
    function.SetFunction(Host()->Engine()->GetModule("MyModule")->GetFunctionByDecl(declaration));
    function.BeginCall();
    return function.Execute();
  }
};

// What stays charged once a call is over and its locals are gone: the globals' few objects.
constexpr int64_t kLeftAfterCall = int64_t(1) << 20;

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct RefusedCase {
  const char* name;
  const char* script;
  const char* text;  // in the exception line
  bool givenBack = true;
};

// Each holds more than the budget, or more than one string or array may, in one call.
const RefusedCase kRefused[] = {
    {"StringDoubledPastItsCap",
     "void main() { string s = 'x'; for (int i = 0; i < 27; ++i) { s += s; Script.Print('' + s.length()); } }",
     kKyrnScriptPieceTooLargeText},
    {"StringResizedPastItsCap", "void main() { string s; s.resize(17 << 20); }", kKyrnScriptPieceTooLargeText},
    {"StringFormattedPastItsCap", "void main() { string s = formatInt(1, '', 20 << 20); }", kKyrnScriptPieceTooLargeText},
    {"StringsKept",
     "void main() { array<string> kept; for (int i = 0; i < 100000; ++i) { string s; s.resize(8 << 20); kept.insertLast(s); } }",
     kKyrnScriptOutOfMemoryText},
    {"StringsConcatenatedAndKept",
     "void main() { string a; a.resize(4 << 20); array<string> kept; for (int i = 0; i < 100000; ++i) kept.insertLast(a + a); }",
     kKyrnScriptOutOfMemoryText},
    // Strings that grow where they stand allocate nothing of the engine's: only the string's own
    // charge can refuse them.
    {"StringsResizedInPlace",
     "void main() { array<string> kept(40); for (uint i = 0; i < kept.length(); ++i) kept[i].resize(4 << 20); }",
     kKyrnScriptOutOfMemoryText},
    {"StringsAppendedInPlace",
     "void main() { string a; a.resize(4 << 20); array<string> kept(40);\n"
     "  for (uint i = 0; i < kept.length(); ++i) kept[i] += a; }",
     kKyrnScriptOutOfMemoryText},
    {"StringsInsertedInPlace",
     "void main() { string a; a.resize(4 << 20); array<string> kept(40);\n"
     "  for (uint i = 0; i < kept.length(); ++i) kept[i].insert(0, a); }",
     kKyrnScriptOutOfMemoryText},
    {"ArrayPastItsCap", "void main() { array<int> a(16 << 20); }", "Out of memory"},
    {"ArrayGrownPastItsCap", "void main() { array<uint8> a; a.resize(17 << 20); }", "Out of memory"},
    {"ArraysKept",
     "void main() { array<array<uint8>@> kept; for (int i = 0; i < 100000; ++i) kept.insertLast(array<uint8>(8 << 20)); }",
     "Out of memory"},
    {"ScriptObjectsKept",
     "class Node { int64 a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p; }\n"
     "void main() { array<Node@> kept(2000000); for (uint i = 0; i < 2000000; ++i) @kept[i] = Node(); }",
     kKyrnScriptOutOfMemoryText},
    {"BitmapsKept", "void main() { array<Bitmap@> kept; for (int i = 0; i < 100000; ++i) kept.insertLast(Bitmap(2048, 2048)); }",
     kKyrnScriptOutOfMemoryText},
    // Seen as Objects, which the engine does not count, the bitmaps stay with the host.
    {"BitmapsKeptAsObjects", "void main() { array<Object@> kept; for (int i = 0; i < 100000; ++i) kept.insertLast(Bitmap(2048, 2048)); }",
     kKyrnScriptOutOfMemoryText, false},
    {"DataBlobGrown",
     "void main() { string s = 'x'; while (s.length() < (1 << 20)) s += s;\n"
     "  DataBlob@ b = File().SaveToBlob(); for (int i = 0; i < 100000; ++i) b.WriteString(s); }",
     kKyrnScriptOutOfMemoryText},
};

class ScriptMemoryRefusal : public ScriptMemoryTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ScriptMemoryRefusal, EndsTheCallWithAScriptExceptionAndGivesTheMemoryBack) {
  const RefusedCase& c = GetParam();
  EXPECT_FALSE(Run(c.script)) << LogText().toStdString();
  EXPECT_TRUE(LogText().contains(QString::fromUtf8(c.text))) << LogText().toStdString();
  EXPECT_EQ(LogText().count("exception has occured in"), 1) << LogText().toStdString();
  // What the engine's collector holds (an array of handles) goes with its next collection.
  Host()->Engine()->GarbageCollect();
  if (c.givenBack) {
    EXPECT_LT(Used(), kLeftAfterCall) << LogText().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(All, ScriptMemoryRefusal, ::testing::ValuesIn(kRefused),
                         kyrn_testing::CaseName());

TEST_F(ScriptMemoryTest, AStringStopsAtItsCapWithEveryDoublingBeforeIt) {
  EXPECT_FALSE(Run(kRefused[0].script));
  // 1 character doubled 24 times is 16 MiB, the most one string holds.
  EXPECT_TRUE(LogHas(QString::number(1 << 24))) << LogText().toStdString();
  EXPECT_FALSE(LogHas(QString::number(1 << 25))) << LogText().toStdString();
}

// An array built one element at a time takes spare room only where the budget has it: with
// 42 MiB held and 4 MiB of elements, the next doubling (16 MiB beside the 8 MiB it leaves) does
// not fit, a buffer of exactly the elements does, and so does one as large as the rest allows.
TEST_F(ScriptMemoryTest, AnArrayGrownOneByOneTakesOnlyTheRoomTheBudgetHas) {
  EXPECT_TRUE(Run("void main() { array<uint8> a(14 << 20), b(14 << 20), c(14 << 20); array<int> grown;\n"
                  "  for (int i = 0; i < 2500000; ++i) grown.insertLast(i);\n"
                  "  Script.Print('built ' + grown.length() + ' ' + grown[2499999]); }"))
      << LogText().toStdString();
  EXPECT_TRUE(LogHas("built 2500000 2499999")) << LogText().toStdString();
}

// A script exception that leaves a loop leaves the loop's objects in reference cycles to the
// collector and the call's stack to the context that ran it: nothing more stays charged, and
// calls that end so again and again add nothing.
TEST_F(ScriptMemoryTest, ExceptionsLeavingALoopKeepNothingCharged) {
  const char* const script =
      "class C { C@ other; array<int> payload(1000); string text; }\n"
      "int Deep(int d) { if (d == 0) { int[] none; none[1] = 0; } return Deep(d - 1) + 1; }\n"
      "void main() { for (int i = 0;; ++i) { C a; C b; @a.other = b; @b.other = a; a.text.resize(1000);\n"
      "  if (i == 500) Deep(200); } }";
  for (int round = 0; round < 3; ++round) {
    EXPECT_FALSE(Run(script));
    Host()->Engine()->GarbageCollect();
    EXPECT_LT(Used(), kLeftAfterCall) << "round " << round;
  }
  EXPECT_EQ(LogText().count("Index out of bounds"), 3) << LogText().toStdString();
}

struct DroppedCase {
  const char* name;
  const char* script;
};

// Each makes several times the budget in all, but drops each piece before the next: the calls
// finish, and nothing stays charged.
const DroppedCase kDropped[] = {
    {"Bitmaps", "void main() { for (int i = 0; i < 20; ++i) { Bitmap@ b = Bitmap(2048, 2048); b.Fill(ARGBToColor(0xFF00FF00)); } }"},
    {"BitmapTemporaries", "void main() { for (int i = 0; i < 20; ++i) Bitmap(2048, 2048).Fill(ARGBToColor(0xFF00FF00)); }"},
    {"BitmapsReplacedInAGlobal",
     "Bitmap@ g; void main() { for (int i = 0; i < 20; ++i) @g = Bitmap(2048, 2048); @g = null; }"},
    // Only a garbage collection gives these back: each holder refers to itself.
    {"BitmapsInReferenceCycles",
     "class Holder { Holder@ self; Bitmap@ b; }\n"
     "void main() { for (int i = 0; i < 20; ++i) { Holder h; @h.self = h; @h.b = Bitmap(2048, 2048); } }"},
    // The natives that hold handles of the script: given back with their last handle, and in a
    // cycle through what they hold with a collection.
    {"ScriptObjects",
     "class Thing : Interface {}\n"
     "void main() { for (int i = 0; i < 400000; ++i) { Thing t; ScriptObject@ s = ScriptObject(t); } }"},
    {"ScriptObjectsInReferenceCycles",
     "class Thing : Interface { ScriptObject@ self; string s; }\n"
     "void main() { for (int i = 0; i < 20; ++i) { Thing t; @t.self = ScriptObject(t); t.s.resize(8 << 20); } }"},
    {"Composers", "void main() { for (int i = 0; i < 20; ++i) GraphicComposer().SetSize(2048, 2048); }"},
    {"ComposersInReferenceCycles",
     "class Drawing { GraphicComposer@ g; void Changed(Object@ c) {} }\n"
     "void main() { for (int i = 0; i < 20; ++i) {\n"
     "  Drawing d; @d.g = GraphicComposer(); @d.g.OnChange = NotifyEvent(d.Changed); d.g.SetSize(2048, 2048); } }"},
    {"Strings", "void main() { for (int i = 0; i < 20; ++i) { string s; s.resize(8 << 20); } }"},
    {"StringReassigned",
     "void main() { string s; for (int i = 0; i < 20; ++i) { string t; t.resize(8 << 20); s = t; s = ''; } }"},
    {"StringsReturned",
     "string Make() { string s; s.resize(8 << 20); return s; }\n"
     "void main() { for (int i = 0; i < 20; ++i) { string s = Make(); } }"},
    {"Arrays", "void main() { for (int i = 0; i < 20; ++i) { array<uint8> a(8 << 20); } }"},
    {"DataBlobs",
     "void main() { string s = 'x'; while (s.length() < (1 << 20)) s += s;\n"
     "  for (int i = 0; i < 20; ++i) { DataBlob@ b = File().SaveToBlob(); for (int j = 0; j < 8; ++j) b.WriteString(s); } }"},
};

class ScriptMemoryDropped : public ScriptMemoryTest, public ::testing::WithParamInterface<DroppedCase> {};

TEST_P(ScriptMemoryDropped, RunsWithinTheBudgetAndLeavesNothingCharged) {
  EXPECT_TRUE(Run(GetParam().script)) << LogText().toStdString();
  // What reference cycles hold goes with the next collection.
  Host()->Engine()->GarbageCollect();
  EXPECT_LT(Used(), kLeftAfterCall) << LogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(All, ScriptMemoryDropped, ::testing::ValuesIn(kDropped),
                         kyrn_testing::CaseName());

// A native that saves into a new DataBlob when the budget has no room left for the DataBlob
// itself leaves no saved blob behind (the leak checker of the sanitizer build would see it).
TEST_F(ScriptMemoryTest, ADataBlobTheBudgetRefusesLeavesNoSavedBlobBehind) {
  ASSERT_TRUE(Run("GraphicComposer@ g; File@ f;\n"
                  "void main() { @g = GraphicComposer(); g.SetSize(100, 60); g.CreateEllipse(10, 10, 40, 30); @f = File(); }\n"
                  "void SaveDrawing() { DataBlob@ b = g.SaveToBlob(); Script.Print('saved'); }\n"
                  "void SaveFile() { DataBlob@ b = f.SaveToBlob(); Script.Print('saved'); }"))
      << LogText().toStdString();
  TKyrnScriptMemoryAccount* account = Host()->MemoryAccount();
  const size_t headroom = TKyrnScriptMemory::Headroom(account);
  TKyrnScriptMemory::ChargeHeld(account, headroom);
  for (const char* declaration : {"void SaveDrawing()", "void SaveFile()"}) {
    EXPECT_FALSE(CallScript(declaration)) << declaration;
  }
  TKyrnScriptMemory::Credit(account, headroom);
  EXPECT_EQ(LogText().count(kKyrnScriptOutOfMemoryText), 2) << LogText().toStdString();
  EXPECT_FALSE(LogHas("saved")) << LogText().toStdString();
  // The composer frees its own objects.
  DeleteNewObjectsOf<TKyrnGraphicComposer>(m_before);
}

// Counting frees only what no handle reaches: a bitmap held by a member, an array, an `any` or as
// an Object outlives the collections that the dropped ones cause.
TEST_F(ScriptMemoryTest, WhatTheScriptStillReachesStaysThroughCollections) {
  ASSERT_TRUE(Run(R"(
    class Holder { Bitmap@ b; }
    Holder holder;
    array<Bitmap@> list;
    any box;
    Object@ object;
    void main() {
      @holder.b = Bitmap(8, 8);
      list.insertLast(Bitmap(9, 9));
      box.store(@Bitmap(10, 10));
      { Bitmap@ b = Bitmap(11, 11); @object = b; }
      for (int i = 0; i < 20; ++i) Bitmap(2048, 2048).Fill(ARGBToColor(0xFF0000FF));
      Bitmap@ boxed;
      box.retrieve(@boxed);
      Script.Print('' + holder.b.Width + ' ' + list[0].Width + ' ' + boxed.Width + ' ' + cast<Bitmap>(object).Width);
    })")) << LogText().toStdString();
  EXPECT_TRUE(LogHas("8 9 10 11")) << LogText().toStdString();
}

// The same for the natives that hold handles of the script: ScriptObjects held by a member, an
// array, an `any` or as an Object, and a composer with its handler, outlive the collections of
// the cycles dropped meanwhile and still hold what they held.
TEST_F(ScriptMemoryTest, WhatTheScriptStillReachesOfTheCollectedTypesStaysThroughCollections) {
  ASSERT_TRUE(Run(R"(
    class Thing : Interface { int n; ScriptObject@ self; string s; }
    class Holder { ScriptObject@ s; }
    Holder holder;
    array<ScriptObject@> list;
    any box;
    Object@ object;
    GraphicComposer@ composer;
    int changes = 0;
    void Changed(Object@ caller) { changes++; }
    ScriptObject@ Make(int n) { Thing t; t.n = n; return ScriptObject(t); }
    int N(ScriptObject@ s) { return cast<Thing>(s.GetInterface()).n; }
    void main() {
      @holder.s = Make(1);
      list.insertLast(Make(2));
      box.store(@Make(3));
      @object = Make(4);
      @composer = GraphicComposer();
      @composer.OnChange = @Changed;
      for (int i = 0; i < 20; ++i) { Thing t; @t.self = ScriptObject(t); t.s.resize(8 << 20); }
      ScriptObject@ boxed;
      box.retrieve(@boxed);
      composer.SetSize(4, 4);
      Script.Print('' + N(holder.s) + ' ' + N(list[0]) + ' ' + N(boxed) + ' ' + N(cast<ScriptObject>(object)) + ' ' + changes);
      // The composer goes with its render bitmap, which the fixture's end would free apart.
      @composer = null;
    })")) << LogText().toStdString();
  EXPECT_TRUE(LogHas("1 2 3 4 1")) << LogText().toStdString();
}

// Each `any` a script makes is charged what it holds, and keeps every kind of value as the
// add-on's own does.
TEST_F(ScriptMemoryTest, TheAnysAScriptKeepsAreChargedAndKeepTheirValues) {
  constexpr int kKept = 10000;
  ASSERT_TRUE(Run("array<any@> kept;\nvoid main() {}\nvoid Keep() { for (int i = 0; i < " + std::to_string(kKept) +
                  "; ++i) kept.insertLast(any()); }\n" + R"(
    class Thing { int n = 7; }
    void One() { any a; }
    void Values() {
      int64 i = 0; double d = 0; string s; Thing@ t;
      any a(int64(-5)); a.retrieve(i);
      any b(2.5); b.retrieve(d);
      any c; c.store('text'); c.retrieve(s);
      any e(@Thing()); e.retrieve(@t);
      any f = c; string copied; f.retrieve(copied);
      int64 unused; bool wrong = c.retrieve(unused);
      Script.Print(i + ' ' + d + ' ' + s + ' ' + t.n + ' ' + copied + ' ' + wrong);
    })")) << LogText().toStdString();
  ASSERT_TRUE(CallScript("void Values()")) << LogText().toStdString();
  EXPECT_TRUE(LogHas("-5 2.5 text 7 text false")) << LogText().toStdString();
  const int64_t before = Used();
  ASSERT_TRUE(CallScript("void Keep()")) << LogText().toStdString();
  EXPECT_GE(Used() - before, int64_t(kKept) * int64_t(KyrnScriptAnyBytes()));
  // Past the budget an `any` is refused like everything else.
  TKyrnScriptMemoryAccount* account = static_cast<TKyrnScript*>(m_instance)->MemoryAccount();
  const size_t headroom = TKyrnScriptMemory::Headroom(account);
  TKyrnScriptMemory::ChargeHeld(account, headroom);
  m_raw.clear();
  EXPECT_FALSE(CallScript("void One()")) << LogText().toStdString();
  TKyrnScriptMemory::Credit(account, headroom);
  EXPECT_TRUE(LogText().contains(kKyrnScriptOutOfMemoryText)) << LogText().toStdString();
}

// A counted object that native code destroys leaves the script's handles stale, as for every
// other type: using one is a script exception, and letting it go does nothing.
TEST_F(ScriptMemoryTest, AHandleToABitmapNativeCodeDestroyedIsStale) {
  auto* thumbnail = TKyrnBitmapInstance::Create();
  thumbnail->SetSize(4, 4);
  ASSERT_TRUE(m_instance->RegisterGlobalProperty("Bitmap Thumbnail", static_cast<TKyrnObject*>(thumbnail)));
  ASSERT_TRUE(Run(R"(
    Bitmap@ kept;
    List listed;
    void main() { @kept = Thumbnail; Bitmap@ local = kept; listed.Add(Thumbnail); }
    void Later() { Script.Print('width ' + kept.Width); }
    void FromTheList() { Object@ item = listed.Object(0); Script.Print('listed ' + cast<Bitmap>(item).Width); })"));
  TKyrnBitmapInstance::Destroy(thumbnail);
  EXPECT_FALSE(CallScript("void Later()"));
  EXPECT_TRUE(LogText().contains("Access to a destroyed object")) << LogText().toStdString();
  EXPECT_FALSE(LogText().contains("width")) << LogText().toStdString();
  // A list still names the destroyed bitmap: handing it out touches nothing of it.
  EXPECT_FALSE(CallScript("void FromTheList()"));
  EXPECT_FALSE(LogText().contains("listed")) << LogText().toStdString();
}

// ---- a refusal at each entry point of the array add-on, the string and `any` ---------------

// What an operation is refused for: one array's or string's cap, or the budget, which the test
// fills up to the case's room before the operation's call.
enum class RefusedFor { Cap, Budget };

// What the budget leaves for the refused call by default: more than the call itself takes,
// less than each refused operation asks for.
constexpr size_t kRoom = size_t(64) << 10;

struct EntryPointCase {
  const char* name;
  const char* globals;   // made before the budget is filled
  const char* refused;   // the operation, run inside `try`
  const char* state;     // a string expression: what the globals hold afterwards
  const char* expected;  // its value
  RefusedFor why;
  // The engine builds a list literal in a buffer of its own first (a list of 20,000 ints in
  // 80 KB, of 20,000 strings in 640 KB), which the room must hold for the array to be refused.
  size_t room = kRoom;
};

// A list literal of `count` elements `element`: the engine builds it in a buffer of its own,
// and the list factory copies it into the array.
std::string ListOf(int count, const char* element) {
  std::string list = "{";
  for (int i = 0; i < count; ++i) list += (i == 0 ? "" : ",") + std::string(element);
  return list + "}";
}

const std::string kIntList = "@a = " + ListOf(20000, "7") + ";";
const std::string kStringList = "@a = " + ListOf(20000, "'x'") + ";";

// Every way of script code into the add-on's allocator and the string's charges: the factories
// (a length, a length and a value, an initialisation list), growth (resize, reserve, insertLast,
// insertAt of a value or an array), assignment, and the string's growth, also under `any`'s copy.
// Each operation is refused; the elements of an array that refuses a change stay as they were.
const EntryPointCase kEntryPoints[] = {
    {"FilledPastTheCap", "array<uint8>@ a;", "@a = array<uint8>(20 << 20, 1);", "a is null ? 'none' : 'made'", "none",
     RefusedFor::Cap},
    {"FilledPastTheBudget", "array<uint8>@ a;", "@a = array<uint8>(1 << 20, 1);", "a is null ? 'none' : 'made'", "none",
     RefusedFor::Budget},
    {"FilledWithStringsPastTheCap", "array<string>@ a;", "@a = array<string>(3 << 20, 'x');",
     "a is null ? 'none' : 'made'", "none", RefusedFor::Cap},
    {"FilledWithStringsPastTheBudget", "array<string>@ a;", "@a = array<string>(1 << 17, 'x');",
     "a is null ? 'none' : 'made'", "none", RefusedFor::Budget},
    {"FilledWithHandlesPastTheBudget", "array<Bitmap@>@ a; Bitmap@ b = Bitmap(1, 1);", "@a = array<Bitmap@>(1 << 17, b);",
     "a is null ? 'none' : 'made'", "none", RefusedFor::Budget},
    {"OfLengthPastTheCap", "array<int>@ a;", "@a = array<int>(5 << 20);", "a is null ? 'none' : 'made'", "none",
     RefusedFor::Cap},
    {"OfLengthPastTheBudget", "array<int>@ a;", "@a = array<int>(1 << 18);", "a is null ? 'none' : 'made'", "none",
     RefusedFor::Budget},
    {"ListPastTheBudget", "array<int>@ a;", kIntList.c_str(), "a is null ? 'none' : 'made'", "none", RefusedFor::Budget,
     size_t(100) << 10},
    {"ListOfStringsPastTheBudget", "array<string>@ a;", kStringList.c_str(), "a is null ? 'none' : 'made'", "none",
     RefusedFor::Budget, size_t(700) << 10},
    {"ResizedPastTheCap", "array<uint8> a = {1, 2, 3};", "a.resize(17 << 20);", "a.length() + ' ' + a[2]", "3 3",
     RefusedFor::Cap},
    {"ResizedPastTheBudget", "array<uint8> a = {1, 2, 3};", "a.resize(1 << 20);", "a.length() + ' ' + a[2]", "3 3",
     RefusedFor::Budget},
    {"ReservedPastTheBudget", "array<uint8> a = {1, 2, 3};", "a.reserve(1 << 20);", "a.length() + ' ' + a[2]", "3 3",
     RefusedFor::Budget},
    {"InsertedLastPastTheBudget", "array<int> a(1 << 16);", "a.insertLast(7);", "a.length() + ' ' + a[65535]",
     "65536 0", RefusedFor::Budget},
    {"InsertedAtPastTheBudget", "array<int> a(1 << 16);", "a.insertAt(0, 7);", "a.length() + ' ' + a[0]", "65536 0",
     RefusedFor::Budget},
    {"ArrayInsertedPastTheBudget", "array<int> a(1 << 16); array<int> b = {7, 8, 9};", "a.insertAt(1, b);",
     "a.length() + ' ' + a[1] + a[2] + a[3]", "65536 000", RefusedFor::Budget},
    {"AssignedPastTheBudget", "array<int> a = {1, 2, 3}; array<int> b(1 << 16, 9);", "a = b;",
     "a.length() + ' ' + a[0] + a[1] + a[2]", "3 123", RefusedFor::Budget},
    {"StringPastTheCap", "string s = 'abc';", "s.resize(17 << 20);", "'' + s.length()", "3", RefusedFor::Cap},
    {"StringGrownPastTheBudget", "string s = 'abc';", "s.resize(1 << 20);", "'' + s.length()", "3", RefusedFor::Budget},
    {"StringCopiedIntoAnAnyPastTheBudget", "string Big() { string t; t.resize(1 << 19); return t; } string s = Big(); any box;\n"
     "string Held() { string t = 'none'; box.retrieve(t); return '' + t.length(); }",
     "box.store(s);", "Held()", "0", RefusedFor::Budget},
};

class ScriptMemoryEntryPoint : public ScriptMemoryTest, public ::testing::WithParamInterface<EntryPointCase> {};

// The operation raises a script exception that the script catches (its call finishes), and the
// host goes on to its next call, which reads what the operation left.
TEST_P(ScriptMemoryEntryPoint, RaisesAScriptExceptionAndTheHostGoesOn) {
  const EntryPointCase& c = GetParam();
  const std::string script = std::string(c.globals) +
                             "\nbool caught = false;\n"
                             "void main() {}\n"
                             "void Refuse() { try { " + c.refused + " } catch { caught = true; } }\n"
                             "void Report() { Script.Print((caught ? 'caught ' : 'went through ') + (" + c.state + ")); }\n";
  ASSERT_TRUE(Run(script)) << LogText().toStdString();
  TKyrnScriptMemoryAccount* account = Host()->MemoryAccount();
  size_t filled = 0;
  if (c.why == RefusedFor::Budget) {
    Host()->Engine()->GarbageCollect();
    filled = TKyrnScriptMemory::Headroom(account) - c.room;
    TKyrnScriptMemory::ChargeHeld(account, filled);
  }
  EXPECT_TRUE(CallScript("void Refuse()")) << LogText().toStdString();
  TKyrnScriptMemory::Credit(account, filled);
  ASSERT_TRUE(CallScript("void Report()")) << LogText().toStdString();
  EXPECT_TRUE(LogHas(QString("caught ") + c.expected)) << LogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(All, ScriptMemoryEntryPoint, ::testing::ValuesIn(kEntryPoints),
                         kyrn_testing::CaseName());

// After a refusal the host carries on: its next call may use what was given back.
TEST_F(ScriptMemoryTest, TheNextCallRunsAfterARefusal) {
  ASSERT_FALSE(Run(R"(
    array<Bitmap@> kept;
    void main() { for (int i = 0; i < 100000; ++i) kept.insertLast(Bitmap(2048, 2048)); }
    void Again() { kept.resize(0); Bitmap@ b = Bitmap(2048, 2048); Script.Print('again ' + b.Width); })"));
  EXPECT_TRUE(CallScript("void Again()")) << LogText().toStdString();
  EXPECT_TRUE(LogHas("again 2048")) << LogText().toStdString();
}

// ---- the resident size of a whole process at the real budget --------------------------------

struct ResidentCase {
  const char* name;
  const char* script;
  bool finishes;
};

// The reproductions at the real budget: each took the client past 1 to 5 GB before.
const ResidentCase kResident[] = {
    {"StringDoubled", "void main() { string s = 'x'; for (int i = 0; i < 27; ++i) s += s; }", false},
    {"ArraysOf64MiBKept",
     "void main() { array<array<int>@> kept; for (int i = 0; i < 30; ++i) kept.insertLast(array<int>(16 << 20)); }",
     false},
    {"ArraysOf16MiBKept",
     "void main() { array<array<uint8>@> kept; for (int i = 0; i < 120; ++i) kept.insertLast(array<uint8>(16 << 20)); }",
     false},
    {"BitmapsKept",
     "void main() { array<Bitmap@> kept; for (int i = 0; i < 8; ++i) { Bitmap@ b = Bitmap(8192, 8192); "
     "b.Fill(ARGBToColor(0xFF00FF00)); kept.insertLast(b); } }",
     false},
    {"BitmapsDropped",
     "void main() { for (int i = 0; i < 20; ++i) { Bitmap@ b = Bitmap(8192, 8192); b.Fill(ARGBToColor(0xFF00FF00)); } }", true},
};

// Runs in a child process of this test program (see below): one reproduction, then the peak
// resident size it reached, over what the process held before it.
TEST(ScriptMemoryResident, Child) {
  const QByteArray which = qgetenv("KYRN_MEMORY_CHILD");
  if (which.isEmpty()) GTEST_SKIP() << "runs only as the child";
  for (const ResidentCase& c : kResident) {
    if (which != c.name) continue;
    TKyrnScriptInstance* host = TKyrnScriptInstance::Create();
    KyrnReportResident([&] {
      return host->StartNewModule("Main") && host->AddSectionFromMemory("main", c.script) && host->BuildModule() &&
             host->RunMain();
    });
    TKyrnScriptInstance::Destroy(host);
  }
}

class ScriptMemoryResidentSize : public ::testing::TestWithParam<ResidentCase> {};

// The process stays under the budget and a fixed margin (one piece in flight besides the
// budget, and what the engine and Qt allocate beside it).
TEST_P(ScriptMemoryResidentSize, StaysUnderTheBudgetAndAMargin) {
  if (!kKyrnResidentSizeMeaningful) GTEST_SKIP() << "the sanitizer's own memory hides the process's";
  if (!qEnvironmentVariableIsEmpty("KYRN_MEMORY_CHILD")) GTEST_SKIP();
  const ResidentCase& c = GetParam();
  const TKyrnResidentRun run = KyrnRunResidentChild("KYRN_MEMORY_CHILD", c.name, "ScriptMemoryResident.Child");
  ASSERT_TRUE(run.reported) << run.output;
  EXPECT_EQ(run.finished, c.finishes) << run.output;
  EXPECT_LE(run.peakMiB, int64_t(kKyrnScriptBudgetBytes >> 20) + kKyrnResidentMarginMiB) << run.output;
}

INSTANTIATE_TEST_SUITE_P(All, ScriptMemoryResidentSize, ::testing::ValuesIn(kResident),
                         kyrn_testing::CaseName());

}  // namespace

// The collection a native's charge runs (here a string's resize past the budget) would run the
// destructor of the garbage it frees under that native: a destructor that drops the last handle
// to the object whose string the native resizes would free the string under it. The destructor
// does not run; the call ends with a script exception instead.
TEST_F(ScriptMemoryTest, ADestructorFreesNothingUnderTheNativeWhoseChargeCollects) {
  EXPECT_FALSE(Run(R"(
    class Holder { string s; }
    Holder@ g;
    class Trigger { Trigger@ self; string big; ~Trigger() { @g = null; Script.Print('destructor ran'); } }
    void MakeGarbage() { Trigger t; @t.self = t; t.big.resize(15 << 20); }
    void main() {
      @g = Holder();
      MakeGarbage();
      array<string> fill;
      string piece; piece.resize(8 << 20);
      for (int i = 0; i < 5; i++) fill.insertLast(piece);
      g.s.resize(15 << 20);
      Script.Print('resized');
    })"));
  EXPECT_EQ(LogText().count(kKyrnScriptDestructorUnderNativeText), 1) << LogText().toStdString();
  EXPECT_FALSE(LogHas("destructor ran")) << LogText().toStdString();
  EXPECT_FALSE(LogHas("resized")) << LogText().toStdString();
}
