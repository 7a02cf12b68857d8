/*
 * Builds each screen's root container and its MainLayout, and moves MainLayout between that root
 * and a host control. The free functions build the shadow and glow effect parameters the screens
 * use.
 */
#include "ScreenForm.h"

namespace velmora {

kyrn::ui::Container* TScreenForm::MakeRoot(float width, float height) {
  auto* root = new kyrn::ui::Container();
  root->setBounds(0, 0, width, height);
  return root;
}

TScreenForm::TScreenForm(float width, float height)
    : m_form(MakeRoot(width, height)), MainLayout(new kyrn::ui::Container(m_form.get())) {
  MainLayout->setName("MainLayout");
  // MainLayout is parented to the form as well, so it starts hidden inside it and IsShown is
  // false.
  MainLayout->setParentControl(m_form.get());
  MainLayout->setAlign(kyrn::ui::Align::Client);
}

TScreenForm::~TScreenForm() = default;

void TScreenForm::Place(kyrn::ui::Control* control, kyrn::ui::Control* parent, const QString& name,
                        kyrn::ui::Align align) {
  control->setName(name);
  control->setParentControl(parent);
  control->setAlign(align);
}

void TScreenForm::ShowIn(kyrn::ui::Control* parent) {
  MainLayout->setParentControl(parent);
  Shown();
}

void TScreenForm::HideLayout() { MainLayout->setParentControl(m_form.get()); }

// MainLayout counts as shown whenever it sits anywhere other than in the form's root.
bool TScreenForm::IsShown() const { return MainLayout->parentControl() != m_form.get(); }

kyrn::ui::Control* TScreenForm::Component(const QString& name) const { return m_form->findOwnedComponent(name); }

void TScreenForm::Localize(const TTreeLocalizer& localize) {
  if (localize) localize(MainLayout);
}

kyrn::ui::EffectParams ShadowEffect(float distance, float direction, float softness, float opacity) {
  kyrn::ui::EffectParams effect;
  effect.type = kyrn::ui::EffectType::Shadow;
  // Shadows are always black; only the glow takes a colour.
  effect.color = 0xFF000000;
  effect.distance = distance;
  effect.direction = direction;
  effect.softness = softness;
  effect.opacity = opacity;
  return effect;
}

kyrn::ui::EffectParams GlowEffect(float softness, kyrn::ui::Argb color, float opacity) {
  kyrn::ui::EffectParams effect;
  effect.type = kyrn::ui::EffectType::Glow;
  effect.color = color;
  effect.softness = softness;
  effect.opacity = opacity;
  return effect;
}

}  // namespace velmora
