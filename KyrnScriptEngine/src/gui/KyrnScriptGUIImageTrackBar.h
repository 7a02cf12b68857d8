#pragma once
// The script type ImageTrackBar: a rating-style row of Max equal images, of which the first
// Value show the true bitmap and the others the false bitmap. Hovering an image previews the
// value up to it, clicking commits that value, leaving the row falls back to the committed
// value; glows mark the hovered and the pressed images.

#include <QtCore/QPointer>
#include <memory>
#include <vector>

#include <kyrn_toolkit/controls/Image.h>

#include "KyrnBitmap.h"
#include "KyrnScriptGUIControls.h"

class TKyrnScriptInstance;

class TKyrnImageTrackBar : public TKyrnContainer {
 public:
  // How image size and control size follow each other (the script enum ImageAdjust).
  enum Adjust : int { LayoutFit = 0, ImageWidth = 1, ImageHeight = 2, ImageFit = 3 };
  // Space between the row and the control's left edge and, for the image height, its edges.
  static constexpr int kBorder = 4;
  // The most images a row holds: a larger Max is taken as this.
  static constexpr int kMaxImages = 1000;

  explicit TKyrnImageTrackBar(kyrn::ui::Control* parent);
  ~TKyrnImageTrackBar() override;
  std::string ScriptClassName() const override { return "ImageTrackBar"; }

  static void Register(TKyrnScriptInstance& instance);

  // One position of the row: the image carries the inner glow, the frame around it the glow.
  struct Cell {
    QPointer<kyrn::ui::Control> frame;
    QPointer<kyrn::ui::Image> image;
    bool glowOn = false;
    uint32_t glowColor = 0;
    bool innerGlowOn = false;
    uint32_t innerGlowColor = 0;
  };
  const std::vector<Cell>& Cells() const { return m_cells; }
  int Value() const { return m_value; }

  // Natives.
  static int ScriptGetImageAlignment(TKyrnImageTrackBar* self);
  static void ScriptSetImageAlignment(int align, TKyrnImageTrackBar* self);
  static int ScriptGetImageWidth(TKyrnImageTrackBar* self);
  static void ScriptSetImageWidth(int width, TKyrnImageTrackBar* self);
  static int ScriptGetImageHeight(TKyrnImageTrackBar* self);
  static void ScriptSetImageHeight(int height, TKyrnImageTrackBar* self);
  static int ScriptGetMax(TKyrnImageTrackBar* self);
  static void ScriptSetMax(int max, TKyrnImageTrackBar* self);
  static int ScriptGetValue(TKyrnImageTrackBar* self);
  static void ScriptSetValue(int value, TKyrnImageTrackBar* self);
  static bool ScriptGetEffectEnabled(TKyrnImageTrackBar* self);
  static void ScriptSetEffectEnabled(bool on, TKyrnImageTrackBar* self);
  static bool ScriptGetInnerEffectEnabled(TKyrnImageTrackBar* self);
  static void ScriptSetInnerEffectEnabled(bool on, TKyrnImageTrackBar* self);
  static uint32_t ScriptGetEffectColor(TKyrnImageTrackBar* self);
  static void ScriptSetEffectColor(uint32_t color, TKyrnImageTrackBar* self);
  static uint32_t ScriptGetInnerEffectColor(TKyrnImageTrackBar* self);
  static void ScriptSetInnerEffectColor(uint32_t color, TKyrnImageTrackBar* self);
  static uint32_t ScriptGetSelectedEffectColor(TKyrnImageTrackBar* self);
  static void ScriptSetSelectedEffectColor(uint32_t color, TKyrnImageTrackBar* self);
  static int ScriptGetAutoAdjust(TKyrnImageTrackBar* self);
  static void ScriptSetAutoAdjust(int adjust, TKyrnImageTrackBar* self);
  static int ScriptGetWrapMode(TKyrnImageTrackBar* self);
  static void ScriptSetWrapMode(int mode, TKyrnImageTrackBar* self);
  static TKyrnBitmap* ScriptGetTrueBitmap(TKyrnImageTrackBar* self);
  static void ScriptSetTrueBitmap(TKyrnBitmap* const& bitmap, TKyrnImageTrackBar* self);
  static TKyrnBitmap* ScriptGetFalseBitmap(TKyrnImageTrackBar* self);
  static void ScriptSetFalseBitmap(TKyrnBitmap* const& bitmap, TKyrnImageTrackBar* self);

  // A new size lays the row out again.
  void setGeometry(const QRectF& rect) override;

 private:
  void FreeCells();
  void Rebuild();
  void SetValue(int value);
  void Layout();
  void ApplyGlows(Cell& cell) const;
  int PositionOf(const kyrn::ui::Control& frame) const;

  void EnterCell(int position);
  void LeaveCell();
  void PressCell(int position);
  void ReleaseCell(int position);

  std::vector<Cell> m_cells;
  int m_committedValue = 0;
  int m_autoAdjust = LayoutFit;
  std::unique_ptr<TKyrnBitmap> m_trueBitmap = std::make_unique<TKyrnBitmap>();
  std::unique_ptr<TKyrnBitmap> m_falseBitmap = std::make_unique<TKyrnBitmap>();
  int m_imageWidth = 0;
  int m_imageHeight = 0;
  int m_max = 0;
  int m_value = 0;
  bool m_effectEnabled = true;
  bool m_innerEffectEnabled = false;
  uint32_t m_effectColor = 0xFF87CEEB;
  uint32_t m_innerEffectColor = 0xFF87CEEB;
  uint32_t m_selectedEffectColor = 0xFFA0522D;
  bool m_layingOut = false;
  // After the bitmaps: a change of either shows at once.
  TKyrnBitmapChangeHook m_trueHook;
  TKyrnBitmapChangeHook m_falseHook;
};
