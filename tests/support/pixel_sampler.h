#pragma once

#include <QColor>
#include <QPoint>
#include <QRgb>

#include <atomic>
#include <thread>
#include <vector>

namespace vantra::test {

// Reads one pixel of the screen (X's root window; on Windows, the desktop's), as fast as the X
// server or Windows answers, on a thread and a connection of its own: what the monitor shows,
// whatever the program's event loop is doing.
class PixelSampler final
{
public:
    struct Sample
    {
        qint64 nanoseconds;
        QRgb colour;
    };

    explicit PixelSampler(QPoint at);
    ~PixelSampler() { stop(); }
    PixelSampler(const PixelSampler &) = delete;
    PixelSampler &operator=(const PixelSampler &) = delete;

    std::vector<Sample> stop();
    QRgb latest() const { return m_latest; }
    bool failed() const { return m_failed; }

private:
    void run();

    const QPoint m_at;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_failed = false;
    std::atomic<QRgb> m_latest = 0;
    std::vector<Sample> m_samples;
};

// The colours match within what encoding them (JPEG, a video's YUV) changes.
bool near(QRgb a, QColor b, int tolerance = 8);

} // namespace vantra::test
