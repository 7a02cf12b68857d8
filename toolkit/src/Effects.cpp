#include "Effects.h"

#include <QtCore/QtMath>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsBlurEffect>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QGraphicsEffect>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace kyrn::ui {

namespace {

// Softness and blur amounts are given in the toolkit's units; one unit is ten pixels of blur.
constexpr qreal k_pixelsPerUnit = 10.0;

// The range of every effect parameter. A value outside is held to the nearest end, an angle
// is taken modulo its turn, and a value that is not a number becomes 0 (held to the range).
// The ends keep one paint bounded: blur and softness set the blur radius and the padding
// around the picture, distance and offset the room the effect adds beside the control,
// block count and amplitude the per-pixel work.
struct ParamRange {
    float EffectParams::* real; // the parameter, or
    int EffectParams::* whole;  // the whole-number one
    double low;
    double high;
    bool wraps; // an angle: taken modulo `high` (low is -high)
};

constexpr double k_turnDegrees = 360;
constexpr double k_turnRadians = 6.283185307179586;

constexpr ParamRange k_paramRanges[] = {
    // parameter                                low             high           wraps
    {&EffectParams::opacity, nullptr,         0,              1,             false}, // fraction
    {&EffectParams::direction, nullptr,       -k_turnDegrees, k_turnDegrees, true}, // degrees
    {&EffectParams::distance, nullptr,        -200,           200,           false}, // pixels
    {&EffectParams::softness, nullptr,        0,              10,            false}, // units: up to 100 px of blur
    {&EffectParams::blurAmount, nullptr,      0,              10,            false}, // units: up to 100 px of blur
    {&EffectParams::angle, nullptr,           -k_turnDegrees, k_turnDegrees, true}, // degrees
    {&EffectParams::amplitude, nullptr,       -10,            10,            false}, // units: up to 100 px of shift
    {&EffectParams::aspectRatio, nullptr,     0,              100,           false}, // 0 stands for 1
    {&EffectParams::frequency, nullptr,       -1000,          1000,          false},
    {&EffectParams::phase, nullptr,           -k_turnRadians, k_turnRadians, true}, // radians
    {&EffectParams::length, nullptr,          0,              1,             false}, // fraction of the height
    {nullptr, &EffectParams::offset,          -500,           500,           false}, // pixels
    {&EffectParams::blockCount, nullptr,      0,              4096,          false}, // blocks across; below 1 stands for 1
};

double boundedValue(double value, const ParamRange& range)
{
    if (range.wraps)
        value = std::fmod(value, range.high); // an infinity gives NaN
    if (std::isnan(value))
        value = 0;
    return std::clamp(value, range.low, range.high);
}

// The parameters held to the table's ranges.
EffectParams boundedEffectParams(const EffectParams& params)
{
    EffectParams bounded = params;
    for (const ParamRange& range : k_paramRanges) {
        if (range.real)
            bounded.*range.real = static_cast<float>(boundedValue(bounded.*range.real, range));
        else
            bounded.*range.whole = static_cast<int>(boundedValue(bounded.*range.whole, range));
    }
    return bounded;
}

// Every effect works on an off-screen copy of the control's picture (with its children), and
// the work and memory grow with that copy (some 60 to 200 ns and 12 bytes a pixel). The effects
// painted in one turn of the event loop, in every view, share one budget of copied pixels
// (device pixels), enough for an effect on a whole 1200 x 760 window with the widest blur's room
// around it and some small ones besides; an effect whose copy would go past what is left draws
// its control plainly. However many effects the turn's paintings meet, side by side or nested
// (a nested effect is copied again with each effect around it), they copy no more than this.
constexpr qreal k_effectPixelsPerPaint = 3.0 * 1024.0 * 1024.0;

qreal& effectPixelsLeft()
{
    static qreal left = k_effectPixelsPerPaint; // painting is the UI thread's alone
    return left;
}

QColor colorWithOpacity(Argb argb, float opacity)
{
    QColor c = QColor::fromRgba(argb);
    c.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0f, 1.0f));
    return c;
}

// Three box-blur passes of one 8-bit plane (close to a Gaussian).
void blurPlane(std::vector<std::uint8_t>& plane, int w, int h, int radius)
{
    if (radius <= 0 || w <= 0 || h <= 0)
        return;
    std::vector<std::uint8_t> tmp(plane.size());
    auto pass = [&](bool horizontal) {
        const int lines = horizontal ? h : w;
        const int len = horizontal ? w : h;
        const auto index = [&](int line, int i) {
            return horizontal ? static_cast<std::size_t>(line) * w + i : static_cast<std::size_t>(i) * w + line;
        };
        for (int line = 0; line < lines; ++line) {
            const auto at = [&](int i) -> int { return plane[index(line, i)]; };
            long sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += at(std::clamp(i, 0, len - 1));
            for (int i = 0; i < len; ++i) {
                tmp[index(line, i)] = static_cast<std::uint8_t>(sum / (2 * radius + 1));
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

// An effect that draws the control plainly, without itself, when the off-screen copy of the
// picture it would make is larger than what is left of the turn's budget. Qt's effects copy
// the picture in device pixels with the room the effect adds around it, ours in the control's
// own coordinates at the device's pixel ratio.
template <typename Effect>
class Bounded : public Effect {
public:
    using Effect::Effect;

protected:
    void draw(QPainter* painter) override
    {
        const qreal pixels = copyPixels(*painter);
        if (pixels > effectPixelsLeft()) {
            this->drawSource(painter);
            return;
        }
        effectPixelsLeft() -= pixels;
        Effect::draw(painter);
    }

private:
    qreal copyPixels(const QPainter& painter) const
    {
        const QRectF logical = this->sourceBoundingRect(Qt::LogicalCoordinates);
        const QRectF device = this->boundingRectFor(painter.deviceTransform().mapRect(logical));
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const auto area = [](const QRectF& r) { return r.width() * r.height(); };
        return std::max(area(logical) * ratio * ratio, area(device));
    }
};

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
    // The glow is strongest where the picture meets transparency, fading inwards. The plane
    // holds the transparency, padded so that the picture's own border counts as transparency.
    const int radius = std::max(1, static_cast<int>(softness * k_pixelsPerUnit));
    const int pw = w + 2 * radius;
    const int ph = h + 2 * radius;
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(pw) * ph, 255);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        std::uint8_t* out = &padded[static_cast<std::size_t>(y + radius) * pw + radius];
        for (int x = 0; x < w; ++x)
            out[x] = static_cast<std::uint8_t>(255 - qAlpha(line[x]));
    }
    blurPlane(padded, pw, ph, radius / 3 + 1);
    QImage glow(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        const std::uint8_t* outside = &padded[static_cast<std::size_t>(y + radius) * pw + radius];
        auto* out = reinterpret_cast<QRgb*>(glow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int inside = qAlpha(line[x]);
            const int a = std::min(255, outside[x] * 2) * inside / 255 * color.alpha() / 255;
            out[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
        }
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

void refillEffectBudget()
{
    effectPixelsLeft() = k_effectPixelsPerPaint;
}

QGraphicsEffect* createEffect(const EffectParams& params)
{
    const EffectParams e = boundedEffectParams(params);
    switch (e.type) {
    case EffectType::Shadow: {
        auto* fx = new Bounded<QGraphicsDropShadowEffect>;
        const qreal rad = qDegreesToRadians(static_cast<qreal>(e.direction));
        fx->setOffset(std::cos(rad) * e.distance, std::sin(rad) * e.distance);
        fx->setBlurRadius(e.softness * k_pixelsPerUnit);
        fx->setColor(colorWithOpacity(e.color, e.opacity));
        return fx;
    }
    case EffectType::Glow: {
        auto* fx = new Bounded<QGraphicsDropShadowEffect>;
        fx->setOffset(0, 0);
        fx->setBlurRadius(e.softness * k_pixelsPerUnit);
        fx->setColor(colorWithOpacity(e.color, e.opacity));
        return fx;
    }
    case EffectType::InnerGlow: {
        const QColor color = colorWithOpacity(e.color, e.opacity);
        const qreal softness = e.softness;
        return new Bounded<ImageEffect>([color, softness](QPainter& p, const QImage& src) {
            drawInnerGlow(p, src, color, softness);
        });
    }
    case EffectType::GaussianBlur: {
        auto* fx = new Bounded<QGraphicsBlurEffect>;
        fx->setBlurHints(QGraphicsBlurEffect::QualityHint);
        fx->setBlurRadius(e.blurAmount * k_pixelsPerUnit);
        return fx;
    }
    case EffectType::RadialBlur: {
        const float amount = e.blurAmount;
        return new Bounded<ImageEffect>([amount](QPainter& p, const QImage& src) {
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
        return new Bounded<ImageEffect>([amount, rad](QPainter& p, const QImage& src) {
            const qreal spread = amount * k_pixelsPerUnit;
            drawSmeared(p, src, 9, [&](int i) {
                const qreal t = (i % 2 ? 1 : -1) * spread * ((i + 1) / 2) / 4.0;
                return QTransform::fromTranslate(std::cos(rad) * t, std::sin(rad) * t);
            });
        });
    }
    case EffectType::Ripple:
        return new Bounded<ImageEffect>([e](QPainter& p, const QImage& src) { drawRipple(p, src, e); });
    case EffectType::Reflection:
        return new Bounded<ImageEffect>([e](QPainter& p, const QImage& src) { drawReflection(p, src, e); },
                               std::clamp(e.length, 0.0f, 1.0f), e.offset);
    case EffectType::Pixelate: {
        const float blocks = e.blockCount;
        return new Bounded<ImageEffect>([blocks](QPainter& p, const QImage& src) { drawPixelated(p, src, blocks); });
    }
    case EffectType::None:
        break;
    }
    return nullptr;
}

} // namespace kyrn::ui
