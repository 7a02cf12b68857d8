// The limits on what one script builds: how deep its controls nest and how many it holds. Past
// either, the call raises a script exception and the client goes on (it paints and tears the
// controls down as before).
#include <chrono>
#include <string>

#include "GuiScriptTestFixture.h"
#include "KyrnScriptTimeLimit.h"

namespace {

using kyrn::ui::Control;

// Controls from `control` up to the outermost one of its window.
int DepthOf(const Control* control) {
  int depth = 0;
  for (; control != nullptr; control = control->parentControl()) ++depth;
  return depth;
}

// The innermost control of a nest that goes down through each control's first child.
Control* InnermostOf(Control* control) {
  while (control->controlCount() > 0) control = control->controlAt(0);
  return control;
}

const std::string kLimit = std::to_string(kKyrnMaxControlDepth);

class ScriptControlLimits : public GuiScriptTest {
 protected:
  // Runs the script with the constants Deepest (the nesting limit) and Most (the budget).
  bool RunWithLimits(const std::string& body) {
    return Run("const int Deepest = " + kLimit + ";\nconst int Most = " + std::to_string(kKyrnMaxScriptControls) +
               ";\n" + body);
  }
};

struct NestingCase {
  const char* name;
  const char* script;
  const char* printed;  // what the script printed before the exception
};

const NestingCase kNestingCases[] = {
    {"EachNewControlInsideTheLast",
     R"(void main() {
          Control@ p = Panel(MainContainer);
          p.Name = 'Nest';
          for (int i = 0; i < Deepest + 10; i++) { Panel@ q = Panel(p); q.SetPositionSize(1, 1, 100, 80); @p = q; }
          Script.Print('went on');
        })",
     ""},
    {"ANestMovedInsideAnother",
     // Two nests that fit one by one; the second inside the first's innermost does not.
     R"(Control@ Build(Control@ p, int levels) {
          for (int i = 0; i < levels; i++) { Panel@ q = Panel(p); @p = q; }
          return p;
        }
        void main() {
          Panel@ nest = Panel(MainContainer);
          nest.Name = 'Nest';
          Control@ inner = Build(nest, Deepest / 2);
          Panel@ other = Panel(MainContainer);
          other.Name = 'Other';
          Build(other, Deepest / 2);
          Script.Print('built');
          @other.Parent = inner;
          Script.Print('went on');
        })",
     "built"},
};

class NestingLimit : public ScriptControlLimits, public ::testing::WithParamInterface<NestingCase> {};

TEST_P(NestingLimit, StopsTheCallAndLeavesAWorkingTree) {
  const NestingCase& c = GetParam();
  EXPECT_FALSE(RunWithLimits(c.script)) << "the call goes past the limit";
  const QString message = QString::fromStdString("Controls cannot be nested more than " + kLimit + " deep");
  EXPECT_TRUE(LogText().contains(message)) << LogText().toStdString();
  EXPECT_EQ(Printed().filter("went on"), QStringList());
  if (*c.printed != '\0') {
    EXPECT_TRUE(Printed().contains(c.printed));
  }

  Control* nest = Find("Nest");
  ASSERT_NE(nest, nullptr);
  EXPECT_LE(DepthOf(InnermostOf(nest)), kKyrnMaxControlDepth);
  if (Control* other = Find("Other")) {
    EXPECT_EQ(other->parentControl(), m_main.data()) << "the move did not happen";
  }
  Grab();  // painting the deepest nest allowed

  ASSERT_TRUE(Run("void main() { MainContainer.DeleteChildren(); }")) << LogText().toStdString();
  ProcessEvents();
  EXPECT_EQ(m_main->controlCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(All, NestingLimit, ::testing::ValuesIn(kNestingCases),
                         [](const ::testing::TestParamInfo<NestingCase>& info) { return info.param.name; });

TEST_F(ScriptControlLimits, ANestFillsUpToTheLimitExactly) {
  // From the main container's child down, levels up to the limit are all allowed.
  const int free = kKyrnMaxControlDepth - DepthOf(m_main.data());
  ASSERT_TRUE(Run(R"(void main() {
      Control@ p = MainContainer;
      for (int i = 0; i < )" + std::to_string(free) + R"(; i++) { Panel@ q = Panel(p); @p = q; }
    })"))
      << LogText().toStdString();
  EXPECT_EQ(DepthOf(InnermostOf(m_main.data())), kKyrnMaxControlDepth);
}

TEST_F(ScriptControlLimits, ControlsPastTheBudgetRaiseAnExceptionAndFreedOnesCountNoMore) {
  // Making them all takes longer than a call may run under the sanitizers.
  const auto limit = KyrnScriptCallLimit();
  KyrnSetScriptCallLimit(std::chrono::minutes(5));
  EXPECT_FALSE(RunWithLimits(R"(
      Container@ Holder;
      void main() {
        @Holder = Container(MainContainer);
        Holder.Name = 'Holder';
        for (int i = 0; i < Most + 10; i++) Panel(Holder);
        Script.Print('went on');
      }
      void Free() {
        Holder.DeleteChild(Holder.GetChild(0));
        Holder.DeleteChild(Holder.GetChild(0));
      }
      void Refill() {
        Panel(Holder);
        Script.Print('refilled ' + Holder.ChildCount);
      })"));
  KyrnSetScriptCallLimit(limit);
  const QString message = QString::fromStdString("A script cannot hold more than " +
                                                 std::to_string(kKyrnMaxScriptControls) + " controls");
  EXPECT_TRUE(LogText().contains(message)) << LogText().toStdString();
  EXPECT_FALSE(LogText().contains("went on"));
  Control* holder = Find("Holder");
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->controlCount(), kKyrnMaxScriptControls - 1) << "the holder counts too";

  // Removed controls count until they are destroyed, after the call that removed them.
  EXPECT_TRUE(CallScript("Free")) << LogText().toStdString();
  EXPECT_TRUE(CallScript("Refill")) << LogText().toStdString();
  EXPECT_TRUE(Printed().contains("refilled " + QString::number(kKyrnMaxScriptControls - 2)));
}

}  // namespace
