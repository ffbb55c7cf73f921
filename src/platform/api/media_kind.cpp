/*
 * Sorts media into video or picture, by the declared content type or by the file's leading
 * signature bytes.
 */
#include "media_kind.h"

#include <QByteArray>
#include <QFile>

namespace vantra {

MediaType mediaTypeOf(QByteArrayView contentType)
{
    // Parameters and case are dropped: "Video/MP4; codecs=avc1" is compared as "video/mp4".
    const QByteArray type = contentType.toByteArray().split(';').first().trimmed().toLower();
    if (type.startsWith("video/"))
        return MediaType::Video;
    if (type.isEmpty() || type == "application/octet-stream" || type == "binary/octet-stream" ||
        type == "application/unknown")
        return MediaType::Unsaid;
    // Whatever else is declared, even text/html, counts as a picture.
    return MediaType::Picture;
}

bool looksLikeVideo(QByteArrayView head)
{
    // The length is tested first because sliced() must stay within the data.
    if (head.size() >= 8 && head.sliced(4, 4) == "ftyp")
        return true;
    if (head.startsWith("\x1A\x45\xDF\xA3"))
        return true;
    return head.size() >= 12 && head.startsWith("RIFF") && head.sliced(8, 4) == "AVI ";
}

bool isVideoFile(const QString &path)
{
    // A file that cannot be opened counts as no video.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && looksLikeVideo(file.read(videoSniffLength));
}

} // namespace vantra
