/*
 * Tells videos from other content by two kinds of evidence: the content type a server sent, and
 * the first bytes of the data. The checks share no state and judge just the bytes they are given;
 * isVideoFile reads those from disk itself and answers false when the file cannot be opened.
 */
#include "media_kind.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

namespace vantra {

MediaType mediaTypeOf(QByteArrayView contentType)
{
    // Parameters and letter case do not count: "Video/MP4; codecs=x" becomes "video/mp4".
    const QByteArray type = contentType.toByteArray().split(';').first().trimmed().toLower();
    if (type.startsWith("video/"))
        return MediaType::Video;
    if (type.isEmpty() || type == "application/octet-stream" || type == "binary/octet-stream" ||
        type == "application/unknown")
        return MediaType::Unsaid;
    // Whatever is left counts as a picture, even "text/html".
    return MediaType::Picture;
}

bool looksLikeVideo(QByteArrayView head)
{
    // The box's four-byte length comes before its tag. The size test must run first, as sliced()
    // requires a range inside the data.
    if (head.size() >= 8 && head.sliced(4, 4) == "ftyp")
        return true;
    if (head.startsWith("\x1A\x45\xDF\xA3"))
        return true;
    return head.size() >= 12 && head.startsWith("RIFF") && head.sliced(8, 4) == "AVI ";
}

namespace {

// Printable text in any ASCII-based encoding: no control bytes but white space.
bool isText(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // text would fail.
        const auto byte = uchar(c);
        return byte >= 0x20 ? byte != 0x7f : byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f';
    });
}

QString markupKind(const QByteArray &lowerText)
{
    for (const char *tag : {"<!doctype html", "<html", "<head", "<body"}) {
        if (lowerText.contains(tag))
            return QStringLiteral("an HTML page");
    }
    return QStringLiteral("an XML document");
}

} // namespace

QString nonVideoContent(QByteArrayView head)
{
    if (head.isEmpty())
        return QStringLiteral("empty");
    if (head.startsWith("\x89PNG"))
        return QStringLiteral("a PNG picture");
    if (head.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("a JPEG picture");
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return QStringLiteral("a GIF picture");
    if (head.size() >= 12 && head.startsWith("RIFF") && head.sliced(8, 4) == "WEBP")
        return QStringLiteral("a WebP picture");
    // Unrecognised binary data may be a video, hence the empty answer.
    if (!isText(head))
        return {};
    const QByteArray text = head.toByteArray().trimmed().toLower();
    // A UTF-8 byte order mark would otherwise hide the leading '<'.
    const QByteArray withoutMark = text.startsWith("\xef\xbb\xbf") ? text.mid(3).trimmed() : text;
    if (withoutMark.startsWith('<'))
        return markupKind(withoutMark);
    return QStringLiteral("a text file");
}

bool isVideoFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && looksLikeVideo(file.read(videoSniffLength));
}

} // namespace vantra
