/*
 * Paints poster-like pictures with QPainter and encodes them as JPEG in memory. The picture's
 * index selects a row of colours and texts, and the layers go on from back to front: background,
 * badge, headings, then the footer strip with its two texts. The background and badge helpers
 * restore the painter's state, while the text helper uses the font its caller has set and leaves
 * its own pen behind. Positions are fixed pixels chosen for a 1920 by 1080 canvas, so a change of
 * size means checking the boxes against each other.
 */
#include "demo_pictures.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>

namespace vantra::demo {

namespace {

// The two gradient ends, the badge's fill and the texts of one poster. The pointers refer to
// string literals and are read as UTF-8.
struct Look {
    QColor from;
    QColor to;
    QColor badge;
    const char *headline;
    const char *tagline;
    const char *badgeText;
};

// Rows are picked by position, so reordering them changes which picture number gets which poster.
// The array size must match the number of rows: a spare element would have null texts.
const std::array<Look, 6> kLooks{{
    {QColor(255, 94, 58), QColor(200, 16, 110), QColor(255, 214, 0), "Summer sale", "Everything in store",
     "-30%"},
    {QColor(0, 180, 170), QColor(20, 60, 200), QColor(255, 255, 255), "Fresh coffee", "Roasted this morning",
     "NEW"},
    {QColor(140, 220, 40), QColor(0, 130, 70), QColor(255, 90, 40), "Garden week", "Plants, pots and seeds",
     "2 for 1"},
    {QColor(150, 60, 230), QColor(250, 70, 160), QColor(40, 240, 220), "New arrivals", "Autumn collection",
     "NEW"},
    {QColor(255, 170, 0), QColor(230, 60, 20), QColor(30, 30, 30), "Weekend deals", "Friday to Sunday",
     "-50%"},
    {QColor(30, 40, 80), QColor(0, 150, 220), QColor(255, 200, 40), "Members day", "Double points today",
     "x2"},
}};

// Sizes are in pixels, not points, so the layout does not depend on the screen's resolution
// setting. Qt substitutes another family if this one is not installed, and text widths then
// differ.
QFont boldFont(int pixelSize) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

// The largest bold font up to `pixelSize` in which `text` fits `maxWidth` on one line.
QFont fittingFont(const QString &text, int pixelSize, qreal maxWidth) {
    QFont font = boldFont(pixelSize);
    // Each pass lowers both the counter and the font by 4, as in 160, 156, 152. The loop ends at
    // 12 or just below (from 150 the last size is 10), and text that is still too wide is left so.
    while (pixelSize > 12 && QFontMetricsF(font).horizontalAdvance(text) > maxWidth)
        font.setPixelSize(pixelSize -= 4);
    return font;
}

// Weighted brightness from 0 to 255. The yellow badge (255, 214, 0) gives about 202 and counts as
// light, so it gets dark text; the orange one (255, 90, 40) gives about 134 and gets white.
bool isLight(const QColor &colour) {
    return 0.299 * colour.red() + 0.587 * colour.green() + 0.114 * colour.blue() > 150;
}

void drawBackground(QPainter &painter, const Look &look) {
    const QRectF area(0, 0, kPictureWidth, kPictureHeight);
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0.0, look.from);
    gradient.setColorAt(1.0, look.to);
    painter.fillRect(area, gradient);

    // Soft diagonal bands give the flat gradient some depth, like a printed shop poster.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 28));
    // A band leans right by the full picture height, so the first starts at x = -1080 to reach the
    // top edge at x = 0. Starting at 0 would leave the upper left corner without bands. Bands are
    // 110 wide with gaps of 150.
    for (int x = -kPictureHeight; x < kPictureWidth; x += 260) {
        QPainterPath band;
        band.moveTo(x, kPictureHeight);
        band.lineTo(x + 110, kPictureHeight);
        band.lineTo(x + 110 + kPictureHeight, 0);
        band.lineTo(x + kPictureHeight, 0);
        band.closeSubpath();
        painter.drawPath(band);
    }
    // Centred near the badge, at about (1498, 378). Beyond the radius the last colour carries on,
    // and as it is fully transparent, filling the whole area changes nothing there.
    QRadialGradient glow(QPointF(kPictureWidth * 0.78, kPictureHeight * 0.35), 700);
    glow.setColorAt(0.0, QColor(255, 255, 255, 90));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.fillRect(area, glow);
    painter.restore();
}

void drawShadowedText(QPainter &painter, const QRectF &box, int flags, const QString &text,
                      const QColor &colour) {
    // The shadow goes first so that the text covers it.
    painter.setPen(QColor(0, 0, 0, 90));
    painter.drawText(box.translated(6, 6), flags, text);
    painter.setPen(colour);
    painter.drawText(box, flags, text);
}

void drawBadge(QPainter &painter, const Look &look) {
    // The centre is (1520, 420), so the disc spans x from 1270 to 1770 and y from 170 to 670. The
    // headline's box must end left of that.
    const QPointF centre(kPictureWidth - 400, 420);
    constexpr qreal radius = 250;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 70));
    painter.drawEllipse(centre + QPointF(12, 14), radius, radius);
    painter.setBrush(look.badge);
    painter.drawEllipse(centre, radius, radius);
    // The 10 pixel pen is centred on radius 224, so the ring covers 219 to 229 and lies within the
    // disc.
    painter.setPen(QPen(QColor(255, 255, 255, 160), 10));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius - 26, radius - 26);
    const QString text = QString::fromUtf8(look.badgeText);
    // The limit of 375 pixels is below the ring's inner diameter of 438, which leaves room at both
    // sides of the text.
    painter.setFont(fittingFont(text, 150, 1.5 * radius));
    painter.setPen(isLight(look.badge) ? QColor(30, 30, 30) : QColor(255, 255, 255));
    painter.drawText(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                     Qt::AlignCenter, text);
    painter.restore();
}

} // namespace

QByteArray renderDemoPictureJpeg(int index, int count) {
    // The index is 1-based and wraps round the table: 1 takes row 0, 6 takes row 5 and 7 takes row
    // 0 again.
    const Look &look = kLooks[static_cast<std::size_t>(index - 1) % kLooks.size()];

    // A new QImage has undefined pixels, so the background has to fill the whole canvas before
    // anything else is drawn.
    QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    {
        // The enclosing block ends the painter before the image is encoded below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        drawBackground(painter, look);
        drawBadge(painter, look);

        const QColor white(255, 255, 255);
        painter.setFont(boldFont(64));
        drawShadowedText(painter, QRectF(120, 90, 1200, 100), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Vantra CFD demo"), white);
        // Left of the badge, which starts at x = 1270.
        const QString headline = QString::fromUtf8(look.headline);
        // A width of 1100 fits the box, which runs from x = 110 to 1230 and so stays 40 pixels
        // clear of the badge.
        painter.setFont(fittingFont(headline, 160, 1100));
        drawShadowedText(painter, QRectF(110, 300, 1120, 400), Qt::AlignLeft | Qt::AlignVCenter, headline,
                         white);
        painter.setFont(boldFont(72));
        // This box starts at y = 720, below the badge's lower edge at 670, so it may reach further
        // right than the headline's.
        drawShadowedText(painter, QRectF(120, 720, 1300, 110), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromUtf8(look.tagline), white);

        painter.fillRect(QRectF(0, kPictureHeight - 140, kPictureWidth, 140), QColor(0, 0, 0, 110));
        painter.setFont(boldFont(56));
        painter.setPen(white);
        // Both footer texts share one box, from x = 120 to 1800, and are kept apart only by their
        // left and right alignment.
        painter.drawText(QRectF(120, kPictureHeight - 140, kPictureWidth - 240, 140),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Picture %1 of %2").arg(index).arg(count));
        painter.drawText(QRectF(120, kPictureHeight - 140, kPictureWidth - 240, 140),
                         Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Ask us at the counter"));
    }

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 88))
        return {};
    return jpeg;
}

} // namespace vantra::demo
