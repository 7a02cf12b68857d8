#include "modules/Scenarios.h"

#include <QHashFunctions>
#include <cstdint>
#include <vector>

#include <kyrn_open_table.hpp>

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

constexpr uint32_t kNoScenarioPosition = UINT32_MAX;

// The first list position of each scenario name, in an open-addressing table (kyrn::OpenTable)
// sized once for all the names, whose slots hold the name's hash and the position. A probe reads
// one compact run of slots and compares a name only when the hash matches; the names stay where
// the scenarios hold them. The hash is Qt's seeded string hash, so a server cannot choose names
// that pile into one run.
//
// The table is the thread's, its array kept from one marking to the next up to kKeptSlots:
// memory the process has not touched yet costs a page fault per page on its first write, far
// more than the slots' own work, while a short list's table reuses memory it had anyway.
class TScenarioNameTable {
  struct TSlot {
    uint32_t Hash;
    uint32_t PositionAfter;  // the position + 1; 0: an empty slot
  };
  struct TPolicy {
    using Slot = TSlot;
    static bool IsEmpty(const TSlot& slot) { return slot.PositionAfter == 0; }
    static uint64_t HashOf(const TSlot& slot) { return slot.Hash; }
    static constexpr size_t kMinimumSlots = 16;
  };
  using TTable = kyrn::OpenTable<TPolicy>;

 public:
  // `scenarios` are the list's entries; only positions of live scenarios enter the table.
  TScenarioNameTable(const QList<TKyrnObject*>& scenarios, qsizetype names)
      : m_scenarios(scenarios), m_table(KeptTable()) {
    m_table.Reset(size_t(names));
  }
  ~TScenarioNameTable() {
    if (m_table.SlotCount() > kKeptSlots) m_table.Clear();
  }
  TScenarioNameTable(const TScenarioNameTable&) = delete;
  TScenarioNameTable& operator=(const TScenarioNameTable&) = delete;

  static uint32_t HashOf(QStringView name) { return uint32_t(qHash(name, QHashSeed::globalSeed())); }
  void Prefetch(uint32_t hash) const { m_table.Prefetch(hash); }

  // Whether a filled slot holds `name` (of that hash).
  auto NameIs(uint32_t hash, QStringView name) const {
    return [this, hash, name](const TSlot& slot) { return slot.Hash == hash && NameAt(slot.PositionAfter - 1) == name; };
  }

  // Takes the scenario at `position` unless an earlier position has its name.
  void InsertFirst(uint32_t hash, uint32_t position) {
    m_table.Insert(hash, NameIs(hash, NameAt(position)), TSlot{hash, position + 1});
  }

  // The position that has `name`, or kNoScenarioPosition.
  uint32_t Find(uint32_t hash, QStringView name) const {
    const TSlot* slot = m_table.Find(hash, NameIs(hash, name));
    return slot != nullptr ? slot->PositionAfter - 1 : kNoScenarioPosition;
  }

  // The live scenario at a position the table holds.
  TScenarioContent& ScenarioAt(uint32_t position) const {
    return *static_cast<TScenarioContent*>(m_scenarios[qsizetype(position)]);
  }

 private:
  // 2 MiB: the table of 131,072 names.
  static constexpr size_t kKeptSlots = size_t(1) << 18;
  static TTable& KeptTable() {
    thread_local TTable kept;
    return kept;
  }
  const QString& NameAt(uint32_t position) const { return ScenarioAt(position).Name; }

  const QList<TKyrnObject*>& m_scenarios;
  TTable& m_table;
};

// Names on their way into or through the table: the slots of a whole batch are fetched before
// the first is probed, so that the fetches overlap.
struct TScenarioNameBatch {
  static constexpr int kSize = 16;
  uint32_t Hash[kSize];
  qsizetype Position[kSize];  // in the list, or where the name starts in the answer
  qsizetype Length[kSize];
  int Size = 0;

  // True when the batch is full.
  bool Add(const TScenarioNameTable& table, QStringView name, qsizetype position) {
    Hash[Size] = TScenarioNameTable::HashOf(name);
    table.Prefetch(Hash[Size]);
    Position[Size] = position;
    Length[Size] = name.size();
    return ++Size == kSize;
  }
};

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
  const QList<TKyrnObject*>& items = Items();
  const qsizetype count = items.size();
  if (count >= qsizetype(kNoScenarioPosition)) return;  // more than memory holds
  // One walk over the list in its order: each live scenario stops, and the first of each name
  // enters the table.
  TScenarioNameTable table(items, count);
  TScenarioNameBatch batch;
  const auto insertBatch = [&] {
    for (int k = 0; k < batch.Size; ++k) table.InsertFirst(batch.Hash[k], uint32_t(batch.Position[k]));
    batch.Size = 0;
  };
  VisitListItems<TScenarioContent>(*this, [&](qsizetype position, TScenarioContent& scenario) {
    scenario.Running = false;
    if (batch.Add(table, scenario.Name, position)) insertBatch();
  });
  insertBatch();

  // Each name of the answer marks the position that has it; the flags are then set in list
  // order.
  std::vector<bool> named(size_t(count), false);
  bool matched = false;
  const auto lookUpBatch = [&] {
    for (int k = 0; k < batch.Size; ++k) {
      const uint32_t position = table.Find(batch.Hash[k], QStringView(answer).mid(batch.Position[k], batch.Length[k]));
      if (position == kNoScenarioPosition) continue;
      named[position] = true;
      matched = true;
    }
    batch.Size = 0;
  };
  qsizetype start = 0;
  for (qsizetype end = answer.indexOf('|'); end >= 0; start = end + 1, end = answer.indexOf('|', start)) {
    if (batch.Add(table, QStringView(answer).mid(start, end - start), start)) lookUpBatch();
  }
  lookUpBatch();
  for (size_t position = 0; position < named.size(); ++position) {
    if (named[position]) table.ScenarioAt(uint32_t(position)).Running = true;
  }
  ScenarioIsRunning = matched;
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
