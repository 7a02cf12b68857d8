#pragma once
// TCollaborationModule: the module that groups the collaboration feature's two command modules,
// the conference module and the collaboration content module. It owns both (the permission
// word switches them through the actions' permission rows) and gives scripts the type
// VelmoraCollaborationModule with their getters.
//
// Made on the preparation thread with the other modules, after the content list (whose
// collaboration container holds the conference the conference module fills).

#include <memory>

#include "modules/ActionModuleUnit.h"

class TKyrnScriptInstance;

namespace velmora {

class TCollaborationContentModule;
class TConferenceModule;

class TCollaborationModule : public TActionModule {
 public:
  // The conference module, then the content module, both with the same arguments. Without a
  // collaboration container in `contents` there is no conference, hence no conference module.
  TCollaborationModule(TCommandHandler& commands, TContentList& contents);
  // Frees the conference module, then the content module.
  ~TCollaborationModule() override;
  TCollaborationModule(const TCollaborationModule&) = delete;
  TCollaborationModule& operator=(const TCollaborationModule&) = delete;

  TConferenceModule* Conference() const { return m_conference.get(); }
  TCollaborationContentModule* Content() const { return m_content.get(); }

  static std::unique_ptr<TKyrnObject> Create(TCommandHandler& commands, TContentList& contents);
  // The object type VelmoraCollaborationModule.
  static void RegisterType(TKyrnScriptInstance& instance);
  // The conference module's types and events, the content module's types, then the two
  // getters; called right after RegisterType with the module.
  static void Register(TKyrnScriptInstance& instance, TKyrnObject& module);
  void ClearScriptEvents();

 private:
  std::unique_ptr<TConferenceModule> m_conference;
  std::unique_ptr<TCollaborationContentModule> m_content;
};

}  // namespace velmora
