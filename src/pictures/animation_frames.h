#pragma once

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

#include <memory>

namespace vantra {

// True when the picture file at `path` holds more than one frame that the platform's reader can
// play (GIF, WebP).
bool isAnimation(const QString &path);

// Reads an animated picture's frames one after another, each scaled to cover the target size as
// decodeCover does, and starts again from the first after the last: only the frame being read
// is ever held at the file's size. A frame that cannot be read before the end comes back null
// with the reason. One thread at a time.
class AnimationFrames final
{
public:
    struct Frame
    {
        QImage image;
        int delayMs = 0;
        QString error;
    };

    AnimationFrames(const QString &path, QSize targetDevicePixels);
    AnimationFrames(const AnimationFrames &) = delete;
    AnimationFrames &operator=(const AnimationFrames &) = delete;

    Frame next();

private:
    bool open(QString *error);

    const QString m_path;
    const QSize m_target;
    QFile m_file;
    std::unique_ptr<QImageReader> m_reader;
    // Frames the file says it holds (0 when it does not say) and those read since it was opened.
    int m_count = 0;
    int m_read = 0;
    // A GIF cut short: the reader fills its last frame's missing part from the frame before and
    // only counts frames whose header it has, so that frame is taken as broken.
    bool m_cutShort = false;
};

} // namespace vantra
