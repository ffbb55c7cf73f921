/*
 * Starts the sampling thread on construction and hands its samples over only after joining it,
 * which is why the plain vector needs no lock.
 */
#include "pixel_sampler.h"

#include <cstdlib>

namespace vantra::test {

PixelSampler::PixelSampler(QPoint at) : m_at(at)
{
    // Started in the body, once each member that run() uses is initialised.
    m_thread = std::thread([this] { run(); });
}

std::vector<PixelSampler::Sample> PixelSampler::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    return m_samples;
}

bool near(QRgb a, QColor b, int tolerance)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

} // namespace vantra::test
