/*
 * Draws the benchmark's test pictures and names their paths. drawPhotoLike layers sky, clouds,
 * ground, objects and fine strokes from one random generator, then lays noise over the pixels.
 * PictureSet lists the paths, and sizeOf reads a picture's size from its path, so the name
 * patterns and the tests there have to agree. ensurePictures joins the two: it collects the paths
 * that have no file yet, draws them on a thread pool with a seed taken from the path, and saves
 * each in the format its suffix names.
 */
#include "pictures.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QLinearGradient>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace vantra::bench {
namespace {

// Chosen so that a 4K picture is about 2 MB as a JPEG of this quality, like a
// phone or camera photo resized for a screen.
constexpr int jpegQuality = 88;
constexpr int webpQuality = 85;
// Factors for Noise::next, whose sum reaches 510 either way: 7 moves all three channels by up to
// 14 levels, and 3 moves red and blue by up to 6 more.
constexpr int lumaNoise = 7;
constexpr int chromaNoise = 3;

QColor randomColour(QRandomGenerator &rng, int minValue = 60)
{
    return QColor::fromHsv(rng.bounded(360), 40 + rng.bounded(180), minValue + rng.bounded(256 - minValue));
}

QColor near(QRandomGenerator &rng, QColor base, int spread)
{
    // With spread 40 the draw is 0..80, so a channel moves by -40..40; the clamp keeps the result
    // a valid byte.
    const auto shift = [&](int v) { return std::clamp(v + rng.bounded(2 * spread + 1) - spread, 0, 255); };
    return QColor(shift(base.red()), shift(base.green()), shift(base.blue()));
}

// Roughly Gaussian from the sum of four uniform bytes, in -amplitude..amplitude.
struct Noise
{
    // Has to start non-zero, because the shifts and XORs in next turn 0 into 0 for good.
    quint64 state;
    int next(int amplitude)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const int sum = int(state & 0xff) + int((state >> 8) & 0xff) + int((state >> 16) & 0xff) +
                        int((state >> 24) & 0xff) - 510;
        return sum * amplitude / 255;
    }
};

void addNoise(QImage &image, quint32 seed)
{
    // The shifted seed leaves the top twelve bits alone, so the constant's survive and the state
    // is non-zero for every seed, 0 included.
    Noise noise{0x9E3779B97F4A7C15ull ^ (quint64(seed) << 20 | 1)};
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // One luma draw goes to all three channels, so brightness varies more than hue; red
            // and blue each get a chroma draw on top.
            const int luma = noise.next(lumaNoise);
            const int r = qRed(line[x]) + luma + noise.next(chromaNoise);
            const int g = qGreen(line[x]) + luma;
            const int b = qBlue(line[x]) + luma + noise.next(chromaNoise);
            line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
}

bool write(const QImage &image, const QString &path, QString *error)
{
    // QSaveFile writes to a temporary file and puts it at path only on commit. An interrupted run
    // thus leaves no half picture that ensurePictures would take for a finished one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    // The suffix doubles as the format name, so every path of the set needs one that Qt can write.
    QImageWriter writer(&file, QFileInfo(path).suffix().toLatin1());
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == QLatin1String("jpg"))
        writer.setQuality(jpegQuality);
    else if (suffix == QLatin1String("webp"))
        writer.setQuality(webpQuality);
    if (!writer.write(image) || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2 %3").arg(path, writer.errorString(), file.errorString());
        return false;
    }
    return true;
}

// Numbers start at 0 and are padded to two digits: a count of 50 gives 4k-00 to 4k-49.
QStringList numbered(const QString &pattern, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths.append(pattern.arg(i, 2, 10, QLatin1Char('0')));
    return paths;
}

} // namespace

namespace {

void drawSky(QPainter &painter, QRandomGenerator &rng, const QRect &area, double h)
{
    QLinearGradient sky(0, 0, 0, h * 0.65);
    sky.setColorAt(0, randomColour(rng, 120));
    sky.setColorAt(0.6, randomColour(rng, 140));
    sky.setColorAt(1, randomColour(rng, 160));
    painter.fillRect(area, sky);
}

void drawClouds(QPainter &painter, QRandomGenerator &rng, double w, double h)
{
    for (int i = 0; i < 14; ++i) {
        const QPointF centre(rng.bounded(w), rng.bounded(h * 0.7));
        const double radius = w * (0.05 + rng.bounded(0.3));
        QColor colour = randomColour(rng, 100);
        QRadialGradient blob(centre, radius);
        colour.setAlpha(90 + rng.bounded(120));
        blob.setColorAt(0, colour);
        colour.setAlpha(0);
        blob.setColorAt(1, colour);
        painter.setBrush(blob);
        painter.drawEllipse(centre, radius, radius);
    }
}

// A rolling ground below the horizon; returns its colour.
QColor drawGround(QPainter &painter, QRandomGenerator &rng, double w, double h, double horizon)
{
    QPainterPath ground(QPointF(0, horizon));
    // Each curve spans a sixth of the width, with control points a third and two thirds along: at
    // 3840 px, about 213 and 427 px into a 640 px span. Each starts where the last one ended, so
    // the ground is one line from edge to edge.
    for (int i = 1; i <= 6; ++i) {
        const double x = w * i / 6;
        ground.cubicTo(x - w / 9, horizon - rng.bounded(h * 0.15), x - w / 18, horizon + rng.bounded(h * 0.1),
                       x, horizon + rng.bounded(h * 0.08) - h * 0.04);
    }
    ground.lineTo(w, h);
    ground.lineTo(0, h);
    ground.closeSubpath();
    const QColor groundColour = randomColour(rng, 50);
    QLinearGradient earth(0, horizon - h * 0.1, 0, h);
    earth.setColorAt(0, groundColour.lighter(130));
    earth.setColorAt(1, groundColour.darker(220));
    painter.setBrush(earth);
    painter.drawPath(ground);
    return groundColour;
}

// Objects with hard, lit edges.
void drawObjects(QPainter &painter, QRandomGenerator &rng, double w, double h)
{
    for (int i = 0; i < 9; ++i) {
        const QRectF box(rng.bounded(w), h * 0.3 + rng.bounded(h * 0.6), w * (0.03 + rng.bounded(0.15)),
                         h * (0.05 + rng.bounded(0.3)));
        const QColor colour = randomColour(rng, 40);
        QLinearGradient shade(box.topLeft(), box.bottomRight());
        shade.setColorAt(0, colour.lighter(160));
        shade.setColorAt(1, colour.darker(200));
        painter.setBrush(shade);
        painter.setPen(QPen(colour.darker(300), 2 + rng.bounded(6)));
        if (rng.bounded(2))
            painter.drawEllipse(box);
        else
            painter.drawRoundedRect(box, box.width() * 0.1, box.width() * 0.1);
    }
}

// Grass, leaves and twigs: fine detail that JPEG has to spend bits on.
void drawDetail(QPainter &painter, QRandomGenerator &rng, double w, double h, double horizon,
                const QColor &groundColour)
{
    // Strokes and leaves grow with the width, but their number does not: at 6000 px the scale is
    // 1.5625, which makes a 64 px blade 100 px long.
    const double scale = w / 3840;
    for (int i = 0; i < 9000; ++i) {
        const QPointF from(rng.bounded(w), horizon + rng.bounded(h - horizon + 1));
        const double length = (8 + rng.bounded(60)) * scale;
        const double lean = (rng.bounded(2.0) - 1.0) * length * 0.5;
        // lighter() darkens with a factor below 100, so 80..169 gives blades on both sides of the
        // ground's brightness.
        painter.setPen(QPen(near(rng, groundColour.lighter(80 + rng.bounded(90)), 40),
                            (1 + rng.bounded(3.0)) * scale, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(from, from + QPointF(lean, -length));
    }
    for (int i = 0; i < 1500; ++i) {
        const QPointF at(rng.bounded(w), rng.bounded(horizon));
        const double radius = (2 + rng.bounded(14)) * scale;
        painter.setPen(Qt::NoPen);
        QColor leaf = randomColour(rng, 30);
        leaf.setAlpha(120 + rng.bounded(130));
        painter.setBrush(leaf);
        painter.drawEllipse(at, radius, radius * (0.4 + rng.bounded(0.6)));
    }
}

} // namespace

// Each part draws from the one generator in turn, so a seed always gives the same picture.
QImage drawPhotoLike(QSize size, quint32 seed)
{
    QRandomGenerator rng(seed);
    // The pixels start uninitialised; drawSky fills them all, so it has to come first.
    QImage image(size, QImage::Format_RGB32);
    const double w = size.width();
    const double h = size.height();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    drawSky(painter, rng, image.rect(), h);
    drawClouds(painter, rng, w, h);
    const double horizon = h * (0.5 + rng.bounded(0.2));
    const QColor groundColour = drawGround(painter, rng, w, h, horizon);
    drawObjects(painter, rng, w, h);
    drawDetail(painter, rng, w, h, horizon, groundColour);
    // The painter has to be done with the image before addNoise changes its pixels directly.
    painter.end();

    addNoise(image, seed);
    return image;
}

QStringList PictureSet::rotation()
{
    return numbered(QStringLiteral("/pictures/4k-%1.jpg"), rotationCount);
}

// The order matters: jpeg24mp, png4k and webp4k pick by index. 0-5 are the 4K JPEGs, 6-9 the 24 MP
// ones, 10-14 the PNGs and 15-19 the WebPs.
QStringList PictureSet::reload()
{
    return numbered(QStringLiteral("/reload/4k-%1.jpg"), 6) +
           numbered(QStringLiteral("/reload/24mp-%1.jpg"), 4) +
           numbered(QStringLiteral("/reload/4k-%1.png"), 5) +
           numbered(QStringLiteral("/reload/4k-%1.webp"), 5);
}

QStringList PictureSet::shapes()
{
    return {QStringLiteral("/shapes/4x3-1.png"), QStringLiteral("/shapes/square-1.webp"),
            QStringLiteral("/shapes/portrait-1.jpg"), QStringLiteral("/shapes/4x3-2.jpg")};
}

QSize PictureSet::sizeOf(const QString &path)
{
    if (path.contains(QLatin1String("24mp")))
        return size24mp;
    // Has to precede the wider /shapes/4x3 test, which matches this path too and would give
    // 4096×3072.
    if (path.contains(QLatin1String("/shapes/4x3-1")))
        return {3640, 2730};
    if (path.contains(QLatin1String("/shapes/4x3")))
        return {4096, 3072};
    if (path.contains(QLatin1String("/shapes/square")))
        return {3640, 3640};
    if (path.contains(QLatin1String("/shapes/portrait")))
        return {3072, 4096};
    return size4k;
}

QString PictureSet::jpeg24mp()
{
    return reload().at(6);
}
QString PictureSet::png4k()
{
    return reload().at(10);
}
QString PictureSet::webp4k()
{
    return reload().at(15);
}

// Existing files are taken as they are, so a change to the drawing shows only once the old
// pictures are deleted.
bool ensurePictures(const QString &directory, QString *error)
{
    const QStringList all = PictureSet::rotation() + PictureSet::reload() + PictureSet::shapes();
    QStringList missing;
    for (const QString &path : all) {
        if (!QFileInfo::exists(directory + path))
            missing.append(path);
    }
    if (missing.isEmpty())
        return true;
    if (!QDir().mkpath(directory + QStringLiteral("/pictures")) ||
        !QDir().mkpath(directory + QStringLiteral("/reload")) ||
        !QDir().mkpath(directory + QStringLiteral("/shapes"))) {
        *error = QStringLiteral("cannot create the directories under %1").arg(directory);
        return false;
    }

    std::fprintf(stderr, "drawing %d pictures into %s ...\n", int(missing.size()), qPrintable(directory));
    QMutex mutex;
    QString firstError;
    std::atomic<int> done = 0;
    QThreadPool pool;
    for (const QString &path : std::as_const(missing)) {
        // path is copied because the loop moves on. The other locals are captured by reference,
        // which holds only because waitForDone runs before they go out of scope.
        pool.start([&, path] {
            // Taken from the path, so a picture does not depend on the thread that draws it or on
            // which others are missing.
            const quint32 seed = quint32(qHash(path, 0));
            QString failure;
            if (!write(drawPhotoLike(PictureSet::sizeOf(path), seed), directory + path, &failure)) {
                // Tasks can fail on several threads at once. The first message is kept and the
                // other pictures are still drawn, so a later call has fewer left.
                const QMutexLocker lock(&mutex);
                if (firstError.isEmpty())
                    firstError = failure;
            }
            std::fprintf(stderr, "  %d/%d %s\n", ++done, int(missing.size()), qPrintable(path));
        });
    }
    pool.waitForDone();
    if (!firstError.isEmpty()) {
        *error = firstError;
        return false;
    }
    return true;
}

} // namespace vantra::bench
