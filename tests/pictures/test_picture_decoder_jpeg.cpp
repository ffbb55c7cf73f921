#include "pictures/picture_decoder.h"

#include "pictures/cover_size.h"
#include "pictures/jpeg_decoder.h"

#include "picture_decoder_fixture.h"

#include <QTest>

using namespace vantra;
using namespace vantra::test;

// The JPEG path, decoded at eighths of its size: every kind of JPEG, a result that looks as a
// full decode scaled down does, and that only the part kept is decoded and scaled changes no pixel.
class TestPictureDecoderJpeg final : public PictureDecoderFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodesEveryKindOfJpeg_data();
    void decodesEveryKindOfJpeg();
    void matchesAFullDecodeScaledDown_data();
    void matchesAFullDecodeScaledDown();
    void cutsWhereTheWholeScaledIsCut_data();
    void cutsWhereTheWholeScaledIsCut();
};

namespace {

struct PartialDecode
{
    const char *name;
    QSize source;
    QSize target;
};

// Sizes whose cover is decoded only in part: at eighths with a scale in exact steps, a strip at a
// time, or straight into the cover.
const PartialDecode partialDecodes[] = {
    {"three eighths in strips, cut at the top and bottom", {3000, 2000}, {960, 400}},
    {"three eighths in strips, cut at the sides", {3000, 2000}, {400, 600}},
    {"half, cut at the sides, scaled across not in steps", {1920, 1080}, {640, 512}},
    {"half, the rows kept decoded straight into the cover", {1920, 2560}, {960, 540}},
    {"whole, cut at the sides without a scale, in one strip", {800, 600}, {400, 600}},
};

} // namespace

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
        QTest::addRow("%s, in strips", kind)
            << QString::fromLatin1(kind) << QSize(3000, 2000) << QSize(960, 400);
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
    for (const PartialDecode &decode : partialDecodes)
        QTest::newRow(decode.name) << decode.source << decode.target << 0;
    for (int orientation = 2; orientation <= 8; ++orientation)
        QTest::addRow("EXIF orientation %d", orientation)
            << QSize(1200, 900) << QSize(400, 260) << orientation;
    // Stored landscape, cut in strips at the top and bottom as stored.
    for (int orientation = 2; orientation <= 8; ++orientation)
        QTest::addRow("EXIF orientation %d, in strips", orientation)
            << QSize(3000, 2000) << (orientation >= 5 ? QSize(400, 960) : QSize(960, 400)) << orientation;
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

void TestPictureDecoderJpeg::cutsWhereTheWholeScaledIsCut_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    for (const PartialDecode &decode : partialDecodes)
        QTest::newRow(decode.name) << decode.source << decode.target;
}

// Pixel for pixel the cover of the picture decoded whole at the same eighths, scaled smoothly as a
// whole to the size at which it covers the target and cut in the middle: decoding and scaling only
// the part kept neither moves the picture nor changes a pixel.
void TestPictureDecoderJpeg::cutsWhereTheWholeScaledIsCut()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    const QByteArray bytes = encoded(photoLike(source), "jpeg");
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const std::optional<JpegHeader> header = readJpegHeader(data, bytes.size(), nullptr);
    QVERIFY(header);
    const QSize covering = coverScaledSize(header->size, target);
    const int eighths = header->eighthsFor(covering);
    const QSize atEighths = header->sizeAt(eighths);
    JpegPartReader reader(data, bytes.size(), *header, eighths, QRect(QPoint(), atEighths));
    QImage whole(atEighths, QImage::Format_RGB32);
    QVERIFY2(reader.read(whole.bits(), whole.bytesPerLine(), atEighths.height()), qPrintable(reader.error()));
    // The last column and row at eighths may stand for part of a pixel of the full picture.
    const QSizeF extent = QSizeF(header->size) * (eighths / 8.0);
    const QSize scaledSize(qRound(atEighths.width() * covering.width() / extent.width()),
                           qRound(atEighths.height() * covering.height() / extent.height()));
    const QImage expected = whole.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .copy(QRect(QPoint((covering.width() - target.width()) / 2,
                                                   (covering.height() - target.height()) / 2),
                                            target));

    QString error;
    const QImage image = decodeCover(write(QStringLiteral("photo"), bytes), target, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), expected.size());
    QVERIFY2(image == expected,
             qPrintable(QStringLiteral("PSNR %1 dB").arg(psnr(image, expected), 0, 'f', 1)));
}

QTEST_MAIN(TestPictureDecoderJpeg)
#include "test_picture_decoder_jpeg.moc"
