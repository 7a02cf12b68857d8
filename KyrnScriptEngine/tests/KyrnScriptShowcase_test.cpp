// Showcase forms: a script builds a desktop-like form with every control type the package
// registers, and an interface around a live video display fed from a video thread. Both are
// rendered offscreen; the checks look at pixels, and each picture is saved into the working
// directory (showcase_form.png, showcase_video.png, showcase_composer.png) for a person to look
// at.
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QSet>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "GuiScriptTestFixture.h"
#include "KyrnBitmap.h"
#include "gui/KyrnScriptGUIPlainControls.h"
#include "KyrnScriptGraphics.h"
#include "KyrnVideoDisplay.h"
#include "LiveObjectCleanup.h"

namespace {

using kyrn::ui::Control;

// Layout checks compare edges against this size. For example, the tabs' right edge is 1280 - 1 -
// 4, because right() is inclusive and the tabs have a right margin of 4.
constexpr QSize kShowcaseFormSize(1280, 800);

class Showcase : public GuiScriptTest {
 protected:
  void SetUp() override {
    GuiScriptTest::SetUp();
    m_view->resize(kShowcaseFormSize);
    // Letting the view apply the new size before a script runs means scripts lay out into 1280 by
    // 800.
    ProcessEvents();
  }
  void TearDown() override {
    // A composer goes with its objects and its render bitmap.
    DeleteNewObjectsOf<TKyrnGraphicComposer>(m_before);
    // Script bitmaps are freed after the composers and before the base TearDown, while m_before
    // and the live-object registry are still available.
    FreeScriptBitmaps();
    GuiScriptTest::TearDown();
  }


  // Bitmaps a script made stay until the application frees them; the controls' own bitmaps
  // go with their controls.
  void FreeScriptBitmaps() {
    // Bitmaps are collected first and deleted after the loop, so no delete happens while the
    // snapshot is being walked or while IsControlBitmap reads other live objects.
    std::vector<TKyrnBitmap*> scriptBitmaps;
    for (const void* address : TKyrnLiveObjects::Snapshot()) {
      // Objects that existed before the test, and addresses that are no longer live, are skipped.
      if (m_before.count(address) != 0 || !TKyrnLiveObjects::IsLive(address)) continue;
      auto* bitmap = dynamic_cast<TKyrnBitmap*>(static_cast<TKyrnObject*>(const_cast<void*>(address)));
      // A button's or image's own bitmap is freed by its control, so deleting it here would free
      // it a second time.
      if (bitmap != nullptr && !IsControlBitmap(bitmap)) scriptBitmaps.push_back(bitmap);
    }
    for (TKyrnBitmap* bitmap : scriptBitmaps) delete bitmap;
  }
  // Every live object is scanned for a button or image whose OwnBitmap is this exact object, so
  // the cost is one snapshot scan per candidate bitmap.
  bool IsControlBitmap(const TKyrnBitmap* bitmap) const {
    for (const void* address : TKyrnLiveObjects::Snapshot()) {
      auto* object = static_cast<TKyrnObject*>(const_cast<void*>(address));
      if (auto* b = dynamic_cast<TKyrnButton*>(object); b != nullptr && &b->OwnBitmap() == bitmap) return true;
      if (auto* i = dynamic_cast<TKyrnImage*>(object); i != nullptr && &i->OwnBitmap() == bitmap) return true;
    }
    return false;
  }

  // The form as a window shows it: on the palette's window colour.
  QImage Render() const { return m_view->renderToImage(QApplication::palette().color(QPalette::Window)); }

  // Where a control is on the rendered picture.
  static QRect SceneRect(const Control* control) {
    // The control's local rectangle is mapped into scene coordinates, and toAlignedRect rounds it
    // outward to whole pixels for Inspect.
    return control->mapRectToScene(QRectF(0, 0, control->width(), control->height())).toAlignedRect();
  }
  Control* Named(const char* name) {
    // When Find returns null, for example for the open popup, every item of the control scene is
    // checked by name.
    Control* control = Find(QString::fromLatin1(name));
    if (control == nullptr) {
      // Open popups show in the scene's top layer: look there too.
      for (QGraphicsItem* item : m_view->controlScene()->items()) {
        // toGraphicsObject returns null for plain graphics items, and dynamic_cast of null stays
        // null, so such items are skipped.
        auto* candidate = dynamic_cast<Control*>(item->toGraphicsObject());
        if (candidate != nullptr && candidate->name() == QLatin1String(name)) return candidate;
      }
    }
    return control;
  }

  static void Save(const QImage& picture, const char* file) {
    const QString path = QDir::current().absoluteFilePath(QString::fromLatin1(file));
    // A failed save is a non-fatal failure, so the pixel checks still run.
    EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
  }
};

// ---- what a region of the picture holds ---------------------------------------------------------

struct RegionStats {
  // This counts unique QRgb values, alpha included, inside the clipped region.
  int distinctColours = 0;
  int darkPixels = 0;  // text and lines in a light theme
  // This stays 0 when Inspect is called with colour 0.
  int colourPixels = 0;  // within a few steps of the colour asked for
};

// Each channel is compared on its own, and alpha is ignored. For example, 0xFFE53935 and
// 0xFFE0403A differ by 5, 7 and 1, which all fall within a tolerance of 12.
bool NearColour(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A colour of 0 switches off colour counting, so transparent black cannot be asked for.
RegionStats Inspect(const QImage& picture, const QRect& region, QRgb colour = 0, int tolerance = 12) {
  RegionStats stats;
  QSet<QRgb> colours;
  // Clipping keeps pixel() inside the picture; a region wholly off the picture gives all-zero
  // stats.
  const QRect clipped = region.intersected(picture.rect());
  // QRect's bottom() and right() are inclusive, hence the <= bounds.
  for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
    for (int x = clipped.left(); x <= clipped.right(); ++x) {
      const QRgb p = picture.pixel(x, y);
      colours.insert(p);
      // A gray level below 110 counts as dark: text and lines on a light theme.
      if (qGray(p) < 110) ++stats.darkPixels;
      if (colour != 0 && NearColour(p, colour, tolerance)) ++stats.colourPixels;
    }
  }
  stats.distinctColours = static_cast<int>(colours.size());
  return stats;
}

// ---- the form -------------------------------------------------------------------------------

// Colours the script draws with, so that the checks can find them.
constexpr QRgb kNewIcon = 0xFF2E7D32;
// These constants must equal the literals the script writes, since the script cannot see them. For
// example, kOpenIcon matches the 'Open' ToolButton and kSky matches the landscape fill.
constexpr QRgb kOpenIcon = 0xFF1565C0;
constexpr QRgb kSwatch = 0xFFE53935;
constexpr QRgb kSky = 0xFF64B5F6;
constexpr QRgb kGroupFill = 0xFFFBFBFB;
constexpr QRgb kVideoFrame = 0xFF37474F;

// main builds the tool bar, status bar and tree before the tabs, and the layout checks rely on
// that order. The Menu popup is opened, so it appears in the render and Named finds it among the
// scene items.
const char* const kFormScript = R"(
  // A small tool bar picture: a coloured square with a light centre.
  Bitmap@ Icon(uint argb) {
    Bitmap@ b = Bitmap(20, 20);
    b.Fill(ARGBToColor(0x00000000));
    b.Fill(2, 2, 16, 16, ARGBToColor(argb));
    b.Fill(7, 7, 6, 6, ARGBToColor(0xFFFFFFFF));
    return b;
  }

  Button@ ToolButton(Control@ bar, string name, string text, uint argb) {
    Button@ b = Button(bar);
    b.Name = name;
    b.Text = text;
    b.Align = Align::Left;
    b.Width = 84;
    b.SetMargins(0, 0, 4, 0);
    b.ImagePosition = ImagePosition::Left;
    @b.Bitmap = Icon(argb);
    return b;
  }

  // A label on its own row of a stacked column.
  Label@ Caption(Control@ parent, string text, int height) {
    Label@ l = Label(parent);
    l.Text = text;
    l.Align = Align::Top;
    l.Height = height;
    l.VerticalAlignment = TextAlign::Bottom;
    return l;
  }

  TreeViewItem@ Node(TreeView@ tree, TreeViewItem@ parent, string text) {
    TreeViewItem@ n = parent is null ? TreeViewItem(tree) : TreeViewItem(tree, parent);
    n.Text = text;
    return n;
  }

  void ToolBar() {
    Panel@ bar = Panel(MainContainer);
    bar.Name = 'ToolBar';
    bar.Align = Align::Top;
    bar.Height = 44;
    bar.SetPaddings(6, 6, 6, 6);
    Button@ create = ToolButton(bar, 'NewButton', 'New', 0xFF2E7D32);
    ToolButton(bar, 'OpenButton', 'Open', 0xFF1565C0);
    ToolButton(bar, 'SaveButton', 'Save', 0xFF6A1B9A);
    Rectangle@ separator = Rectangle(bar);
    separator.Align = Align::Left;
    separator.Width = 1;
    separator.SetMargins(6, 2, 10, 2);
    separator.FillColor = ARGBToColor(0xFFBDBDBD);
    separator.BorderWidth = 0;
    ComboBox@ view = ComboBox(bar);
    view.Name = 'ViewCombo';
    view.Align = Align::Left;
    view.Width = 170;
    view.AddItem('Perspective');
    view.AddItem('Top');
    view.AddItem('Front');
    view.ItemIndex = 0;

    WaitingIndicator@ busy = WaitingIndicator(bar);
    busy.Name = 'Busy';
    busy.Align = Align::Right;
    busy.Width = 32;
    busy.Enabled = true;
    Edit@ search = Edit(bar);
    search.Name = 'Search';
    search.Align = Align::Right;
    search.Width = 220;
    search.SetMargins(0, 0, 8, 0);
    search.Text = 'Find in project';

    // The menu of the New button, open under it.
    Popup@ menu = Popup(MainContainer);
    menu.Name = 'Menu';
    menu.SetSize(190, 92);
    menu.SetTarget(create);
    menu.Placement = Placement::Bottom;
    menu.SetEffect(EffectType::Shadow, Color::Black, 0.4, 90, 3, 0.3);
    Rectangle@ frame = Rectangle(menu);
    frame.Name = 'MenuFrame';
    frame.Align = Align::Client;
    frame.SetPaddings(10, 4, 10, 6);
    frame.FillColor = Color::White;
    frame.BorderColor = Color::WhiteDarker35;
    frame.BorderWidth = 1;
    Caption(frame, 'Scene', 26);
    Caption(frame, 'Camera', 26);
    Caption(frame, 'Light', 26);
    menu.Popup();
  }

  void StatusBar() {
    Panel@ status = Panel(MainContainer);
    status.Name = 'StatusBar';
    status.Align = Align::Bottom;
    status.Height = 28;
    status.SetPaddings(8, 2, 8, 2);
    TrackBar@ zoom = TrackBar(status);
    zoom.Name = 'Zoom';
    zoom.Align = Align::Right;
    zoom.Width = 160;
    zoom.Min = 10;
    zoom.Max = 400;
    zoom.Value = 100;
    Label@ zoomText = Label(status);
    zoomText.Align = Align::Right;
    zoomText.Width = 84;
    zoomText.WordWrap = false;
    zoomText.Text = 'Zoom 100%';
    Label@ text = Label(status);
    text.Name = 'Status';
    text.Align = Align::Client;
    text.Text = 'Ready - 12 objects, 1 selected';
  }

  void ProjectTree() {
    TreeView@ tree = TreeView(MainContainer);
    tree.Name = 'Tree';
    tree.Align = Align::Left;
    tree.Width = 230;
    tree.SetMargins(4, 4, 0, 4);
    TreeViewItem@ project = Node(tree, null, 'Project');
    TreeViewItem@ scenes = Node(tree, project, 'Scenes');
    Node(tree, scenes, 'Lobby');
    Node(tree, scenes, 'Hall');
    Node(tree, scenes, 'Courtyard');
    TreeViewItem@ assets = Node(tree, project, 'Assets');
    Node(tree, assets, 'Textures');
    Node(tree, assets, 'Models');
    Node(tree, assets, 'Sounds');
    Node(tree, project, 'Scripts');
    tree.ExpandAll();
    Splitter@ splitter = Splitter(MainContainer);
    splitter.Name = 'Splitter';
    splitter.Align = Align::Left;
    splitter.Width = 5;
  }

  void OptionsGroup(Control@ parent) {
    Rectangle@ group = Rectangle(parent);
    group.Name = 'Options';
    group.Align = Align::Left;
    group.Width = 270;
    group.SetMargins(8, 8, 8, 8);
    group.SetPaddings(12, 4, 12, 8);
    group.FillColor = ARGBToColor(0xFFFBFBFB);
    group.BorderColor = ARGBToColor(0xFFBDBDBD);
    group.BorderWidth = 1;
    group.Radius = 4;
    Label@ title = Caption(group, 'Display options', 24);
    title.Bold = true;
    CheckBox@ grid = CheckBox(group);
    grid.Name = 'Grid';
    grid.Text = 'Show grid';
    grid.Align = Align::Top;
    grid.Height = 26;
    grid.Checked = true;
    CheckBox@ shadows = CheckBox(group);
    shadows.Text = 'Cast shadows';
    shadows.Align = Align::Top;
    shadows.Height = 26;
    RadioButton@ shaded = RadioButton(group);
    shaded.Name = 'Shaded';
    shaded.Text = 'Shaded';
    shaded.GroupName = 'mode';
    shaded.Align = Align::Top;
    shaded.Height = 24;
    shaded.Checked = true;
    RadioButton@ wire = RadioButton(group);
    wire.Text = 'Wireframe';
    wire.GroupName = 'mode';
    wire.Align = Align::Top;
    wire.Height = 24;
    Caption(group, 'Camera name', 24);
    Edit@ name = Edit(group);
    name.Name = 'CameraName';
    name.Align = Align::Top;
    name.Height = 26;
    name.Text = 'Lobby camera';
    Caption(group, 'Quality', 24);
    ComboBox@ quality = ComboBox(group);
    quality.Name = 'Quality';
    quality.Align = Align::Top;
    quality.Height = 26;
    quality.AddItem('Draft');
    quality.AddItem('High');
    quality.ItemIndex = 1;
    Caption(group, 'Exposure', 24);
    TrackBar@ exposure = TrackBar(group);
    exposure.Name = 'Exposure';
    exposure.Align = Align::Top;
    exposure.Height = 26;
    exposure.Max = 100;
    exposure.Value = 60;
  }

  void ColourColumn(Control@ parent) {
    Container@ column = Container(parent);
    column.Name = 'ColourColumn';
    column.Align = Align::Client;
    column.SetMargins(0, 8, 8, 8);
    ColorPanel@ picker = ColorPanel(column);
    picker.Name = 'Picker';
    picker.Align = Align::Top;
    picker.Height = 150;
    ColorBox@ swatch = ColorBox(column);
    swatch.Name = 'Swatch';
    swatch.Align = Align::Top;
    swatch.Height = 28;
    swatch.SetMargins(0, 8, 0, 0);
    picker.SetColorBox(swatch);
    picker.Color = ARGBToColor(0xFFE53935);
    // A little landscape: sky, sun and ground.
    Bitmap@ landscape = Bitmap(160, 90);
    landscape.Fill(ARGBToColor(0xFF64B5F6));
    landscape.Fill(0, 60, 160, 30, ARGBToColor(0xFF66BB6A));
    landscape.Fill(118, 12, 20, 20, ARGBToColor(0xFFFFEE58));
    Image@ preview = Image(column);
    preview.Name = 'Preview';
    preview.Align = Align::Client;
    preview.SetMargins(0, 8, 0, 0);
    preview.WrapMode = ImageWrapMode::Fit;
    @preview.Bitmap = landscape;
  }

  void BottomRow(Control@ parent) {
    Memo@ notes = Memo(parent);
    notes.Name = 'Notes';
    notes.Align = Align::Left;
    notes.Width = 280;
    notes.SetMargins(8, 0, 8, 8);
    notes.Text = 'Lobby camera\nFocal length 35 mm\nExposure +0.6 EV\n\nNotes: the hall lights\nfollow the day cycle.';
    ScrollBox@ scroll = ScrollBox(parent);
    scroll.Name = 'Scroll';
    scroll.Align = Align::Left;
    scroll.Width = 244;
    scroll.SetMargins(0, 0, 8, 8);
    array<Color> palette = {Color::StdRed, Color::StdOrange, Color::StdYellow, Color::StdGreen,
                            Color::StdLightBlue, Color::StdBlue, Color::StdPurple, Color::Red,
                            Color::Blue, Color::Green, Color::Orange, Color::Purple,
                            Color::LightBlue, Color::Tan, Color::DarkBlue, Color::RedLighter40,
                            Color::BlueLighter40, Color::GreenLighter40, Color::OrangeDarker25,
                            Color::PurpleLighter40, Color::LightBlueDarker25, Color::TanDarker25,
                            Color::BlackLighter50, Color::StdDarkRed, Color::StdLightGreen};
    for (uint i = 0; i < palette.length(); i++) {
      Rectangle@ chip = Rectangle(scroll);
      chip.SetPositionSize(8 + (i % 3) * 70, 8 + (i / 3) * 56, 62, 48);
      chip.FillColor = palette[i];
      chip.BorderColor = Color::WhiteDarker35;
      chip.Radius = 3;
    }
    VideoDisplay@ video = VideoDisplay(parent);
    video.Name = 'Video';
    video.Align = Align::Client;
    video.SetMargins(0, 0, 8, 8);
  }

  void main() {
    ToolBar();
    StatusBar();
    ProjectTree();
    TabControl@ tabs = TabControl(MainContainer);
    tabs.Name = 'Tabs';
    tabs.Align = Align::Client;
    tabs.SetMargins(0, 4, 4, 4);
    TabItem@ general = tabs.AppendTab('General');
    tabs.AppendTab('Lighting');
    tabs.AppendTab('Log');
    tabs.TabIndex = 0;

    Container@ top = Container(general);
    top.Align = Align::Top;
    top.Height = 330;
    OptionsGroup(top);
    ListBox@ list = ListBox(top);
    list.Name = 'List';
    list.Align = Align::Left;
    list.Width = 210;
    list.SetMargins(0, 8, 8, 8);
    array<string> objects = {'Camera 1', 'Camera 2', 'Key light', 'Fill light', 'Floor', 'Walls',
                             'Ceiling', 'Reception desk', 'Plants', 'Sofa', 'Sky dome', 'Sound: hall',
                             'Sound: lobby', 'Door', 'Windows', 'Lamp'};
    for (uint i = 0; i < objects.length(); i++) list.AddItem(objects[i]);
    list.ItemIndex = 2;
    ColourColumn(top);
    Container@ bottom = Container(general);
    bottom.Align = Align::Client;
    BottomRow(bottom);
  }
)";

// What each control must show on the rendered form.
struct ControlLook {
  // This is the control's script Name, looked up through Named.
  const char* name;
  // Unique colours in the control's rectangle must reach this count, which shows the control drew
  // more than a flat fill.
  int minDistinct;   // different colours in its rectangle
  int minDark;       // pixels of dark text or lines
  // A colour of 0 means the colour check is skipped for this control.
  QRgb colour;       // a colour it must show (0: none)
  int minColour;     // pixels near that colour
};

// These are per-control lower bounds on the rendered form. The colour rows tie a control to what
// the script drew there: Options to its 0xFFFBFBFB fill with at least 2000 pixels, Swatch to the
// picker's colour, and Video to the still frame with at least 10000 pixels.
const ControlLook kLooks[] = {
    {"ToolBar", 20, 100, 0, 0},
    {"NewButton", 10, 20, kNewIcon, 100},
    {"OpenButton", 10, 20, kOpenIcon, 100},
    {"ViewCombo", 10, 30, 0, 0},
    {"Search", 10, 30, 0, 0},
    {"Busy", 3, 0, 0, 0},
    {"Menu", 10, 100, 0, 0},
    {"Tree", 10, 200, 0, 0},
    {"Splitter", 2, 0, 0, 0},
    {"Tabs", 20, 100, 0, 0},
    {"Options", 20, 200, kGroupFill, 2000},
    {"Grid", 5, 20, 0, 0},
    {"Shaded", 5, 20, 0, 0},
    {"CameraName", 5, 30, 0, 0},
    {"Quality", 5, 20, 0, 0},
    {"Exposure", 5, 0, 0, 0},
    {"List", 10, 300, 0, 0},
    {"Picker", 500, 0, 0, 0},
    {"Swatch", 2, 0, kSwatch, 1000},
    {"Preview", 3, 0, kSky, 2000},
    {"Notes", 10, 100, 0, 0},
    {"Scroll", 15, 0, 0xFFFF0000, 1000},
    {"Video", 2, 0, kVideoFrame, 10000},
    {"StatusBar", 5, 50, 0, 0},
    {"Status", 5, 50, 0, 0},
    {"Zoom", 5, 0, 0, 0},
};

TEST_F(Showcase, ADesktopFormWithEveryControlType) {
  ASSERT_TRUE(Run(kFormScript)) << LogText().toStdString();
  // The client feeds the display; here one still frame: a slate picture with a light band.
  auto* video = dynamic_cast<TKyrnVideoDisplay*>(Find("Video"));
  ASSERT_NE(video, nullptr);
  video->SetFrameSize(320, 180);
  // The frame is 320 by 180, filled with kVideoFrame.
  std::vector<uint32_t> frame(320 * 180, kVideoFrame);
  // Rows 80 to 99 (20 rows of 320 pixels) take the lighter band colour.
  std::fill(frame.begin() + 80 * 320, frame.begin() + 100 * 320, 0xFFB0BEC5u);
  // The frame is pushed from another thread, as the client does, and UpdateFrame must return 0.
  // The join makes the update finish before events are processed.
  std::thread stream([&] { EXPECT_EQ(video->UpdateFrame(frame.data()), 0); });
  stream.join();
  // This delivers the frame and any pending layout to the scene before rendering.
  ProcessEvents();
  const QImage form = Render();
  Save(form, "showcase_form.png");
  // The size assertion comes after Save, so the picture is written even when the size is wrong.
  ASSERT_EQ(form.size(), kShowcaseFormSize);

  for (const ControlLook& look : kLooks) {
    SCOPED_TRACE(look.name);
    // Named also finds the Menu popup, which Find alone may miss.
    const Control* control = Named(look.name);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->isVisible());
    const QRect area = SceneRect(control);
    ASSERT_FALSE(area.isEmpty());
    const RegionStats stats = Inspect(form, area, look.colour);
    EXPECT_GE(stats.distinctColours, look.minDistinct);
    EXPECT_GE(stats.darkPixels, look.minDark);
    // Only rows with a colour check the colour count.
    if (look.colour != 0) {
      EXPECT_GE(stats.colourPixels, look.minColour);
    }
  }

  // Laid out like a form: tool bar, tree, splitter and tabs side by side, status bar below.
  const QRect bar = SceneRect(Named("ToolBar"));
  const QRect tree = SceneRect(Named("Tree"));
  const QRect splitter = SceneRect(Named("Splitter"));
  const QRect tabs = SceneRect(Named("Tabs"));
  const QRect status = SceneRect(Named("StatusBar"));
  EXPECT_EQ(bar.top(), 0);
  EXPECT_EQ(bar.width(), kShowcaseFormSize.width());
  EXPECT_LE(bar.bottom(), tree.top());
  EXPECT_LE(tree.right(), splitter.left());
  EXPECT_LE(splitter.right(), tabs.left());
  // 1280 - 1 - 4 = 1275: right() is inclusive, and the tabs have a right margin of 4.
  EXPECT_EQ(tabs.right(), kShowcaseFormSize.width() - 1 - 4);
  EXPECT_LE(tree.bottom(), status.top());
  // The status bar, docked at the bottom, ends on the last row, 799.
  EXPECT_EQ(status.bottom(), kShowcaseFormSize.height() - 1);
  // The selected list row is highlighted, the tab content fills the client area.
  const QRgb highlight = QApplication::palette().color(QPalette::Highlight).rgb();
  // ItemIndex 2 ('Key light') is selected, so at least 200 pixels of the palette's highlight
  // colour must appear in the list.
  EXPECT_GE(Inspect(form, SceneRect(Named("List")), highlight).colourPixels, 200);
  // The open menu hangs below its button.
  const QRect menu = SceneRect(Named("Menu"));
  // bottomLeft() is the button's last pixel row, so adding one row gives the first row under it;
  // the script set Placement::Bottom.
  EXPECT_EQ(menu.topLeft(), SceneRect(Named("NewButton")).bottomLeft() + QPoint(0, 1));
}

// ---- the live video ---------------------------------------------------------------------------

constexpr int kFrameWidth = 640;
// This is a 16:9 frame, the ratio the fit checks below compare against.
constexpr int kFrameHeight = 360;
constexpr int kSquare = 48;
constexpr int kSquareTop = 150;
// Pure white never occurs in the gradient (blue stays 96), so a white pixel can only come from the
// square.
constexpr uint32_t kSquareColour = 0xFFFFFFFF;

// The square moves 6 pixels per frame. For the last frame, 59, left is 16 + 354 = 370, and 370 +
// 48 = 418 stays inside the 640 width.
int SquareLeft(int frameIndex) { return 16 + frameIndex * 6; }

// A gradient (red across, green down, blue constant, never white) with the square moved on.
void DrawFrame(std::vector<uint32_t>& pixels, int frameIndex) {
  const int left = SquareLeft(frameIndex);
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      // Left and top edges are inclusive and right and bottom edges exclusive, so the square
      // covers exactly 48 by 48 pixels.
      const bool square = x >= left && x < left + kSquare && y >= kSquareTop && y < kSquareTop + kSquare;
      // Pixels are row-major, y * 640 + x. Red runs from 0 to 254 across (639 * 255 / 640) and
      // green from 0 to 199 down (359 * 200 / 360).
      pixels[size_t(y) * kFrameWidth + x] =
          square ? kSquareColour : qRgb(x * 255 / kFrameWidth, y * 200 / kFrameHeight, 96);
    }
  }
}

TEST_F(Showcase, AScriptInterfaceAroundALiveVideoDisplay) {
  ASSERT_TRUE(Run(R"(
    void main() {
      Panel@ bar = Panel(MainContainer);
      bar.Align = Align::Top;
      bar.Height = 40;
      bar.SetPaddings(8, 6, 8, 6);
      Label@ title = Label(bar);
      title.Align = Align::Client;
      title.Text = 'Lobby camera - live';
      title.Bold = true;
      Button@ pause = Button(bar);
      pause.Align = Align::Right;
      pause.Width = 90;
      pause.Text = 'Pause';
      WaitingIndicator@ busy = WaitingIndicator(bar);
      busy.Align = Align::Right;
      busy.Width = 28;
      busy.SetMargins(0, 0, 8, 0);
      busy.Enabled = true;
      Panel@ controls = Panel(MainContainer);
      controls.Align = Align::Bottom;
      controls.Height = 40;
      controls.SetPaddings(8, 6, 8, 6);
      Button@ play = Button(controls);
      play.Align = Align::Left;
      play.Width = 80;
      play.Text = 'Stop';
      Label@ time = Label(controls);
      time.Align = Align::Right;
      time.Width = 210;
      time.WordWrap = false;
      time.HorizontalAlignment = TextAlign::Right;
      time.Text = '640 x 360 - 00:02 / 00:10';
      TrackBar@ timeline = TrackBar(controls);
      timeline.Align = Align::Client;
      timeline.SetMargins(12, 0, 12, 0);
      timeline.Max = 10;
      timeline.Value = 2;
      VideoDisplay@ video = VideoDisplay(MainContainer);
      video.Name = 'Video';
      video.Align = Align::Client;
      video.SetMargins(8, 8, 8, 8);
    }
  )")) << LogText().toStdString();
  auto* display = dynamic_cast<TKyrnVideoDisplay*>(Find("Video"));
  ASSERT_NE(display, nullptr);
  // The size must be set before frames arrive; each frame is 640 by 360.
  display->SetFrameSize(kFrameWidth, kFrameHeight);

  // The stream keeps the sink, as the client's video thread does, and pushes frames while the
  // event loop runs.
  constexpr int kFrames = 60;
  // The stream thread keeps its own shared_ptr to the sink, so the sink outlives anything the
  // display does meanwhile.
  std::shared_ptr<TKyrnVideoFrameSink> sink = display->FrameSink();
  // The stream thread sets this flag and the UI loop reads it, hence atomic.
  std::atomic<bool> done{false};
  std::thread stream([&] {
    std::vector<uint32_t> pixels(size_t(kFrameWidth) * kFrameHeight);
    for (int i = 0; i < kFrames; ++i) {
      DrawFrame(pixels, i);
      // Sizes are in bytes: 640 * 360 * 4 = 921600.
      EXPECT_EQ(sink->UpdateFrame(pixels.data(), pixels.size() * sizeof(uint32_t)), 0);
      // The 2 ms pause gives the UI loop time to take frames between pushes.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  stream.join();
  // Frames pushed just before done was set may still be queued, so one more pass delivers the last
  // one.
  ProcessEvents();
  const QImage shot = Render();
  Save(shot, "showcase_video.png");

  // The frame fills the largest 16:9 rectangle of the display, centred.
  const QRect area = SceneRect(display);
  // The expected picture rectangle is computed in display-local coordinates and shifted into scene
  // coordinates to match the shot.
  const QRectF picture = KyrnFitPicture(QRectF(0, 0, area.width(), area.height()), kFrameWidth, kFrameHeight)
                             .translated(area.topLeft());
  EXPECT_NEAR(picture.width() / picture.height(), double(kFrameWidth) / kFrameHeight, 0.01);
  EXPECT_NEAR(picture.center().x(), QRectF(area).center().x(), 1.0);
  EXPECT_NEAR(picture.center().y(), QRectF(area).center().y(), 1.0);
  // toShot maps a frame pixel to a shot pixel through the fitted rectangle. The last square's
  // centre, frame (394, 174), lands inside that square on the shot.
  const auto toShot = [&](double frameX, double frameY) {
    return QPoint(int(picture.left() + frameX * picture.width() / kFrameWidth),
                  int(picture.top() + frameY * picture.height() / kFrameHeight));
  };
  // The last frame's square, where that frame put it, and the gradient around it.
  const int left = SquareLeft(kFrames - 1);
  EXPECT_EQ(shot.pixel(toShot(left + kSquare / 2, kSquareTop + kSquare / 2)), kSquareColour);
  // These probes sit 4 pixels inside opposite corners, which leaves room for scaling at the edges.
  EXPECT_EQ(shot.pixel(toShot(left + 4, kSquareTop + 4)), kSquareColour);
  EXPECT_EQ(shot.pixel(toShot(left + kSquare - 4, kSquareTop + kSquare - 4)), kSquareColour);
  // These probes sit 12 frame pixels to the left of, to the right of and above the square, where
  // only gradient should show.
  for (const QPoint& outside : {toShot(left - 12, kSquareTop + kSquare / 2), toShot(left + kSquare + 12, kSquareTop + 4),
                                toShot(left + kSquare / 2, kSquareTop - 12)}) {
    const QRgb p = shot.pixel(outside);
    // Blue near 96 separates the gradient from the window background and the square.
    EXPECT_NEAR(qBlue(p), 96, 16) << "the gradient at " << outside.x() << "," << outside.y();
    EXPECT_NE(p, kSquareColour);
  }
  // An earlier frame's square is gone.
  EXPECT_NE(shot.pixel(toShot(SquareLeft(10) + kSquare / 2, kSquareTop + kSquare / 2)), kSquareColour);
  // The gradient runs the right way: red grows across, green down.
  const QRgb topLeft = shot.pixel(toShot(20, 20));
  const QRgb bottomRight = shot.pixel(toShot(kFrameWidth - 20, kFrameHeight - 20));
  EXPECT_LT(qRed(topLeft), 30);
  EXPECT_GT(qRed(bottomRight), 220);
  EXPECT_LT(qGreen(topLeft), 30);
  EXPECT_GT(qGreen(bottomRight), 180);
}

// ---- a composer drawing ------------------------------------------------------------------------

constexpr uint32_t kComposerSky = 0xFF87CEEB;
// These must equal the ARGB literals the script fills with: sun, river and sky.
constexpr uint32_t kComposerSun = 0xFFFFC629;
constexpr uint32_t kComposerRiver = 0xFF1E5AA8;

TEST_F(Showcase, AComposerDrawingShownInAnImage) {
  // The 10 objects are the sky, sun, two hills, river, roof, wall, window bitmap, kite and tail.
  // HitTest(515, 85) is the sun ellipse's centre ((470 + 560) / 2, (40 + 130) / 2), and (330, 360)
  // is a river bend.
  ASSERT_TRUE(Run(R"(
    int redraws = 0;
    void Redraw(Object@ caller) {
      ++redraws;
      cast<GraphicComposer>(caller).GetBitmap(true).UpdateDestinations();
    }
    GraphicObject@ Shape(GraphicComposer@ g, array<float>@ xy) {
      GraphicObject@ o = g.CreatePolygon();
      for (uint i = 0; i + 1 < xy.length(); i += 2) o.AddPoint(xy[i], xy[i + 1]);
      return o;
    }
    void main() {
      Label@ title = Label(MainContainer);
      title.Align = Align::Top;
      title.Height = 32;
      title.SetMargins(12, 8, 12, 0);
      title.Text = 'Valley survey - composer drawing (sun highlighted)';
      title.Bold = true;
      Image@ view = Image(MainContainer);
      view.Name = 'Drawing';
      view.Align = Align::Client;
      view.SetMargins(12, 8, 12, 12);

      GraphicComposer@ g = GraphicComposer();
      g.SetSize(640, 400);
      @g.OnChange = @Redraw;
      view.Bitmap.SetSource(g.GetBitmap(true));
      g.Lock();
      g.LineColor = ARGBToColor(0x00000000);
      g.FillColor = ARGBToColor(0xFF87CEEB);
      Shape(g, {0, 0, 640, 0, 640, 400, 0, 400});
      g.FillColor = ARGBToColor(0xFFFFC629);
      g.LineColor = ARGBToColor(0xFFE07B00);
      g.LineWidth = 3;
      GraphicObject@ sun = g.CreateEllipse(470, 40, 560, 130);
      sun.Highlight(true);
      g.LineColor = ARGBToColor(0xFF3C4A3E);
      g.LineWidth = 2;
      g.FillColor = ARGBToColor(0xFF6B8E5A);
      Shape(g, {0, 300, 120, 150, 230, 260, 330, 120, 470, 280, 640, 190, 640, 400, 0, 400});
      g.FillColor = ARGBToColor(0xFF4F7942);
      Shape(g, {0, 340, 180, 250, 360, 330, 520, 240, 640, 300, 640, 400, 0, 400});
      g.LineColor = ARGBToColor(0xFF1E5AA8);
      g.LineWidth = 14;
      GraphicObject@ river = g.CreatePolyline();
      float[] bends = {300, 400, 330, 360, 280, 330, 350, 300, 420, 285};
      for (uint i = 0; i < bends.length(); i += 2) river.AddPoint(bends[i], bends[i + 1]);
      g.LineColor = ARGBToColor(0xFF5D3A1A);
      g.LineWidth = 2;
      g.FillColor = ARGBToColor(0xFFC0392B);
      GraphicObject@ roof = Shape(g, {90, 300, 130, 270, 170, 300});
      g.FillColor = ARGBToColor(0xFFF5E6C8);
      Shape(g, {98, 300, 162, 300, 162, 345, 98, 345});
      Bitmap@ pane = Bitmap(12, 12);
      pane.Fill(ARGBToColor(0xFF2C3E50));
      pane.Fill(1, 1, 10, 10, ARGBToColor(0xFFFFF3B0));
      GraphicObject@ window = g.CreateBitmap(pane);
      window.TranslateX = 124; window.TranslateY = 312;
      g.LineColor = ARGBToColor(0xFFFFFFFF);
      g.LineWidth = 2;
      g.FillColor = ARGBToColor(0xC0FFFFFF);
      GraphicObject@ kite = Shape(g, {200, 60, 215, 80, 200, 110, 185, 80});
      kite.RotateAngle = 25;
      kite.ScaleX = 1.4; kite.ScaleY = 1.4;
      GraphicObject@ tail = g.CreatePolyline();
      tail.LineWidth = 1.5;
      for (int i = 0; i < 8; ++i) tail.AddPoint(196 - i * 6, 112 + (i % 2) * 8 + i * 6);
      g.Unlock();
      Script.Print('redraws ' + redraws + ' objects ' + g.ObjectCount + ' sun found ' + (g.HitTest(515, 85) is sun) +
                   ' river found ' + (g.HitTest(330, 360) is river));
    }
  )")) << LogText().toStdString();
  // The expected "redraws 1" means the Redraw handler ran once over all the drawing done between
  // Lock and Unlock.
  EXPECT_EQ(Printed(), QStringList({"redraws 1 objects 10 sun found true river found true"})) << LogText().toStdString();
  // This lets the composer's bitmap and the image reach the scene before the render.
  ProcessEvents();
  const QImage shot = Render();
  Save(shot, "showcase_composer.png");

  const QRect area = SceneRect(Named("Drawing"));
  ASSERT_FALSE(area.isEmpty());
  // The sky polygon covers the whole drawing, so even scaled it must give at least 20000 sky
  // pixels. The sun and the 14-wide river need fewer.
  EXPECT_GE(Inspect(shot, area, kComposerSky).colourPixels, 20000);
  EXPECT_GE(Inspect(shot, area, kComposerSun).colourPixels, 1000);
  EXPECT_GE(Inspect(shot, area, kComposerRiver).colourPixels, 500);
  // A colour of 0 only counts distinct colours; 12 or more shows that several shapes were drawn,
  // not a flat fill.
  EXPECT_GE(Inspect(shot, area, 0).distinctColours, 12);
}

}  // namespace
