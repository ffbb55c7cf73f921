/*
 * Samples the pixel over an X connection of its own, one round trip to the server a sample, until
 * stop() asks it to end or a read fails.
 */
#include "pixel_sampler.h"

#include <QElapsedTimer>

#include <xcb/xcb.h>

#include <cstdlib>

namespace vantra::test {

void PixelSampler::run()
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns a connection object even when it fails, and that object has to be
    // released too.
    if (xcb_connection_has_error(connection)) {
        m_failed = true;
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The iterator starts at screen 0: for display :0.1 it steps once.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    QElapsedTimer clock;
    clock.start();
    while (!m_stop) {
        const auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(m_at.x()),
                                          qint16(m_at.y()), 1, 1, ~0u);
        xcb_get_image_reply_t *reply = xcb_get_image_reply(connection, cookie, nullptr);
        // A null reply is an X error or a lost connection; fewer than 4 bytes would make the reads
        // below overrun.
        if (!reply || xcb_get_image_data_length(reply) < 4) {
            free(reply);
            m_failed = true;
            break;
        }
        const uint8_t *bytes = xcb_get_image_data(reply); // 32 bits per pixel, blue first
        const QRgb colour = qRgb(bytes[2], bytes[1], bytes[0]);
        free(reply);
        m_samples.push_back({clock.nsecsElapsed(), colour});
        m_latest = colour;
    }
    xcb_disconnect(connection);
}

} // namespace vantra::test
