/*
 * Painting helpers shared by the image views, working in logical pixels except where a picture is
 * matched against the view's device pixels.
 */
#include "image_view.h"

#include <QImage>
#include <QPainter>
#include <QStyle>

#include <cmath>

namespace vantra {

void ImageView::paintErrorIcon(QPainter &painter)
{
    const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    const QRect iconRect((width() - extent) / 2, (height() - extent) / 2, extent, extent);
    style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).paint(&painter, iconRect);
}

void ImageView::paintCovering(QPainter &painter, const QImage &image)
{
    // Drawing at a point follows the image's own device pixel ratio, so it must carry the view's
    // ratio to land pixel for pixel.
    if (image.size() == toDevicePixels(size(), devicePixelRatioF())) {
        painter.drawImage(QPointF(0, 0), image);
        return;
    }
    // A 1600×900 picture at ratio 1 in an 800×600 view becomes about 1067×600, overhanging some
    // 133 on either side.
    QRectF target(QPointF(),
                  image.deviceIndependentSize().scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding));
    target.moveCenter(QRectF(rect()).center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
}

QSize ImageView::toDevicePixels(QSize logical, qreal ratio)
{
    // 100 × 1.1 comes out just above 110 in floating point; a plain ceil would give 111.
    return {int(std::ceil(logical.width() * ratio - 1e-6)), int(std::ceil(logical.height() * ratio - 1e-6))};
}

} // namespace vantra
