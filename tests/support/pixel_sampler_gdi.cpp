#include "pixel_sampler.h"

#include <QElapsedTimer>

#include <windows.h>

namespace vantra::test {

// The screen as Windows composes it, through the desktop's device context. Its coordinates are
// physical pixels: at 100 % scaling (Wine's) the same as Qt's.
void PixelSampler::run()
{
    HDC screen = GetDC(nullptr);
    if (!screen) {
        m_failed = true;
        return;
    }
    QElapsedTimer clock;
    clock.start();
    while (!m_stop) {
        const COLORREF pixel = GetPixel(screen, m_at.x(), m_at.y());
        if (pixel == CLR_INVALID) {
            m_failed = true;
            break;
        }
        const QRgb colour = qRgb(GetRValue(pixel), GetGValue(pixel), GetBValue(pixel));
        m_samples.push_back({clock.nsecsElapsed(), colour});
        m_latest = colour;
        // Under Wine a read holds the display that the program draws to: back to back, reads keep
        // its painting waiting for seconds.
        Sleep(1);
    }
    ReleaseDC(nullptr, screen);
}

} // namespace vantra::test
