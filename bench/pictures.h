#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace vantra::bench {

inline constexpr QSize size4k{3840, 2160};
inline constexpr QSize size24mp{6000, 4000};

// A picture that compresses like a photograph: a sky and ground of smooth
// gradients, soft light blobs, objects with hard edges, thousands of small
// strokes as texture, and sensor-like noise over all of it. The same seed
// draws the same picture.
QImage drawPhotoLike(QSize size, quint32 seed);

// The benchmark's pictures below one directory, which the benchmark server
// serves as its root. Paths are relative to the directory and start with '/'.
struct PictureSet
{
    static constexpr int rotationCount = 50;
    static constexpr int heldCount = 20;

    // 50 different 4K JPEGs of about 2 MB: the download, switch and start-up campaigns.
    static QStringList rotation();
    // 20 other pictures of several formats and sizes, for the reload: 6 JPEGs at 4K,
    // 4 JPEGs at 24 MP, 5 PNGs and 5 WebPs at 4K.
    static QStringList reload();
    // 4 pictures of other shapes, led by a 4:3 PNG: 4:3 PNG and JPEG, a square WebP and a portrait
    // JPEG, 3640-4096 px. The mixed start campaign puts them before the reload set.
    static QStringList shapes();
    // The size a path of the set is drawn at.
    static QSize sizeOf(const QString &path);
    // One picture of each kind for the decode figures.
    static QString jpeg4k() { return rotation().first(); }
    static QString jpeg24mp();
    static QString png4k();
    static QString webp4k();
};

// Draws every picture of the set that is missing under `directory` (on all
// cores), printing progress to stderr. Returns false with `error` set when a
// file cannot be written.
bool ensurePictures(const QString &directory, QString *error);

} // namespace vantra::bench
