// Exceptions a script catches, many in one run of a function: the function's stack stays where
// it was, and what the raising call was given goes with it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CasePrinting.h"
#include "core/KyrnEngineRepairs.h"
#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptNative.h"
#include "ScriptTestFixture.h"

namespace {

using kyrn_testing::PrintTo;  // the cases show readably in failures

// Where the script's stack stood at each StackMark(0): the address of the call's argument.
std::vector<const void*> g_stackMarks;
void StackMark(asIScriptGeneric* gen) { g_stackMarks.push_back(gen->GetAddressOfArg(0)); }

struct CaughtCase {
  const char* name;
  const char* declarations;  // what the raising statement uses
  const char* raise;         // one statement that raises a script exception
};

const CaughtCase kCaught[] = {
    {"NativeMethodOfANullHandle", "Object@ o;", "o.toString();"},
    {"ArrayMethodOfANullHandle", "array<int>@ a;", "a.removeAt(1);"},
    {"ArrayMethodGivenAHandleOnANullHandle", "array<Object@>@ a; Object@ kept;", "a.insertLast(kept);"},
    {"ScriptFunctionThatRaises", "int Raise(int a, int b) { int z = 0; return a / z; }", "Raise(1, 2);"},
    {"ScriptMethodOfANullHandle", "class Item { void Take(int a, int b) {} } Item@ item;", "item.Take(1, 2);"},
    {"ScriptMethodThatRaises", "class Item { int Take(int a) { int z = 0; return a / z; } } Item item;",
     "item.Take(1);"},
    {"NullFunctionHandle", "funcdef void Taker(int, int); Taker@ taker;", "taker(1, 2);"},
};

class CaughtExceptions : public ScriptHostTest, public ::testing::WithParamInterface<CaughtCase> {};

// Twenty exceptions caught in one loop of one function: the stack is where it was before them
// (each left the raising call's arguments pushed, and the next pushes went below the stack's
// block once enough had been caught).
TEST_P(CaughtExceptions, LeaveTheFunctionsStackWhereItWas) {
  g_stackMarks.clear();
  KyrnBuildHelper(*m_instance).RegisterGlobalFunction("void StackMark(int)", KyrnGeneric<&StackMark>());
  const std::string script = std::string(GetParam().declarations) +
                             "\nvoid main() {\n"
                             "  int caught = 0;\n"
                             "  StackMark(0);\n"
                             "  for (int i = 0; i < 20; ++i) { try { " +
                             GetParam().raise +
                             " } catch { ++caught; } }\n"
                             "  StackMark(0);\n"
                             "  Script.Print('caught ' + caught);\n"
                             "}\n";
  ASSERT_TRUE(Run(script)) << LogText().toStdString();
  EXPECT_TRUE(LogHas("caught 20")) << LogText().toStdString();
  ASSERT_EQ(g_stackMarks.size(), 2u);
  EXPECT_EQ(g_stackMarks[0], g_stackMarks[1]) << "the stack moved by "
                                              << static_cast<const char*>(g_stackMarks[0]) -
                                                     static_cast<const char*>(g_stackMarks[1])
                                              << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Kinds, CaughtExceptions, ::testing::ValuesIn(kCaught),
                         [](const ::testing::TestParamInfo<CaughtCase>& info) { return std::string(info.param.name); });

class Catcher : public TKyrnObject {
 public:
  void Take(asIScriptFunction*) {}
};

// A handler given to a native method called on a null handle is released with the exception:
// the object it is bound to goes by the end of the call (it stayed until the module went, which
// then could not collect the handler).
TEST_F(ScriptHostTest, AHandlerGivenToANullHandlesMethodGoesWithTheException) {
  TKyrnScriptBuildHelper& helper = KyrnBuildHelper(*m_instance);
  helper.RegisterType("Catcher");
  helper.RegisterFuncdef("void CatcherEvent()");
  helper.RegisterMethod("Catcher", "void Take(CatcherEvent@)", KyrnMethod<&Catcher::Take>());
  ASSERT_TRUE(Run(R"(
    class Item { void On() {} ~Item() { Script.Print('item gone'); } }
    Catcher@ catcher;
    void main() {
      {
        Item item;
        for (int i = 0; i < 3; ++i) { try { catcher.Take(CatcherEvent(item.On)); } catch { Script.Print('caught'); } }
      }
      Script.Print('main ends');
    })"))
      << LogText().toStdString();
  EXPECT_EQ(Printed().count("caught"), 3) << LogText().toStdString();
  EXPECT_EQ(Printed().count("item gone"), 1) << LogText().toStdString();
}

struct DestructorReleaseCase {
  const char* name;
  const char* script;  // the destructor of Item(1) makes Item(2) after its release; each prints
                       // 'gone N', and main 'main ends'
};

// A destructor that releases the reference whose release runs it (the holder still holds the
// object then): the object is freed once, after its destructor. It was freed under the running
// destructor, and the first release then counted down freed memory: that of the object the
// destructor made next, of the same size, which went at once while the script held it.
const DestructorReleaseCase kDestructorReleases[] = {
    {"EmptiesTheGlobalThatHeldIt",
     "Item@ g_last = Item(1); Item@ g_made;\n"
     "class Item { int n; Item(int n) { this.n = n; }\n"
     "  ~Item() { Script.Print('gone ' + n); if (n == 1) { @g_last = null; @g_made = Item(2); } } }\n"
     "void main() { @g_last = null; Script.Print('main ends'); }"},
    {"KeepsItselfInTheGlobalBeingAssigned",
     "Item@ g_last = Item(1); Item@ g_made;\n"
     "class Item { int n; Item(int n) { this.n = n; }\n"
     "  ~Item() { Script.Print('gone ' + n); if (n == 1) { @g_last = this; @g_made = Item(2); } } }\n"
     "void main() { @g_last = null; Script.Print('main ends'); }"},
    {"EmptiesTheMemberThatHeldIt",
     "class Holder { Item@ item; } Holder g_holder; Item@ g_made;\n"
     "class Item { int n; Item(int n) { this.n = n; }\n"
     "  ~Item() { Script.Print('gone ' + n); if (n == 1) { @g_holder.item = null; @g_made = Item(2); } } }\n"
     "void main() { @g_holder.item = Item(1); @g_holder.item = null; Script.Print('main ends'); }"},
    {"MakesADelegateAfterEmptyingTheGlobal",
     "funcdef void Note(); Note@ g_note; Item@ g_last = Item(1); Item@ g_made;\n"
     "class Item { int n; Item(int n) { this.n = n; } void On() {}\n"
     "  ~Item() { Script.Print('gone ' + n);\n"
     "    if (n == 1) { @g_last = null; @g_note = Note(this.On); @g_note = null; @g_made = Item(2); } } }\n"
     "void main() { @g_last = null; Script.Print('main ends'); }"},
};

class DestructorReleases : public ScriptHostTest, public ::testing::WithParamInterface<DestructorReleaseCase> {};

TEST_P(DestructorReleases, FreeTheObjectOnceAfterItsDestructor) {
  ASSERT_TRUE(Run(GetParam().script)) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"gone 1", "main ends"})) << LogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, DestructorReleases, ::testing::ValuesIn(kDestructorReleases),
                         [](const ::testing::TestParamInfo<DestructorReleaseCase>& info) { return std::string(info.param.name); });

// Each start checks that the repairs run: so it does in this program, which links the package.
TEST(EngineRepairs, AreActiveInThisProgram) {
  asIScriptEngine* engine = AngelScript::asCreateScriptEngine(ANGELSCRIPT_VERSION);
  EXPECT_TRUE(KyrnEngineRepairsAreActive(engine));
  engine->ShutDownAndRelease();
}

}  // namespace
