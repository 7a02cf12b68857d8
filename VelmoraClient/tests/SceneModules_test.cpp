// Scenarios, animations and model visibilities: their content replies, the commands of their
// modules, the permission bits that switch the modules, the running-scenarios query and the
// data codes 23 and 24.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>

#include "ProjectScriptFixture.h"
#include "contentlist/ContentListUnit.h"
#include "modules/ModelVisibility.h"
#include "modules/Scenarios.h"
#include "project/ActionUnit.h"

using namespace velmora;

namespace {

// Content types passed to SetContent, UpdateContent and TProject::ContentVersion. The version each
// reply is written in goes separately with SetContent.
constexpr uint8_t kAnimations = 11, kScenarios = 12, kVisibilities = 14;

class SceneModulesTest : public ProjectScriptTest {
 protected:
  // Each accessor dereferences its slot's result without a check, so it assumes the project's
  // content list holds a list of that type in that slot.
  TScenarioList& Scenarios() { return *m_project->ContentList->ListAs<TScenarioList>(TContentSlot::Scenarios); }
  TScriptList& Animations() { return *m_project->ContentList->ListAs<TScriptList>(TContentSlot::Animations); }
  TVisibilityList& Visibilities() {
    return *m_project->ContentList->ListAs<TVisibilityList>(TContentSlot::Visibilities);
  }
  template <class Module>
  Module& ModuleOf(TModuleSlot slot) {
    // Dereferences the module in the action unit's slot unchecked, so the caller must name a slot
    // whose module really is of type Module.
    return *m_project->Actions->ModuleAs<Module>(slot);
  }

  // Items as "name id" (animations: "name kind index"; running scenarios: "name id running").
  static QStringList Describe(const TKyrnList& list) {
    // The casts are tried in order, and anything that is neither an animation nor a scenario is
    // treated as plain project content. For example, animation Z of kind 1 and index 7 gives "Z 1
    // 7", and a running scenario Morning with id 0 gives "Morning 0 running".
    QStringList items;
    for (TKyrnObject* entry : list.Items()) {
      if (auto* animation = dynamic_cast<TScriptContent*>(entry)) {
        items << QString("%1 %2 %3").arg(animation->Name).arg(animation->AnimationKind).arg(animation->OriginalIndex);
      } else if (auto* scenario = dynamic_cast<TScenarioContent*>(entry)) {
        items << QString("%1 %2%3").arg(scenario->Name).arg(scenario->id).arg(scenario->Running ? " running" : "");
      } else {
        auto* item = static_cast<TProjectContent*>(entry);
        items << QString("%1 %2").arg(item->Name).arg(item->id);
      }
    }
    return items;
  }
  // "(none)" lets a null current visibility be compared with the case's expected name, as the
  // empty-visibilities case does.
  static QString NameOf(const TProjectContent* item) { return item != nullptr ? item->Name : "(none)"; }
};

// One content reply and what reading it must leave. `error` is the expected message, and `items`
// is the list in Describe's form even when reading fails partway.
struct SceneContentCase {
  const char* name;
  uint8_t type;
  uint8_t version;
  std::vector<uint8_t> body;
  std::string error;
  QStringList items;
  // Only checked for visibility cases whose reply reads without error.
  QString current = {};  // visibilities: the current one's name
};

}  // namespace

// Scenario replies are a count and names. Animation version 1 has a count and names of kind 0,
// indexed by position. Version 2 adds a second count of name-and-index pairs of kind 1. Visibility
// replies are name-and-index pairs, then the current item's index.
TEST_F(SceneModulesTest, ContentRepliesFillTheirListsAndACutReplyKeepsWhatWasRead) {
  const SceneContentCase cases[] = {
      {"scenarios", kScenarios, 1, WireBytes().Int32(2).Text("Morning").Text("Rush hour").Bytes(), "",
       {"Morning 0", "Rush hour 0"}},
      {"scenarios_negative_count", kScenarios, 1, WireBytes().Int32(-1).Bytes(), "", {}},
      {"scenarios_cut", kScenarios, 1, WireBytes().Int32(3).Text("A").Text("B").Bytes(),
       "Impossible to read the scenario name.", {"A 0", "B 0"}},
      {"scenarios_without_count", kScenarios, 1, {}, "Impossible to read the number of scenarii.", {}},
      {"animations_version_1", kAnimations, 1, WireBytes().Int32(2).Text("X").Text("Y").Text("ignored").Bytes(), "",
       {"X 0 0", "Y 0 1"}},
      {"animations_version_2", kAnimations, 2,
       WireBytes().Int32(2).Text("X").Text("Y").Int32(1).Text("Z").Int32(7).Bytes(), "", {"X 0 0", "Y 0 1", "Z 1 7"}},
      {"animations_second_count_missing", kAnimations, 2, WireBytes().Int32(1).Text("X").Bytes(),
       "Impossible to read the number of animations.", {"X 0 0"}},
      {"animations_index_cut", kAnimations, 2, WireBytes().Int32(0).Int32(2).Text("Z").Int32(7).Text("W").Bytes(),
       "Impossible to read the index of an animation.", {"Z 1 7"}},
      {"animations_name_cut", kAnimations, 1, WireBytes().Int32(2).Text("X").Bytes(),
       "Impossible to read the animation name.", {"X 0 0"}},
      {"animations_without_count", kAnimations, 2, {}, "Impossible to read the number of animations.", {}},
      {"visibilities", kVisibilities, 2, WireBytes().Int32(2).Text("All").Int32(5).Text("Roofs").Int32(9).Int32(9).Bytes(),
       "", {"All 5", "Roofs 9"}, "Roofs"},
      {"visibilities_any_version", kVisibilities, 7, WireBytes().Int32(1).Text("All").Int32(5).Int32(5).Bytes(), "",
       {"All 5"}, "All"},
      // An index no item has makes the first item current.
      {"visibilities_unknown_current", kVisibilities, 2,
       WireBytes().Int32(2).Text("All").Int32(5).Text("Roofs").Int32(9).Int32(7).Bytes(), "", {"All 5", "Roofs 9"},
       "All"},
      {"visibilities_empty", kVisibilities, 2, WireBytes().Int32(0).Int32(3).Bytes(), "", {}, "(none)"},
      {"visibilities_index_cut", kVisibilities, 2, WireBytes().Int32(2).Text("All").Int32(5).Text("Roofs").Bytes(),
       "Impossible to read the model visibility index.", {"All 5"}},
      {"visibilities_name_cut", kVisibilities, 2, WireBytes().Int32(1).Bytes(),
       "Impossible to read the model visibility name.", {}},
      {"visibilities_current_cut", kVisibilities, 2, WireBytes().Int32(1).Text("All").Int32(5).Bytes(),
       "Impossible to read the current model visibility.", {"All 5"}},
      {"visibilities_without_count", kVisibilities, 2, {}, "Impossible to read the number of model visibilities.", {}},
  };
  // A failing case still keeps what was read before the cut. For example, scenarios_cut announces
  // 3 names but carries only A and B, so it ends with "A 0" and "B 0" plus the scenario-name
  // error.
  for (const SceneContentCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetContent(c.type, c.version, c.body);
    // Cases that expect no error expect an empty message here.
    EXPECT_EQ(ErrorOf([&] { m_project->UpdateContent(c.type); }), c.error);
    // The case's type picks the list, and any type other than scenarios or animations is checked
    // as visibilities.
    const TKyrnList& list = c.type == kScenarios    ? static_cast<TKyrnList&>(Scenarios())
                            : c.type == kAnimations ? static_cast<TKyrnList&>(Animations())
                                                    : static_cast<TKyrnList&>(Visibilities());
    EXPECT_EQ(Describe(list), c.items);
    // The current visibility is matched by the server's index, not by position. 9 picks Roofs, and
    // an index no item has, such as 7, falls back to the first item.
    if (c.type == kVisibilities && c.error.empty()) {
      EXPECT_EQ(NameOf(Visibilities().CurrentVisibility), c.current);
    }
  }
  // The content requests asked for these versions.
  EXPECT_EQ(TProject::ContentVersion(kAnimations), 2);
  EXPECT_EQ(TProject::ContentVersion(kScenarios), 1);
  EXPECT_EQ(TProject::ContentVersion(kVisibilities), 2);
}

// A scenario start sends 88 with the list position plus one, and stopping all sends 88 with 0. An
// animation of kind 0 sends 17 with its position, while one of kind 1 sends 146 with the server's
// index (Crane: 7).
TEST_F(SceneModulesTest, EachModuleCallSendsItsCommand) {
  // The server's own contents: scenarios Morning and Rush hour; animations Doors, Fountain and
  // Crane (kind 1, index 7); visibilities All (1) and Buildings only (2).
  ASSERT_TRUE(RunMain(R"(
    Project.Update(ProjectInfo::Scenarii);
    Project.Update(ProjectInfo::Animations);
    Project.Update(ProjectInfo::ModelVisibility);)"));
  // Drains the commands the updates sent, so each case compares only what its own call sent.
  SentCommands();
  struct Case {
    const char* call;
    std::vector<TLoggedCommand> sent;
  };
  const Case cases[] = {
      {"Project.Actions.Scenario.StartScenario(Project.Scenarios.Scenario(0))", {Program(88, {0, 0, 0, 1})}},
      {"Project.Actions.Scenario.StartScenario(Project.Scenarios.Scenario(1))", {Program(88, {0, 0, 0, 2})}},
      {"Project.Actions.Scenario.StopAllScenarios()", {Program(88, {0, 0, 0, 0})}},
      {"Project.Actions.Animation.StartAnimation(Project.Animations.Animation(1))", {Program(17, {0, 0, 0, 1})}},
      {"Project.Actions.Animation.StartAnimation(Project.Animations.Animation(2))", {Program(146, {0, 0, 0, 7})}},
      {"Project.Actions.Animation.StopAnimation()", {Program(18, {})}},
      // The position in the list, not the server's index.
      {"Project.Actions.Visibility.ChangeVisibility(Project.ModelVisibilities.ModelVisibility(1))",
       {Program(87, {0, 0, 0, 1})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // RunMain runs statements, hence the appended semicolon.
    ASSERT_TRUE(RunMain(std::string(c.call) + ";"));
    EXPECT_EQ(SentCommands(), c.sent);
  }
}

TEST_F(SceneModulesTest, PermissionBitsSwitchTheModulesAndDisabledModulesSendNothing) {
  struct Case {
    uint16_t word;
    const char* enabled;  // animation, scenario, visibility
  };
  // Per the table, 0x0010 switches animations, 0x0020 scenarios and 0x0400 visibilities, and
  // 0xC3CF has none of the three. The final 0x0020 after 0x0430 shows that each word replaces the
  // previous one: "010", not "111".
  const Case cases[] = {{0, "000"},      {0x0010, "100"}, {0x0020, "010"}, {0x0400, "001"},
                        {0xC3CF, "000"}, {0x3FFF, "111"}, {0x0430, "111"}, {0x0020, "010"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // SetPermissions changes the word directly, with no command sent to the server.
    m_project->Actions->SetPermissions(c.word);
    ASSERT_TRUE(RunMain(R"(
      VelmoraActions@ a = Project.Actions;
      Script.Print((a.Animation.Enabled ? "1" : "0") + (a.Scenario.Enabled ? "1" : "0") +
                   (a.Visibility.Enabled ? "1" : "0"));)"));
    // The script prints one digit per module in the order animation, scenario, visibility.
    EXPECT_EQ(m_host.Printed().last(), c.enabled);
  }

  // Disabled: nothing is sent and nothing raised, not even for null handles.
  m_project->Actions->SetPermissions(0);
  // The null handles raise nothing here although they raise when enabled, so a disabled module
  // returns before it looks at its argument.
  ASSERT_TRUE(RunMain(R"(
    Project.Update(ProjectInfo::Scenarii);
    Project.Update(ProjectInfo::Animations);
    Project.Update(ProjectInfo::ModelVisibility);
    VelmoraActions@ a = Project.Actions;
    a.Scenario.StartScenario(Project.Scenarios.Scenario(0));
    a.Scenario.StartScenario(null);
    a.Scenario.StopAllScenarios();
    a.Animation.StartAnimation(Project.Animations.Animation(0));
    a.Animation.StartAnimation(null);
    a.Animation.StopAnimation();
    a.Visibility.ChangeVisibility(Project.ModelVisibilities.ModelVisibility(0));
    a.Visibility.ChangeVisibility(null);)"));
  // The updates themselves send nothing either, since their content replies are set locally or
  // already drained.
  EXPECT_TRUE(SentCommands().empty());
}

TEST_F(SceneModulesTest, ItemsOutsideTheirListsAreRefusedWithTheirMessages) {
  // One name of kind 0 (X), then one of kind 1 (Broken) with index -3. That puts Broken at
  // position 1.
  SetContent(kAnimations, 2, WireBytes().Int32(1).Text("X").Int32(1).Text("Broken").Int32(-3).Bytes());
  SetContent(kVisibilities, 2, WireBytes().Int32(1).Text("All").Int32(5).Int32(5).Bytes());
  for (uint8_t type : {kScenarios, kAnimations, kVisibilities}) m_project->UpdateContent(type);
  auto& scenarios = ModuleOf<TScenarioModule>(TModuleSlot::Scenario);
  auto& animations = ModuleOf<TScriptModule>(TModuleSlot::Animation);
  auto& visibility = ModuleOf<TVisibilityModule>(TModuleSlot::Visibility);
  // Pointers into the lists are taken before the visibilities are read again, so they name items
  // the new reply has replaced.
  auto* oldVisibility = static_cast<TVisibilityContent*>(Visibilities().Items()[0]);
  auto* negative = static_cast<TScriptContent*>(Animations().Items()[1]);
  // The old visibility stays alive but is no longer an item of the list, which is why
  // ChangeVisibility below refuses it as an invalid value.
  m_project->UpdateContent(kVisibilities);  // a new reply: the old item is no longer in the list
  SentCommands();

  EXPECT_EQ(ErrorOf([&] { scenarios.StartScenario(nullptr); }), "Scenario value is invalid.");
  EXPECT_EQ(ErrorOf([&] { animations.StartAnimation(nullptr); }), "Animation value is invalid.");
  // A kind-1 animation sends its server index, so a negative one is refused rather than sent.
  EXPECT_EQ(ErrorOf([&] { animations.StartAnimation(negative); }), "Animation original index is invalid.");
  EXPECT_EQ(ErrorOf([&] { visibility.ChangeVisibility(nullptr); }), "Model Visibility value is invalid.");
  EXPECT_EQ(ErrorOf([&] { visibility.ChangeVisibility(oldVisibility); }), "Model Visibility value is invalid.");
  EXPECT_TRUE(TKyrnLiveObjects::IsLive(oldVisibility));  // replaced, still alive for the script
  // In a script the failure is a script exception.
  EXPECT_FALSE(RunMain("Project.Actions.Visibility.ChangeVisibility(null);"));
  EXPECT_TRUE(m_host.Log().contains("Caught an exception from the application"));
  // None of the refused calls, in C++ or in the script, reached the server.
  EXPECT_TRUE(SentCommands().empty());
}

// MarkRunning first clears every flag. It then marks, for each name followed by a bar, the first
// item with exactly that name. Text after the last bar is dropped, empty names match nothing, and
// ScenarioIsRunning is true when any item was marked.
TEST_F(SceneModulesTest, TheRunningScenariosAreTheNamesEachFollowedByABar) {
  SetContent(kScenarios, 1, WireBytes().Int32(4).Text("A").Text("B").Text("C").Text("B").Bytes());
  m_project->UpdateContent(kScenarios);
  struct Case {
    const char* answer;
    QStringList items;
    bool anyRunning;
  };
  // Cases run in sequence on one list, so each expectation also shows that the previous case's
  // marks were cleared (C, running after "C|A|", is stopped after "A|B").
  const Case cases[] = {
      {"C|A|", {"A 0 running", "B 0", "C 0 running", "B 0"}, true},
      {"A|B", {"A 0 running", "B 0", "C 0", "B 0"}, true},  // no bar after B: no name
      {"", {"A 0", "B 0", "C 0", "B 0"}, false},
      {"ABC", {"A 0", "B 0", "C 0", "B 0"}, false},
      {"B|", {"A 0", "B 0 running", "C 0", "B 0"}, true},  // only the first of the name
      {"X|b|", {"A 0", "B 0", "C 0", "B 0"}, false},       // case counts
      {"|C|", {"A 0", "B 0", "C 0 running", "B 0"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Scenarios().MarkRunning(c.answer);
    EXPECT_EQ(Describe(Scenarios()), c.items);
    EXPECT_EQ(Scenarios().ScenarioIsRunning, c.anyRunning);
  }

  // Through the server, from a script; the query runs also while the module is disabled.
  m_project->Actions->SetPermissions(0);
  SentCommands();
  // The test server answers command 89 with this text, which the query then marks as above.
  SetAnswer("velmora", 0, 89, 0, WireBytes().Text("C|A|").Bytes());
  ASSERT_TRUE(RunMain(R"(
    ScenarioList@ list = Project.Scenarios;
    list.UpdateRunningScenarios();
    string text = list.ScenarioIsRunning ? "some:" : "none:";
    for (int i = 0; i < list.Count; i++) text += (list.Scenario(i).Running ? "1" : "0");
    Script.Print(text);
    Project.Actions.Scenario.StartScenario(list.Scenario(0));)"));
  // Flags in list order A, B, C, B: only the first B stays unmarked, as in the local case.
  EXPECT_EQ(m_host.Printed().last(), "some:1010");
  EXPECT_EQ(SentCommands(), std::vector<TLoggedCommand>{Program(89, {})});

  // An answer without text changes no flag.
  SetAnswer("velmora", 0, 89, 0, {});
  // A failed read leaves both the item flags and ScenarioIsRunning as the last successful query
  // set them.
  EXPECT_EQ(ErrorOf([&] { Scenarios().UpdateRunningScenarios(); }), "Impossible to read the running scenarios.");
  EXPECT_EQ(Describe(Scenarios()), QStringList({"A 0 running", "B 0", "C 0 running", "B 0"}));
  EXPECT_TRUE(Scenarios().ScenarioIsRunning);
  // A new reply: new items start stopped, the list's flag keeps its value until the next query.
  m_project->UpdateContent(kScenarios);
  EXPECT_EQ(Describe(Scenarios()), QStringList({"A 0", "B 0", "C 0", "B 0"}));
  EXPECT_TRUE(Scenarios().ScenarioIsRunning);
}

// Its cost, flat per name however many scenarios and names there are, is shown by the
// Scenarios benchmark.
TEST_F(SceneModulesTest, MarkingTheRunningScenariosOfALongAnswerMarksTheFirstOfEachName) {
  // Many scenarios, one of them named twice, and an answer that names every one of them
  // (last first, the twice-named one twice) and as many unknown names.
  constexpr int kCount = 5000;
  // The count covers kCount distinct names plus a second item named S0 at the end.
  WireBytes reply;
  reply.Int32(kCount + 1);
  for (int i = 0; i < kCount; ++i) reply.Text(QString("S%1").arg(i).toUtf8().constData());
  reply.Text("S0");
  SetContent(kScenarios, 1, reply.Bytes());
  m_project->UpdateContent(kScenarios);
  QString answer = "S0|";
  // The answer starts with S0 and then walks S4999 down to S0, each followed by an unknown X name.
  // So S0 is named twice and every item name appears.
  for (int i = kCount - 1; i >= 0; --i) answer += QString("S%1|X%1|").arg(i);

  Scenarios().MarkRunning(answer);

  const QList<TKyrnObject*>& items = Scenarios().Items();
  // kCount + 1 items: 5001.
  ASSERT_EQ(items.size(), kCount + 1);
  const auto running = std::count_if(items.begin(), items.end(),
                                     [](TKyrnObject* item) { return static_cast<TScenarioContent*>(item)->Running; });
  // 5000 marked: each distinct name once, while the trailing duplicate S0 stays unmarked, as the
  // next check confirms.
  EXPECT_EQ(running, kCount);  // only the first of the two named "S0"
  EXPECT_FALSE(static_cast<TScenarioContent*>(items.last())->Running);
  EXPECT_TRUE(Scenarios().ScenarioIsRunning);
}

// A script may put any object into the list, the same scenario twice, or a scenario that is
// freed since: marking passes over what is no live scenario, and an entry that repeats a
// scenario is that scenario.
TEST_F(SceneModulesTest, MarkingPassesOverEntriesThatAreNoLiveScenario) {
  // A and B are the only items the reply creates, and only they are checked.
  SetContent(kScenarios, 1, WireBytes().Int32(2).Text("A").Text("B").Bytes());
  m_project->UpdateContent(kScenarios);
  QList<TKyrnObject*>& items = Scenarios().Items();
  auto* a = static_cast<TScenarioContent*>(items[0]);
  auto* b = static_cast<TScenarioContent*>(items[1]);
  // The freed pointer stays in the list after delete. Marking must recognise it as no live
  // scenario without reading it as one.
  auto* freed = new TScenarioContent("A", 0);
  items.prepend(freed);
  delete freed;
  // The animations list is a TKyrnObject but not a scenario, so marking must skip it.
  items.insert(1, &Animations());  // another kind of object
  // A second entry for A: a is marked when the answer names A. With "B|" it ends unmarked, so the
  // repeat does not leave a stale flag.
  items.append(a);
  const struct {
    const char* answer;
    bool a, b;
  } cases[] = {{"A|B|", true, true}, {"B|", false, true}, {"A|", true, false}, {"", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Scenarios().MarkRunning(c.answer);
    EXPECT_EQ(a->Running, c.a);
    EXPECT_EQ(b->Running, c.b);
    EXPECT_EQ(Scenarios().ScenarioIsRunning, c.a || c.b);
  }
  // Takes out the three foreign entries again, so the list holds only the items its reply created
  // when the fixture tears down.
  items.removeAll(freed);
  items.removeAll(&Animations());
  items.removeLast();
}

// Data code 23 carries an int32 server index that sets the current visibility and raises the
// list's change handler. Code 24 raises the scenario module's running-scenarios handler without a
// payload.
TEST_F(SceneModulesTest, DataCodesRaiseTheEventsWithTheirArguments) {
  SetContent(kVisibilities, 2, WireBytes().Int32(2).Text("All").Int32(5).Text("Roofs").Int32(9).Int32(5).Bytes());
  m_project->UpdateContent(kVisibilities);
  // No handler yet: nothing happens.
  ModuleOf<TScenarioModule>(TModuleSlot::Scenario).RunningScenariosChanged();
  // Parsing an index directly needs no data code: 9 is Roofs' server index.
  Visibilities().ParseCurrentVisibility(BlobOf({0, 0, 0, 9}).get());
  EXPECT_EQ(NameOf(Visibilities().CurrentVisibility), "Roofs");
  ASSERT_TRUE(Run(R"script(
    void VisibilityChanged(ModelVisibilityList@ Caller, ModelVisibility@ Current) {
      Script.Print("visibility " + (Current is null ? "null" : Current.Name) + " of " + Caller.Count +
                   (Caller is Project.ModelVisibilities ? "" : " (another list)"));
    }
    void ScenariosChanged(VelmoraScenarioModule@ Caller) {
      Script.Print("scenarios" + (Caller is Project.Actions.Scenario ? "" : " (another module)"));
    }
    void main() {
      @Project.ModelVisibilities.OnCurrentVisibilityChange = @VisibilityChanged;
      @Project.Actions.Scenario.OnRunningScenariosChange = @ScenariosChanged;
    })script"));
  EXPECT_TRUE(m_host.Printed().isEmpty());

  // Pushes one data code and dispatches until a new line is printed, returning only the lines that
  // push produced.
  auto pushAndWait = [&](uint8_t code, const std::vector<uint8_t>& payload) {
    const qsizetype before = m_host.Printed().size();
    PushData("velmora", code, payload);
    DispatchUntil([&] { return m_host.Printed().size() > before; });
    return m_host.Printed().mid(before);
  };
  EXPECT_EQ(pushAndWait(23, WireBytes().Int32(9).Bytes()), QStringList{"visibility Roofs of 2"});
  // The same one again: raised again.
  EXPECT_EQ(pushAndWait(23, WireBytes().Int32(9).Bytes()), QStringList{"visibility Roofs of 2"});
  // 4 is no item's index (All 5, Roofs 9), so the first item becomes current, as with content
  // replies.
  EXPECT_EQ(pushAndWait(23, WireBytes().Int32(4).Bytes()), QStringList{"visibility All of 2"});
  // A payload without its index is dropped: no event, the current one stays.
  PushData("velmora", 23, {1, 2});
  EXPECT_EQ(pushAndWait(24, {}), QStringList{"scenarios"});
  EXPECT_EQ(NameOf(Visibilities().CurrentVisibility), "All");
  EXPECT_EQ(ErrorOf([&] { Visibilities().ParseCurrentVisibility(BlobOf({1, 2}).get()); }),
            "Impossible to read visibility mode index.");

  // An empty list never reads item 0: no current visibility, a null argument.
  SetContent(kVisibilities, 2, WireBytes().Int32(0).Int32(5).Bytes());
  m_project->UpdateContent(kVisibilities);
  EXPECT_EQ(pushAndWait(23, WireBytes().Int32(5).Bytes()), QStringList{"visibility null of 0"});
  EXPECT_EQ(Visibilities().CurrentVisibility, nullptr);
}

// A cut reply leaves the current visibility pointing at the previous list's item.
TEST_F(SceneModulesTest, ACutVisibilityReplyKeepsTheCurrentVisibility) {
  SetContent(kVisibilities, 2, WireBytes().Int32(2).Text("All").Int32(5).Text("Roofs").Int32(9).Int32(9).Bytes());
  m_project->UpdateContent(kVisibilities);
  TVisibilityContent* current = Visibilities().CurrentVisibility;
  ASSERT_EQ(NameOf(current), "Roofs");
  // Switching names the position (0), not the index (5).
  ASSERT_TRUE(RunMain("Project.Actions.Visibility.ChangeVisibility(Project.ModelVisibilities.ModelVisibility(0));"));
  // The command carries position 0, while All's server index is 5.
  EXPECT_EQ(SentCommands(), std::vector<TLoggedCommand>{Program(87, {0, 0, 0, 0})});
  EXPECT_EQ(Visibilities().CurrentVisibility, current);  // only the server's data code changes it

  // The pairs are complete but the trailing current index is missing.
  SetContent(kVisibilities, 2, WireBytes().Int32(2).Text("One").Int32(1).Text("Two").Int32(2).Bytes());
  EXPECT_EQ(ErrorOf([&] { m_project->UpdateContent(kVisibilities); }),
            "Impossible to read the current model visibility.");
  // The new items are kept even though reading the current index failed.
  EXPECT_EQ(Describe(Visibilities()), QStringList({"One 1", "Two 2"}));
  EXPECT_EQ(Visibilities().CurrentVisibility, current);
  // The script still reaches the old current item, read through the list's CurrentVisibility.
  ASSERT_TRUE(RunMain("Script.Print(Project.ModelVisibilities.CurrentVisibility.Name);"));
  EXPECT_EQ(m_host.Printed().last(), "Roofs");
}

// Uses the test server's own content and running-scenarios answer, with nothing set locally:
// Morning is running.
TEST_F(SceneModulesTest, TheTestServersProjectRunsItsFirstScenario) {
  m_project->UpdateContent(kScenarios);
  Scenarios().UpdateRunningScenarios();
  EXPECT_EQ(Describe(Scenarios()), QStringList({"Morning 0 running", "Rush hour 0"}));
  EXPECT_TRUE(Scenarios().ScenarioIsRunning);
}
