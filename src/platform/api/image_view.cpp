#include "image_view.h"

#include <QPainter>
#include <QStyle>

namespace vantra {

void ImageView::paintErrorIcon(QPainter &painter)
{
    const int extent = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    const QRect iconRect((width() - extent) / 2, (height() - extent) / 2, extent, extent);
    style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).paint(&painter, iconRect);
}

} // namespace vantra
