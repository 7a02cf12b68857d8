/*
 * Checks how the toolkit caps and shows text. cappedText must keep whole characters up to a limit
 * and log its cuts, and a table of lambdas drives each control setter that takes a text to check
 * that it keeps at most its limit. ShownText is compared with QPainter::drawText pixel for pixel,
 * and with QFontMetricsF::boundingRect for its measured size, over a table of alignments, wraps
 * and very long texts. Further tests bound how much text ShownText lays out for a rectangle,
 * negative sizes included, and what shownLineStart keeps.
 */
#include "TestUtil.h"

#include "kyrn_toolkit/ShownText.h"
#include "kyrn_toolkit/TextCap.h"
#include "kyrn_toolkit/controls/CheckBox.h"
#include "kyrn_toolkit/controls/ComboBox.h"
#include "kyrn_toolkit/controls/Edit.h"
#include "kyrn_toolkit/controls/Label.h"
#include "kyrn_toolkit/controls/ListBox.h"
#include "kyrn_toolkit/controls/Memo.h"
#include "kyrn_toolkit/controls/RadioButton.h"
#include "kyrn_toolkit/controls/TabControl.h"
#include "kyrn_toolkit/controls/TreeView.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kyrn::ui {
namespace {

// `length` characters of words and spaces.
QString words(qsizetype length)
{
    // Appends the 18-character phrase until the length is reached, then cuts the last copy:
    // words(20) is one phrase and the first two letters of the next. A length of zero gives an
    // empty string, and the result never holds a line break.
    QString text;
    text.reserve(length + 8);
    while (text.size() < length)
        text += QStringLiteral("lorem ipsum dolor ");
    text.truncate(length);
    return text;
}

// ---------------------------------------------------------------- caps

struct CapCase {
    // The name that labels the test, the limit passed to cappedText, the length of the text made
    // by words, and the size in UTF-16 units expected back.
    const char* name;
    qsizetype limit;
    qsizetype length;
    qsizetype kept;
};

void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class CappedText : public ::testing::TestWithParam<CapCase> {};

TEST_P(CappedText, KeepsWholeCharactersUpToTheLimit)
{
    const CapCase& c = GetParam();
    QString text = words(c.length);
    // A character of two UTF-16 units across the limit.
    if (c.length > c.limit && c.limit > 0)
        text.replace(c.limit - 1, 2, QStringLiteral("\U0001F600"));
    // With limit 0 no pair is placed, and all three characters go.
    EXPECT_EQ(cappedText(text, c.limit).size(), c.kept);
}

INSTANTIATE_TEST_SUITE_P(Lengths, CappedText,
                         ::testing::Values(CapCase{"shorter", 10, 5, 5}, CapCase{"exactly", 10, 10, 10},
                                           CapCase{"pairAcrossTheLimit", 10, 20, 9},
                                           CapCase{"nothingLeft", 0, 3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CappedText, CutsAreLogged)
{
    // Static because the handler passed to qInstallMessageHandler is a plain function pointer, so
    // the lambda cannot capture; cleared because it outlives each run of the test.
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { lines.append(message); });
    // The first cut of the run is logged, then each time their count doubles: at most a few
    // lines here, whatever came before.
    for (int i = 0; i < 4; ++i)
        cappedText(words(20), 10);
    // The previous handler is restored before any assertion, so a failing ASSERT cannot return
    // early with this handler still installed.
    qInstallMessageHandler(previous);
    ASSERT_FALSE(lines.isEmpty());
    // Four consecutive cut counts hold at most three powers of two: 1, 2 and 4 when these are the
    // run's first cuts.
    EXPECT_LE(lines.size(), 3);
    // A 20-character text cut to a limit of 10 names both numbers in the message.
    EXPECT_TRUE(lines.front().contains(QStringLiteral("20 characters was cut to the 10"))) << lines.front().toStdString();
}

// Each way a control takes a text: what it keeps of a text longer than its limit, and the
// length it keeps of a given text.
struct TextTaker {
    // limit is the length the longer text exceeds by 1000, keptOfLonger is what keep must return
    // for it, and keep makes the control under host, hands it the text and returns the length
    // kept.
    const char* name;
    qsizetype limit;
    qsizetype keptOfLonger;
    std::function<qsizetype(Container& host, const QString& text)> keep;
};

template <typename T>
T* made(Container& host)
{
    // The control gets host both as its constructor parent and as its parent control; no control
    // made here is deleted by the test.
    auto* control = new T(&host);
    control->setParentControl(&host);
    return control;
}

const std::vector<TextTaker>& textTakers()
{
    // Built once on first call. The lambdas capture nothing, and each call makes its own control.
    static const std::vector<TextTaker> takers = {
        {"label", k_maxControlTextLength, k_maxControlTextLength,
         [](Container& host, const QString& t) {
             auto* c = made<Label>(host);
             c->setText(t);
             return c->text().size();
         }},
        {"checkBox", k_maxControlTextLength, k_maxControlTextLength,
         [](Container& host, const QString& t) {
             auto* c = made<CheckBox>(host);
             c->setText(t);
             return c->text().size();
         }},
        {"radioGroup", k_maxControlTextLength, k_maxControlTextLength,
         [](Container& host, const QString& t) {
             auto* c = made<RadioButton>(host);
             // Here the group name, not a caption, is the text checked.
             c->setGroupName(t);
             return c->groupName().size();
         }},
        {"listRow", k_maxControlTextLength, k_maxControlTextLength,
         [](Container& host, const QString& t) { return made<ListBox>(host)->addItem(t)->text().size(); }},
        {"treeNode", k_maxControlTextLength, k_maxControlTextLength,
         [](Container& host, const QString& t) {
             auto* c = made<TreeViewItem>(host);
             c->setText(t);
             return c->text().size();
         }},
        {"tabCaption", k_maxControlTextLength, k_maxControlTextLength,
         [](Container& host, const QString& t) {
             auto* tabs = made<TabControl>(host);
             // The tab is a child of the tab control, not of host.
             auto* tab = new TabItem(tabs);
             tab->setParentControl(tabs);
             tab->setText(t);
             return tab->text().size();
         }},
        {"comboItem", k_maxControlTextLength, k_maxControlTextLength,
         [](Container& host, const QString& t) {
             auto* c = made<ComboBox>(host);
             c->addItem(t);
             return c->items()[0].text.size();
         }},
        {"comboItemReplaced", k_maxControlTextLength, k_maxControlTextLength,
         [](Container& host, const QString& t) {
             auto* c = made<ComboBox>(host);
             c->addItem(QStringLiteral("short"));
             // The cap must hold when an item's text is replaced as well as when the item is
             // added.
             c->setItemText(0, t);
             return c->items()[0].text.size();
         }},
        {"edit", k_maxControlTextLength, k_maxControlTextLength,
         [](Container& host, const QString& t) {
             auto* c = made<Edit>(host);
             c->setText(t);
             return c->text().size();
         }},
        {"editWithAHigherLimit", k_maxControlTextLength, k_maxControlTextLength,
         [](Container& host, const QString& t) {
             auto* c = made<Edit>(host);
             // 1 << 30 is far above k_maxControlTextLength, yet the expected length stays that
             // constant: the edit's own maximum does not raise the control cap.
             c->setMaxLength(1 << 30);
             c->setText(t);
             return c->text().size();
         }},
        {"editFilter", k_maxControlTextLength, k_maxControlTextLength,
         [](Container& host, const QString& t) {
             auto* c = made<Edit>(host);
             // The character filter is a text too and is capped the same way.
             c->setCharFilter(t);
             return c->charFilter().size();
         }},
        {"memo", k_maxMemoTextLength, k_maxMemoTextLength,
         [](Container& host, const QString& t) {
             auto* c = made<Memo>(host);
             c->setText(t);
             return c->text().size();
         }},
        // The line gets the room left: the memo's limit, less what it holds and a line break.
        {"memoLineAppended", k_maxMemoTextLength, 499,
         [](Container& host, const QString& t) {
             auto* c = made<Memo>(host);
             // words gives one line here. With a limit L, L−500 characters plus one break leave
             // 499 for the appended line, and a 100-character text fits whole.
             c->setText(words(k_maxMemoTextLength - 500));
             c->append(t);
             return c->line(c->lineCount() - 1).size();
         }},
        {"memoLineAppendedToAFullMemo", k_maxMemoTextLength, 0,
         [](Container& host, const QString& t) {
             auto* c = made<Memo>(host);
             // L−100 characters held, plus a break and 99 characters, reach the limit exactly.
             c->setText(words(k_maxMemoTextLength - 100));
             c->append(t.left(99)); // fills it
             c->append(t);
             // Still two lines means the second append was dropped whole. The expected 0 also
             // skips the within-limit check, since a full memo keeps nothing.
             return c->lineCount() == 2 ? 0 : c->line(c->lineCount() - 1).size();
         }},
        {"windowCaption", k_maxControlTextLength, k_maxControlTextLength,
         [](Container&, const QString& t) {
             Window window;
             window.setCaption(t);
             return window.caption().size();
         }},
    };
    return takers;
}

void PrintTo(const TextTaker& t, std::ostream* os) { *os << t.name; }

class TextTakers : public ::testing::TestWithParam<TextTaker> {};

TEST_P(TextTakers, KeepAtMostTheirLimit)
{
    const TextTaker& taker = GetParam();
    Container host;
    EXPECT_EQ(taker.keep(host, words(taker.limit + 1000)), taker.keptOfLonger);
    if (taker.keptOfLonger > 0) {
        EXPECT_EQ(taker.keep(host, words(100)), 100) << "a text within the limit stays whole";
    }
}

INSTANTIATE_TEST_SUITE_P(Controls, TextTakers, ::testing::ValuesIn(textTakers()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- shown text

struct DrawCase {
    const char* name;
    QString text;
    int flags;
    QRectF rect;
};

constexpr int k_wrap = Qt::TextWordWrap;

// QPainter::drawText's picture of each case, and the one ShownText draws: the same, texts far
// longer than their rectangles included (what shows of them is the same).
const std::vector<DrawCase>& drawCases()
{
    // The long cases use 20000 characters, and manyLongLines is 40 lines of 3001 characters,
    // 120040 in all. Every rectangle fits inside the 200 by 130 canvas.
    static const std::vector<DrawCase> cases = {
        {"leftTop", QStringLiteral("Hello, world"), Qt::AlignLeft | Qt::AlignTop, {10, 10, 150, 40}},
        {"centred", QStringLiteral("Hello, world"), Qt::AlignHCenter | Qt::AlignVCenter, {10, 10, 150, 40}},
        {"rightBottom", QStringLiteral("Hello, world"), Qt::AlignRight | Qt::AlignBottom, {10, 10, 150, 40}},
        {"wrapped", words(300), Qt::AlignLeft | Qt::AlignTop | k_wrap, {5, 5, 180, 110}},
        {"wrappedCentred", words(60), Qt::AlignHCenter | Qt::AlignVCenter | k_wrap, {5, 5, 120, 110}},
        {"lineBreaksTabsReturns", QStringLiteral("one\ttwo\nthree\rfour\n\nfive"), Qt::AlignLeft | Qt::AlignTop,
         {5, 5, 180, 110}},
        {"tooLongToWrapIn", words(20000), Qt::AlignLeft | Qt::AlignTop | k_wrap, {5, 5, 180, 110}},
        {"tooLongLeft", words(20000), Qt::AlignLeft | Qt::AlignVCenter, {5, 5, 180, 30}},
        {"tooLongRight", words(20000), Qt::AlignRight | Qt::AlignVCenter, {5, 5, 180, 30}},
        {"manyLongLines", QString(words(3000) + u'\n').repeated(40), Qt::AlignLeft | Qt::AlignTop, {5, 5, 180, 110}},
        {"tooLongBottom", words(20000), Qt::AlignLeft | Qt::AlignBottom | k_wrap, {5, 5, 180, 110}},
    };
    return cases;
}

QImage canvas()
{
    // The same white ground on every image lets an exact comparison see only the ink.
    QImage image(200, 130, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class ShownTextDrawing : public ::testing::TestWithParam<DrawCase> {};

TEST_P(ShownTextDrawing, LooksAsQtDrawsIt)
{
    const DrawCase& c = GetParam();
    QFont font = QApplication::font();
    // Both Qt's drawing and ShownText's use this one fixed point size, whatever the application's
    // default.
    font.setPointSizeF(9);

    QImage expected = canvas();
    {
        // The scope ends the painter before the image is compared.
        QPainter painter(&expected);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(c.rect, c.flags, c.text);
    }
    QImage drawn = canvas();
    // One ShownText serves all three draws, so the second and third start from the layout it kept.
    ShownText shown;
    {
        QPainter painter(&drawn);
        // Only the pen is set: ShownText takes the font as an argument, so the painter's own font
        // must not matter.
        painter.setPen(Qt::black);
        shown.draw(painter, c.rect, c.flags, c.text, font);
    }
    // QImage equality requires every pixel to match.
    EXPECT_TRUE(drawn == expected);

    // Drawn again from the layout kept, and once more after a change of size.
    QImage again = canvas();
    {
        QPainter painter(&again);
        painter.setPen(Qt::black);
        shown.draw(painter, c.rect, c.flags, c.text, font);
    }
    EXPECT_TRUE(again == expected);
    const QRectF narrower = c.rect.adjusted(0, 0, -40, 0);
    QImage resized = canvas();
    QImage resizedExpected = canvas();
    {
        QPainter painter(&resized);
        painter.setPen(Qt::black);
        shown.draw(painter, narrower, c.flags, c.text, font);
        QPainter qt(&resizedExpected);
        qt.setFont(font);
        qt.setPen(Qt::black);
        qt.drawText(narrower, c.flags, c.text);
    }
    EXPECT_TRUE(resized == resizedExpected);
}

TEST_P(ShownTextDrawing, MeasuresAsQtMeasures)
{
    const DrawCase& c = GetParam();
    QFont font = QApplication::font();
    font.setPointSizeF(9);
    ShownText shown;
    // Qt's bounding rectangle of the text laid out in c.rect is the reference; 0.01 allows for
    // floating-point rounding.
    const QRectF expected = QFontMetricsF(font).boundingRect(c.rect, c.flags, c.text);
    const QRectF measured = shown.measure(c.rect, c.flags, c.text, font);
    EXPECT_NEAR(measured.x(), expected.x(), 0.01);
    EXPECT_NEAR(measured.y(), expected.y(), 0.01);
    EXPECT_NEAR(measured.width(), expected.width(), 0.01);
    EXPECT_NEAR(measured.height(), expected.height(), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShownTextDrawing, ::testing::ValuesIn(drawCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// However long the text, a drawing lays out no more of it than its rectangle can show: a line
// per 4 pixels of height, a character per pixel of width.
TEST(ShownText, LaysOutWhatTheRectangleCanShowWhateverTheLength)
{
    const QString text = words(k_maxControlTextLength);
    // 30 lines of 2001 characters, 60030 in all.
    const QString lines = QString(words(2000) + u'\n').repeated(30);
    struct Shape {
        QSizeF size;
        int flags;
        // Points at one of the two texts rather than holding a copy of it.
        const QString* text;
    };
    for (const Shape& shape : {Shape{{120, 17}, k_wrap, &text}, Shape{{300, 100}, k_wrap, &text},
                               Shape{{300, 100}, Qt::AlignRight, &text}, Shape{{300, 100}, Qt::AlignHCenter, &lines},
                               Shape{{40, 400}, Qt::AlignLeft, &lines}}) {
        QImage image(400, 420, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        ShownText shown;
        shown.draw(painter, QRectF(QPointF(0, 0), shape.size), shape.flags, *shape.text, QApplication::font());
        // For 120 × 17 the bound is (ceil(17/4) + 1) × (120 + 3) = 6 × 123 = 738 characters; for
        // 300 × 100 it is 26 × 303 = 7878.
        const double bound = (std::ceil(shape.size.height() / 4) + 1) * (std::ceil(shape.size.width()) + 3);
        // Something must be laid out, or the upper bound would hold trivially.
        EXPECT_GT(shown.laidOutLength(), 0);
        EXPECT_LE(shown.laidOutLength(), bound) << shape.size.width() << " x " << shape.size.height();
    }
}

// A rectangle with no room (a check box narrower than its indicator leaves its caption a
// negative width) shows nothing more than an empty one: the text is not laid out whole.
TEST(ShownText, LaysOutNoMoreForARectangleOfNegativeSize)
{
    const QString text = words(k_maxControlTextLength);
    for (const QSizeF size : {QSizeF(-10, 17), QSizeF(-300, 100), QSizeF(120, -20)}) {
        for (const int flags : {k_wrap, int(Qt::AlignLeft)}) {
            QImage image(400, 420, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            ShownText shown;
            shown.draw(painter, QRectF(QPointF(10, 10), size), flags, text, QApplication::font());
            const double bound
                = (std::ceil(std::max(0.0, size.height()) / 4) + 1) * (std::ceil(std::max(0.0, size.width())) + 3);
            EXPECT_LE(shown.laidOutLength(), bound) << size.width() << " x " << size.height() << " flags " << flags;
        }
    }
}

TEST(ShownText, LineStartKeepsWhatALineCanShow)
{
    EXPECT_EQ(shownLineStart(QStringLiteral("short"), 100), QStringLiteral("short"));
    // The expected sizes are the width plus two: 102 for a width of 100, and 2 for −5, so a
    // negative width counts as zero.
    EXPECT_EQ(shownLineStart(words(5000), 100).size(), 102);
    EXPECT_EQ(shownLineStart(words(5000), -5).size(), 2);
}

} // namespace
} // namespace kyrn::ui
