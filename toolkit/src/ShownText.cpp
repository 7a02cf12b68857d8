#include "kyrn_toolkit/ShownText.h"

#include "PaintBudget.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>

namespace kyrn::ui {

namespace {

// What a rectangle can show at most: a line no lower than this, a character no narrower.
constexpr qreal k_minShownLineHeight = 4;
constexpr qreal k_minShownCharWidth = 1;
// QPainter::drawText's line width for text that does not wrap.
constexpr qreal k_unwrappedLineWidth = 0x01000000;

// The same text: the layouts keep a copy, so that its characters stay where they were.
bool sameText(const QString& a, const QString& b)
{
    return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData());
}

// What a layout is made for.
struct LayoutKey {
    QString text;
    QFont font;
    int flags = 0;
    QSizeF size;
    int dpiX = 0;
    int dpiY = 0;
    Qt::LayoutDirection direction = Qt::LeftToRight;

    bool operator==(const LayoutKey& other) const
    {
        return sameText(text, other.text) && flags == other.flags && size == other.size && dpiX == other.dpiX
            && dpiY == other.dpiY && direction == other.direction && font == other.font;
    }
};

// `at` moved back off the second half of a surrogate pair.
qsizetype wholeCharacters(QStringView text, qsizetype at)
{
    if (at > 0 && at < text.size() && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate())
        --at;
    return at;
}

// The characters of one unwrapped line that can show in `perLine` characters of room: its
// start, its end or its middle, as its alignment shows it.
QStringView lineWindow(QStringView line, qsizetype perLine, int flags)
{
    if (line.size() <= perLine)
        return line;
    qsizetype from = 0;
    if (flags & Qt::AlignRight)
        from = line.size() - perLine;
    else if (flags & Qt::AlignHCenter)
        from = (line.size() - perLine) / 2;
    from = wholeCharacters(line, from);
    const qsizetype to = wholeCharacters(line, from + perLine);
    return line.mid(from, to - from);
}

// What of `text` a rectangle of `size` can show, with lines `lineSpacing` apart.
QString shownPart(const QString& text, const QSizeF& size, int flags, qreal lineSpacing)
{
    // A rectangle of negative size shows what an empty one does.
    const double lines = std::ceil(std::max<qreal>(0, size.height()) / std::max(lineSpacing, k_minShownLineHeight)) + 1;
    const double perLine = std::ceil(std::max<qreal>(0, size.width()) / k_minShownCharWidth) + 2;
    const double most = lines * (perLine + 1);
    if (!(most < double(text.size())))
        return text;
    if (flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere))
        return text.left(wholeCharacters(text, qsizetype(most)));
    // Each line of an unwrapped text is one line of the layout: the first ones that show, each
    // cut to what shows of it.
    QString part;
    const QStringView all(text);
    qsizetype from = 0;
    for (double line = 0; line < lines; ++line) {
        const qsizetype end = text.indexOf(u'\n', from);
        part += lineWindow(all.mid(from, (end < 0 ? text.size() : end) - from), qsizetype(perLine), flags);
        if (end < 0)
            break;
        part += u'\n';
        from = end + 1;
    }
    return part;
}

// QPainter::drawText's reading of the characters: a line feed breaks the line, a carriage
// return and a tab are spaces (no mnemonics, no tab stops).
void prepareForLayout(QString& text)
{
    for (QChar& c : text) {
        if (c == u'\n')
            c = QChar::LineSeparator;
        else if (c == u'\r' || c == u'\t')
            c = u' ';
    }
}

} // namespace

// A layout made as QPainter::drawText makes it: lines one under the other, each at a whole
// pixel after the leading, aligned as a block in the rectangle and each line across it.
struct ShownText::Layout {
    LayoutKey key;
    QTextLayout text;
    QRectF bounds; // the laid-out lines, relative to the rectangle's corner
    qsizetype length = 0;

    // `stopWhenFull`: lay out no more lines than fill the rectangle (drawing; measuring lays
    // out the whole text).
    void make(const QString& part, const QFont& font, const QPaintDevice* device, bool stopWhenFull)
    {
        length = part.size();
        QString prepared = part;
        prepareForLayout(prepared);
        text.setFont(font);
        text.setText(prepared);
        QTextOption option;
        option.setTextDirection(key.direction);
        option.setAlignment(Qt::AlignLeft); // the lines are aligned below, as a block and each
        if (key.flags & Qt::TextWrapAnywhere)
            option.setWrapMode(QTextOption::WrapAnywhere);
        text.setTextOption(option);
        text.setCacheEnabled(true);
        const QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
        qreal width = 0;
        qreal height = 0;
        if (prepared.isEmpty()) {
            height = metrics.height();
        } else {
            const bool wrap = key.flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere);
            const qreal lineWidth = wrap ? std::max<qreal>(0, key.size.width()) : k_unwrappedLineWidth;
            const bool clips = !(key.flags & Qt::TextDontClip);
            const qreal leading = metrics.leading();
            height = -leading;
            text.beginLayout();
            for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
                line.setLineWidth(lineWidth);
                height = std::ceil(height + leading);
                line.setPosition(QPointF(0, height));
                height += line.ascent() + line.descent(); // its height, not rounded up as height() is
                width = std::max(width, line.naturalTextWidth());
                if (stopWhenFull && clips && height >= key.size.height())
                    break;
            }
            text.endLayout();
        }
        qreal x = 0;
        qreal y = 0;
        if (key.flags & Qt::AlignBottom)
            y = key.size.height() - height;
        else if (key.flags & Qt::AlignVCenter)
            y = (key.size.height() - height) / 2;
        if (key.flags & Qt::AlignRight)
            x = key.size.width() - width;
        else if (key.flags & Qt::AlignHCenter)
            x = (key.size.width() - width) / 2;
        bounds = QRectF(x, y, width, height);
    }

    void draw(QPainter& painter, const QPointF& corner) const
    {
        const bool clip = !(key.flags & Qt::TextDontClip) && !QRectF(QPointF(), key.size).contains(bounds);
        if (clip) {
            painter.save();
            painter.setClipRect(QRectF(corner, key.size), Qt::IntersectClip);
        }
        const QRectF shown = visiblePaintArea(painter);
        const qreal top = corner.y() + bounds.top();
        qsizetype drawn = 0;
        for (int i = 0; i < text.lineCount(); ++i) {
            const QTextLine line = text.lineAt(i);
            const qreal lineTop = top + line.y();
            if (lineTop > shown.bottom())
                break;
            if (lineTop + line.height() < shown.top())
                continue;
            qreal x = 0;
            if (key.flags & Qt::AlignRight)
                x = key.size.width() - line.horizontalAdvance();
            else if (key.flags & Qt::AlignHCenter)
                x = (key.size.width() - line.horizontalAdvance()) / 2;
            line.draw(&painter, QPointF(corner.x() + x, top));
            drawn += line.textLength();
        }
        chargeGlyphs(drawn);
        if (clip)
            painter.restore();
    }
};

struct ShownText::Measure {
    LayoutKey key;
    QRectF bounds;
};

ShownText::ShownText() = default;
ShownText::~ShownText() = default;

void ShownText::draw(QPainter& painter, const QRectF& rect, int flags, const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return;
    const QPaintDevice* device = painter.device();
    LayoutKey key{text, font, flags, rect.size(), device ? device->logicalDpiX() : 0,
                  device ? device->logicalDpiY() : 0, painter.layoutDirection()};
    if (!m_layout || !(m_layout->key == key)) {
        const QFont deviceFont = device ? QFont(font, device) : font;
        const qreal lineSpacing = QFontMetricsF(deviceFont).lineSpacing();
        m_layout = std::make_unique<Layout>();
        m_layout->key = std::move(key);
        m_layout->make(shownPart(text, rect.size(), flags, lineSpacing), deviceFont, device, true);
        chargeGlyphs(m_layout->length);
    }
    m_layout->draw(painter, rect.topLeft());
}

QRectF ShownText::measure(const QRectF& rect, int flags, const QString& text, const QFont& font)
{
    LayoutKey key{text, font, flags, rect.size(), 0, 0, Qt::LeftToRight};
    if (!m_measure || !(m_measure->key == key)) {
        Layout layout;
        layout.key = key;
        layout.make(text, font, nullptr, false);
        m_measure = std::make_unique<Measure>(Measure{std::move(key), layout.bounds});
    }
    return m_measure->bounds.translated(rect.topLeft());
}

QString shownLineStart(const QString& text, qreal width)
{
    const double most = std::ceil(std::max<qreal>(0, width) / k_minShownCharWidth) + 2;
    if (!(most < double(text.size())))
        return text;
    return text.left(wholeCharacters(text, qsizetype(most)));
}

qsizetype ShownText::laidOutLength() const
{
    return m_layout ? m_layout->length : 0;
}

} // namespace kyrn::ui
