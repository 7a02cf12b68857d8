/*
 * Shows a row of Max image cells in which the first Value cells draw TrueBitmap and the rest
 * FalseBitmap, and lets the mouse pick a value by hovering and clicking. ScriptSetMax charges the
 * cells and Rebuild makes one frame with a child image per cell. Rebuild wires each frame's mouse
 * events to EnterCell, LeaveCell, PressCell and ReleaseCell, which move m_value and every cell's
 * glow state. Layout is the one place that applies sizes, positions and bitmaps; size changes,
 * bitmap changes and most property setters end there. The natives at the end back the script
 * properties that Register attaches to the ImageTrackBar type.
 */
#include "gui/KyrnScriptGUIImageTrackBar.h"

#include <algorithm>

#include "gui/KyrnControlNativeBytes.h"
#include "base/KyrnOwnThread.h"
#include "gui/KyrnScriptBitmapCopy.h"
#include "KyrnScriptBuildHelper.h"
#include "KyrnScriptGUI.h"
#include "KyrnScriptGUICommon.h"

using kyrn::ui::Control;
using kyrn::ui::EffectParams;
using kyrn::ui::EffectType;
using kyrn::ui::MouseButton;
using kyrn::ui::ShiftState;

namespace {

// Outer or inner glow in the given color with a fixed opacity and softness; ApplyGlows passes an
// empty EffectParams instead when a cell's glow is off.
EffectParams GlowOf(EffectType type, uint32_t color) {
  EffectParams glow;
  glow.type = type;
  glow.color = color;
  glow.opacity = 0.9f;
  glow.softness = 0.4f;
  return glow;
}

// Script wrap modes 0 to 3 pass through unchanged; anything else, such as 7 or -1, falls back to
// 0.
int WrapModeFromScript(int mode) { return mode >= 0 && mode <= 3 ? mode : 0; }

// Truncated toward zero; sizes beyond the int range (or not a number) saturate.
int Truncated(double value) {
  // NaN is the only value unequal to itself, so it maps to 0 here; the int cast at the end would
  // be undefined for NaN and for values outside the int range.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return int(value);
}

}  // namespace

TKyrnImageTrackBar::TKyrnImageTrackBar(Control* parent) : TKyrnContainer(parent) {
  // Its two bitmaps.
  ScriptCharge(&m_trueBitmap).Resize(2 * (sizeof(TKyrnBitmap) + kKyrnObjectUpkeepBytes) + 256);
  setHitTest(true);
  setAutoCapture(true);
  setClipChildren(true);
  // A change to either bitmap lays the row out again so the cells pick up the new image. The
  // callback captures this, which is why the destructor resets both hooks first.
  m_trueHook = m_trueBitmap->OnChange([this] { KyrnRunOnOwnThread(this, [this] { Layout(); }); });
  m_falseHook = m_falseBitmap->OnChange([this] { KyrnRunOnOwnThread(this, [this] { Layout(); }); });
}

TKyrnImageTrackBar::~TKyrnImageTrackBar() {
  // The hooks go before the cells, so no bitmap change can reach Layout while the cells are being
  // freed.
  m_trueHook.Reset();
  m_falseHook.Reset();
  FreeCells();
}

void TKyrnImageTrackBar::setGeometry(const QRectF& rect) {
  const QSizeF before = size();
  TKyrnContainer::setGeometry(rect);
  // Only a real size change lays the cells out again. Layout's own setWidth and setHeight also
  // come back through here and are stopped by m_layingOut.
  if (size() != before) Layout();
}

void TKyrnImageTrackBar::FreeCells() {
  for (Cell& cell : m_cells) delete cell.frame.data();  // the image goes with its frame
  m_cells.clear();
}

void TKyrnImageTrackBar::Rebuild() {
  // Earlier cells are deleted first, so afterwards the row holds exactly m_max cells, or none when
  // m_max is zero or negative.
  FreeCells();
  for (int i = 0; i < m_max; ++i) {
    Cell cell;
    cell.frame = new Control(this);
    cell.frame->setHitTest(true);
    cell.frame->setParentControl(this);
    cell.image = new kyrn::ui::Image(cell.frame);
    cell.image->setHitTest(false);
    cell.image->setWrapMode(kyrn::ui::ImageWrapMode::Fit);
    cell.image->setAlign(kyrn::ui::Align::Client);
    cell.image->setParentControl(cell.frame);
    // New cells start with the current effect colors and with their glows off.
    cell.glowColor = m_effectColor;
    cell.innerGlowColor = m_innerEffectColor;
    kyrn::ui::ControlEvents& events = cell.frame->events();
    // Each handler finds its cell's index through PositionOf on every event rather than keeping
    // the loop index.
    events.onMouseEnter = [this](Control& frame) { EnterCell(PositionOf(frame)); };
    events.onMouseLeave = [this](Control&) { LeaveCell(); };
    events.onMouseDown = [this](Control& frame, MouseButton b, ShiftState, float, float) {
      if (b == MouseButton::Left) PressCell(PositionOf(frame));
    };
    events.onMouseUp = [this](Control& frame, MouseButton b, ShiftState, float, float) {
      if (b == MouseButton::Left) ReleaseCell(PositionOf(frame));
    };
    // A click records position + 1 as the committed value (the third cell commits 3), which
    // LeaveCell later makes the shown value.
    events.onClick = [this](Control& frame) { m_committedValue = PositionOf(frame) + 1; };
    m_cells.push_back(cell);
  }
  // Resets the value to 0 and lays the new cells out.
  SetValue(0);
}

// Linear search. It returns -1 for a frame not in the row, which EnterCell ignores and which makes
// the PressCell and ReleaseCell loops run zero times.
int TKyrnImageTrackBar::PositionOf(const Control& frame) const {
  for (size_t i = 0; i < m_cells.size(); ++i) {
    if (m_cells[i].frame == &frame) return int(i);
  }
  return -1;
}

void TKyrnImageTrackBar::SetValue(int value) {
  // Clamps into 0..m_max: with Max 5, 7 becomes 5, both -2 and 0 become 0, and 3 stays 3.
  if (value >= m_max) {
    m_value = m_max;
  } else if (value < 1) {
    m_value = 0;
  } else {
    m_value = value;
  }
  Layout();
}

// Runs after every change that moves or repaints the row (never from paint).
void TKyrnImageTrackBar::Layout() {
  // With no cells there is nothing to place. m_layingOut stops the setWidth and setHeight calls
  // below from re-entering through setGeometry.
  if (m_max <= 0 || m_layingOut) return;
  m_layingOut = true;
  // AutoAdjust decides which side wins: LayoutFit derives the image size from the control, while
  // ImageWidth, ImageHeight and ImageFit size the control from the image size. For example,
  // ImageFit with image size 30 by 20 and Max 4 makes the control 120 + kBorder wide and 20 +
  // kBorder high.
  switch (m_autoAdjust) {
    case LayoutFit:
      // The division is done in double and Truncated cuts toward zero, so a control narrower than
      // kBorder yields a zero or negative width rather than an overflowed int.
      m_imageWidth = Truncated((double(width()) - kBorder) / m_max);
      m_imageHeight = Truncated(double(height()) - kBorder);
      break;
    case ImageWidth:
      setWidth(float(double(m_imageWidth) * m_max + kBorder));
      break;
    case ImageHeight:
      setHeight(float(double(m_imageHeight) + kBorder));
      break;
    case ImageFit:
      setWidth(float(double(m_imageWidth) * m_max + kBorder));
      setHeight(float(double(m_imageHeight) + kBorder));
      break;
    default:
      break;
  }
  for (size_t i = 0; i < m_cells.size(); ++i) {
    Control& frame = *m_cells[i].frame;
    const float w = float(m_imageWidth);
    // Cells sit edge to edge after a kBorder offset, with cell i starting at i * imageWidth +
    // kBorder: 30-wide cells start at kBorder, 30 + kBorder, 60 + kBorder. Each cell keeps its
    // current top.
    frame.setBounds(w * float(i) + kBorder, frame.top(), w, float(m_imageHeight));
    // With Value 3 of Max 5, cells 0 to 2 show TrueBitmap and cells 3 and 4 show FalseBitmap.
    m_cells[i].image->setBitmap(int(i) < m_value ? m_trueBitmap->Image() : m_falseBitmap->Image());
  }
  m_layingOut = false;
}

void TKyrnImageTrackBar::ApplyGlows(Cell& cell) const {
  cell.frame->setVisualEffect(cell.glowOn ? GlowOf(EffectType::Glow, cell.glowColor) : EffectParams{});
  cell.image->setVisualEffect(cell.innerGlowOn ? GlowOf(EffectType::InnerGlow, cell.innerGlowColor)
                                               : EffectParams{});
}

// Hovering previews the value: the current value is kept for LeaveCell, and the row shows position
// + 1 with each cell's glows switched on as far as EffectEnabled and InnerEffectEnabled allow.
void TKyrnImageTrackBar::EnterCell(int position) {
  if (position < 0) return;
  m_committedValue = m_value;
  m_value = position + 1;
  for (Cell& cell : m_cells) {
    cell.glowOn = m_effectEnabled;
    cell.innerGlowOn = m_innerEffectEnabled;
    ApplyGlows(cell);
  }
  Layout();
}

void TKyrnImageTrackBar::LeaveCell() {
  // Restores the kept or clicked value and turns all glows off, also resetting colors that a press
  // left on the selected color.
  m_value = m_committedValue;
  for (Cell& cell : m_cells) {
    cell.glowOn = false;
    cell.innerGlowOn = false;
    cell.glowColor = m_effectColor;
    cell.innerGlowColor = m_innerEffectColor;
    ApplyGlows(cell);
  }
  Layout();
}

void TKyrnImageTrackBar::PressCell(int position) {
  // Recolors the pressed cell and every cell before it, so pressing cell 2 recolors cells 0, 1 and
  // 2. The size bound stops a position past the row.
  for (int i = 0; i <= position && i < int(m_cells.size()); ++i) {
    m_cells[size_t(i)].glowColor = m_selectedEffectColor;
    m_cells[size_t(i)].innerGlowColor = m_selectedEffectColor;
    ApplyGlows(m_cells[size_t(i)]);
  }
}

void TKyrnImageTrackBar::ReleaseCell(int position) {
  // Undoes PressCell over the same range, back to the normal effect colors.
  for (int i = 0; i <= position && i < int(m_cells.size()); ++i) {
    m_cells[size_t(i)].glowColor = m_effectColor;
    m_cells[size_t(i)].innerGlowColor = m_innerEffectColor;
    ApplyGlows(m_cells[size_t(i)]);
  }
}

// ---- natives ----------------------------------------------------------------------------------

int TKyrnImageTrackBar::ScriptGetImageAlignment(TKyrnImageTrackBar* self) {
  // Read from the first frame, since the setter gives all frames one alignment; 0 when there are
  // no cells.
  return self->m_cells.empty() ? 0 : int(self->m_cells.front().frame->align());
}
void TKyrnImageTrackBar::ScriptSetImageAlignment(int align, TKyrnImageTrackBar* self) {
  // The int is cast to Align without a range check.
  for (Cell& cell : self->m_cells) cell.frame->setAlign(static_cast<kyrn::ui::Align>(align));
  self->Layout();
}
int TKyrnImageTrackBar::ScriptGetImageWidth(TKyrnImageTrackBar* self) {
  // Read back from the first frame as laid out, so with no cells this is 0 whatever was set.
  return self->m_cells.empty() ? 0 : Truncated(self->m_cells.front().frame->width());
}
void TKyrnImageTrackBar::ScriptSetImageWidth(int width, TKyrnImageTrackBar* self) {
  // Stored even when there are no cells and used at the next Layout; under LayoutFit that layout
  // replaces it.
  self->m_imageWidth = width;
  self->Layout();
}
int TKyrnImageTrackBar::ScriptGetImageHeight(TKyrnImageTrackBar* self) {
  return self->m_cells.empty() ? 0 : Truncated(self->m_cells.front().frame->height());
}
void TKyrnImageTrackBar::ScriptSetImageHeight(int height, TKyrnImageTrackBar* self) {
  self->m_imageHeight = height;
  self->Layout();
}
int TKyrnImageTrackBar::ScriptGetMax(TKyrnImageTrackBar* self) { return self->m_max; }
void TKyrnImageTrackBar::ScriptSetMax(int max, TKyrnImageTrackBar* self) {
  // The cell count is capped at kMaxImages. The charge is sized for at least zero cells and is
  // made before Rebuild creates the controls, so Max 3 charges three frames plus three images.
  const int cells = std::min(max, kMaxImages);
  // Each cell is a frame and its image, charged before they are made.
  self->ScriptCharge(&self->m_cells)
      .Resize(size_t(std::max(cells, 0)) * (KyrnControlKindBytes(Control::staticMetaObject) +
                                             KyrnControlKindBytes(kyrn::ui::Image::staticMetaObject)));
  self->m_max = cells;
  self->Rebuild();
}
int TKyrnImageTrackBar::ScriptGetValue(TKyrnImageTrackBar* self) { return self->m_value; }
void TKyrnImageTrackBar::ScriptSetValue(int value, TKyrnImageTrackBar* self) { self->SetValue(value); }
bool TKyrnImageTrackBar::ScriptGetEffectEnabled(TKyrnImageTrackBar* self) { return self->m_effectEnabled; }
// Read at the next EnterCell; glows that are already on stay as they are.
void TKyrnImageTrackBar::ScriptSetEffectEnabled(bool on, TKyrnImageTrackBar* self) { self->m_effectEnabled = on; }
bool TKyrnImageTrackBar::ScriptGetInnerEffectEnabled(TKyrnImageTrackBar* self) {
  return self->m_innerEffectEnabled;
}
void TKyrnImageTrackBar::ScriptSetInnerEffectEnabled(bool on, TKyrnImageTrackBar* self) {
  self->m_innerEffectEnabled = on;
}
uint32_t TKyrnImageTrackBar::ScriptGetEffectColor(TKyrnImageTrackBar* self) { return self->m_effectColor; }
void TKyrnImageTrackBar::ScriptSetEffectColor(uint32_t color, TKyrnImageTrackBar* self) {
  self->m_effectColor = color;
  // The new color reaches every cell at once but only shows on cells whose glow is on.
  for (Cell& cell : self->m_cells) {
    cell.glowColor = color;
    self->ApplyGlows(cell);
  }
}
uint32_t TKyrnImageTrackBar::ScriptGetInnerEffectColor(TKyrnImageTrackBar* self) {
  return self->m_innerEffectColor;
}
void TKyrnImageTrackBar::ScriptSetInnerEffectColor(uint32_t color, TKyrnImageTrackBar* self) {
  self->m_innerEffectColor = color;
  for (Cell& cell : self->m_cells) {
    cell.innerGlowColor = color;
    self->ApplyGlows(cell);
  }
}
uint32_t TKyrnImageTrackBar::ScriptGetSelectedEffectColor(TKyrnImageTrackBar* self) {
  return self->m_selectedEffectColor;
}
void TKyrnImageTrackBar::ScriptSetSelectedEffectColor(uint32_t color, TKyrnImageTrackBar* self) {
  // Takes effect from the next press on; cells already pressed keep their color.
  self->m_selectedEffectColor = color;
}
int TKyrnImageTrackBar::ScriptGetAutoAdjust(TKyrnImageTrackBar* self) { return self->m_autoAdjust; }
void TKyrnImageTrackBar::ScriptSetAutoAdjust(int adjust, TKyrnImageTrackBar* self) {
  // Not range-checked; a value outside the four cases makes Layout leave all sizes alone.
  self->m_autoAdjust = adjust;
  self->Layout();
}
int TKyrnImageTrackBar::ScriptGetWrapMode(TKyrnImageTrackBar* self) {
  // The stored mode is passed through WrapModeFromScript again, so the getter reports only 0 to 3.
  return self->m_cells.empty() ? 0 : WrapModeFromScript(int(self->m_cells.front().image->wrapMode()));
}
void TKyrnImageTrackBar::ScriptSetWrapMode(int mode, TKyrnImageTrackBar* self) {
  for (Cell& cell : self->m_cells) {
    cell.image->setWrapMode(static_cast<kyrn::ui::ImageWrapMode>(WrapModeFromScript(mode)));
  }
  self->Layout();
}

TKyrnBitmap* TKyrnImageTrackBar::ScriptGetTrueBitmap(TKyrnImageTrackBar* self) { return self->m_trueBitmap.get(); }
void TKyrnImageTrackBar::ScriptSetTrueBitmap(TKyrnBitmap* const& bitmap, TKyrnImageTrackBar* self) {
  // The script's bitmap is copied into the bar's own bitmap; the pointer itself is not kept.
  KyrnCopyScriptBitmap(*self->m_trueBitmap, bitmap);
}
TKyrnBitmap* TKyrnImageTrackBar::ScriptGetFalseBitmap(TKyrnImageTrackBar* self) { return self->m_falseBitmap.get(); }
void TKyrnImageTrackBar::ScriptSetFalseBitmap(TKyrnBitmap* const& bitmap, TKyrnImageTrackBar* self) {
  KyrnCopyScriptBitmap(*self->m_falseBitmap, bitmap);
}

namespace {

void RegisterImageTrackBarMembers(TKyrnScriptBuildHelper& h, const std::string& type) {
  using T = TKyrnImageTrackBar;
  // Every native takes self as its last parameter, the form that is passed through KyrnObjLast.
  h.RegisterProperty(type, "ImageAlignment", "Align", KyrnObjLast<&T::ScriptGetImageAlignment>(),
                     KyrnObjLast<&T::ScriptSetImageAlignment>());
  h.RegisterProperty(type, "ImageWidth", "int", KyrnObjLast<&T::ScriptGetImageWidth>(),
                     KyrnObjLast<&T::ScriptSetImageWidth>());
  h.RegisterProperty(type, "ImageHeight", "int", KyrnObjLast<&T::ScriptGetImageHeight>(),
                     KyrnObjLast<&T::ScriptSetImageHeight>());
  h.RegisterProperty(type, "Max", "int", KyrnObjLast<&T::ScriptGetMax>(), KyrnObjLast<&T::ScriptSetMax>());
  h.RegisterProperty(type, "Value", "int", KyrnObjLast<&T::ScriptGetValue>(), KyrnObjLast<&T::ScriptSetValue>());
  h.RegisterProperty(type, "EffectEnabled", "bool", KyrnObjLast<&T::ScriptGetEffectEnabled>(),
                     KyrnObjLast<&T::ScriptSetEffectEnabled>());
  h.RegisterProperty(type, "InnerEffectEnabled", "bool", KyrnObjLast<&T::ScriptGetInnerEffectEnabled>(),
                     KyrnObjLast<&T::ScriptSetInnerEffectEnabled>());
  h.RegisterProperty(type, "EffectColor", "Color", KyrnObjLast<&T::ScriptGetEffectColor>(),
                     KyrnObjLast<&T::ScriptSetEffectColor>());
  h.RegisterProperty(type, "InnerEffectColor", "Color", KyrnObjLast<&T::ScriptGetInnerEffectColor>(),
                     KyrnObjLast<&T::ScriptSetInnerEffectColor>());
  h.RegisterProperty(type, "SelectedEffectColor", "Color", KyrnObjLast<&T::ScriptGetSelectedEffectColor>(),
                     KyrnObjLast<&T::ScriptSetSelectedEffectColor>());
  h.RegisterProperty(type, "AutoAdjust", "ImageAdjust", KyrnObjLast<&T::ScriptGetAutoAdjust>(),
                     KyrnObjLast<&T::ScriptSetAutoAdjust>());
  h.RegisterProperty(type, "WrapMode", "ImageWrapMode", KyrnObjLast<&T::ScriptGetWrapMode>(),
                     KyrnObjLast<&T::ScriptSetWrapMode>());
  // The two bitmaps are registered as reference properties with the handle type Bitmap@.
  h.RegisterRefProperty(type, "TrueBitmap", "Bitmap@", KyrnObjLast<&T::ScriptGetTrueBitmap>(),
                        KyrnObjLast<&T::ScriptSetTrueBitmap>());
  h.RegisterRefProperty(type, "FalseBitmap", "Bitmap@", KyrnObjLast<&T::ScriptGetFalseBitmap>(),
                        KyrnObjLast<&T::ScriptSetFalseBitmap>());
}

}  // namespace

// Registers ImageTrackBar as a control type whose own members come from
// RegisterImageTrackBarMembers.
void TKyrnImageTrackBar::Register(TKyrnScriptInstance& instance) {
  KyrnRegisterControlType<TKyrnImageTrackBar>(
      KyrnBuildHelper(instance), "ImageTrackBar",
      {.OwnMembers = &RegisterImageTrackBarMembers, .CastsBeforeOwnMembers = true});
}

KYRN_GUI_REGISTRATION(kyrnGuiImageTrackBar, 10, TKyrnImageTrackBar::Register)
