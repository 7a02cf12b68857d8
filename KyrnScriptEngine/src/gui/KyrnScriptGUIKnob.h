#pragma once
// The script type Knob: a rotary control. The script gives it a face (a bitmap) that the user
// turns by dragging around the centre; the knob keeps the value in its own angle unit, shows it
// by rotating the face, lights a glow while the pointer is over it and passes the mouse on to
// the generic Control events, in whose handlers the script reads the new value.

#include <QtCore/QPointer>
#include <memory>

#include <kyrn_toolkit/controls/Image.h>

#include "KyrnBitmap.h"
#include "KyrnScriptGUIControls.h"

class TKyrnScriptInstance;

class TKyrnKnob : public TKyrnContainer {
 public:
  // Degrees per unit of the stored value (slightly less than 180 / pi: scripts rely on it).
  static constexpr double kAngleFactor = 57.2775475050922;
  // Reading Value scales (Max - Min) x stored value by this (kAngleFactor / 360).
  static constexpr double kValueFactor = 0.1591042986252561;
  // 360 / kAngleFactor, as a float.
  static constexpr float kDefaultMax = 6.28518533706665f;

  explicit TKyrnKnob(kyrn::ui::Control* parent);
  ~TKyrnKnob() override;
  std::string ScriptClassName() const override { return "Knob"; }

  static void Register(TKyrnScriptInstance& instance);

  // What tests look at: the stored value, the face (null before the first Bitmap write).
  float StoredValue() const { return m_value; }
  kyrn::ui::Image* Picture() const { return m_picture.data(); }
  kyrn::ui::Control* HitArea() const { return m_hitArea.data(); }

  // Natives.
  static float ScriptGetMax(TKyrnKnob* self);
  static void ScriptSetMax(float value, TKyrnKnob* self);
  static float ScriptGetMin(TKyrnKnob* self);
  static void ScriptSetMin(float value, TKyrnKnob* self);
  static float ScriptGetValue(TKyrnKnob* self);
  static void ScriptSetValue(float value, TKyrnKnob* self);
  static float ScriptGetKnobAngle(TKyrnKnob* self);
  static float ScriptGetAngleRange(TKyrnKnob* self);
  static void ScriptSetAngleRange(float value, TKyrnKnob* self);
  static bool ScriptGetEffectEnabled(TKyrnKnob* self);
  static void ScriptSetEffectEnabled(bool on, TKyrnKnob* self);
  static uint32_t ScriptGetEffectColor(TKyrnKnob* self);
  static void ScriptSetEffectColor(uint32_t color, TKyrnKnob* self);
  static int ScriptGetZeroDirection(TKyrnKnob* self);
  static void ScriptSetZeroDirection(int value, TKyrnKnob* self);
  static TKyrnBitmap* ScriptGetBitmap(TKyrnKnob* self);
  static void ScriptSetBitmap(TKyrnBitmap* const& bitmap, TKyrnKnob* self);

 private:
  void SetValue(float value);
  void UpdateRotation();
  void BuildPicture();
  void SetGlow(bool on);
  void CancelDrag();

  void PressOnHitArea(kyrn::ui::MouseButton button, kyrn::ui::ShiftState shift, QPointF at);
  void MoveOnHitArea(kyrn::ui::ShiftState shift, QPointF at);
  void ReleaseOnHitArea(kyrn::ui::MouseButton button, kyrn::ui::ShiftState shift, QPointF at);
  void EnterHitArea();
  void LeaveHitArea();

  float m_dragStartValue = 0;
  float m_dragStartX = 0;
  float m_dragStartY = 0;
  bool m_dragging = false;
  float m_dragDelta = 0;

  QPointer<kyrn::ui::Image> m_picture;
  QPointer<kyrn::ui::Control> m_hitArea;
  kyrn::ui::EffectParams m_glow;
  std::unique_ptr<TKyrnBitmap> m_bitmap = std::make_unique<TKyrnBitmap>();

  float m_max = kDefaultMax;
  float m_min = 0;
  float m_value = 0;
  float m_knobAngle = 0;
  bool m_effectEnabled = true;
  uint32_t m_effectColor = 0xFF87CEEB;
  float m_angleRange = 360;
  int m_zeroDirection = 0;
};
