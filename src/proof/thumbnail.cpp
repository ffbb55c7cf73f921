/*
 * Shrinks pictures to one small size and judges them by the mean colours of their blocks,
 * answering with a fault in words or with none. makeThumbnail() prepares the pictures;
 * differenceFrom() and videoFault() turn away other sizes, then have blockMeans() list the blocks
 * of both pictures in the same order and compare them index by index. The functions share
 * constants but no changing state, so calls on different threads do not disturb each other.
 */
#include "thumbnail.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vantra::proof {
namespace {

// The thumbnail is judged in blocks of 4 by 4 of its pixels: 16 by 8 of them.
constexpr int blockSide = 4;
constexpr int blockColumns = thumbnailSize.width() / blockSide;
constexpr int blockRows = thumbnailSize.height() / blockSide;
// 16 * 8 = 128 blocks, so a faultShare of 0.2 (25.6) is reached at 26 blocks and a blackVideoShare
// of 0.9 (115.2) at 116.
constexpr int blockCount = blockColumns * blockRows;

// A window over a quarter of the monitor covers at least a fifth of the blocks whole; scaling
// and encoding move a block's mean colour by far less than these.
constexpr double faultShare = 0.2;
constexpr int differentColour = 40;
constexpr int blackLevel = 24;
constexpr int visibleLevel = 48;
// A video is black when nearly all of it is; standing still when no block moves.
constexpr double blackVideoShare = 0.9;
constexpr int movingColour = 3;

struct Mean
{
    int red = 0;
    int green = 0;
    int blue = 0;

    // The weights add up to 1000, which keeps the result within 0 to 255. Full blue gives 29 and
    // so does not count as black.
    int lightness() const { return (red * 299 + green * 587 + blue * 114) / 1000; }
    int distance(const Mean &other) const
    {
        // The largest channel difference decides: a change of 45 in green alone is a distance of
        // 45, not an average of 15.
        return std::max(
            {std::abs(red - other.red), std::abs(green - other.green), std::abs(blue - other.blue)});
    }
};

QList<Mean> blockMeans(const QImage &thumbnail)
{
    // The scan lines are read as QRgb below, which needs 32 bits a pixel. The loops rely on the
    // thumbnail's size, so callers test isThumbnail() first.
    const QImage image = thumbnail.convertToFormat(QImage::Format_RGB32);
    QList<Mean> means;
    means.reserve(blockCount);
    for (int row = 0; row < blockRows; ++row) {
        for (int column = 0; column < blockColumns; ++column) {
            int red = 0, green = 0, blue = 0;
            for (int y = row * blockSide; y < (row + 1) * blockSide; ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int x = column * blockSide; x < (column + 1) * blockSide; ++x) {
                    red += qRed(line[x]);
                    green += qGreen(line[x]);
                    blue += qBlue(line[x]);
                }
            }
            constexpr int pixels = blockSide * blockSide;
            means.append({red / pixels, green / pixels, blue / pixels});
        }
    }
    return means;
}

QString percent(int blocks)
{
    return QString::number(std::lround(100.0 * blocks / blockCount));
}

bool isThumbnail(const QImage &image)
{
    return image.size() == thumbnailSize;
}

} // namespace

QImage makeThumbnail(const QImage &picture)
{
    // A null picture stays null, fails isThumbnail() later and is reported as one that could not
    // be read.
    if (picture.isNull())
        return {};
    return picture.convertToFormat(QImage::Format_RGB32)
        .scaled(thumbnailSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<QString> differenceFrom(const QImage &shown, const QImage &expected)
{
    if (!isThumbnail(shown) || !isThumbnail(expected))
        return QStringLiteral("the customer monitor's picture could not be read");
    const QList<Mean> seen = blockMeans(shown);
    const QList<Mean> wanted = blockMeans(expected);
    int black = 0;
    int different = 0;
    for (int i = 0; i < blockCount; ++i) {
        if (seen[i].distance(wanted[i]) <= differentColour)
            continue;
        ++different;
        // Black counts only where the slideshow has something visible, so a dark picture shown
        // rightly is no fault.
        black += seen[i].lightness() < blackLevel && wanted[i].lightness() >= visibleLevel;
    }
    // Tested first, as black blocks are among the different ones. With 30 different blocks, 26 of
    // them black, the answer is black at 20 %; with 20 black, it is something else at 23 %.
    if (black >= faultShare * blockCount)
        return QStringLiteral("a black area covers %1 % of the customer monitor").arg(percent(black));
    if (different >= faultShare * blockCount)
        return QStringLiteral("%1 % of the customer monitor shows something other than the slideshow "
                              "(another window over it, or another picture)")
            .arg(percent(different));
    return std::nullopt;
}

std::optional<QString> videoFault(const QImage &first, const QImage &second)
{
    if (!isThumbnail(first) || !isThumbnail(second))
        return QStringLiteral("the customer monitor's picture could not be read");
    const QList<Mean> before = blockMeans(first);
    const QList<Mean> after = blockMeans(second);
    const auto dark = std::count_if(after.cbegin(), after.cend(),
                                    [](const Mean &block) { return block.lightness() < blackLevel; });
    // Before the test for movement, because a black video usually stands still as well.
    if (dark >= blackVideoShare * blockCount)
        return QStringLiteral("the video on show is black");
    for (int i = 0; i < blockCount; ++i) {
        if (before[i].distance(after[i]) > movingColour)
            return std::nullopt;
    }
    return QStringLiteral("the video on show stands still");
}

} // namespace vantra::proof
