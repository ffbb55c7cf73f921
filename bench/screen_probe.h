#pragma once

#include <QImage>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace vantra::bench {

// Reads small parts of the X screen over a connection of its own, to see from
// outside when a program has put a picture on a monitor.
class ScreenProbe final
{
public:
    ScreenProbe();
    ~ScreenProbe() { xcb_disconnect(m_connection); }
    ScreenProbe(const ScreenProbe &) = delete;
    ScreenProbe &operator=(const ScreenProbe &) = delete;

    // Where a picture shown on `monitor` is looked at: five patches across its middle.
    void lookAt(const QRect &monitor, const QImage &expected)
    {
        m_patches.clear();
        m_expected.clear();
        const QSize patch(24, 24);
        for (const QPointF at : {QPointF(0.5, 0.5), QPointF(0.3, 0.3), QPointF(0.7, 0.3), QPointF(0.3, 0.7),
                                 QPointF(0.7, 0.7)}) {
            QRect local(QPoint(), patch);
            local.moveCenter(QPoint(int(at.x() * monitor.width()), int(at.y() * monitor.height())));
            m_patches.append(local.translated(monitor.topLeft()));
            m_expected.append(mean(expected.copy(local)));
        }
    }

    // True when every patch on the screen has the colour the picture has there.
    bool showsPicture()
    {
        for (qsizetype i = 0; i < m_patches.size(); ++i) {
            const std::optional<QImage> live = grab(m_patches[i]);
            if (!live)
                return false;
            const QRgb seen = mean(*live);
            const QRgb wanted = m_expected[i];
            if (std::abs(qRed(seen) - qRed(wanted)) > tolerance ||
                std::abs(qGreen(seen) - qGreen(wanted)) > tolerance ||
                std::abs(qBlue(seen) - qBlue(wanted)) > tolerance)
                return false;
        }
        return true;
    }

private:
    static constexpr int tolerance = 10;

    static QRgb mean(const QImage &image)
    {
        qint64 r = 0, g = 0, b = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                r += qRed(pixel);
                g += qGreen(pixel);
                b += qBlue(pixel);
            }
        }
        const qint64 n = qint64(image.width()) * image.height();
        return qRgb(int(r / n), int(g / n), int(b / n));
    }

    std::optional<QImage> grab(const QRect &area)
    {
        const xcb_get_image_cookie_t cookie =
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, qint16(area.x()), qint16(area.y()),
                          quint16(area.width()), quint16(area.height()), ~0u);
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
            xcb_get_image_reply(m_connection, cookie, nullptr), &std::free);
        if (!reply || xcb_get_image_data_length(reply.get()) < area.width() * area.height() * 4)
            return std::nullopt;
        return QImage(xcb_get_image_data(reply.get()), area.width(), area.height(), QImage::Format_RGB32)
            .copy();
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    QList<QRect> m_patches;
    QList<QRgb> m_expected;
};

// The monitors as RandR lists them ("xrandr --listmonitors").
QList<QRect> monitors();

// Starts a program and times it until the probe sees its picture; the process keeps running.
double startToPicture(QProcess &process, const QString &program, const QStringList &arguments,
                      ScreenProbe &probe);

} // namespace vantra::bench
