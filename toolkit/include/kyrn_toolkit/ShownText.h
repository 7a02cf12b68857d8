#pragma once

// A plain text laid out for a rectangle the way QPainter::drawText(rect, flags, text) shows it
// (alignment, word wrap, line breaks, cut at the rectangle), kept from one painting to the next
// until the text, the font, the flags or the rectangle's size change.
//
// Only what the rectangle can show is laid out, so that a painting costs what the rectangle
// holds whatever the text's length: the lines that fit, and of each line no more characters
// than one per pixel of its width (characters narrower than that, or of no width, are rare:
// a line made of them shows fewer than Qt's own drawing would). A line longer than that which
// does not wrap keeps the characters around the part its alignment shows: the start, the end
// or the middle.

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QFont>

#include <memory>

class QPainter;

namespace kyrn::ui {

class ShownText {
public:
    ShownText();
    ~ShownText();
    ShownText(const ShownText&) = delete;
    ShownText& operator=(const ShownText&) = delete;

    // Draws `text` in `rect` with `font`, the painter's pen and `flags` (Qt's alignment flags,
    // Qt::TextWordWrap, Qt::TextDontClip). Lines outside the painter's clip are not drawn.
    void draw(QPainter& painter, const QRectF& rect, int flags, const QString& text, const QFont& font);
    // The rectangle the whole text takes when laid out in `rect`, as
    // QFontMetricsF(font).boundingRect(rect, flags, text) gives it (kept like the layout).
    QRectF measure(const QRectF& rect, int flags, const QString& text, const QFont& font);

    // The characters the last layout for drawing took of its text (for tests of the bound).
    qsizetype laidOutLength() const;

private:
    struct Layout;
    struct Measure;
    std::unique_ptr<Layout> m_layout;
    std::unique_ptr<Measure> m_measure;
};

// The start of `text` that one line `width` pixels wide can show (at most a character a pixel,
// as above), for a text that Qt's style or a Qt widget lays out whole in one line: a tab's
// caption, a combo box's item.
QString shownLineStart(const QString& text, qreal width);

} // namespace kyrn::ui
