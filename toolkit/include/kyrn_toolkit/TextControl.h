#pragma once

// A control that shows one plain text with its own text settings.

#include "kyrn_toolkit/Control.h"
#include "kyrn_toolkit/ShownText.h"

#include <QtGui/QFont>

namespace kyrn::ui {

// Text settings of a text control. A setting named in `styled` comes from the style (the
// application's font and palette), not from the value held here.
struct TextSettings {
    enum StyledBits : std::uint8_t { Family = 1, Size = 2, Style = 4, FontColor = 8, Other = 16 };

    QString family;
    float size = 12.0f;
    FontStyle style;
    Argb color = 0xFF000000;
    TextAlign horizontal = TextAlign::Leading;
    TextAlign vertical = TextAlign::Center;
    bool wordWrap = false;
    std::uint8_t styled = Family | Size | Style | FontColor | Other;
};

class TextControl : public Control {
    Q_OBJECT

public:
    explicit TextControl(Control* owner = nullptr);

    // Shown as plain text, never as rich text; at most k_maxControlTextLength characters
    // (TextCap.h): a longer text is cut.
    const QString& text() const { return m_text; }
    virtual void setText(const QString& text);

    const TextSettings& textSettings() const { return m_settings; }
    FontStyle fontStyle() const { return m_settings.style; }
    void setFontStyle(FontStyle style); // leaves the styled settings as they are
    Argb fontColor() const { return m_settings.color; }
    void setFontColor(Argb color);      // also takes the colour out of the styled settings
    float fontSize() const { return m_settings.size; }
    void setFontSize(float size);       // also takes the size out of the styled settings
    QString fontFamily() const { return m_settings.family; }
    void setFontFamily(const QString& family); // also takes the family out of the styled settings
    TextAlign horizontalAlignment() const { return m_settings.horizontal; }
    void setHorizontalAlignment(TextAlign align);
    TextAlign verticalAlignment() const { return m_settings.vertical; }
    void setVerticalAlignment(TextAlign align);
    bool wordWrap() const { return m_settings.wordWrap; }
    void setWordWrap(bool on);
    std::uint8_t styledSettings() const { return m_settings.styled; }
    void setStyledSettings(std::uint8_t styled);

    // The font and colour the text is drawn with, styled settings resolved.
    QFont effectiveFont() const;
    Argb effectiveColor() const;
    // Qt alignment and wrap flags for QPainter::drawText / QFontMetricsF::boundingRect.
    int textFlags() const;

    // Draws the text in `area` with the effective font, the text flags and the painter's pen,
    // laid out as far as `area` shows it and kept so until something changes (ShownText).
    void drawText(QPainter& painter, const QRectF& area) const;
    // The rectangle the whole text takes laid out in `area` (QFontMetricsF::boundingRect), kept
    // in the same way.
    QRectF textBounds(const QRectF& area) const;

protected:
    void paintControl(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // Called after any text setting or the text changed.
    virtual void textChanged();

private:
    QString m_text;
    TextSettings m_settings;
    mutable ShownText m_shown;
};

} // namespace kyrn::ui
