#pragma once
// The plain script controls: Rectangle, Panel, Label, Button, CheckBox, Edit, TrackBar,
// RadioButton, ComboBox, Memo and Image. Each is the toolkit control of the same name with
// the script control parts (events, effect, change hook where it has OnChange); the script
// members map onto the toolkit control's own properties.

#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <functional>
#include <memory>

#include <kyrn_toolkit/controls/CheckBox.h>
#include <kyrn_toolkit/controls/ComboBox.h>
#include <kyrn_toolkit/controls/Edit.h>
#include <kyrn_toolkit/controls/Image.h>
#include <kyrn_toolkit/controls/Label.h>
#include <kyrn_toolkit/controls/Memo.h>
#include <kyrn_toolkit/controls/Panel.h>
#include <kyrn_toolkit/controls/RadioButton.h>
#include <kyrn_toolkit/controls/Rectangle.h>
#include <kyrn_toolkit/controls/TrackBar.h>

#include "KyrnBitmap.h"
#include "KyrnScriptGUIControls.h"

#include <VelmoraComponents/Q9ImageButton.h>

// The toolkit base of the script Button: the image button of the component package.
using TKyrnButtonBase = TQ9ImageButton;

class TKyrnScriptInstance;

class TKyrnRectangle : public TKyrnControlOf<TKyrnControl, kyrn::ui::Rectangle> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "Rectangle"; }
  static void Register(TKyrnScriptInstance& instance);

  template <std::uint8_t Bit>
  static bool ScriptGetBorder(TKyrnRectangle* self) {
    return (self->sides() & Bit) != 0;
  }
  template <std::uint8_t Bit>
  static void ScriptSetBorder(bool drawn, TKyrnRectangle* self) {
    self->setSides(static_cast<std::uint8_t>(drawn ? (self->sides() | Bit) : (self->sides() & ~Bit)));
  }
  static float ScriptGetRadius(TKyrnRectangle* self);
  static void ScriptSetRadius(float radius, TKyrnRectangle* self);
  static void ScriptSetBorders(bool left, bool top, bool right, bool bottom, TKyrnRectangle* self);
};

class TKyrnPanel : public TKyrnControlOf<TKyrnControl, kyrn::ui::Panel> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "Panel"; }
  static void Register(TKyrnScriptInstance& instance);
};

class TKyrnLabel : public TKyrnControlOf<TKyrnTextControl, kyrn::ui::Label> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "Label"; }
  static void Register(TKyrnScriptInstance& instance);
};

// A control that owns a script bitmap and shows a copy of it. Every change of the bitmap
// (written through Bitmap, drawn into it by a script or by native code, copied in from a
// linked source) reaches the control through the bitmap's change hook at once; a change made
// on another thread is shown once the control's thread gets to it.
template <class Self>
class TKyrnBitmapHolder {
 public:
  TKyrnBitmapHolder() : m_hook(m_bitmap->OnChange([this] { BitmapChanged(); })) {}
  TKyrnBitmapHolder(const TKyrnBitmapHolder&) = delete;
  TKyrnBitmapHolder& operator=(const TKyrnBitmapHolder&) = delete;

  TKyrnBitmap& OwnBitmap() { return *m_bitmap; }

  static TKyrnBitmap* ScriptGetBitmap(Self* self);
  static void ScriptSetBitmap(TKyrnBitmap* const& bitmap, Self* self);

 private:
  void BitmapChanged() {
    Self* self = static_cast<Self*>(this);
    if (QThread::currentThread() == self->thread()) {
      self->ShowBitmap(m_bitmap->Image());
      return;
    }
    // Dropped when the control is gone before its thread gets to it.
    QMetaObject::invokeMethod(self, [self] { self->ShowBitmap(self->OwnBitmap().Image()); }, Qt::QueuedConnection);
  }

  std::unique_ptr<TKyrnBitmap> m_bitmap = std::make_unique<TKyrnBitmap>();
  TKyrnBitmapChangeHook m_hook;  // after m_bitmap: registered with it, reset before it goes
};

class TKyrnButton : public TKyrnControlOf<TKyrnTextControl, TKyrnButtonBase>,
                    public TKyrnBitmapHolder<TKyrnButton> {
 public:
  explicit TKyrnButton(kyrn::ui::Control* parent);
  std::string ScriptClassName() const override { return "Button"; }
  static void Register(TKyrnScriptInstance& instance);
  void ShowBitmap(const QImage& image) { SetBitmap(image); }
};

class TKyrnCheckBox : public TKyrnControlOf<TKyrnTextControl, kyrn::ui::CheckBox, kyrnWithChange> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "CheckBox"; }
  static void Register(TKyrnScriptInstance& instance);
};

class TKyrnEdit : public TKyrnControlOf<TKyrnControl, kyrn::ui::Edit, kyrnWithChange> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "Edit"; }
  static void Register(TKyrnScriptInstance& instance);
};

class TKyrnTrackBar : public TKyrnControlOf<TKyrnControl, kyrn::ui::TrackBar, kyrnWithChange> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "TrackBar"; }
  static void Register(TKyrnScriptInstance& instance);
};

class TKyrnRadioButton : public TKyrnControlOf<TKyrnTextControl, kyrn::ui::RadioButton, kyrnWithChange> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "RadioButton"; }
  static void Register(TKyrnScriptInstance& instance);
};

class TKyrnComboBox : public TKyrnControlOf<TKyrnControl, kyrn::ui::ComboBox, kyrnWithChange> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "ComboBox"; }
  static void Register(TKyrnScriptInstance& instance);

  static void ScriptAddItem(const std::string& value, TKyrnComboBox* self);
  static void ScriptAddObjectItem(const std::string& caption, TKyrnObject* value, TKyrnComboBox* self);
  static void ScriptDeleteItem(int index, TKyrnComboBox* self);
  static int ScriptIndexOf(const std::string& value, TKyrnComboBox* self);
  static int ScriptIndexOfObject(TKyrnObject* value, TKyrnComboBox* self);
  static void ScriptClear(TKyrnComboBox* self);
  static std::string ScriptGetItem(int index, TKyrnComboBox* self);
  static TKyrnObject* ScriptGetItemObject(int index, TKyrnComboBox* self);
  static void ScriptSetItemText(int index, const std::string& value, TKyrnComboBox* self);
  static void ScriptSetItemObject(int index, TKyrnObject* value, TKyrnComboBox* self);
  static void ScriptSetItemTextObject(int index, const std::string& caption, TKyrnObject* value,
                                      TKyrnComboBox* self);

 private:
  // The first item of this text is aligned to the top of its row.
  void AlignFirstToTop(const QString& text);
  // Appends an item the script hands over, charged to the script (KyrnScriptHeldText.h).
  void AddScriptItem(const std::string& caption, TKyrnObject* value);
  // What the item at `index` holds for the script (0 outside the items).
  size_t ItemBytes(int index) const;
};

class TKyrnMemo : public TKyrnControlOf<TKyrnControl, kyrn::ui::Memo, kyrnWithChange> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "Memo"; }
  static void Register(TKyrnScriptInstance& instance);

  static void ScriptSetText(const std::string& text, TKyrnMemo* self);
  static void ScriptAppend(const std::string& line, TKyrnMemo* self);

 private:
  // Runs a change of the text that leaves at most `atMostCharacters` characters on at most
  // `atMostLines` lines, charged to the script as the document it makes (KyrnScriptHeldText.h).
  void Keep(qsizetype atMostCharacters, qsizetype atMostLines, const std::function<void()>& change);
};

class TKyrnImage : public TKyrnControlOf<TKyrnControl, kyrn::ui::Image>, public TKyrnBitmapHolder<TKyrnImage> {
 public:
  using TKyrnControlOf::TKyrnControlOf;
  std::string ScriptClassName() const override { return "Image"; }
  static void Register(TKyrnScriptInstance& instance);
  void ShowBitmap(const QImage& image) { setBitmap(image); }

  static int ScriptGetWrapMode(TKyrnImage* self);
  static void ScriptSetWrapMode(int mode, TKyrnImage* self);
};
