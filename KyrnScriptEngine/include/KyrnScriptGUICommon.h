#pragma once
// The member sets every script control type receives, and the one registration of a control
// type built from them.
//
// Every member is implemented once over TKyrnControl / TKyrnTextControl and registered again
// under each type's name. A unit that adds a control type registers it with one call:
//
//   KyrnRegisterControlType<TKyrnLabel>(helper, "Label");                 // text control
//   KyrnRegisterControlType<TKyrnEdit>(helper, "Edit",
//       {.Change = true, .OwnMembers = &TKyrnEdit::RegisterMembers});
//
// which follows the rule for control types: the object type, the factory
// "T@ T(Control &parent)", the Control member set (the TextControl member set when the native
// class derives from TKyrnTextControl), SetEffect, OnChange, the type's own members, and last
// the casts with its direct script base (Control or TextControl). The single pieces are
// exported as well, for types whose order differs.

#include <string>
#include <type_traits>

#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptGUIControls.h"

using TKyrnOwnMembers = void (*)(TKyrnScriptBuildHelper& helper, const std::string& type);

struct TKyrnControlTypeOptions {
  bool Factory = true;                 // "T@ T(Control &parent)"
  bool Effect = true;                  // SetEffect
  bool Change = false;                 // OnChange (the class needs kyrnWithChange)
  TKyrnOwnMembers OwnMembers = nullptr;
  bool CastsBeforeOwnMembers = false;  // for types that register the casts first
};

// The pieces, each registered on `type`.
// Control member set without its closing casts (properties, methods, the twelve events).
KYRN_SCRIPT_EXPORT void KyrnRegisterControlMemberBody(TKyrnScriptBuildHelper& helper, const std::string& type);
// The ten text and font members of the TextControl member set.
KYRN_SCRIPT_EXPORT void KyrnRegisterTextMemberBody(TKyrnScriptBuildHelper& helper, const std::string& type);
// The WindowContainer member set without its closing casts.
KYRN_SCRIPT_EXPORT void KyrnRegisterWindowContainerMemberBody(TKyrnScriptBuildHelper& helper,
                                                              const std::string& type);
// The twelve event properties (OnResize .. OnKeyUp).
KYRN_SCRIPT_EXPORT void KyrnRegisterEventProperties(TKyrnScriptBuildHelper& helper, const std::string& type);
// "void SetEffect(EffectType type, Color color, float param1, .. float param4)"
KYRN_SCRIPT_EXPORT void KyrnRegisterSetEffect(TKyrnScriptBuildHelper& helper, const std::string& type);
// OnChange, ChangeEvent@
KYRN_SCRIPT_EXPORT void KyrnRegisterChangeEvent(TKyrnScriptBuildHelper& helper, const std::string& type);

// The member sets with their casts. Native: the class behind `type`.
template <class Native>
void KyrnRegisterControlMembers(TKyrnScriptBuildHelper& helper, const std::string& type) {
  KyrnRegisterControlMemberBody(helper, type);
  helper.RegisterCasts<TKyrnObject, Native>("Object", type);
}

template <class Native>
void KyrnRegisterTextControlMembers(TKyrnScriptBuildHelper& helper, const std::string& type) {
  KyrnRegisterControlMembers<Native>(helper, type);
  KyrnRegisterTextMemberBody(helper, type);
  helper.RegisterCasts<TKyrnControl, Native>("Control", type);
}

template <class Native>
void KyrnRegisterWindowContainerMembers(TKyrnScriptBuildHelper& helper, const std::string& type) {
  KyrnRegisterWindowContainerMemberBody(helper, type);
  helper.RegisterCasts<TKyrnObject, Native>("Object", type);
}

// The factory native of a control class: a new control whose owner and parent is `parent`.
template <class Native>
Native* KyrnControlFactory(TKyrnControl& parent) {
  return new Native(&parent.Ui());
}

// A control just made for the script showing `text` (TKyrnTextControl::KeepText); when the
// script cannot hold the text, the control goes as a deleted one and the exception passes on.
template <class Native>
Native* KyrnControlWithText(Native* control, const QString& text) {
  try {
    control->KeepText(text);
  } catch (...) {
    KyrnQueueControlDeletion(control);
    throw;
  }
  return control;
}

// Registers a whole control type (see the top of this file).
template <class Native>
void KyrnRegisterControlType(TKyrnScriptBuildHelper& helper, const std::string& type,
                             const TKyrnControlTypeOptions& options = {}) {
  constexpr bool kText = std::is_base_of_v<TKyrnTextControl, Native>;
  using ScriptBase = std::conditional_t<kText, TKyrnTextControl, TKyrnControl>;
  const std::string base = kText ? "TextControl" : "Control";

  helper.RegisterType(type);
  if constexpr (std::is_constructible_v<Native, kyrn::ui::Control*>) {
    if (options.Factory) {
      helper.RegisterFactory(type, type + "@ " + type + "(Control &parent)",
                             KyrnFunction<&KyrnControlFactory<Native>>());
    }
  }
  if constexpr (kText) {
    KyrnRegisterTextControlMembers<Native>(helper, type);
  } else {
    KyrnRegisterControlMembers<Native>(helper, type);
  }
  if (options.Effect) KyrnRegisterSetEffect(helper, type);
  if (options.Change) KyrnRegisterChangeEvent(helper, type);
  if (options.CastsBeforeOwnMembers) helper.RegisterCasts<ScriptBase, Native>(base, type);
  if (options.OwnMembers != nullptr) options.OwnMembers(helper, type);
  if (!options.CastsBeforeOwnMembers) helper.RegisterCasts<ScriptBase, Native>(base, type);
}
