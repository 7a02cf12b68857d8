// Showcase of the composite controls: a knob turned part way, an image track bar with three of
// five images lit, a history menu open on its main list, and a wizard on its second page, with
// a graphic composer's drawing. Rendered offscreen and saved as showcase_composite.png in
// the working directory for a person to look at; the checks look at pixels.
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QSet>

#include <kyrn_toolkit/Clock.h>
#include <set>

#include "GuiScriptTestFixture.h"
#include "gui/KyrnScriptGUIImageTrackBar.h"
#include "gui/KyrnScriptGUIKnob.h"
#include "gui/KyrnScriptGUIPlainControls.h"
#include "gui/KyrnScriptGUIHistoryMenu.h"
#include "gui/KyrnScriptGUIWizard.h"
#include "KyrnScriptGraphics.h"
#include "LiveObjectCleanup.h"

namespace {

using kyrn::ui::Control;

// Size the view is resized to before the script runs, so that every control set by SetPositionSize
// fits inside it.
constexpr QSize kCompositeFormSize(1000, 640);
// The same colour the script uses for the knob's round face.
constexpr QRgb kFace = 0xFF455A64;
// The same colour the script uses for the front square of the track bar's lit image.
constexpr QRgb kLit = 0xFFFFB300;

// The knob face is a circle of radius 30 around (32, 32), filled one row at a time: for row y, dy
// is the distance from the row's centre to 32 and half = sqrt(900 - dy*dy); at y = 31, dy = -0.5,
// half ≈ 30, so the row spans x ≈ 2 to 62. The composer is locked while its shapes are built and
// unlocked before its bitmap updates the Image showing it.
constexpr const char* kCompositeScript = R"(
  Bitmap@ Square(uint back, uint front) {
    Bitmap@ b = Bitmap(32, 32);
    b.Fill(ARGBToColor(back));
    b.Fill(8, 8, 16, 16, ARGBToColor(front));
    return b;
  }
  void Block(GraphicComposer@ g, float left, float top, float right, float bottom) {
    GraphicObject@ o = g.CreatePolygon();
    o.AddPoint(left, top);
    o.AddPoint(right, top);
    o.AddPoint(right, bottom);
    o.AddPoint(left, bottom);
  }
  Label@ Caption(Control@ parent, string text, int left, int top) {
    Label@ l = Label(parent);
    l.Text = text;
    l.WordWrap = false;
    l.SetPositionSize(left, top, 260, 20);
    return l;
  }
  void main() {
    Container@ page = Container(MainContainer);
    page.Align = Align::Client;
    page.SetBackground(0, ARGBToColor(0xFFF5F5F5));

    Caption(page, 'Knob', 360, 16);
    Knob@ knob = Knob(page);
    knob.Name = 'Knob';
    knob.SetPositionSize(360, 40, 120, 120);
    // A round face, row by row, with a white pointer.
    Bitmap@ face = Bitmap(64, 64);
    face.Fill(ARGBToColor(0x00000000));
    for (int y = 2; y < 62; y++) {
      float dy = y + 0.5 - 32;
      float half = sqrt(900 - dy * dy);
      face.Fill(32 - half, y, 2 * half, 1, ARGBToColor(0xFF455A64));
    }
    face.Fill(29, 6, 6, 24, ARGBToColor(0xFFFFFFFF));
    @knob.Bitmap = face;
    knob.Value = 0.8;

    Caption(page, 'Image track bar', 360, 176);
    ImageTrackBar@ rating = ImageTrackBar(page);
    rating.Name = 'Rating';
    rating.SetPositionSize(360, 200, 184, 40);
    @rating.TrueBitmap = Square(0x00000000, 0xFFFFB300);
    @rating.FalseBitmap = Square(0x00000000, 0xFFBDBDBD);
    rating.Max = 5;
    rating.Value = 3;

    Container@ frame = Container(page);
    frame.SetPositionSize(560, 16, 420, 300);
    frame.SetBackgroundAndBorder(4, ARGBToColor(0xFFFFFFFF), 1, ARGBToColor(0xFFB0BEC5));
    frame.SetPaddings(10, 10, 10, 10);
    Wizard@ wizard = Wizard(frame);
    wizard.Name = 'Wizard';
    wizard.Align = Align::Client;
    wizard.TitleSize = 16;
    wizard.StepIndicatorColor = ARGBToColor(0xFFECEFF1);
    wizard.StepIndicatorSelectedColor = ARGBToColor(0xFF90CAF9);
    Container@ one = wizard.AppendPage('Account', 'Account', 'Who signs in to the session.');
    Container@ two = wizard.AppendPage('Server', 'Choose a server', 'The simulation server that renders the project.');
    wizard.AppendPage('Quality', 'Picture quality', 'Resolution and frame rate of the stream.');
    wizard.AppendPage('Done', 'Ready', 'Everything is set.');
    Caption(two, 'Server address: 192.0.2.10', 8, 8);
    Caption(two, 'Port: 7000', 8, 32);
    wizard.Start();
    wizard.PageIndex = 1;

    Container@ drawing = Container(page);
    drawing.Name = 'Drawing';
    drawing.SetPositionSize(360, 340, 620, 280);
    drawing.SetBackgroundAndBorder(4, ARGBToColor(0xFFFFFFFF), 1, ARGBToColor(0xFFB0BEC5));
    Caption(drawing, 'Site plan (graphic composer)', 12, 8);
    Image@ plan = Image(drawing);
    plan.Name = 'Plan';
    plan.SetPositionSize(12, 32, 596, 236);
    GraphicComposer@ g = GraphicComposer();
    g.SetSize(596, 236);
    plan.Bitmap.SetSource(g.GetBitmap(true));
    g.Lock();
    g.LineWidth = 2;
    g.LineColor = ARGBToColor(0xFF607D8B);
    g.FillColor = ARGBToColor(0xFFE8F5E9);
    Block(g, 10, 10, 586, 226);
    g.FillColor = ARGBToColor(0xFF90CAF9);
    g.LineColor = ARGBToColor(0xFF1565C0);
    Block(g, 40, 40, 200, 150);
    Block(g, 230, 40, 330, 190);
    g.FillColor = ARGBToColor(0xFFA5D6A7);
    g.LineColor = ARGBToColor(0xFF2E7D32);
    g.CreateEllipse(390, 50, 510, 170);
    g.LineColor = ARGBToColor(0xFFE65100);
    g.LineWidth = 5;
    GraphicObject@ path = g.CreatePolyline();
    float[] route = {20, 210, 210, 210, 210, 170, 380, 170, 450, 210, 570, 210};
    for (uint i = 0; i < route.length(); i += 2) path.AddPoint(route[i], route[i + 1]);
    g.Unlock();
    g.GetBitmap(true).UpdateDestinations();

    HistoryMenu@ menu = HistoryMenu(MainContainer);
    @menu.StartBitmap = Square(0xFF1565C0, 0xFFFFFFFF);
    @menu.StopBitmap = Square(0xFFC62828, 0xFFFFFFFF);
    HistoryMenuListItem@ scenes = menu.AppendListItem();
    scenes.Text = 'Scenes';
    @scenes.Bitmap = Square(0x00000000, 0xFF2E7D32);
    scenes.AppendItem().Text = 'Lobby';
    HistoryMenuContentItem@ camera = menu.AppendContentItem();
    camera.Text = 'Camera';
    @camera.Bitmap = Square(0x00000000, 0xFF6A1B9A);
    HistoryMenuItem@ help = menu.AppendItem();
    help.Text = 'Help';
    @help.Bitmap = Square(0x00000000, 0xFF00838F);
    menu.Open();
  }
)";

class CompositeShowcase : public GuiScriptTest {
 protected:
  void SetUp() override {
    // The manual clock is made current before the base fixture's set-up and cleared only after its
    // tear-down, so the fixture's whole lifetime runs on it and time moves only when the test
    // advances it.
    kyrn::ui::Clock::setCurrent(&m_clock);
    GuiScriptTest::SetUp();
    // Events are processed once so that the resize has taken effect before the script builds
    // controls.
    m_view->resize(kCompositeFormSize);
    ProcessEvents();
  }
  void TearDown() override {
    // A composer goes with its objects and its render bitmap, before the bitmaps it drew into.
    DeleteNewObjectsOf<TKyrnGraphicComposer>(m_before);
    // m_ownBitmaps holds the bitmaps the test collected as owned by controls, which are handed
    // over with the rest of the script's bitmaps to be freed.
    FreeScriptBitmaps(m_ownBitmaps);
    GuiScriptTest::TearDown();
    kyrn::ui::Clock::setCurrent(nullptr);
  }
  static QRect SceneRect(const Control* control) {
    // The control's own rectangle is mapped into scene coordinates, and toAlignedRect widens it to
    // whole pixels that cover it fully.
    return control->mapRectToScene(QRectF(0, 0, control->width(), control->height())).toAlignedRect();
  }
  // Filled by the test after the script runs; read only in TearDown.
  std::set<const TKyrnBitmap*> m_ownBitmaps;
  // Starts at 1000; the test moves it on by hand with advance.
  kyrn::ui::ManualClock m_clock{1000};
};

// Counts the pixels in region whose red, green and blue each lie within 12 of colour's; alpha is
// ignored.
int CountNear(const QImage& picture, const QRect& region, QRgb colour) {
  int count = 0;
  // Clipping keeps pixel reads inside the picture: a region partly outside counts only its inside
  // part, and one wholly outside gives 0.
  const QRect clipped = region.intersected(picture.rect());
  // QRect's bottom and right are inclusive, hence <= in both loops.
  for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
    for (int x = clipped.left(); x <= clipped.right(); ++x) {
      const QRgb p = picture.pixel(x, y);
      if (std::abs(qRed(p) - qRed(colour)) <= 12 && std::abs(qGreen(p) - qGreen(colour)) <= 12 &&
          std::abs(qBlue(p) - qBlue(colour)) <= 12) {
        ++count;
      }
    }
  }
  return count;
}

TEST_F(CompositeShowcase, KnobTrackBarHistoryMenuAndWizard) {
  ASSERT_TRUE(Run(kCompositeScript)) << LogText().toStdString();
  // The Image's own bitmap is the one the composer's bitmap was set as source into.
  if (auto* plan = dynamic_cast<TKyrnImage*>(Find(QStringLiteral("Plan")))) m_ownBitmaps.insert(&plan->OwnBitmap());
  // The controls' own bitmaps go with them; everything else the script made is freed after.
  for (const void* address : TKyrnLiveObjects::Snapshot()) {
    // Every live address is treated as a TKyrnObject; dynamic_cast then picks out menus and menu
    // items, whose start, stop and item bitmaps are owned by them.
    auto* object = static_cast<TKyrnObject*>(const_cast<void*>(address));
    if (auto* menu = dynamic_cast<TKyrnHistoryMenu*>(object)) {
      m_ownBitmaps.insert(TKyrnHistoryMenu::ScriptGetStartBitmap(menu));
      m_ownBitmaps.insert(TKyrnHistoryMenu::ScriptGetStopBitmap(menu));
    }
    if (auto* item = dynamic_cast<TKyrnHistoryMenuItem*>(object)) m_ownBitmaps.insert(&item->Bitmap());
  }
  if (auto* knob = dynamic_cast<TKyrnKnob*>(Find(QStringLiteral("Knob")))) {
    m_ownBitmaps.insert(TKyrnKnob::ScriptGetBitmap(knob));
  }
  if (auto* rating = dynamic_cast<TKyrnImageTrackBar*>(Find(QStringLiteral("Rating")))) {
    m_ownBitmaps.insert(TKyrnImageTrackBar::ScriptGetTrueBitmap(rating));
    m_ownBitmaps.insert(TKyrnImageTrackBar::ScriptGetFalseBitmap(rating));
  }
  m_clock.advance(250);  // the bar's fade-in
  ProcessEvents();
  // The picture is rendered on the application's window colour, so areas no control paints show
  // that colour rather than transparency.
  const QImage picture = m_view->renderToImage(QApplication::palette().color(QPalette::Window));
  const QString path = QDir::current().absoluteFilePath(QStringLiteral("showcase_composite.png"));
  EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();

  Control* knob = Find(QStringLiteral("Knob"));
  Control* rating = Find(QStringLiteral("Rating"));
  // Only the menu is cast, since its callout panel is needed below.
  auto* menu = dynamic_cast<TKyrnHistoryMenu*>(Find(QStringLiteral("HistoryMenu")));
  Control* wizard = Find(QStringLiteral("Wizard"));
  ASSERT_TRUE(knob && rating && menu && wizard);
  // The knob's region must show more than 2000 pixels of its face colour.
  EXPECT_GT(CountNear(picture, SceneRect(knob), kFace), 2000);
  // Value 3 of Max 5 lights three images, and each must contribute about 150 lit pixels.
  EXPECT_GT(CountNear(picture, SceneRect(rating), kLit), 3 * 150);
  // The callout panel is visible because the script ended with menu.Open().
  ASSERT_TRUE(menu->CalloutPanel()->isVisible());
  EXPECT_GT(CountNear(picture, SceneRect(menu->CalloutPanel()), 0xFF2E7D32), 50);  // the Scenes icon
  // The wizard is on page index 1, whose step indicator uses the selected colour.
  EXPECT_GT(CountNear(picture, SceneRect(wizard), 0xFF90CAF9), 200);               // the current step
  Control* plan = Find(QStringLiteral("Plan"));
  ASSERT_TRUE(plan);
  // The ellipse was filled with this colour, so its pixels must appear inside the Image's region.
  EXPECT_GT(CountNear(picture, SceneRect(plan), 0xFFA5D6A7), 2000);  // the composer's circle
}

}  // namespace
