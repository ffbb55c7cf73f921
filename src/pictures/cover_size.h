#pragma once

#include <QSize>
#include <QString>

namespace vantra {

// The size a picture of `source` size takes when scaled uniformly to the
// smallest size that covers `target`.
inline QSize coverScaledSize(QSize source, QSize target)
{
    return source.scaled(target, Qt::KeepAspectRatioByExpanding);
}

// The bytes of a picture of that size; none for an invalid size.
inline qint64 bytesOf(QSize size, int bytesPerPixel)
{
    return size.isValid() ? qint64(size.width()) * size.height() * bytesPerPixel : 0;
}

// A size as the console shows it: "1920×1080".
inline QString sizeText(QSize size)
{
    return QStringLiteral("%1×%2").arg(size.width()).arg(size.height());
}

} // namespace vantra
