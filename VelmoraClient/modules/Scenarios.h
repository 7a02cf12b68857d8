#pragma once
// The project's scenarios (content type 12) and animations (content type 11), their lists,
// and the two modules that start and stop them.
//
//   scenarios   any number run at once; 0/88 starts the one at list position p (as p + 1) or
//               stops all (0); the list asks which run (0/89, execute) and marks them; data
//               code 24 only tells the script that the set changed.
//   animations  kind 0 (the reply's first list) start with 0/17, kind 1 (its second list, from
//               content version 2) with 0/146, each with its original index; 0/18 stops.

#include <QString>
#include <cstdint>
#include <memory>

#include <KyrnScriptList.h>

#include <kyrn_blob.h>

#include "modules/ActionModuleUnit.h"
#include "contentlist/ProjectContentUnit.h"

class TKyrnScriptInstance;
class TKyrnScriptFunctionInstance;

namespace velmora {

class TCommandHandler;
class TContentList;

class TScenarioContent : public TProjectContent {
 public:
  using TProjectContent::TProjectContent;

  // Content type 12 into the content list's scenario list (the version changes nothing).
  static void ParseList(TContentList& contents, kyrn_blob* reply, uint8_t version);
  // "Scenario".
  static void Register(TKyrnScriptInstance& instance);

  bool Running = false;  // set only by the running-scenarios query
};

class TScenarioList : public TKyrnList {
 public:
  explicit TScenarioList(TCommandHandler& commands) : m_commands(commands) {}
  static std::unique_ptr<TKyrnObject> Create(TCommandHandler& commands, TContentList& contents);

  // Asks the server which scenarios run (0/89) and marks them; whatever the scenario module's
  // Enabled flag. A failed exchange or an answer without text changes no flag.
  void UpdateRunningScenarios();
  // Marks the scenarios named in `answer`: each name is followed by "|"; text after the last
  // "|" is no name. A name marks the first scenario of that name (case counts).
  void MarkRunning(const QString& answer);

  // "Scenario", then "ScenarioList".
  static void Register(TKyrnScriptInstance& instance);

  bool ScenarioIsRunning = false;  // some scenario ran at the last query

 private:
  TCommandHandler& m_commands;
};

// An animation: its kind picks the start command, its original index is what that carries.
class TScriptContent : public TProjectContent {
 public:
  TScriptContent(QString name, uint8_t kind, int32_t originalIndex)
      : TProjectContent(std::move(name), 0), AnimationKind(kind), OriginalIndex(originalIndex) {}

  // Content type 11 into the content list's animation list; the second list only from
  // content version 2.
  static void ParseList(TContentList& contents, kyrn_blob* reply, uint8_t version);
  // "Animation".
  static void Register(TKyrnScriptInstance& instance);

  const uint8_t AnimationKind;
  const int32_t OriginalIndex;
};

class TScriptList : public TKyrnList {
 public:
  static std::unique_ptr<TKyrnObject> Create(TCommandHandler& commands, TContentList& contents);
  // "Animation", then "AnimationList".
  static void Register(TKyrnScriptInstance& instance);
};

class TScenarioModule : public TActionModule {
 public:
  using TActionModule::TActionModule;
  static std::unique_ptr<TKyrnObject> Create(TCommandHandler& commands, TContentList& contents);

  // Throws "Scenario value is invalid." for a scenario not in the scenario list.
  void StartScenario(const TScenarioContent* scenario);
  void StopAllScenarios();
  // Data code 24: raises OnRunningScenariosChange; the flags stay as they are.
  void RunningScenariosChanged();

  // "VelmoraScenarioModule" without its event.
  static void Register(TKyrnScriptInstance& instance);
  // The event OnRunningScenariosChange of `module` (a TScenarioModule).
  static void RegisterEvents(TKyrnScriptInstance& instance, TKyrnObject& module);

  TKyrnScriptFunctionInstance* OnRunningScenariosChange = nullptr;  // the script instance's
};

// The animation module.
class TScriptModule : public TActionModule {
 public:
  using TActionModule::TActionModule;
  static std::unique_ptr<TKyrnObject> Create(TCommandHandler& commands, TContentList& contents);

  // Throws "Animation value is invalid." for an animation not in the animation list and
  // "Animation original index is invalid." for a negative original index.
  void StartAnimation(const TScriptContent* animation);
  void StopAnimation();

  // "VelmoraAnimationModule".
  static void Register(TKyrnScriptInstance& instance);
};

}  // namespace velmora
