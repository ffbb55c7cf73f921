#pragma once

#include <QByteArray>

namespace vantra::demo {

inline constexpr int kPictureWidth = 1920;
inline constexpr int kPictureHeight = 1080;

// Draws demo campaign picture `index` (1-based) of `count` and returns it as JPEG bytes;
// an empty array means the JPEG writer failed. Needs a QGuiApplication for the fonts.
QByteArray renderDemoPictureJpeg(int index, int count);

} // namespace vantra::demo
