// The knob and the image track bar as scripts and users drive them: the knob's angle unit,
// limits and drags; the track bar's layout, value limits, hover preview and click commit.
#include <QMouseEvent>
#include <cmath>

#include "GuiScriptTestFixture.h"
#include "HangWatch.h"
#include "gui/KyrnScriptGUIImageTrackBar.h"
#include "gui/KyrnScriptGUIKnob.h"

namespace {

using kyrn::ui::Control;

class CompositeScript : public GuiScriptTest {
 protected:
  void TearDown() override {
    std::set<const TKyrnBitmap*> own;
    if (auto* knob = FindAs<TKyrnKnob>("K")) own.insert(TKyrnKnob::ScriptGetBitmap(knob));
    if (auto* bar = FindAs<TKyrnImageTrackBar>("T")) {
      own.insert(TKyrnImageTrackBar::ScriptGetTrueBitmap(bar));
      own.insert(TKyrnImageTrackBar::ScriptGetFalseBitmap(bar));
    }
    FreeScriptBitmaps(own);
    GuiScriptTest::TearDown();
  }
  template <class T>
  T* FindAs(const char* name) {
    return dynamic_cast<T*>(Find(QString::fromLatin1(name)));
  }
  // The viewport point of a point in a control's own coordinates.
  QPoint At(const Control* control, QPointF local) const {
    return m_view->mapFromScene(control->mapToScene(local));
  }
  void MoveTo(QPoint at, Qt::MouseButtons held = Qt::NoButton) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(m_view->viewport()->mapToGlobal(at)), Qt::NoButton,
                     held, Qt::NoModifier);
    QApplication::sendEvent(m_view->viewport(), &move);
  }
};

// ---- knob -------------------------------------------------------------------------------------------

constexpr const char* kKnobScript = R"(
  Knob@ knob;
  void Down(Object @Caller, MouseButton Button, ShiftSet @Modifiers, float X, float Y) {
    Script.Print('down ' + int(knob.KnobAngle));
  }
  void Up(Object @Caller, MouseButton Button, ShiftSet @Modifiers, float X, float Y) {
    Script.Print('up ' + int(knob.KnobAngle));
  }
  void main() {
    @knob = Knob(MainContainer);
    knob.Name = 'K';
    knob.SetPositionSize(50, 50, 100, 100);
    @knob.Bitmap = Bitmap(20, 20);
    @knob.OnMouseDown = @Down;
    @knob.OnMouseUp = @Up;
  }
)";

TEST_F(CompositeScript, KnobKeepsItsOwnAngleUnitAndLimits) {
  ASSERT_TRUE(Run(kKnobScript)) << LogText().toStdString();
  auto* knob = FindAs<TKyrnKnob>("K");
  ASSERT_NE(knob, nullptr);
  using K = TKyrnKnob;
  // Defaults.
  EXPECT_FLOAT_EQ(K::ScriptGetMax(knob), 6.28518533706665f);
  EXPECT_FLOAT_EQ(K::ScriptGetMin(knob), 0);
  EXPECT_FLOAT_EQ(K::ScriptGetValue(knob), 0);
  EXPECT_FLOAT_EQ(K::ScriptGetAngleRange(knob), 360);
  EXPECT_TRUE(K::ScriptGetEffectEnabled(knob));
  EXPECT_EQ(K::ScriptGetEffectColor(knob), 0xFF87CEEBu);
  EXPECT_EQ(K::ScriptGetZeroDirection(knob), 0);

  // One unit is 57.2775475050922 degrees, not 180 / pi; Value reads back with the defaults.
  K::ScriptSetValue(1, knob);
  EXPECT_NEAR(K::ScriptGetKnobAngle(knob), 57.2775475050922, 1e-4);
  EXPECT_NEAR(K::ScriptGetValue(knob), 1, 1e-5);
  EXPECT_NEAR(knob->Picture()->angle(), 57.2775475050922, 1e-4);

  // Other limits scale what Value reads; writes are limited to them.
  K::ScriptSetMax(1, knob);
  K::ScriptSetValue(0.5f, knob);
  EXPECT_FLOAT_EQ(knob->StoredValue(), 0.5f);
  EXPECT_NEAR(K::ScriptGetValue(knob), 0.0795521, 1e-6);
  K::ScriptSetValue(3, knob);
  EXPECT_FLOAT_EQ(knob->StoredValue(), 1);
  K::ScriptSetValue(-3, knob);
  EXPECT_FLOAT_EQ(knob->StoredValue(), 0);

  // The angle range is only kept, within 0..360.
  for (auto [written, read] : {std::pair{500.0f, 360.0f}, {-5.0f, 0.0f}, {90.0f, 90.0f}}) {
    K::ScriptSetAngleRange(written, knob);
    EXPECT_FLOAT_EQ(K::ScriptGetAngleRange(knob), read) << written;
  }

  // The zero direction turns the face at once.
  K::ScriptSetZeroDirection(2, knob);  // Right
  EXPECT_FLOAT_EQ(knob->Picture()->angle(), 90);

  // A new face resets the value to 0 limited to Min..Max.
  K::ScriptSetMin(0.25f, knob);
  TKyrnKnob::ScriptSetBitmap(nullptr, knob);
  EXPECT_FLOAT_EQ(knob->StoredValue(), 0.25f);
}

TEST_F(CompositeScript, KnobTurnsByTheDragAngleAndTheHandlersSeeTheNewValue) {
  ASSERT_TRUE(Run(kKnobScript)) << LogText().toStdString();
  auto* knob = FindAs<TKyrnKnob>("K");
  ASSERT_NE(knob, nullptr);
  m_log.clear();

  // A quarter turn clockwise: from the centre offset (10, -10) to (10, 10).
  Mouse(QEvent::MouseButtonPress, At(knob, {60, 40}), Qt::LeftButton);
  MoveTo(At(knob, {60, 60}), Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, At(knob, {60, 60}), Qt::LeftButton);
  EXPECT_NEAR(TKyrnKnob::ScriptGetKnobAngle(knob), 89.9713612288, 1e-3);
  EXPECT_EQ(Printed(), QStringList({"down 0", "up 89"}));

  // Past Max a drag is not limited; a later Value write limits again.
  const float before = knob->StoredValue();
  Mouse(QEvent::MouseButtonPress, At(knob, {60, 40}), Qt::LeftButton);
  MoveTo(At(knob, {40, 60}), Qt::LeftButton);  // another half turn
  Mouse(QEvent::MouseButtonRelease, At(knob, {40, 60}), Qt::LeftButton);
  EXPECT_NEAR(knob->StoredValue(), before + float(M_PI), 1e-4);
  TKyrnKnob::ScriptSetMax(1, knob);
  TKyrnKnob::ScriptSetValue(knob->StoredValue(), knob);
  EXPECT_FLOAT_EQ(knob->StoredValue(), 1);
}

TEST_F(CompositeScript, KnobDragsThatDoNotTurnOrAreCancelled) {
  ASSERT_TRUE(Run(kKnobScript)) << LogText().toStdString();
  auto* knob = FindAs<TKyrnKnob>("K");
  ASSERT_NE(knob, nullptr);
  TKyrnKnob::ScriptSetValue(1, knob);

  // Starting level with the centre (or straight above it) does not turn the knob.
  for (QPointF start : {QPointF(80, 50), QPointF(50, 20)}) {
    Mouse(QEvent::MouseButtonPress, At(knob, start), Qt::LeftButton);
    MoveTo(At(knob, {70, 80}), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, At(knob, {70, 80}), Qt::LeftButton);
    EXPECT_FLOAT_EQ(knob->StoredValue(), 1) << start.x() << "," << start.y();
  }

  // A right press during a drag restores the value it had when the drag began.
  Mouse(QEvent::MouseButtonPress, At(knob, {60, 40}), Qt::LeftButton);
  MoveTo(At(knob, {60, 60}), Qt::LeftButton);
  EXPECT_GT(knob->StoredValue(), 2);
  Mouse(QEvent::MouseButtonPress, At(knob, {60, 60}), Qt::RightButton);
  EXPECT_FLOAT_EQ(knob->StoredValue(), 1);
  Mouse(QEvent::MouseButtonRelease, At(knob, {60, 60}), Qt::LeftButton);

  // Leaving the knob during a drag cancels it too, and the glow goes off.
  Control* area = knob->HitArea();
  Mouse(QEvent::MouseButtonPress, At(knob, {60, 40}), Qt::LeftButton);
  MoveTo(At(knob, {60, 60}), Qt::LeftButton);
  area->events().onMouseEnter(*area);
  EXPECT_EQ(knob->Picture()->visualEffectType(), kyrn::ui::EffectType::Glow);
  area->events().onMouseLeave(*area);
  EXPECT_FLOAT_EQ(knob->StoredValue(), 1);
  EXPECT_EQ(knob->Picture()->visualEffectType(), kyrn::ui::EffectType::None);
  Mouse(QEvent::MouseButtonRelease, At(knob, {60, 60}), Qt::LeftButton);

  // A cancelled drag keeps its start for a later right press; one that ended with the left
  // button's release does not: a right press then starts from 0.
  Mouse(QEvent::MouseButtonPress, At(knob, {60, 60}), Qt::RightButton);
  Mouse(QEvent::MouseButtonRelease, At(knob, {60, 60}), Qt::RightButton);
  EXPECT_FLOAT_EQ(knob->StoredValue(), 1);
  Mouse(QEvent::MouseButtonPress, At(knob, {60, 40}), Qt::LeftButton);
  MoveTo(At(knob, {60, 60}), Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, At(knob, {60, 60}), Qt::LeftButton);
  EXPECT_GT(knob->StoredValue(), 2);
  Mouse(QEvent::MouseButtonPress, At(knob, {60, 60}), Qt::RightButton);
  Mouse(QEvent::MouseButtonRelease, At(knob, {60, 60}), Qt::RightButton);
  EXPECT_FLOAT_EQ(knob->StoredValue(), 0);
}

// ---- image track bar ---------------------------------------------------------------------------------

constexpr const char* kTrackBarScript = R"(
  void main() {
    ImageTrackBar@ bar = ImageTrackBar(MainContainer);
    bar.Name = 'T';
    bar.SetPositionSize(20, 20, 104, 24);
    Script.Print('before ' + bar.ImageWidth);
    bar.ImageWidth = 50;
    Script.Print('still ' + bar.ImageWidth);
    Bitmap@ on = Bitmap(4, 4); on.Fill(ARGBToColor(0xFFFF0000));
    Bitmap@ off = Bitmap(4, 4); off.Fill(ARGBToColor(0xFF808080));
    @bar.TrueBitmap = on;
    @bar.FalseBitmap = off;
    bar.Max = 5;
  }
)";

TEST_F(CompositeScript, ImageTrackBarLaysOutMaxImagesAndLimitsItsValue) {
  ASSERT_TRUE(Run(kTrackBarScript)) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({"before 0", "still 0"}));
  auto* bar = FindAs<TKyrnImageTrackBar>("T");
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->Cells().size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const Control& frame = *bar->Cells()[i].frame;
    EXPECT_EQ(frame.geometry(), QRectF(4 + 20 * int(i), 0, 20, 20)) << i;
  }
  using T = TKyrnImageTrackBar;
  for (auto [written, stored] : {std::pair{7, 5}, {0, 0}, {-2, 0}, {3, 3}, {1, 1}}) {
    T::ScriptSetValue(written, bar);
    EXPECT_EQ(T::ScriptGetValue(bar), stored) << written;
  }
  EXPECT_EQ(bar->Cells()[0].image->bitmap().pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(bar->Cells()[1].image->bitmap().pixel(0, 0), 0xFF808080u);

  // Writing Max again rebuilds the row and resets the value.
  T::ScriptSetMax(3, bar);
  EXPECT_EQ(bar->Cells().size(), 3u);
  EXPECT_EQ(T::ScriptGetValue(bar), 0);

  // ImageFit sizes the control from the images.
  T::ScriptSetAutoAdjust(TKyrnImageTrackBar::ImageFit, bar);
  T::ScriptSetImageWidth(16, bar);
  T::ScriptSetImageHeight(16, bar);
  T::ScriptSetMax(4, bar);
  EXPECT_EQ(bar->size(), QSizeF(68, 20));
  EXPECT_EQ(T::ScriptGetImageWidth(bar), 16);
}

// A bar that sizes itself from its images lays itself out when one of its bitmaps takes a copy
// from a linked source, and raises OnResize then. Its handler narrows the bar again (the next
// layout resizes it once more) and updates the source's destinations from inside the copy:
// nothing of the source is locked while a destination takes its copy.
TEST_F(CompositeScript, AnOnResizeRaisedByACopyMayUpdateTheSameSourceAgain) {
  const HangWatch watch("an OnResize that updates the copying source", std::chrono::seconds(60));
  ASSERT_TRUE(Run(R"(
    ImageTrackBar@ Bar;
    Bitmap@ Source;
    int Updates = 0;
    void Resized(Object@ Caller) {
      Bar.Width = 10;
      if (Source is null || Updates >= 8) return;
      ++Updates;
      Source.UpdateDestinations();
    }
    void main() {
      @Bar = ImageTrackBar(MainContainer);
      Bar.Name = 'T';
      Bar.AutoAdjust = ImageAdjust::ImageWidth;
      Bar.ImageWidth = 20;
      Bar.Max = 3;
      @Bar.OnResize = @Resized;
      Bar.Width = 30;
      @Source = Bitmap(4, 4);
      Source.Fill(ARGBToColor(0xFF00FF00));
      Bar.TrueBitmap.SetSource(Source);
      Source.Fill(ARGBToColor(0xFF0000FF));
      Source.UpdateDestinations();
      Script.Print('updates ' + (Updates > 0) + ' ' + uint(Bar.TrueBitmap.GetPixel(3, 3)));
    }
  )")) << LogText().toStdString();
  EXPECT_EQ(Printed(), QStringList({QString("updates true %1").arg(0xFF0000FFu)})) << LogText().toStdString();
}

TEST_F(CompositeScript, ImageTrackBarPreviewsOnHoverAndCommitsOnClick) {
  ASSERT_TRUE(Run(kTrackBarScript)) << LogText().toStdString();
  auto* bar = FindAs<TKyrnImageTrackBar>("T");
  ASSERT_NE(bar, nullptr);
  TKyrnImageTrackBar::ScriptSetValue(1, bar);
  const Control* third = bar->Cells()[2].frame;
  const QPoint onThird = At(third, {10, 10});
  const QPoint outside = At(bar, {50, 60});

  MoveTo(onThird);
  EXPECT_EQ(bar->Value(), 3);
  EXPECT_EQ(bar->Cells()[2].image->bitmap().pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(bar->Cells()[0].frame->visualEffectType(), kyrn::ui::EffectType::Glow);
  MoveTo(outside);
  EXPECT_EQ(bar->Value(), 1);
  EXPECT_EQ(bar->Cells()[0].frame->visualEffectType(), kyrn::ui::EffectType::None);

  MoveTo(onThird);
  Mouse(QEvent::MouseButtonPress, onThird, Qt::LeftButton);
  EXPECT_EQ(bar->Cells()[1].glowColor, 0xFFA0522Du);  // pressed images up to the third
  EXPECT_EQ(bar->Cells()[3].glowColor, 0xFF87CEEBu);
  Mouse(QEvent::MouseButtonRelease, onThird, Qt::LeftButton);
  EXPECT_EQ(bar->Cells()[1].glowColor, 0xFF87CEEBu);
  MoveTo(outside);
  EXPECT_EQ(bar->Value(), 3);
}

}  // namespace
