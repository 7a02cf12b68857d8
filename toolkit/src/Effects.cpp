#include "Effects.h"

#include <QtCore/QtMath>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsBlurEffect>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QGraphicsEffect>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace kyrn::ui {

namespace {

// Softness and blur amounts are given in the toolkit's units; one unit is ten pixels of blur.
constexpr qreal k_pixelsPerUnit = 10.0;

QColor colorWithOpacity(Argb argb, float opacity)
{
    QColor c = QColor::fromRgba(argb);
    c.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0f, 1.0f));
    return c;
}

// Three box-blur passes of one 8-bit plane (close to a Gaussian).
void blurPlane(std::vector<int>& plane, int w, int h, int radius)
{
    if (radius <= 0 || w <= 0 || h <= 0)
        return;
    std::vector<int> tmp(plane.size());
    auto pass = [&](bool horizontal) {
        const int lines = horizontal ? h : w;
        const int len = horizontal ? w : h;
        for (int line = 0; line < lines; ++line) {
            auto at = [&](int i) -> int& { return horizontal ? plane[line * w + i] : plane[i * w + line]; };
            auto out = [&](int i) -> int& { return horizontal ? tmp[line * w + i] : tmp[i * w + line]; };
            long sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += at(std::clamp(i, 0, len - 1));
            for (int i = 0; i < len; ++i) {
                out(i) = static_cast<int>(sum / (2 * radius + 1));
                sum += at(std::min(i + radius + 1, len - 1)) - at(std::max(i - radius, 0));
            }
        }
        plane.swap(tmp);
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

// An effect that takes the control's picture as an image and draws a processed image.
class ImageEffect : public QGraphicsEffect {
public:
    using Process = std::function<void(QPainter&, const QImage&)>;
    // growFraction, growPixels: room below the picture (the reflection's).
    explicit ImageEffect(Process process, qreal growFraction = 0, qreal growPixels = 0)
        : m_process(std::move(process)), m_growFraction(growFraction), m_growPixels(growPixels) {}

    QRectF boundingRectFor(const QRectF& rect) const override
    {
        if (m_growFraction <= 0)
            return rect;
        return rect.adjusted(0, 0, 0, rect.height() * m_growFraction + std::max<qreal>(0, m_growPixels) + 1);
    }

protected:
    void draw(QPainter* painter) override
    {
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (source.isNull())
            return;
        const QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        painter->save();
        painter->translate(offset);
        m_process(*painter, image);
        painter->restore();
    }

private:
    Process m_process;
    qreal m_growFraction;
    qreal m_growPixels;
};

void drawInnerGlow(QPainter& p, const QImage& src, QColor color, qreal softness)
{
    p.drawImage(0, 0, src);
    const int w = src.width();
    const int h = src.height();
    // The glow is strongest where the picture meets transparency, fading inwards.
    std::vector<int> outside(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            outside[y * w + x] = 255 - qAlpha(src.pixel(x, y));
    const int radius = std::max(1, static_cast<int>(softness * k_pixelsPerUnit));
    // Pad so that the picture's own border counts as transparency.
    const int pw = w + 2 * radius;
    const int ph = h + 2 * radius;
    std::vector<int> padded(static_cast<std::size_t>(pw) * ph, 255);
    for (int y = 0; y < h; ++y)
        std::copy_n(&outside[y * w], w, &padded[(y + radius) * pw + radius]);
    blurPlane(padded, pw, ph, radius / 3 + 1);
    QImage glow(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int inside = qAlpha(src.pixel(x, y));
            const int a = std::min(255, padded[(y + radius) * pw + x + radius] * 2) * inside / 255 * color.alpha() / 255;
            glow.setPixel(x, y, qPremultiply(qRgba(color.red(), color.green(), color.blue(), a)));
        }
    p.drawImage(0, 0, glow);
}

// Copies of the picture, averaged: scaled about the centre (radial) or moved along a line.
void drawSmeared(QPainter& p, const QImage& src, int copies, const std::function<QTransform(int)>& place)
{
    QImage acc(src.size(), QImage::Format_ARGB32_Premultiplied);
    acc.fill(Qt::transparent);
    {
        QPainter ap(&acc);
        ap.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < copies; ++i) {
            ap.setOpacity(1.0 / (i + 1)); // running average
            ap.setTransform(place(i));
            ap.setCompositionMode(i == 0 ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
            ap.drawImage(0, 0, src);
        }
    }
    p.drawImage(0, 0, acc);
}

void drawRipple(QPainter& p, const QImage& src, const EffectParams& e)
{
    const int w = src.width();
    const int h = src.height();
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    const qreal cx = w / 2.0;
    const qreal cy = h / 2.0;
    const qreal norm = std::max(1.0, std::hypot(cx, cy));
    const qreal aspect = e.aspectRatio > 0 ? e.aspectRatio : 1.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const qreal dx = (x - cx) / norm;
            const qreal dy = (y - cy) / norm / aspect;
            const qreal d = std::hypot(dx, dy);
            const qreal shift = e.amplitude * k_pixelsPerUnit * std::sin(d * e.frequency + e.phase);
            const qreal ux = d > 0 ? dx / d : 0;
            const qreal uy = d > 0 ? dy / d : 0;
            const int sx = std::clamp(static_cast<int>(std::lround(x + ux * shift)), 0, w - 1);
            const int sy = std::clamp(static_cast<int>(std::lround(y + uy * shift)), 0, h - 1);
            out.setPixel(x, y, src.pixel(sx, sy));
        }
    p.drawImage(0, 0, out);
}

void drawReflection(QPainter& p, const QImage& src, const EffectParams& e)
{
    p.drawImage(0, 0, src);
    const int h = src.height();
    const int rows = std::clamp(static_cast<int>(h * e.length), 0, h);
    if (rows == 0)
        return;
    QImage mirror = src.mirrored(false, true).copy(0, 0, src.width(), rows);
    {
        QPainter mp(&mirror);
        mp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, 0, rows);
        fade.setColorAt(0, QColor(0, 0, 0, static_cast<int>(std::clamp(e.opacity, 0.0f, 1.0f) * 255)));
        fade.setColorAt(1, QColor(0, 0, 0, 0));
        mp.fillRect(mirror.rect(), fade);
    }
    p.drawImage(0, h + e.offset, mirror);
}

void drawPixelated(QPainter& p, const QImage& src, float blockCount)
{
    const int w = src.width();
    const int h = src.height();
    const int blocks = std::clamp(static_cast<int>(blockCount), 1, std::max(1, w));
    const qreal block = static_cast<qreal>(w) / blocks;
    const int smallW = blocks;
    const int smallH = std::max(1, static_cast<int>(std::lround(h / block)));
    const QImage small = src.scaled(smallW, smallH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    p.drawImage(QRect(0, 0, w, h), small.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

} // namespace

QGraphicsEffect* createEffect(const EffectParams& e)
{
    switch (e.type) {
    case EffectType::Shadow: {
        auto* fx = new QGraphicsDropShadowEffect;
        const qreal rad = qDegreesToRadians(static_cast<qreal>(e.direction));
        fx->setOffset(std::cos(rad) * e.distance, std::sin(rad) * e.distance);
        fx->setBlurRadius(e.softness * k_pixelsPerUnit);
        fx->setColor(colorWithOpacity(e.color, e.opacity));
        return fx;
    }
    case EffectType::Glow: {
        auto* fx = new QGraphicsDropShadowEffect;
        fx->setOffset(0, 0);
        fx->setBlurRadius(e.softness * k_pixelsPerUnit);
        fx->setColor(colorWithOpacity(e.color, e.opacity));
        return fx;
    }
    case EffectType::InnerGlow: {
        const QColor color = colorWithOpacity(e.color, e.opacity);
        const qreal softness = e.softness;
        return new ImageEffect([color, softness](QPainter& p, const QImage& src) {
            drawInnerGlow(p, src, color, softness);
        });
    }
    case EffectType::GaussianBlur: {
        auto* fx = new QGraphicsBlurEffect;
        fx->setBlurHints(QGraphicsBlurEffect::QualityHint);
        fx->setBlurRadius(e.blurAmount * k_pixelsPerUnit);
        return fx;
    }
    case EffectType::RadialBlur: {
        const float amount = e.blurAmount;
        return new ImageEffect([amount](QPainter& p, const QImage& src) {
            const QPointF c(src.width() / 2.0, src.height() / 2.0);
            drawSmeared(p, src, 8, [&](int i) {
                const qreal s = 1.0 + amount * 0.02 * i;
                return QTransform().translate(c.x(), c.y()).scale(s, s).translate(-c.x(), -c.y());
            });
        });
    }
    case EffectType::DirectionalBlur: {
        const float amount = e.blurAmount;
        const qreal rad = qDegreesToRadians(static_cast<qreal>(e.angle));
        return new ImageEffect([amount, rad](QPainter& p, const QImage& src) {
            const qreal spread = amount * k_pixelsPerUnit;
            drawSmeared(p, src, 9, [&](int i) {
                const qreal t = (i % 2 ? 1 : -1) * spread * ((i + 1) / 2) / 4.0;
                return QTransform::fromTranslate(std::cos(rad) * t, std::sin(rad) * t);
            });
        });
    }
    case EffectType::Ripple:
        return new ImageEffect([e](QPainter& p, const QImage& src) { drawRipple(p, src, e); });
    case EffectType::Reflection:
        return new ImageEffect([e](QPainter& p, const QImage& src) { drawReflection(p, src, e); },
                               std::clamp(e.length, 0.0f, 1.0f), e.offset);
    case EffectType::Pixelate: {
        const float blocks = e.blockCount;
        return new ImageEffect([blocks](QPainter& p, const QImage& src) { drawPixelated(p, src, blocks); });
    }
    case EffectType::None:
        break;
    }
    return nullptr;
}

} // namespace kyrn::ui
