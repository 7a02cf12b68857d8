/*
 * Implements the script Knob. The knob keeps its value in a stored angle unit and shows it by
 * rotating a face Image. A Bitmap write rebuilds two children: the face, and an empty hit-area
 * Control whose mouse callbacks map each point into knob coordinates, run the drag logic and then
 * forward to the knob's own Control events. A left press starts a drag; a move sets the value to
 * the start value plus the angle swept around the centre; a left release commits it; a right press
 * or leaving the knob puts the start value back. The script-facing natives are bound to properties
 * at the end.
 */
#include "gui/KyrnScriptGUIKnob.h"

#include <cmath>

#include "gui/KyrnControlNativeBytes.h"
#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptGUICommon.h"

using kyrn::ui::Control;
using kyrn::ui::MouseButton;
using kyrn::ui::ShiftState;

namespace {

// Where angle 0 points, in degrees clockwise from the top, by ZeroDirection (Top .. TopLeft).
float ZeroOffset(int direction) { return direction >= 0 && direction <= 7 ? 45.0f * float(direction) : 0.0f; }

}  // namespace

TKyrnKnob::TKyrnKnob(Control* parent) : TKyrnContainer(parent) {
  // Charges the knob's own bitmap object to the script as the size of a TKyrnBitmap plus
  // kKyrnObjectUpkeepBytes.
  ScriptCharge(&m_bitmap).Resize(sizeof(TKyrnBitmap) + kKyrnObjectUpkeepBytes);  // its bitmap
  setHitTest(true);
  setAutoCapture(true);
  setClipChildren(true);
}

TKyrnKnob::~TKyrnKnob() {
  // The hit area's callbacks capture this and call TKyrnKnob members. Emptying them means a mouse
  // event reaching the hit area during the rest of the teardown cannot run knob code.
  if (m_hitArea) m_hitArea->events() = {};  // it goes after this part of the object
}

// Clamps the value into [m_min, m_max], testing Max first. With Min 0 and Max 6.285, writing 7
// stores 6.285 and writing -1 stores 0. If Min > Max, a value at or above Max stores Max.
void TKyrnKnob::SetValue(float value) {
  if (value >= m_max) {
    m_value = m_max;
  } else if (value < m_min) {
    m_value = m_min;
  } else {
    m_value = value;
  }
  UpdateRotation();
}

// Runs after every change of the value, the limits or the zero direction (never from paint).
void TKyrnKnob::UpdateRotation() {
  // The stored value times kAngleFactor gives degrees. Value 1 gives 57.28°, and ZeroDirection 2
  // adds 90, so the face turns to 147.28°. A ZeroDirection outside 0..7 adds nothing.
  m_knobAngle = float(double(m_value) * kAngleFactor);
  if (m_picture) m_picture->setAngle(m_knobAngle + ZeroOffset(m_zeroDirection));
}

void TKyrnKnob::SetGlow(bool on) {
  // Does nothing before the first Bitmap write. Off applies default EffectParams, which clear the
  // glow.
  if (m_picture) m_picture->setVisualEffect(on ? m_glow : kyrn::ui::EffectParams{});
}

// Deleting through the QPointers is a no-op on the first call. On later calls it removes the
// previous face and hit area before new ones are made.
void TKyrnKnob::BuildPicture() {
  delete m_picture.data();
  delete m_hitArea.data();

  m_picture = new kyrn::ui::Image(this);
  m_picture->setHitTest(false);
  m_picture->setWrapMode(kyrn::ui::ImageWrapMode::Stretch);
  m_picture->setAlign(kyrn::ui::Align::Client);
  m_picture->setParentControl(this);
  // The glow takes EffectColor as it is now, so a later EffectColor write reaches the glow only at
  // the next Bitmap write.
  m_glow = {};
  m_glow.type = kyrn::ui::EffectType::Glow;
  m_glow.color = m_effectColor;
  m_glow.opacity = 0.9f;
  m_glow.softness = 0.4f;

  // An empty control over the whole knob takes the mouse: it paints nothing.
  m_hitArea = new Control(this);
  m_hitArea->setHitTest(true);
  m_hitArea->setAlign(kyrn::ui::Align::Client);
  m_hitArea->setParentControl(this);
  kyrn::ui::ControlEvents& events = m_hitArea->events();
  events.onMouseDown = [this](Control& area, MouseButton b, ShiftState s, float x, float y) {
    PressOnHitArea(b, s, area.mapToItem(this, QPointF(x, y)));
  };
  events.onMouseMove = [this](Control& area, ShiftState s, float x, float y) {
    MoveOnHitArea(s, area.mapToItem(this, QPointF(x, y)));
  };
  events.onMouseUp = [this](Control& area, MouseButton b, ShiftState s, float x, float y) {
    ReleaseOnHitArea(b, s, area.mapToItem(this, QPointF(x, y)));
  };
  events.onMouseEnter = [this](Control&) { EnterHitArea(); };
  events.onMouseLeave = [this](Control&) { LeaveHitArea(); };
  // The knob's own enter and leave now come from the hit area only, once each.
  setAcceptHoverEvents(false);
  realign();

  // Each rebuild resets the value to 0, clamped into Min..Max, and turns the new face to match.
  SetValue(0);
}

// Does not rotate the face; every caller runs UpdateRotation afterwards.
void TKyrnKnob::CancelDrag() {
  m_value = m_dragStartValue;
  m_dragging = false;
  m_dragDelta = 0;
}

void TKyrnKnob::PressOnHitArea(MouseButton button, ShiftState shift, QPointF at) {
  if (button == MouseButton::Left) {
    m_dragStartValue = m_value;
    m_dragStartX = float(at.x());
    m_dragStartY = float(at.y());
    m_dragging = true;
    m_dragDelta = 0;
  } else if (button == MouseButton::Right) {
    // A right press restores m_dragStartValue even when no drag is running.
    CancelDrag();
  }
  UpdateRotation();
  dispatch(events().onMouseDown, button, shift, float(at.x()), float(at.y()));
}

void TKyrnKnob::MoveOnHitArea(ShiftState shift, QPointF at) {
  const float cx = width() * 0.5f;
  const float cy = height() * 0.5f;
  const float x = float(at.x());
  const float y = float(at.y());
  // A move reported exactly at (0,0), or a drag that began on the horizontal or vertical centre
  // line, changes nothing.
  const bool atOrigin = x == 0 && y == 0;
  const bool startOnCentreLine = m_dragStartX - cx == 0 || m_dragStartY - cy == 0;
  if (m_dragging && !atOrigin && !startOnCentreLine) {
    // The value changes by the difference of two atan2 angles about the centre, a result in (-2π,
    // 2π). On a 100x100 knob, a drag from (100,50) to (50,100) adds π/2 ≈ 1.571, about 90°.
    m_dragDelta = float(std::atan2(double(y - cy), double(x - cx)) -
                        std::atan2(double(m_dragStartY - cy), double(m_dragStartX - cx)));
    m_value = m_dragStartValue + m_dragDelta;  // not limited: a later Value write limits again
  }
  UpdateRotation();
  dispatch(events().onMouseMove, shift, x, y);
}

void TKyrnKnob::ReleaseOnHitArea(MouseButton button, ShiftState shift, QPointF at) {
  // Only a left release during a drag commits. Clearing the start value to 0 makes a later right
  // press reset the value to 0.
  if (button == MouseButton::Left && m_dragging) {
    m_value = m_dragStartValue + m_dragDelta;
    m_dragging = false;
    m_dragStartValue = 0;
    m_dragDelta = 0;
  }
  UpdateRotation();
  dispatch(events().onMouseUp, button, shift, float(at.x()), float(at.y()));
}

void TKyrnKnob::EnterHitArea() {
  SetGlow(true);
  UpdateRotation();
  dispatch(events().onMouseEnter);
}

void TKyrnKnob::LeaveHitArea() {
  // Leaving mid-drag drops the uncommitted turn.
  if (m_dragging) CancelDrag();
  SetGlow(false);
  UpdateRotation();
  dispatch(events().onMouseLeave);
}

// ---- natives ----------------------------------------------------------------------------------

float TKyrnKnob::ScriptGetMax(TKyrnKnob* self) { return self->m_max; }
// The stored value is not clamped again here; only a Value write clamps it.
void TKyrnKnob::ScriptSetMax(float value, TKyrnKnob* self) {
  self->m_max = value;
  self->UpdateRotation();
}
float TKyrnKnob::ScriptGetMin(TKyrnKnob* self) { return self->m_min; }
void TKyrnKnob::ScriptSetMin(float value, TKyrnKnob* self) {
  self->m_min = value;
  self->UpdateRotation();
}
float TKyrnKnob::ScriptGetValue(TKyrnKnob* self) {
  // A read scales the stored value by (Max - Min) × kValueFactor, so it is not the value written.
  // With default limits the scale is 1. With Max 10 and Min 0, writing 5 reads back 7.955.
  return float(double(self->m_max - self->m_min) * double(self->m_value) * kValueFactor);
}
void TKyrnKnob::ScriptSetValue(float value, TKyrnKnob* self) { self->SetValue(value); }
float TKyrnKnob::ScriptGetKnobAngle(TKyrnKnob* self) { return self->m_knobAngle; }
float TKyrnKnob::ScriptGetAngleRange(TKyrnKnob* self) { return self->m_angleRange; }
void TKyrnKnob::ScriptSetAngleRange(float value, TKyrnKnob* self) {
  // Clamps into 0..360: 400 becomes 360 and -5 becomes 0.
  self->m_angleRange = value >= 360 ? 360 : value < 0 ? 0 : value;
}
bool TKyrnKnob::ScriptGetEffectEnabled(TKyrnKnob* self) { return self->m_effectEnabled; }
void TKyrnKnob::ScriptSetEffectEnabled(bool on, TKyrnKnob* self) { self->m_effectEnabled = on; }
uint32_t TKyrnKnob::ScriptGetEffectColor(TKyrnKnob* self) { return self->m_effectColor; }
void TKyrnKnob::ScriptSetEffectColor(uint32_t color, TKyrnKnob* self) { self->m_effectColor = color; }
int TKyrnKnob::ScriptGetZeroDirection(TKyrnKnob* self) { return self->m_zeroDirection; }
void TKyrnKnob::ScriptSetZeroDirection(int value, TKyrnKnob* self) {
  self->m_zeroDirection = value;
  self->UpdateRotation();
}
TKyrnBitmap* TKyrnKnob::ScriptGetBitmap(TKyrnKnob* self) { return self->m_bitmap.get(); }
void TKyrnKnob::ScriptSetBitmap(TKyrnBitmap* const& bitmap, TKyrnKnob* self) {
  if (bitmap != nullptr) kyrn_script_detail::CheckObject(bitmap);
  // Charges the face and the hit area, one Image and one Control, before they are built.
  self->ScriptCharge(&self->m_picture)
      .Resize(KyrnControlKindBytes(kyrn::ui::Image::staticMetaObject) + KyrnControlKindBytes(Control::staticMetaObject));
  self->BuildPicture();
  // A null bitmap leaves the new face with an empty image.
  self->m_picture->setBitmap(bitmap != nullptr ? bitmap->Image() : QImage());
}

namespace {

void RegisterKnobMembers(TKyrnScriptBuildHelper& h, const std::string& type) {
  using T = TKyrnKnob;
  h.RegisterProperty(type, "Max", "float", KyrnObjLast<&T::ScriptGetMax>(), KyrnObjLast<&T::ScriptSetMax>());
  h.RegisterProperty(type, "Min", "float", KyrnObjLast<&T::ScriptGetMin>(), KyrnObjLast<&T::ScriptSetMin>());
  h.RegisterProperty(type, "Value", "float", KyrnObjLast<&T::ScriptGetValue>(), KyrnObjLast<&T::ScriptSetValue>());
  // KnobAngle is read-only; it is the last angle computed by UpdateRotation.
  h.RegisterReadOnlyProperty(type, "KnobAngle", "float", KyrnObjLast<&T::ScriptGetKnobAngle>());
  h.RegisterProperty(type, "AngleRange", "float", KyrnObjLast<&T::ScriptGetAngleRange>(),
                     KyrnObjLast<&T::ScriptSetAngleRange>());
  h.RegisterProperty(type, "EffectEnabled", "bool", KyrnObjLast<&T::ScriptGetEffectEnabled>(),
                     KyrnObjLast<&T::ScriptSetEffectEnabled>());
  h.RegisterProperty(type, "EffectColor", "Color", KyrnObjLast<&T::ScriptGetEffectColor>(),
                     KyrnObjLast<&T::ScriptSetEffectColor>());
  h.RegisterProperty(type, "ZeroDirection", "ZeroDirection", KyrnObjLast<&T::ScriptGetZeroDirection>(),
                     KyrnObjLast<&T::ScriptSetZeroDirection>());
  h.RegisterRefProperty(type, "Bitmap", "Bitmap@", KyrnObjLast<&T::ScriptGetBitmap>(),
                        KyrnObjLast<&T::ScriptSetBitmap>());
}

}  // namespace

void TKyrnKnob::Register(TKyrnScriptInstance& instance) {
  KyrnRegisterControlType<TKyrnKnob>(KyrnBuildHelper(instance), "Knob",
                                     {.OwnMembers = &RegisterKnobMembers, .CastsBeforeOwnMembers = true});
}

KYRN_GUI_REGISTRATION(kyrnGuiKnob, 10, TKyrnKnob::Register)
