#pragma once
// TEditModule: the scene editing of the session script (script type VelmoraEditModule). The
// script selects, moves, turns and deletes placed model instances, places new ones, adds
// models to the library from local files, renames or recategorises library models and has the
// server save the project. Every request is one inform; the server answers with data updates:
// code 56 reports the selection (the module keeps it as its selected instance and raises
// OnSelectionChange), codes 57 and 60 change the model list (then OnModelListUpdate).
//
// Gated by its own Enabled flag (bit 11 of the permission word): while it is off every request
// is dropped silently; getters and events keep working.
//
// A new selection keeps the previous instances, with the values they had, for the script
// handles received from OnSelectionChange or SelectedInstance: the last kKeptSelections of
// them live until the module ends; an older one is freed, and a script that still holds a
// handle to it gets a script exception when it uses it.
//
// Model files that a script asks to add are read only where the running script may read
// files (its package folder, the paths its user picked in a file dialog of this session), and
// only up to kMaxModelFileBytes.
//
// UI thread only.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <kyrn_blob.h>

#include "modules/ActionModuleUnit.h"
#include "utils/RecentObjects.h"

class TKyrnScriptFunctionInstance;
class TKyrnScriptInstance;
class TKyrnURI;

namespace velmora {

class TCommandBuilder;
class TModelContent;
class TModelInstanceContent;

class TEditModule : public TActionModule {
 public:
  // 256 MB: the command with its other fields stays below the connection's frame limit
  // (256 MiB).
  static constexpr int64_t kMaxModelFileBytes = int64_t(256) * 1000 * 1000;
  // Instances that stopped being selected and are still kept for the script.
  static constexpr size_t kKeptSelections = 64;

  TEditModule(TCommandHandler& commands, TContentList& contents);
  ~TEditModule() override;

  // ---- requests (dropped while disabled) ------------------------------------------------------
  void RotateSelectedModel(float angle);
  void TranslateSelectedModel(float x, float y, float z);
  void DeleteSelectedModelInstance();
  void AddNewModel(const TKyrnURI* modelURI, const std::string& modelName, int32_t category);
  void EditModel(const TModelContent* model, const std::string& modelName, int32_t category);
  void PlaceModelInstance(const TModelContent* model, float mouseX, float mouseY);
  void SelectModelInstance(float mouseX, float mouseY);
  void UnselectModelInstance();
  // Failures are not reported.
  void SaveProject();

  bool GetEditing() const { return GetEnabled() && m_editing; }
  void SetEditing(bool editing);
  TModelInstanceContent* SelectedInstance() const { return m_selected.get(); }

  // ---- data updates -------------------------------------------------------------------------------
  // Data code 56: the new selection (none for type 0), then OnSelectionChange. A cut payload
  // throws and changes nothing.
  void ParseSelection(kyrn_blob* payload);
  // After data codes 57 and 60: OnModelListUpdate.
  void ModelListUpdated();

  // Forgets the event holders (their script host is about to go).
  static void ClearScriptEvents();

  // The file behind a model URI, when the running script may read it and it is no larger than
  // kMaxModelFileBytes; nothing otherwise (also outside a script call).
  static std::optional<QByteArray> ReadModelFile(const QString& path);
  // From the last "." of the file name on; empty when the name has none.
  static QString FileExtension(const QString& path);

  // The module row's parts.
  static std::unique_ptr<TKyrnObject> Create(TCommandHandler& commands, TContentList& contents);
  static void Register(TKyrnScriptInstance& instance);

 private:
  // Command 0/`command` whose failures name `operation` ("[TEditModule::<operation>]").
  static TCommandBuilder Command(uint8_t command, const char* operation);

  bool m_editing = false;
  std::unique_ptr<TModelInstanceContent> m_selected;
  TRecentObjects<TModelInstanceContent, kKeptSelections> m_previous;

  // The holders of the session's script host, class-wide as the module's registration is:
  // set by Register, forgotten by ClearScriptEvents and by every module made or destroyed.
  static inline TKyrnScriptFunctionInstance* s_onSelectionChange = nullptr;
  static inline TKyrnScriptFunctionInstance* s_onModelListUpdate = nullptr;
};

}  // namespace velmora
