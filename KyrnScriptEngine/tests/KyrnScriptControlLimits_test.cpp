// The limits on what one script builds: how deep its controls nest, how many it holds, how many
// visual effects lie on one chain of controls and how many effects it holds. Past any, the call
// raises a script exception and the client goes on (it paints and tears the controls down as
// before). And how long a text its controls keep: a longer one is cut.
#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>

#include <kyrn_toolkit/TextCap.h>

#include "GuiScriptTestFixture.h"
#include "KyrnEngineTestHooks.h"
#include "core/KyrnScriptTimeLimit.h"
#include "CasePrinting.h"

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

// The most effects on one chain from `control` (its own included) down to any control below.
int EffectsOnDeepestChain(const Control* control) {
  int most = 0;
  for (int i = 0; i < control->controlCount(); ++i) most = std::max(most, EffectsOnDeepestChain(control->controlAt(i)));
  return most + (control->visualEffectType() != kyrn::ui::EffectType::None ? 1 : 0);
}

int EffectsAmongChildren(const Control* control) {
  int effects = 0;
  for (int i = 0; i < control->controlCount(); ++i) {
    if (control->controlAt(i)->visualEffectType() != kyrn::ui::EffectType::None) ++effects;
  }
  return effects;
}

const std::string kLimit = std::to_string(kKyrnMaxControlDepth);
// A script function every script run with the limits has: `levels` panels, each inside the one
// before, from `p` down; the innermost.
const std::string kNestBuilder = R"(
  Control@ BuildNest(Control@ p, int levels) {
    for (int i = 0; i < levels; i++) { Panel@ q = Panel(p); @p = q; }
    return p;
  }
)";
const std::string kEffectLimit = std::to_string(kKyrnMaxNestedEffects);

class ScriptControlLimits : public GuiScriptTest {
 protected:
  // Runs the script with the constants Deepest (the nesting limit), Most (the budget),
  // EffectsDeep (the effects on one chain) and EffectsMost (the effects a script holds).
  bool RunWithLimits(const std::string& body) {
    return Run("const int Deepest = " + kLimit + ";\nconst int Most = " + std::to_string(kKyrnMaxScriptControls) +
               ";\nconst int EffectsDeep = " + kEffectLimit +
               ";\nconst int EffectsMost = " + std::to_string(kKyrnMaxScriptEffects) + ";\n" + kNestBuilder + body);
  }
};

enum NestingLimitKind { kControlNesting, kEffectNesting };

using kyrn_testing::PrintTo;  // the cases show readably in failures

struct NestingCase {
  const char* name;
  NestingLimitKind limit;
  const char* script;
  const char* printed;  // what the script printed before the exception
};

const NestingCase kNestingCases[] = {
    {"EachNewControlInsideTheLast", kControlNesting,
     R"(void main() {
          Control@ p = Panel(MainContainer);
          p.Name = 'Nest';
          for (int i = 0; i < Deepest + 10; i++) { Panel@ q = Panel(p); q.SetPositionSize(1, 1, 100, 80); @p = q; }
          Script.Print('went on');
        })",
     ""},
    {"ANestMovedInsideAnother", kControlNesting,
     // Two nests that fit one by one; the second inside the first's innermost does not.
     R"(void main() {
          Panel@ nest = Panel(MainContainer);
          nest.Name = 'Nest';
          Control@ inner = BuildNest(nest, Deepest / 2);
          Panel@ other = Panel(MainContainer);
          other.Name = 'Other';
          BuildNest(other, Deepest / 2);
          Script.Print('built');
          @other.Parent = inner;
          Script.Print('went on');
        })",
     "built"},
    {"BuiltOnAfterItsNestMovedDeeper", kControlNesting,
     // A short nest moved inside a deep one is as deep as its new place: controls made inside
     // its innermost afterwards count from there.
     R"(void main() {
          Panel@ nest = Panel(MainContainer);
          nest.Name = 'Nest';
          Control@ inner = BuildNest(nest, Deepest / 2);
          Panel@ other = Panel(MainContainer);
          Control@ otherInner = BuildNest(other, 8);
          @other.Parent = inner;
          Script.Print('moved');
          BuildNest(otherInner, Deepest);
          Script.Print('went on');
        })",
     "moved"},
    {"EachNewEffectInsideTheLast", kEffectNesting,
     R"(void main() {
          Control@ p = Panel(MainContainer);
          p.Name = 'Nest';
          for (int i = 0; i < EffectsDeep + 3; i++) {
            Panel@ q = Panel(p);
            q.SetPositionSize(1, 1, 100, 80);
            q.SetEffect(EffectType::GaussianBlur, Color::Black, 1, 0, 0, 0);
            @p = q;
          }
          Script.Print('went on');
        })",
     ""},
    {"AnEffectAboveAFullNest", kEffectNesting,
     R"(void main() {
          Panel@ top = Panel(MainContainer);
          top.Name = 'Nest';
          Control@ p = top;
          for (int i = 0; i < EffectsDeep; i++) {
            Panel@ q = Panel(p);
            q.SetEffect(EffectType::Shadow, Color::Black, 0.5, 45, 3, 1);
            @p = q;
          }
          Script.Print('built');
          top.SetEffect(EffectType::Glow, Color::Red, 1, 2, 0, 0);
          Script.Print('went on');
        })",
     "built"},
    {"ANestOfEffectsMovedUnderEffects", kEffectNesting,
     // Two chains that fit one by one; the second (below a control without an effect) inside
     // the first's innermost control does not.
     R"(Control@ Build(Control@ p, int levels) {
          for (int i = 0; i < levels; i++) {
            Panel@ q = Panel(p);
            q.SetEffect(EffectType::Glow, Color::Red, 1, 2, 0, 0);
            @p = q;
          }
          return p;
        }
        void main() {
          Panel@ nest = Panel(MainContainer);
          nest.Name = 'Nest';
          Control@ inner = Build(nest, EffectsDeep - 1);
          Panel@ other = Panel(MainContainer);
          other.Name = 'Other';
          Build(Panel(other), 2);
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
  const bool effects = c.limit == kEffectNesting;
  const QString message = QString::fromStdString((effects ? "Effects" : "Controls") +
                                                 std::string(" cannot be nested more than ") +
                                                 (effects ? kEffectLimit : kLimit) + " deep");
  EXPECT_TRUE(LogText().contains(message)) << LogText().toStdString();
  EXPECT_EQ(Printed().filter("went on"), QStringList());
  if (*c.printed != '\0') {
    EXPECT_TRUE(Printed().contains(c.printed));
  }

  Control* nest = Find("Nest");
  ASSERT_NE(nest, nullptr);
  EXPECT_LE(DepthOf(InnermostOf(nest)), kKyrnMaxControlDepth);
  EXPECT_LE(EffectsOnDeepestChain(m_main.data()), kKyrnMaxNestedEffects) << "the refused effect was not set";
  if (Control* other = Find("Other")) {
    EXPECT_EQ(other->parentControl(), m_main.data()) << "the move did not happen";
  }
  Grab();  // painting the deepest nest allowed

  ASSERT_TRUE(Run("void main() { MainContainer.DeleteChildren(); }")) << LogText().toStdString();
  ProcessEvents();
  EXPECT_EQ(m_main->controlCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(All, NestingLimit, ::testing::ValuesIn(kNestingCases),
                         kyrn_testing::CaseName());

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

TEST_F(ScriptControlLimits, ANestMovedOutOfADeepOneFillsUpToTheLimitExactly) {
  // A nest made deep inside another and moved out to the main container counts from there:
  // it takes as many levels below it as one built there from the start.
  const int free = kKyrnMaxControlDepth - DepthOf(m_main.data());
  ASSERT_TRUE(RunWithLimits(R"(
      void main() {
        Panel@ deep = Panel(MainContainer);
        Control@ deepInner = BuildNest(deep, Deepest / 2);
        Panel@ moved = Panel(deepInner);
        moved.Name = 'Moved';
        Control@ movedInner = BuildNest(moved, 8);
        @moved.Parent = MainContainer;
        BuildNest(movedInner, )" + std::to_string(free - 9) + R"();
      })"))
      << LogText().toStdString();
  Control* moved = Find("Moved");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->parentControl(), m_main.data());
  EXPECT_EQ(DepthOf(InnermostOf(moved)), kKyrnMaxControlDepth);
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


TEST_F(ScriptControlLimits, AChainOfEffectsUpToTheLimitTakesNewEffectsAndPlainControls) {
  // At the limit, an effect can still be replaced, and controls without effects still go inside.
  ASSERT_TRUE(RunWithLimits(R"(void main() {
      Panel@ top = Panel(MainContainer);
      top.Name = 'Nest';
      Control@ p = top;
      Panel@ last;
      for (int i = 0; i < EffectsDeep; i++) {
        Panel@ q = Panel(p);
        q.SetEffect(EffectType::Shadow, Color::Black, 0.5, 45, 3, 1);
        @p = q;
        @last = q;
      }
      last.Name = 'Last';
      last.SetEffect(EffectType::Pixelate, Color::Black, 8, 0, 0, 0);
      Panel@ plain = Panel(MainContainer);
      Panel(Panel(plain));
      @plain.Parent = last;
      Panel(plain);
    })"))
      << LogText().toStdString();
  Control* nest = Find("Nest");
  ASSERT_NE(nest, nullptr);
  EXPECT_EQ(EffectsOnDeepestChain(nest), kKyrnMaxNestedEffects);
  Control* last = Find("Last");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->visualEffectType(), kyrn::ui::EffectType::Pixelate);
  EXPECT_EQ(DepthOf(InnermostOf(nest)) - DepthOf(last), 3) << "the plain controls went inside";
  Grab();
}

TEST_F(ScriptControlLimits, EffectsPastTheBudgetRaiseAnExceptionAndRemovedOnesCountNoMore) {
  EXPECT_FALSE(RunWithLimits(R"(
      Container@ Holder;
      Panel@ First;
      Panel@ Second;
      void main() {
        @Holder = Container(MainContainer);
        Holder.Name = 'Holder';
        for (int i = 0; i < EffectsMost + 5; i++) {
          Panel@ p = Panel(Holder);
          if (i == 0) @First = p;
          if (i == 1) @Second = p;
          p.SetEffect(EffectType::Shadow, Color::Black, 0.5, 45, 3, 1);
        }
        Script.Print('went on');
      }
      void OneMore() {
        Panel@ p = Panel(Holder);
        p.SetEffect(EffectType::Glow, Color::Red, 1, 2, 0, 0);
        Script.Print('one more');
      }
      void Replace() { First.SetEffect(EffectType::Glow, Color::Red, 1, 2, 0, 0); }
      void Remove() { First.SetEffect(EffectType::None, Color::Black, 0, 0, 0, 0); }
      void Delete() { Holder.DeleteChild(Second); @Second = null; })"));
  const QString message =
      QString::fromStdString("A script cannot hold more than " + std::to_string(kKyrnMaxScriptEffects) + " effects");
  EXPECT_TRUE(LogText().contains(message)) << LogText().toStdString();
  EXPECT_FALSE(LogText().contains("went on"));
  Control* holder = Find("Holder");
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->controlCount(), kKyrnMaxScriptEffects + 1) << "the panel whose effect was refused stays";
  EXPECT_EQ(EffectsAmongChildren(holder), kKyrnMaxScriptEffects);

  // A full budget still lets an effect be replaced, but not added.
  EXPECT_TRUE(CallScript("Replace")) << LogText().toStdString();
  EXPECT_FALSE(CallScript("OneMore"));
  EXPECT_EQ(EffectsAmongChildren(holder), kKyrnMaxScriptEffects);
  // A removed effect and the effect of a deleted control are given back.
  EXPECT_TRUE(CallScript("Remove")) << LogText().toStdString();
  EXPECT_TRUE(CallScript("OneMore")) << LogText().toStdString();
  EXPECT_FALSE(CallScript("OneMore"));
  EXPECT_TRUE(CallScript("Delete")) << LogText().toStdString();
  EXPECT_TRUE(CallScript("OneMore")) << LogText().toStdString();
  EXPECT_EQ(Printed().filter("one more").size(), 2);
  EXPECT_EQ(EffectsAmongChildren(holder), kKyrnMaxScriptEffects);
  Grab();
}

}  // namespace

// Every text a script gives a control reaches it through the control's cap: a text of 70,000
// characters is kept to 65,536 (a memo's to 1,048,576) whichever way it is given.
struct TextCapCase {
  const char* name;
  const char* length;  // a script expression: the length kept of the text `Long`
};

const TextCapCase kTextCapCases[] = {
    {"Label", "Label@ c = Label(MainContainer); c.Text = Long; return c.Text.length();"},
    {"Button", "Button@ c = Button(MainContainer); c.Text = Long; return c.Text.length();"},
    {"CheckBox", "CheckBox@ c = CheckBox(MainContainer); c.Text = Long; return c.Text.length();"},
    {"Edit", "Edit@ c = Edit(MainContainer); c.MaxLength = 1000000; c.Text = Long; return c.Text.length();"},
    {"EditFilter", "Edit@ c = Edit(MainContainer); c.CharFilter = Long; return c.CharFilter.length();"},
    {"ComboBoxItem", "ComboBox@ c = ComboBox(MainContainer); c.AddItem(Long); return c.GetItem(0).length();"},
    {"ComboBoxItemSet",
     "ComboBox@ c = ComboBox(MainContainer); c.AddItem('a'); c.SetItemText(0, Long); return c.GetItem(0).length();"},
    {"ListBoxItem", "ListBox@ c = ListBox(MainContainer); c.AddItem(Long); return c.GetItemText(0).length();"},
    {"TabCaption", "TabControl@ c = TabControl(MainContainer); return c.AppendTab(Long).Text.length();"},
    {"HistoryMenuItem",
     "HistoryMenu@ c = HistoryMenu(MainContainer); HistoryMenuItem@ i = c.AppendItem(); i.Text = Long; "
     "return i.Text.length();"},
    {"MemoLine", "Memo@ c = Memo(MainContainer); c.Text = Long + Long; return c.Text.length();"},
};

void PrintTo(const TextCapCase& c, std::ostream* os) { *os << c.name; }

class ScriptTextCaps : public ScriptControlLimits, public ::testing::WithParamInterface<TextCapCase> {};

TEST_P(ScriptTextCaps, KeepAtMostTheControlsLimit) {
  const TextCapCase& c = GetParam();
  const bool memo = std::string(c.name).starts_with("Memo");
  ASSERT_TRUE(Run(std::string("string Long;\nint Kept() {\n") + c.length + "\n}\n" + R"(
      void main() {
        Long = "0123456789";
        while (Long.length() < )" + std::to_string(memo ? 600000 : 70000) + R"() Long += Long;
        Script.Print('kept ' + Kept());
      })"))
      << LogText().toStdString();
  const qsizetype kept = memo ? kyrn::ui::k_maxMemoTextLength : kyrn::ui::k_maxControlTextLength;
  EXPECT_EQ(Printed(), QStringList{"kept " + QString::number(kept)});
}

INSTANTIATE_TEST_SUITE_P(Controls, ScriptTextCaps, ::testing::ValuesIn(kTextCapCases),
                         kyrn_testing::CaseName());
