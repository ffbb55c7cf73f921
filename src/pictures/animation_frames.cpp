#include "animation_frames.h"

#include "picture_decoder.h"

namespace vantra {
namespace {

// Frames asking for less are shown for this long, as browsers do: such files were made for them.
constexpr int shortestDelayMs = 20;
constexpr int delayForTooShortMs = 100;

// Mapping the last byte leaves the file position alone, which the reader on the same file depends
// on. An empty file, or one that cannot be mapped, counts as having no trailer.
bool endsWithGifTrailer(QFile &file)
{
    const qint64 size = file.size();
    const uchar *last = size > 0 ? file.map(size - 1, 1) : nullptr;
    const bool trailer = last && *last == 0x3B;
    if (last)
        file.unmap(const_cast<uchar *>(last));
    return trailer;
}

// JPEG and PNG files hold one picture for Qt's readers (an APNG shows its first frame).
bool isStill(QFile &file)
{
    const QByteArray head = file.peek(8);
    return head.startsWith("\xFF\xD8\xFF") || head.startsWith("\x89PNG\r\n\x1A\n");
}

} // namespace

bool isAnimation(const QString &path)
{
    // A still picture needs no reader: the first one made in the process loads every image plugin.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && isStill(file))
        return false;
    QImageReader reader(path);
    return reader.supportsAnimation() && reader.imageCount() != 1;
}

AnimationFrames::AnimationFrames(const QString &path, QSize targetDevicePixels)
    : m_path(path)
    , m_target(targetDevicePixels)
{}

bool AnimationFrames::open(QString *error)
{
    // The old reader goes first, as it reads through m_file.
    m_reader.reset();
    m_file.close();
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open the file: %1").arg(m_file.errorString());
        return false;
    }
    m_reader = std::make_unique<QImageReader>(&m_file);
    const QSize stored = m_reader->size();
    // Widened before multiplying: 50000 x 50000 would overflow an int.
    if (stored.isValid() && qint64(stored.width()) * stored.height() > maxPicturePixels) {
        *error = QStringLiteral("its frames are larger than %1 megapixels").arg(maxPicturePixels / 1'000'000);
        return false;
    }
    m_count = m_reader->imageCount();
    m_read = 0;
    m_cutShort = m_reader->format() == "gif" && !endsWithGifTrailer(m_file);
    return true;
}

AnimationFrames::Frame AnimationFrames::next()
{
    QString error;
    if ((!m_reader || (m_count > 0 && m_read >= m_count)) && !open(&error))
        return {{}, 0, error};
    // With a count of 5, four frames are handed out and the fifth, at m_read 4, is reported.
    if (m_cutShort && m_read == m_count - 1)
        return {{}, 0, QStringLiteral("the file ends part-way through frame %1").arg(m_count)};
    QImage image;
    bool read = m_reader->read(&image);
    // A file that does not say how many frames it holds ends where reading ends.
    if (!read && m_count <= 0 && m_read > 0) {
        if (!open(&error))
            return {{}, 0, error};
        read = m_reader->read(&image);
    }
    if (!read) {
        return {
            {},
            0,
            QStringLiteral("frame %1 cannot be decoded: %2").arg(m_read + 1).arg(m_reader->errorString())};
    }
    ++m_read;
    const int delay = m_reader->nextImageDelay();
    image = coverCrop(std::move(image), m_target);
    if (image.isNull())
        return {{}, 0, QStringLiteral("not enough memory to scale a frame")};
    // A delay of 10 ms becomes 100, while 20 stays 20.
    return {std::move(image), delay < shortestDelayMs ? delayForTooShortMs : delay, {}};
}

} // namespace vantra
