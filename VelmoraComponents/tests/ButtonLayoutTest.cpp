/*
 * Table-driven tests of the button's pure layout helpers, followed by tests of the image button's
 * defaults, settings and palette registration. Each parameter struct is one case with a name, and
 * kyrn_testing::CaseName is the name generator passed when the table is instantiated. The layout
 * cases share one area and one padding, so their expected rectangles can be traced by hand. The
 * later tests build real buttons and check how style, bitmap, caption and padding feed
 * focusability and minimal width.
 */
#include "VelmoraComponents/Q9ButtonLayout.h"
#include "VelmoraComponents/Q9ImageButton.h"
#include "VelmoraComponents/Q9components.h"
#include "CasePrinting.h"

#include <kyrn_toolkit/Container.h>

#include <QtCore/QOperatingSystemVersion>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Pos = TQ9ButtonImagePosition;

using kyrn_testing::PrintTo;  // the cases show readably in failures

// One row of the minimal-width table: picture width W, text width T and padding P in, expected
// width out.
struct MinimalWidthCase {
    const char* name;
    Pos position;
    float bitmapWidth;
    float textWidth;
    float padding;
    float expected;
};

class MinimalWidthFormula : public ::testing::TestWithParam<MinimalWidthCase> {};

TEST_P(MinimalWidthFormula, Computes)
{
    const MinimalWidthCase& c = GetParam();
    EXPECT_FLOAT_EQ(q9MinimalButtonWidth(c.position, c.bitmapWidth, c.textWidth, c.padding), c.expected);
}

// Beside the text the width is W + T + 3P, e.g. 32 + 60 + 12 = 104. With only one of the two it is
// W + 2P or T + 2P; above or below, the larger of them plus 2P. The centre position and an
// out-of-range value count only W + 2P.
INSTANTIATE_TEST_SUITE_P(
    Table, MinimalWidthFormula,
    ::testing::Values(
        MinimalWidthCase{"LeftBitmapAndText", Pos::ipLeft, 32, 60, 4, 104},
        MinimalWidthCase{"LeftBitmapNoText", Pos::ipLeft, 32, 0, 4, 40},
        MinimalWidthCase{"RightTextNoBitmap", Pos::ipRight, 0, 60, 4, 68},
        MinimalWidthCase{"RightBoth", Pos::ipRight, 32, 60, 4, 104},
        MinimalWidthCase{"TopTextWider", Pos::ipTop, 32, 60, 4, 68},
        MinimalWidthCase{"TopBitmapWider", Pos::ipTop, 32, 20, 4, 40},
        MinimalWidthCase{"BottomTextWider", Pos::ipBottom, 32, 60, 4, 68},
        MinimalWidthCase{"CenterIgnoresText", Pos::ipCenterNoText, 32, 60, 4, 40},
        MinimalWidthCase{"OutOfRangeLikeCenter", static_cast<Pos>(9), 32, 60, 4, 40}),
    kyrn_testing::CaseName());

// Expected rectangles are compared only where the matching visible flag is true.
struct PartsCase {
    const char* name;
    Pos position;
    QSizeF bitmap;
    QRectF area;
    bool imageVisible;
    QRectF image;
    bool textVisible;
    QRectF text;
};

class ButtonParts : public ::testing::TestWithParam<PartsCase> {};

TEST_P(ButtonParts, LaysOut)
{
    const PartsCase& c = GetParam();
    const TQ9ButtonParts parts = q9LayoutButtonParts(c.area, c.bitmap, c.position, 4);
    EXPECT_EQ(parts.imageVisible, c.imageVisible);
    if (c.imageVisible) {
        EXPECT_EQ(parts.image, c.image);
    }
    EXPECT_EQ(parts.textVisible, c.textVisible);
    if (c.textVisible) {
        EXPECT_EQ(parts.text, c.text);
    }
}

// A 100 x 40 area at (2, 3) with a 16 x 10 bitmap and P = 4.
const QRectF k_area(2, 3, 100, 40);

// Left: the picture starts at x 2 + 4 = 6 at full height, and the caption runs from 6 + 16 + 4 =
// 26 to 102 - 4 = 98, so it is 72 wide. Top: the picture sits at y 7, 10 high, and the caption
// runs from 21 to 39, 18 high. With no picture the caption is inset by P on every side; too narrow
// an area gives a caption width of 0 rather than a negative width.
INSTANTIATE_TEST_SUITE_P(
    Table, ButtonParts,
    ::testing::Values(
        PartsCase{"Left", Pos::ipLeft, {16, 10}, k_area, true, {6, 3, 16, 40}, true, {26, 3, 72, 40}},
        PartsCase{"Right", Pos::ipRight, {16, 10}, k_area, true, {82, 3, 16, 40}, true, {6, 3, 72, 40}},
        PartsCase{"Top", Pos::ipTop, {16, 10}, k_area, true, {2, 7, 100, 10}, true, {2, 21, 100, 18}},
        PartsCase{"Bottom", Pos::ipBottom, {16, 10}, k_area, true, {2, 29, 100, 10}, true, {2, 7, 100, 18}},
        PartsCase{"CenterNoText", Pos::ipCenterNoText, {16, 10}, k_area, true, {6, 7, 92, 32}, false, {}},
        PartsCase{"EmptyBitmapPadsTextAllRound", Pos::ipLeft, {0, 0}, k_area, false, {}, true, {6, 7, 92, 32}},
        PartsCase{"EmptyBitmapCenterKeepsText", Pos::ipCenterNoText, {0, 0}, k_area, false, {}, true,
                  {6, 7, 92, 32}},
        PartsCase{"ZeroHeightBitmapIsEmpty", Pos::ipTop, {16, 0}, k_area, false, {}, true, {6, 7, 92, 32}},
        PartsCase{"TooNarrowClampsText", Pos::ipLeft, {16, 10}, QRectF(0, 0, 20, 10), true, {4, 0, 16, 10},
                  true, {24, 0, 0, 10}}),
    kyrn_testing::CaseName());

// The scale is the smaller ratio of area to picture, and the result is centred: 16 by 8 in 64 by
// 64 scales by 4 to 64 by 32, placed at y 10 + 16 = 26.
TEST(FitPicture, KeepsAspectAndCentres)
{
    EXPECT_EQ(q9FitPicture({16, 16}, QRectF(0, 0, 16, 40)), QRectF(0, 12, 16, 16));
    EXPECT_EQ(q9FitPicture({16, 8}, QRectF(10, 10, 64, 64)), QRectF(10, 26, 64, 32)); // scaled up
    EXPECT_EQ(q9FitPicture({40, 20}, QRectF(0, 0, 20, 20)), QRectF(0, 5, 20, 10));    // scaled down
    EXPECT_TRUE(q9FitPicture({16, 16}, QRectF(0, 0, 0, 20)).isEmpty());
    EXPECT_TRUE(q9FitPicture({}, QRectF(0, 0, 20, 20)).isEmpty());
}

struct VersionCase {
    QOperatingSystemVersion::OSType type;
    int major;
    int minor;
    TQ9LookVariant expected;
};

TEST(LookVariant, FollowsWindowsVersionRule)
{
    // Version 10.0 lands on Win7 because its minor 0 fails the minor check; the other systems get
    // Win7 at any version.
    const VersionCase cases[] = {
        {QOperatingSystemVersion::Windows, 5, 1, TQ9LookVariant::Win7},
        {QOperatingSystemVersion::Windows, 6, 0, TQ9LookVariant::Win7},
        {QOperatingSystemVersion::Windows, 6, 1, TQ9LookVariant::Win7},
        {QOperatingSystemVersion::Windows, 6, 2, TQ9LookVariant::Win8},
        {QOperatingSystemVersion::Windows, 6, 3, TQ9LookVariant::Win8},
        {QOperatingSystemVersion::Windows, 10, 0, TQ9LookVariant::Win7},
        {QOperatingSystemVersion::MacOS, 13, 2, TQ9LookVariant::Win7},
        {QOperatingSystemVersion::Unknown, -1, -1, TQ9LookVariant::Win7},
    };
    for (const VersionCase& c : cases) {
        // The version shows in any failure message, so a failing row can be identified.
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        EXPECT_EQ(TQ9ImageButton::LookVariantFor(QOperatingSystemVersion(c.type, c.major, c.minor)), c.expected);
    }
}

TEST(ImageButtonDefaults, AfterConstruction)
{
    TQ9ImageButton button;
    EXPECT_TRUE(button.Bitmap().isNull());
    EXPECT_EQ(button.InternalPadding(), 0.0f);
    EXPECT_EQ(button.ImagePosition(), Pos::ipLeft);
    EXPECT_EQ(button.Style(), TQ9ButtonStyle::bsDefault);
    EXPECT_FALSE(button.staysPressed());
    EXPECT_FALSE(button.isPressed());
    EXPECT_TRUE(button.canFocus());
    EXPECT_EQ(button.horizontalAlignment(), kyrn::ui::TextAlign::Center);
    // With no bitmap, no text and zero padding, every term of the minimal width is 0.
    EXPECT_EQ(button.GetMinimalWidth(), 0.0f);
}

TEST(ImageButtonSettings, StyleDecidesFocusAndStaysPressedKeepsState)
{
    TQ9ImageButton button;
    button.SetStyle(TQ9ButtonStyle::bsSpeed);
    EXPECT_FALSE(button.canFocus());
    // Any value other than bsSpeed, including one outside the enum, stays focusable.
    button.SetStyle(static_cast<TQ9ButtonStyle>(5)); // unknown looks are push buttons
    EXPECT_TRUE(button.canFocus());

    button.setIsPressed(true);
    // Turning staysPressed on and off leaves isPressed alone; only a click or a qualifying release
    // toggles it.
    button.setStaysPressed(true);
    button.setStaysPressed(false);
    EXPECT_TRUE(button.isPressed()); // the flag alone never touches the state
}

TEST(ImageButtonSettings, MinimalWidthUsesBitmapAndPadding)
{
    TQ9ImageButton button;
    QImage bitmap(32, 20, QImage::Format_ARGB32);
    bitmap.fill(Qt::red);
    button.SetBitmap(bitmap);
    button.SetInternalPadding(4);
    EXPECT_FLOAT_EQ(button.GetMinimalWidth(), 40); // no caption: W + 2P
    button.SetImagePosition(Pos::ipCenterNoText);
    button.setText(QStringLiteral("A rather long caption"));
    EXPECT_FLOAT_EQ(button.GetMinimalWidth(), 40); // the caption is not shown
    button.SetImagePosition(Pos::ipLeft);
    const float withText = button.GetMinimalWidth();
    // The caption width depends on the font, so only a lower bound is checked, on the assumption
    // that this caption measures more than 50.
    EXPECT_GT(withText, 40 + 4 + 50); // the caption and a third P come in

    // A high-density picture counts in device-independent pixels.
    bitmap.setDevicePixelRatio(2);
    button.SetBitmap(bitmap);
    // Ratio 2 halves the 32-wide picture to 16, so the width drops by exactly 16.
    EXPECT_FLOAT_EQ(button.GetMinimalWidth(), withText - 16);

    button.SetBitmap(QImage());
    button.setText(QString());
    // With no picture and no caption, only 2P = 8 remains.
    EXPECT_FLOAT_EQ(button.GetMinimalWidth(), 8);
}

TEST(Palette, RegistersImageButtonOnceOnBrivel)
{
    // Registering twice checks that a repeated class name is not added again.
    Q9components::Register();
    Q9components::Register();
    const auto& list = Q9components::RegisteredComponents();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].page, QStringLiteral("Brivel"));
    EXPECT_EQ(list[0].className, QStringLiteral("TQ9ImageButton"));

    auto owner = std::make_unique<kyrn::ui::Container>();
    kyrn::ui::Control* made = Q9components::CreateComponent(QStringLiteral("TQ9ImageButton"), owner.get());
    ASSERT_NE(dynamic_cast<TQ9ImageButton*>(made), nullptr);
    EXPECT_EQ(made->owner(), owner.get());
    // An unregistered name yields null rather than some fallback control.
    EXPECT_EQ(Q9components::CreateComponent(QStringLiteral("TButton"), owner.get()), nullptr);
    owner.reset(); // takes the button along
}

} // namespace
