#include "decode_pool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace vantra {

// Pictures are decoded when a campaign is loaded or the window resized, never while the rotation
// switches, so every core can take part.
QThreadPool *decodePool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    }
    return pool;
}

} // namespace vantra
