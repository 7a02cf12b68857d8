#include "kyrn_toolkit/controls/Panel.h"

#include "ControlStyling.h"

#include <QtGui/QImage>
#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kyrn::ui {

namespace {

// The style's frame of a panel, drawn once into a small image and laid along a panel of any size
// in nine parts: the corners as drawn, the edges stretched from the image's middle row and
// column, the inside left to the panel's fill. Qt strokes a frame over its whole box, which for a
// wide translucent panel over the video took a millisecond a painting; the parts cost the edges.
class PanelFrameSlices {
public:
    // The corner's side, in device-independent pixels: past any plain frame's width and shade.
    static int cornerSide(int lineWidth) { return lineWidth + 3; }

    // A panel narrower or lower than this is drawn by the style itself.
    static int smallest(int lineWidth) { return 2 * cornerSide(lineWidth) + 1; }

    // The style's frame for `frame`'s state and palette, drawn at `ratio`; kept for the next ones.
    static const QImage& image(QStyle& style, const QStyleOptionFrame& frame, qreal ratio)
    {
        const Key key{&style, frame.palette.cacheKey(), static_cast<int>(frame.state), frame.lineWidth,
            static_cast<int>(std::lround(ratio * 100))};
        std::vector<Entry>& kept = entries();
        for (const Entry& entry : kept) {
            if (entry.key == key)
                return entry.image;
        }
        // A handful of palettes and states at most in use: the oldest makes room.
        constexpr size_t k_kept = 16;
        if (kept.size() == k_kept)
            kept.erase(kept.begin());
        const int side = smallest(frame.lineWidth);
        QImage image(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            QStyleOptionFrame small = frame;
            small.rect = QRect(0, 0, side, side);
            style.drawPrimitive(QStyle::PE_Frame, &small, &painter, nullptr);
        }
        kept.push_back(Entry{key, image});
        return kept.back().image;
    }

    // Lays `image` along `rect` (whole pixels, at least smallest() on each side).
    static void draw(QPainter& painter, const QRect& rect, const QImage& image, int lineWidth)
    {
        const int c = cornerSide(lineWidth);
        const qreal ratio = image.devicePixelRatio();
        const qreal cd = c * ratio; // the corner in the image's pixels
        const qreal middle = c * ratio; // the stretched row and column
        const qreal one = ratio;
        const qreal l = rect.left();
        const qreal t = rect.top();
        const qreal r = rect.left() + rect.width() - c;
        const qreal b = rect.top() + rect.height() - c;
        const qreal innerW = rect.width() - 2 * c;
        const qreal innerH = rect.height() - 2 * c;
        const qreal far = (c + 1) * ratio; // where the image's far corner starts
        // The corners.
        painter.drawImage(QRectF(l, t, c, c), image, QRectF(0, 0, cd, cd));
        painter.drawImage(QRectF(r, t, c, c), image, QRectF(far, 0, cd, cd));
        painter.drawImage(QRectF(l, b, c, c), image, QRectF(0, far, cd, cd));
        painter.drawImage(QRectF(r, b, c, c), image, QRectF(far, far, cd, cd));
        // The edges, each from the image's middle.
        painter.drawImage(QRectF(l + c, t, innerW, c), image, QRectF(middle, 0, one, cd));
        painter.drawImage(QRectF(l + c, b, innerW, c), image, QRectF(middle, far, one, cd));
        painter.drawImage(QRectF(l, t + c, c, innerH), image, QRectF(0, middle, cd, one));
        painter.drawImage(QRectF(r, t + c, c, innerH), image, QRectF(far, middle, cd, one));
    }

private:
    struct Key {
        const QStyle* style;
        qint64 palette;
        int state;
        int lineWidth;
        int ratioPercent;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key key;
        QImage image;
    };
    // Painting happens on the UI thread only.
    static std::vector<Entry>& entries()
    {
        static std::vector<Entry> kept;
        return kept;
    }
};

} // namespace

Panel::Panel(Control* owner)
    : Control(owner)
{
    setHitTest(true);
    setBounds(0, 0, 120, 100);
}

void Panel::paintControl(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget* widget)
{
    QStyle* style = styling::styleOf(*this);
    QStyleOptionFrame frame;
    styling::initOption(frame, *this, false);
    frame.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame);
    frame.midLineWidth = 0;
    frame.frameShape = QFrame::StyledPanel;
    frame.state |= QStyle::State_Raised;
    painter->fillRect(rect(), frame.palette.window());
    const int smallest = PanelFrameSlices::smallest(frame.lineWidth);
    const QPaintDevice* device = painter->device();
    // Laid in parts only where its pixels fall on the device's pixels as the style's would.
    const qreal ratio = device != nullptr ? device->devicePixelRatio() : 1;
    const bool plain = painter->worldTransform().type() <= QTransform::TxTranslate && ratio == std::floor(ratio)
        && frame.lineWidth >= 0 && frame.lineWidth < 16;
    if (device == nullptr || !plain || frame.rect.width() < smallest || frame.rect.height() < smallest) {
        style->drawPrimitive(QStyle::PE_Frame, &frame, painter, widget);
        return;
    }
    const QImage& slices = PanelFrameSlices::image(*style, frame, ratio);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    PanelFrameSlices::draw(*painter, frame.rect, slices, frame.lineWidth);
    painter->restore();
}

} // namespace kyrn::ui
