/*
 * Feeds decodeCover damaged, oversized and missing files as well as an empty target, and expects a
 * null image together with an error text each time. The table of bad files is built in memory,
 * partly by cutting up good encodings, and each row is written out and decoded by refusesBadFiles.
 */
#include "pictures/picture_decoder.h"

#include "picture_decoder_fixture.h"

#include <QTest>

using namespace vantra;
using namespace vantra::test;

// The files the decoder refuses, and how it says so.
class TestPictureDecoderFaults final : public PictureDecoderFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesBadFiles_data();
    void refusesBadFiles();
    void refusesMissingFileAndEmptyTarget();
    void refusesAJpegTooLargeEvenAtItsEighths();
};

void TestPictureDecoderFaults::initTestCase()
{
    setUpFiles();
}

void TestPictureDecoderFaults::refusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Rows with a null string only ask for some error, since every string contains an empty one.
    QTest::addColumn<QString>("reason"); // part of the error, where it is ours to say

    const QImage picture = coverPicture(QSize(600, 400), QSize(600, 400));
    const QByteArray jpeg = encoded(picture, "jpeg");
    const QByteArray png = encoded(picture, "png");
    const QByteArray webp = encoded(picture, "webp");
    QByteArray noise(4096, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator generator(7);
    for (char &byte : noise)
        byte = char(generator.bounded(256));

    // Multiplying first matters in whole numbers: 6 / 10 alone would be 0 and leave an empty file.
    QTest::addRow("truncated jpeg") << jpeg.left(jpeg.size() * 6 / 10) << QStringLiteral("ends before");
    // A JPEG closes with a two-byte end marker, so here only that marker is gone, and the file
    // still counts as cut short.
    QTest::addRow("jpeg without its last bytes") << jpeg.chopped(2) << QStringLiteral("ends before");
    QTest::addRow("truncated png") << png.left(png.size() * 6 / 10) << QString();
    QTest::addRow("truncated webp") << webp.left(webp.size() * 6 / 10) << QString();
    QTest::addRow("random bytes") << noise << QString();
    QTest::addRow("empty file") << QByteArray() << QStringLiteral("empty");
    QTest::addRow("png claiming 100000x100000")
        << pngClaiming(100000, 100000) << QStringLiteral("100000×100000");
    // JPEG stores each side in 16 bits, at most 65535, so it cannot claim the 100000 of the PNG.
    QTest::addRow("jpeg claiming 60000x60000") << jpegClaiming(60000, 60000) << QStringLiteral("60000×60000");
}

void TestPictureDecoderFaults::refusesBadFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    const QString path = write(QStringLiteral("bad"), bytes);
    QString error;
    const QImage image = decodeCover(path, QSize(320, 180), &error);
    QVERIFY(image.isNull());
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void TestPictureDecoderFaults::refusesMissingFileAndEmptyTarget()
{
    QString error;
    QVERIFY(decodeCover(m_dir.filePath(QStringLiteral("missing")), QSize(320, 180), &error).isNull());
    QVERIFY(!error.isEmpty());

    const QString path = write(QStringLiteral("good.png"), encoded(coverPicture({64, 64}, {64, 64}), "png"));
    // Without this the text left by the missing file would satisfy the check below.
    error.clear();
    QVERIFY(decodeCover(path, QSize(0, 180), &error).isNull());
    QVERIFY(!error.isEmpty());
    // The same file decodes at the smallest target, so it was the zero width that got it refused.
    QCOMPARE(decodeCover(path, QSize(1, 1)).size(), QSize(1, 1));
}

// Under the limit of JPEG headers, but the cover of a large monitor would need five eighths of it.
void TestPictureDecoderFaults::refusesAJpegTooLargeEvenAtItsEighths()
{
    const QString path = write(QStringLiteral("large.jpg"), jpegClaiming(19000, 21000));
    QString error;
    // Half size would be 9500 wide, short of 9600, so five eighths are needed: 19000 * 5 / 8 =
    // 11875 by 21000 * 5 / 8 = 13125. The error has to name this size, not the stored one.
    QVERIFY(decodeCover(path, QSize(9600, 10400), &error).isNull());
    QVERIFY2(error.contains(QStringLiteral("11875×13125")), qPrintable(error));
}

QTEST_MAIN(TestPictureDecoderFaults)
#include "test_picture_decoder_faults.moc"
