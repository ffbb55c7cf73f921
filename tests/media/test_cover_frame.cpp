#include "media/cover_frame.h"

#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstring>

using namespace vantra;

namespace {

struct YCbCr
{
    int y, cb, cr;
};

// Red, blue and green as the encoders write them, in each colour space and range.
struct Palette
{
    YCbCr red, blue, green;
};
const Palette bt601Video{{82, 90, 240}, {41, 240, 110}, {145, 54, 34}};
const Palette bt709Full{{54, 99, 255}, {18, 255, 116}, {182, 30, 12}};

// A frame whose left half is red and right half blue, with green columns at both edges that a
// cover of a narrower picture must cut off.
QVideoFrame stripedFrame(QVideoFrameFormat::PixelFormat pixelFormat, QSize size, int greenEdge,
                         const Palette &palette, QVideoFrameFormat::ColorSpace space,
                         QVideoFrameFormat::ColorRange range)
{
    QVideoFrameFormat format(size, pixelFormat);
    format.setColorSpace(space);
    format.setColorRange(range);
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const auto colourAt = [&](int x) {
        if (x < greenEdge || x >= size.width() - greenEdge)
            return palette.green;
        return x < size.width() / 2 ? palette.red : palette.blue;
    };
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            frame.bits(0)[y * frame.bytesPerLine(0) + x] = uchar(colourAt(x).y);
    }
    const bool nv12 = pixelFormat == QVideoFrameFormat::Format_NV12;
    for (int y = 0; y < size.height() / 2; ++y) {
        for (int x = 0; x < size.width() / 2; ++x) {
            const YCbCr colour = colourAt(x * 2);
            if (nv12) {
                frame.bits(1)[y * frame.bytesPerLine(1) + 2 * x] = uchar(colour.cb);
                frame.bits(1)[y * frame.bytesPerLine(1) + 2 * x + 1] = uchar(colour.cr);
            } else {
                frame.bits(1)[y * frame.bytesPerLine(1) + x] = uchar(colour.cb);
                frame.bits(2)[y * frame.bytesPerLine(2) + x] = uchar(colour.cr);
            }
        }
    }
    frame.unmap();
    return frame;
}

// The same frame drawn in 32-bit RGB: B, G, R, A or X (Windows' video renderer's, which FFmpeg's
// scaler reads), or R, G, B, A (which only Qt's own conversion reads).
QVideoFrame stripedRgbFrame(QVideoFrameFormat::PixelFormat pixelFormat, QSize size, int greenEdge)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (x < greenEdge || x >= size.width() - greenEdge)
                image.setPixel(x, y, qRgb(0, 255, 0));
            else if (x >= size.width() / 2)
                image.setPixel(x, y, qRgb(0, 0, 255));
        }
    }
    // QImage's RGB32 holds its bytes in the order B, G, R, A.
    if (pixelFormat == QVideoFrameFormat::Format_RGBA8888)
        image.convertTo(QImage::Format_RGBA8888);
    QVideoFrame frame(QVideoFrameFormat(size, pixelFormat));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), size_t(size.width()) * 4);
    frame.unmap();
    return frame;
}

bool near(QRgb seen, QColor expected)
{
    constexpr int tolerance = 10;
    return std::abs(qRed(seen) - expected.red()) <= tolerance &&
           std::abs(qGreen(seen) - expected.green()) <= tolerance &&
           std::abs(qBlue(seen) - expected.blue()) <= tolerance;
}

QString describe(QRgb colour)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour));
}

} // namespace

class TestCoverFrame : public QObject
{
    Q_OBJECT

private slots:
    // A frame covers the target, centred, its colours right for its colour space and range; the
    // green edges that do not fit are cut off equally on both sides.
    void coversTheTargetCentred_data()
    {
        QTest::addColumn<QVideoFrame>("frame");
        QTest::addColumn<QSize>("target");

        const QSize wide(64, 36);
        const auto planar = [&](QVideoFrameFormat::PixelFormat format, const Palette &palette,
                                QVideoFrameFormat::ColorSpace space, QVideoFrameFormat::ColorRange range) {
            return stripedFrame(format, wide, 8, palette, space, range);
        };
        const QVideoFrame i420 = planar(QVideoFrameFormat::Format_YUV420P, bt601Video,
                                        QVideoFrameFormat::ColorSpace_Undefined,
                                        QVideoFrameFormat::ColorRange_Unknown);
        // 64x36 to 48x36: the 8 columns on each side go.
        QTest::newRow("4:2:0 planar, 4:3 target") << i420 << QSize(48, 36);
        // To a portrait target: the frame is scaled up to 1080 rows, a narrow middle strip stays.
        QTest::newRow("4:2:0 planar, portrait target, scaled up") << i420 << QSize(540, 1080);
        // Shrunk to a quarter, the edges cut as before.
        QTest::newRow("4:2:0 planar, 4:3 target, scaled down") << i420 << QSize(24, 18);
        QTest::newRow("NV12, 4:3 target")
            << planar(QVideoFrameFormat::Format_NV12, bt601Video, QVideoFrameFormat::ColorSpace_BT601,
                      QVideoFrameFormat::ColorRange_Video)
            << QSize(48, 36);
        QTest::newRow("BT.709 full range")
            << planar(QVideoFrameFormat::Format_YUV420P, bt709Full, QVideoFrameFormat::ColorSpace_BT709,
                      QVideoFrameFormat::ColorRange_Full)
            << QSize(48, 36);
        QTest::newRow("BGRA") << stripedRgbFrame(QVideoFrameFormat::Format_BGRA8888, wide, 8)
                              << QSize(48, 36);
        QTest::newRow("BGRX, scaled up")
            << stripedRgbFrame(QVideoFrameFormat::Format_BGRX8888, wide, 8) << QSize(540, 1080);
        QTest::newRow("RGBA, Qt's conversion")
            << stripedRgbFrame(QVideoFrameFormat::Format_RGBA8888, wide, 8) << QSize(48, 36);
    }

    void coversTheTargetCentred()
    {
        QFETCH(QVideoFrame, frame);
        QFETCH(QSize, target);
        QVERIFY(frame.isValid());

        CoverFrameScaler scaler;
        const QImage picture = scaler.cover(frame, target);
        QCOMPARE(picture.size(), target);
        const int middle = target.height() / 2;
        // A margin beside the red/blue border, where scaling blends them: two of the frame's pixels
        // (its colour is half as sharp), as wide as the frame is scaled up.
        const int framePixel = (target.height() + frame.height() - 1) / frame.height();
        const int margin = 2 + 2 * framePixel;
        for (int x : {0, target.width() / 2 - margin}) {
            QVERIFY2(near(picture.pixel(x, middle), Qt::red),
                     qPrintable(QStringLiteral("x %1: %2").arg(x).arg(describe(picture.pixel(x, middle)))));
        }
        for (int x : {target.width() / 2 + margin, target.width() - 1}) {
            QVERIFY2(near(picture.pixel(x, middle), Qt::blue),
                     qPrintable(QStringLiteral("x %1: %2").arg(x).arg(describe(picture.pixel(x, middle)))));
        }
        QVERIFY(near(picture.pixel(0, 0), Qt::red));
        QVERIFY(near(picture.pixel(target.width() - 1, target.height() - 1), Qt::blue));
    }

    // The converting thread draws the next frame while the UI thread still shows the one before:
    // a picture handed out is never drawn into while anyone holds it.
    void heldPicturesAreNotDrawnInto()
    {
        const QVideoFrame red = stripedFrame(QVideoFrameFormat::Format_YUV420P, QSize(16, 16), 0,
                                             {bt601Video.red, bt601Video.red, bt601Video.red},
                                             QVideoFrameFormat::ColorSpace_BT601,
                                             QVideoFrameFormat::ColorRange_Video);
        const QVideoFrame blue = stripedFrame(QVideoFrameFormat::Format_YUV420P, QSize(16, 16), 0,
                                              {bt601Video.blue, bt601Video.blue, bt601Video.blue},
                                              QVideoFrameFormat::ColorSpace_BT601,
                                              QVideoFrameFormat::ColorRange_Video);
        CoverFrameScaler scaler;
        QList<QImage> held;
        for (int i = 0; i < 5; ++i)
            held.append(scaler.cover(red, QSize(16, 16)));
        for (int i = 0; i < 5; ++i) {
            const QImage other = scaler.cover(blue, QSize(16, 16));
            QVERIFY(near(other.pixel(8, 8), Qt::blue));
        }
        for (const QImage &picture : held)
            QVERIFY2(near(picture.pixel(8, 8), Qt::red), qPrintable(describe(picture.pixel(8, 8))));
    }
};

QTEST_MAIN(TestCoverFrame)
#include "test_cover_frame.moc"
