#pragma once
// The common frame of the screens the main window shows inside itself. A screen is a form that
// is never shown as a window: its controls sit in a control named "MainLayout", which ShowIn
// moves into a host control of the main window and HideLayout moves back into the form. The
// form's components are owned by the form's own root control, so their names (the
// localisation keys of the screen) are unique per screen.

#include <QString>
#include <functional>
#include <memory>

#include <kyrn_toolkit/Container.h>
#include <kyrn_toolkit/Types.h>

namespace velmora {

// Translates the texts of the text controls inside a tree by their component names (the
// main window passes its localisation's; an empty one leaves the design texts).
using TTreeLocalizer = std::function<void(kyrn::ui::Control* root)>;

class TScreenForm {
  // Declared first: MainLayout and every component belong to it.
  std::unique_ptr<kyrn::ui::Container> m_form;

 public:
  TScreenForm(const TScreenForm&) = delete;
  TScreenForm& operator=(const TScreenForm&) = delete;
  virtual ~TScreenForm();

  // Moves MainLayout into `parent` (as its last child, so it shows above what is there), then
  // lets the screen take the keyboard (Shown).
  void ShowIn(kyrn::ui::Control* parent);
  // Moves MainLayout back into the form.
  void HideLayout();
  bool IsShown() const;

  // The component of this form with the name given; null when there is none.
  kyrn::ui::Control* Component(const QString& name) const;
  kyrn::ui::Control* Form() const { return m_form.get(); }

  kyrn::ui::Container* const MainLayout;

 protected:
  // A form of the client area given, with MainLayout aligned to the whole of it.
  TScreenForm(float width, float height);

  // Creates a component of the form, named, shown inside `parent`.
  template <class T>
  T* Add(kyrn::ui::Control* parent, const QString& name, kyrn::ui::Align align) {
    T* control = new T(m_form.get());
    Place(control, parent, name, align);
    return control;
  }

  // Translates the texts inside MainLayout.
  void Localize(const TTreeLocalizer& localize);
  // Runs once MainLayout is shown in its host; nothing unless the screen overrides it.
  virtual void Shown() {}

 private:
  void Place(kyrn::ui::Control* control, kyrn::ui::Control* parent, const QString& name, kyrn::ui::Align align);
  static kyrn::ui::Container* MakeRoot(float width, float height);
};

// The visual effects of the screens.
kyrn::ui::EffectParams ShadowEffect(float distance, float direction, float softness, float opacity);
kyrn::ui::EffectParams GlowEffect(float softness, kyrn::ui::Argb color, float opacity);

}  // namespace velmora
