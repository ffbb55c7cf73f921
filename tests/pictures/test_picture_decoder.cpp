/*
 * Writes pictures with known colours in their quarters and centre to files, has decodeCover fit
 * each one to a target size, and reads single pixels back to see which part was kept and where it
 * landed. Qt Test runs initTestCase first, then each test once per row of its _data slot where it
 * has one. The cover test compares colours through near, because lossy compression and scaling
 * shift them a little; the tests of drawings and transparency demand exact values.
 */
#include "pictures/picture_decoder.h"

#include "picture_decoder_fixture.h"

#include <QTest>

using namespace vantra;
using namespace vantra::test;

// What the decoder makes of each format: a cover of the target, drawings rendered sharp at its size,
// transparency kept.
class TestPictureDecoder final : public PictureDecoderFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void coversTarget_data();
    void coversTarget();
    void rendersDrawingsSharpAtCoverSize_data();
    void rendersDrawingsSharpAtCoverSize();
    void keepsTransparency();
};

void TestPictureDecoder::initTestCase()
{
    setUpFiles();
}

void TestPictureDecoder::coversTarget_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("source"); // upright
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("orientation"); // EXIF, 0 for none

    struct Shape
    {
        const char *name;
        QSize source;
        QSize target;
    };
    // The shapes differ in which sides are cut. 1200x600 into 320x240 is scaled by 0.4 to 480x240
    // and loses 80 columns on either side; 600x1200 into 320x180 becomes 320x640 and loses 230
    // rows at the top and at the bottom. The same ratio loses nothing, and 160x90 has to grow to
    // about 427x240.
    const Shape shapes[] = {
        {"landscape into narrower landscape", {1200, 600}, {320, 240}},
        {"landscape into portrait", {1200, 600}, {180, 320}},
        {"portrait into landscape", {600, 1200}, {320, 180}},
        {"portrait into wider portrait", {600, 1200}, {240, 320}},
        {"same aspect ratio", {1280, 720}, {320, 180}},
        {"smaller than the target", {160, 90}, {320, 240}},
    };
    for (const char *format : {"jpeg", "png", "webp", "svg"}) {
        for (const Shape &shape : shapes) {
            QTest::addRow("%s %s", format, shape.name)
                << QByteArray(format) << shape.source << shape.target << 0;
        }
    }
    // Pictures of megabytes are decoded into memory of their own.
    for (const char *format : {"jpeg", "png"})
        QTest::addRow("%s 4K into full HD", format)
            << QByteArray(format) << QSize(3840, 2160) << QSize(1920, 1080) << 0;
    // Orientation 3 is a half turn, 6 needs a quarter turn clockwise to stand upright and 8 one
    // counter-clockwise. With 6 and 8 the stored sides are swapped: an upright 600x1200 lies in
    // the file as 1200x600, so a crop worked out without regard to the turn would cut the wrong
    // sides.
    QTest::addRow("jpeg turned half, landscape")
        << QByteArray("jpeg") << QSize(1200, 600) << QSize(320, 240) << 3;
    QTest::addRow("jpeg turned clockwise, portrait into portrait")
        << QByteArray("jpeg") << QSize(600, 1200) << QSize(240, 320) << 6;
    QTest::addRow("jpeg turned clockwise, portrait into landscape")
        << QByteArray("jpeg") << QSize(600, 1200) << QSize(320, 180) << 6;
    QTest::addRow("jpeg turned counter-clockwise, landscape into portrait")
        << QByteArray("jpeg") << QSize(1200, 600) << QSize(180, 320) << 8;
}

void TestPictureDecoder::coversTarget()
{
    QFETCH(QByteArray, format);
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    QFETCH(int, orientation);

    // The picture is laid out upright, turned into its stored position and tagged only once
    // encoded. The decoder has to undo that turn, or the colours land in the wrong quarters.
    QByteArray bytes =
        format == "svg"
            ? coverDrawing(source, target)
            : encoded(storedForOrientation(coverPicture(source, target), orientation), format.constData());
    if (orientation != 0)
        bytes = withExifOrientation(bytes, orientation);
    // No suffix: cached files are recognised by their content.
    const QString path = write(QStringLiteral("picture"), bytes);

    QString error;
    const QImage image = decodeCover(path, target, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), target);
    // The pictures are opaque, so even the formats that can carry alpha have to come out without
    // it.
    QCOMPARE(image.format(), QImage::Format_RGB32);

    const int w = target.width();
    const int h = target.height();
    QStringList wrong;
    // Mismatches are gathered because a QVERIFY in here would return from the lambda alone, and
    // the test would carry on. The count also tells a stray pixel from a misplaced crop.
    const auto check = [&](int x, int y, QColor expected) {
        const QColor actual = image.pixelColor(x, y);
        if (!near(actual, expected)) {
            wrong << QStringLiteral("pixel %1,%2 is %3, expected %4")
                         .arg(x)
                         .arg(y)
                         .arg(describe(actual), describe(expected));
        }
    };
    check(w / 2, h / 2, centreColour);
    // The middles of the four quarters, for 320x240 from 80,60 to 240,180.
    check(w / 4, h / 4, topLeftColour);
    check(3 * w / 4, h / 4, topRightColour);
    check(w / 4, 3 * h / 4, bottomLeftColour);
    check(3 * w / 4, 3 * h / 4, bottomRightColour);

    // Along every edge the kept quarters reach the border: anything cut off
    // (white) that shows there means the crop is misplaced or missing.
    const int inset = 6;
    const int gap = 8; // where two quarters meet the colours blend
    // With w = 320 this tests columns 6, 11 and so on up to 311, without 156, 161 and 166, which
    // are less than 8 from the middle at 160. The lower row mirrors the upper one: 233 for h =
    // 240.
    for (int x = inset; x < w - inset; x += 5) {
        if (qAbs(x - w / 2) < gap)
            continue;
        check(x, inset, x < w / 2 ? topLeftColour : topRightColour);
        check(x, h - 1 - inset, x < w / 2 ? bottomLeftColour : bottomRightColour);
    }
    for (int y = inset; y < h - inset; y += 5) {
        if (qAbs(y - h / 2) < gap)
            continue;
        check(inset, y, y < h / 2 ? topLeftColour : bottomLeftColour);
        check(w - 1 - inset, y, y < h / 2 ? topRightColour : bottomRightColour);
    }
    // On an empty list value(0) gives an empty string, where at(0) would reach past the end.
    QVERIFY2(wrong.isEmpty(),
             qPrintable(wrong.value(0) + QStringLiteral(" (%1 pixels wrong)").arg(wrong.size())));
}

void TestPictureDecoder::rendersDrawingsSharpAtCoverSize_data()
{
    QTest::addColumn<QSize>("drawn");
    QTest::addColumn<QSize>("target");
    QTest::newRow("tiny drawing on full HD") << QSize(16, 9) << QSize(1920, 1080);
    // Covering 1080x1920 takes a scale of 1920 / 9: the drawing grows to about 3413x1920 and only
    // its middle 1080 columns stay.
    QTest::newRow("tiny drawing on a portrait monitor") << QSize(16, 9) << QSize(1080, 1920);
    // Far more than the pixel limit of pictures, which a drawing never allocates.
    QTest::newRow("huge drawing on a small monitor") << QSize(160000, 90000) << QSize(1280, 1024);
}

void TestPictureDecoder::rendersDrawingsSharpAtCoverSize()
{
    QFETCH(QSize, drawn);
    QFETCH(QSize, target);
    // Red left half, blue right half: a raster this small scaled up would blur the edge
    // over many pixels.
    const QByteArray svg =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                       "viewBox=\"0 0 2 1\" preserveAspectRatio=\"none\">"
                       "<rect width=\"1\" height=\"1\" fill=\"#ff0000\"/>"
                       "<rect x=\"1\" width=\"1\" height=\"1\" fill=\"#0000ff\"/></svg>")
            .arg(drawn.width())
            .arg(drawn.height())
            .toUtf8();
    QString error;
    const QImage image = decodeCover(write(QStringLiteral("drawing"), svg), target, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), target);
    // The view box is stretched over the whole drawing, so the colours meet at half its width, and
    // a crop from the middle keeps them there. For a width of 1920 columns 958 and 961 must be
    // pure, which leaves only 959 and 960 for a blend.
    const int middle = target.width() / 2;
    const int y = target.height() / 2;
    QCOMPARE(image.pixelColor(middle - 2, y), QColor(Qt::red));
    QCOMPARE(image.pixelColor(middle + 1, y), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(image.pixelColor(target.width() - 1, target.height() - 1), QColor(Qt::blue));
}

void TestPictureDecoder::keepsTransparency()
{
    QImage picture(400, 200, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // The painter is a temporary that ends with this statement, so it no longer holds the picture
    // when that is encoded.
    QPainter(&picture).fillRect(QRect(100, 0, 200, 200), Qt::red);
    const QString translucent = write(QStringLiteral("translucent.png"), encoded(picture, "png"));
    const QImage image = decodeCover(translucent, QSize(100, 50));
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    // 400x200 shrinks to a quarter, which puts the red of columns 100 to 299 at 25 to 74: column 2
    // lies well outside it, column 50 in its middle.
    QCOMPARE(qAlpha(image.pixel(2, 25)), 0);
    QCOMPARE(image.pixelColor(50, 25), QColor(Qt::red));

    // An alpha channel that is opaque everywhere is dropped, so the picture paints fast.
    picture.fill(Qt::blue);
    // Filling leaves the format at ARGB32, so the picture still has an alpha channel when it is
    // encoded.
    const QString opaque = write(QStringLiteral("opaque.png"), encoded(picture, "png"));
    QCOMPARE(decodeCover(opaque, QSize(100, 50)).format(), QImage::Format_RGB32);
}

QTEST_MAIN(TestPictureDecoder)
#include "test_picture_decoder.moc"
