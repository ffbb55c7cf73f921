#include "pictures/picture_decoder.h"

#include "picture_decoder_fixture.h"

#include <QTest>

using namespace vantra;
using namespace vantra::test;

// The JPEG path, decoded at eighths of its size: every kind of JPEG, and a result that looks as a
// full decode scaled down does.
class TestPictureDecoderJpeg final : public PictureDecoderFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodesEveryKindOfJpeg_data();
    void decodesEveryKindOfJpeg();
    void matchesAFullDecodeScaledDown_data();
    void matchesAFullDecodeScaledDown();
};

void TestPictureDecoderJpeg::initTestCase()
{
    setUpFiles();
}

void TestPictureDecoderJpeg::decodesEveryKindOfJpeg_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    for (const char *kind : {"baseline", "progressive", "greyscale", "cmyk"}) {
        QTest::addRow("%s, at an eighth", kind)
            << QString::fromLatin1(kind) << QSize(1600, 1000) << QSize(400, 240);
        QTest::addRow("%s, whole", kind) << QString::fromLatin1(kind) << QSize(300, 200) << QSize(320, 240);
    }
}

void TestPictureDecoderJpeg::decodesEveryKindOfJpeg()
{
    QFETCH(QString, kind);
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    const QImage picture = coverPicture(source, target);
    const bool grey = kind == QLatin1String("greyscale");
    const QByteArray bytes = kind == QLatin1String("progressive") ? progressiveJpeg(picture)
                             : kind == QLatin1String("cmyk")      ? cmykJpeg(picture)
                             : grey ? encoded(picture.convertToFormat(QImage::Format_Grayscale8), "jpeg")
                                    : encoded(picture, "jpeg");
    QString error;
    const QImage image = decodeCover(write(QStringLiteral("kind"), bytes), target, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), target);
    QCOMPARE(image.format(), QImage::Format_RGB32);
    const int w = target.width();
    const int h = target.height();
    const std::pair<QPoint, QColor> expected[] = {
        {{w / 2, h / 2}, centreColour},
        {{w / 4, h / 4}, topLeftColour},
        {{3 * w / 4, h / 4}, topRightColour},
        {{w / 4, 3 * h / 4}, bottomLeftColour},
        {{3 * w / 4, 3 * h / 4}, bottomRightColour},
        {{4, 4}, topLeftColour},
        {{w - 5, h - 5}, bottomRightColour},
    };
    for (const auto &[point, colour] : expected) {
        QImage dot(1, 1, QImage::Format_RGB32);
        dot.fill(colour);
        const QColor wanted = grey ? dot.convertToFormat(QImage::Format_Grayscale8).pixelColor(0, 0) : colour;
        QVERIFY2(near(image.pixelColor(point), wanted),
                 qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")
                                .arg(point.x())
                                .arg(point.y())
                                .arg(describe(image.pixelColor(point)), describe(wanted))));
    }
}

void TestPictureDecoderJpeg::matchesAFullDecodeScaledDown_data()
{
    QTest::addColumn<QSize>("source"); // as stored
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("orientation"); // EXIF, 0 for none
    QTest::newRow("half, the cover size exactly") << QSize(1920, 1080) << QSize(960, 540) << 0;
    QTest::newRow("three eighths, then scaled and cut") << QSize(2400, 1600) << QSize(800, 450) << 0;
    QTest::newRow("five eighths, portrait") << QSize(1000, 1500) << QSize(600, 800) << 0;
    QTest::newRow("an eighth") << QSize(2000, 1500) << QSize(200, 150) << 0;
    QTest::newRow("whole, just above the cover size") << QSize(1000, 800) << QSize(900, 700) << 0;
    QTest::newRow("smaller than the cover size") << QSize(300, 200) << QSize(600, 400) << 0;
    for (int orientation = 2; orientation <= 8; ++orientation)
        QTest::addRow("EXIF orientation %d", orientation)
            << QSize(1200, 900) << QSize(400, 260) << orientation;
}

// The cover looks as a full decode scaled down smoothly does, turned as Qt's reader turns it.
void TestPictureDecoderJpeg::matchesAFullDecodeScaledDown()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    QFETCH(int, orientation);
    QByteArray bytes = encoded(photoLike(source), "jpeg");
    if (orientation != 0)
        bytes = withExifOrientation(bytes, orientation);
    const QString path = write(QStringLiteral("photo"), bytes);

    QString error;
    const QImage image = decodeCover(path, target, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage reference = coverCrop(reader.read(), target);
    QVERIFY(!reference.isNull());
    QCOMPARE(image.size(), reference.size());
    const double quality = psnr(image, reference);
    qDebug("PSNR %.1f dB", quality);
    QVERIFY2(quality >= 36, qPrintable(QStringLiteral("PSNR %1 dB").arg(quality, 0, 'f', 1)));
}

QTEST_MAIN(TestPictureDecoderJpeg)
#include "test_picture_decoder_jpeg.moc"
