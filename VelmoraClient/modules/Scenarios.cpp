#include "modules/Scenarios.h"

#include <QHashFunctions>
#include <unordered_map>

#include <KyrnScriptInstance.h>
#include <KyrnScriptNative.h>

#include "connection/CommandBuilder.h"
#include "connection/Commandsunit.h"
#include "contentlist/ContentListUnit.h"
#include "modules/ListItems.h"
#include "utils/BlobReader.h"
#include "utils/ScriptEvents.h"

namespace velmora {

namespace {

constexpr uint8_t kScenarioSwitch = 88;
constexpr uint8_t kRunningScenarios = 89;
constexpr uint8_t kStartAnimation = 17;
constexpr uint8_t kStartIndexedAnimation = 146;
constexpr uint8_t kStopAnimation = 18;
constexpr int32_t kStopAllScenarios = 0;

bool ScriptGetRunning(TScenarioContent* scenario) { return scenario->Running; }
void ScriptUpdateRunningScenarios(TScenarioList* list) { list->UpdateRunningScenarios(); }
bool ScriptGetScenarioIsRunning(TScenarioList* list) { return list->ScenarioIsRunning; }
void ScriptStartScenario(TScenarioContent* scenario, TScenarioModule* module) { module->StartScenario(scenario); }
void ScriptStopAllScenarios(TScenarioModule* module) { module->StopAllScenarios(); }
void ScriptStartAnimation(TScriptContent* animation, TScriptModule* module) { module->StartAnimation(animation); }
void ScriptStopAnimation(TScriptModule* module) { module->StopAnimation(); }

}  // namespace

// ---- scenarios -----------------------------------------------------------------------------------

void TScenarioContent::ParseList(TContentList& contents, kyrn_blob* reply, uint8_t) {
  contents.ParseList(ReplyList<TScenarioList>(contents, TContentSlot::Scenarios), reply,
                     "Impossible to read the number of scenarii.", [](kyrn_blob* blob) {
                       const QString name = TBlobReader(blob).String("Impossible to read the scenario name.");
                       return std::make_unique<TScenarioContent>(name, 0);
                     });
}

void TScenarioContent::Register(TKyrnScriptInstance& instance) {
  RegisterItemType<TScenarioContent>(instance, "Scenario");
  instance.RegisterMethod("Scenario", "bool get_Running()", KyrnObjLast<&ScriptGetRunning>());
}

std::unique_ptr<TKyrnObject> TScenarioList::Create(TCommandHandler& commands, TContentList&) {
  return std::make_unique<TScenarioList>(commands);
}

void TScenarioList::UpdateRunningScenarios() {
  // The answer is read before any flag changes.
  TKyrnBlobPtr answer = TCommandBuilder(m_commands, 0, kRunningScenarios).Execute();
  MarkRunning(TBlobReader(answer.get()).String("Impossible to read the running scenarios."));
}

void TScenarioList::MarkRunning(const QString& answer) {
  // The first scenario of each name, found by a hash of the names: one pass over the list and
  // one look-up per name of the answer, however long both are.
  struct TNameHash {
    size_t operator()(QStringView name) const { return size_t(qHash(name, QHashSeed::globalSeed())); }
  };
  std::unordered_map<QStringView, TScenarioContent*, TNameHash> firstByName(size_t(Items().size()));
  for (qsizetype i = Items().size() - 1; i >= 0; --i) {
    if (TScenarioContent* scenario = ListItemAt<TScenarioContent>(*this, i)) {
      scenario->Running = false;
      firstByName.insert_or_assign(QStringView(scenario->Name), scenario);  // the earlier one wins
    }
  }
  int matches = 0;
  qsizetype start = 0;
  for (qsizetype end = answer.indexOf('|'); end >= 0; start = end + 1, end = answer.indexOf('|', start)) {
    const auto found = firstByName.find(QStringView(answer).mid(start, end - start));
    if (found == firstByName.end()) continue;
    found->second->Running = true;
    ++matches;
  }
  ScenarioIsRunning = matches > 0;
}

void TScenarioList::Register(TKyrnScriptInstance& instance) {
  TScenarioContent::Register(instance);
  RegisterListType<TScenarioList>(instance, "ScenarioList", "Scenario");
  instance.RegisterMethod("ScenarioList", "void UpdateRunningScenarios()",
                          KyrnObjLast<&ScriptUpdateRunningScenarios>());
  instance.RegisterMethod("ScenarioList", "bool get_ScenarioIsRunning()", KyrnObjLast<&ScriptGetScenarioIsRunning>());
}

// ---- animations ----------------------------------------------------------------------------------

void TScriptContent::ParseList(TContentList& contents, kyrn_blob* reply, uint8_t version) {
  TScriptList& list = ReplyList<TScriptList>(contents, TContentSlot::Animations);
  int32_t position = 0;
  contents.ParseList(list, reply, "Impossible to read the number of animations.", [&](kyrn_blob* blob) {
    const QString name = TBlobReader(blob).String("Impossible to read the animation name.");
    return std::make_unique<TScriptContent>(name, 0, position++);
  });
  if (version < 2) return;
  TBlobReader reader(reply);
  ReadCounted<int32_t>(reader, "Impossible to read the number of animations.", [&] {
    const QString name = reader.String("Impossible to read the animation name.");
    const int32_t index = reader.Int32("Impossible to read the index of an animation.");
    list.ScriptAdd(contents.Adopt(list, std::make_unique<TScriptContent>(name, 1, index)));
  });
}

void TScriptContent::Register(TKyrnScriptInstance& instance) { RegisterItemType<TScriptContent>(instance, "Animation"); }

std::unique_ptr<TKyrnObject> TScriptList::Create(TCommandHandler&, TContentList&) {
  return std::make_unique<TScriptList>();
}

void TScriptList::Register(TKyrnScriptInstance& instance) {
  TScriptContent::Register(instance);
  RegisterListType<TScriptList>(instance, "AnimationList", "Animation");
}

// ---- the scenario module -------------------------------------------------------------------------

std::unique_ptr<TKyrnObject> TScenarioModule::Create(TCommandHandler& commands, TContentList& contents) {
  return std::make_unique<TScenarioModule>(commands, contents);
}

void TScenarioModule::StartScenario(const TScenarioContent* scenario) {
  if (!GetEnabled()) return;
  const int32_t position = PositionInList(ModuleList<TScenarioList>(TContentSlot::Scenarios), scenario,
                                          "Scenario value is invalid.");
  CommandHandler->SendCommandInt(0, kScenarioSwitch, position + 1);
}

void TScenarioModule::StopAllScenarios() {
  if (GetEnabled()) CommandHandler->SendCommandInt(0, kScenarioSwitch, kStopAllScenarios);
}

void TScenarioModule::RunningScenariosChanged() { RaiseScriptEvent(OnRunningScenariosChange, this); }

void TScenarioModule::Register(TKyrnScriptInstance& instance) {
  const std::string type = "VelmoraScenarioModule";
  instance.RegisterObjectType(type);
  instance.RegisterMethod(type, "void StartScenario(Scenario@ Scenario)", KyrnObjLast<&ScriptStartScenario>());
  instance.RegisterMethod(type, "void StopAllScenarios()", KyrnObjLast<&ScriptStopAllScenarios>());
  RegisterEnabled(instance, type);
}

void TScenarioModule::RegisterEvents(TKyrnScriptInstance& instance, TKyrnObject& module) {
  static_cast<TScenarioModule&>(module).OnRunningScenariosChange = instance.RegisterEvent(
      "VelmoraScenarioModule", "void RunningScenariosChangeScriptEvent(VelmoraScenarioModule @Caller)",
      "OnRunningScenariosChange");
}

// ---- the animation module ------------------------------------------------------------------------

std::unique_ptr<TKyrnObject> TScriptModule::Create(TCommandHandler& commands, TContentList& contents) {
  return std::make_unique<TScriptModule>(commands, contents);
}

void TScriptModule::StartAnimation(const TScriptContent* animation) {
  if (!GetEnabled()) return;
  PositionInList(ModuleList<TScriptList>(TContentSlot::Animations), animation, "Animation value is invalid.");
  if (animation->OriginalIndex < 0) throw TClientError("Animation original index is invalid.");
  const uint8_t command = animation->AnimationKind != 0 ? kStartIndexedAnimation : kStartAnimation;
  CommandHandler->SendCommandInt(0, command, animation->OriginalIndex);
}

void TScriptModule::StopAnimation() {
  if (GetEnabled()) CommandHandler->SendCommand(0, kStopAnimation);
}

void TScriptModule::Register(TKyrnScriptInstance& instance) {
  const std::string type = "VelmoraAnimationModule";
  instance.RegisterObjectType(type);
  instance.RegisterMethod(type, "void StartAnimation(Animation@ Animation)", KyrnObjLast<&ScriptStartAnimation>());
  instance.RegisterMethod(type, "void StopAnimation()", KyrnObjLast<&ScriptStopAnimation>());
  RegisterEnabled(instance, type);
}

}  // namespace velmora
