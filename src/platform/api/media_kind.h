#pragma once

#include <QByteArrayView>
#include <QString>

namespace vantra {

// What a reply's content type says a campaign's media item is. A missing type, or one that says
// only "some bytes", leaves it to the first bytes of the file.
enum class MediaType { Picture, Video, Unsaid };
MediaType mediaTypeOf(QByteArrayView contentType);

// True for the first bytes of an MP4 or QuickTime file ("ftyp" box), a WebM/Matroska file or an AVI.
bool looksLikeVideo(QByteArrayView head);
// How many first bytes looksLikeVideo() needs to see.
constexpr qsizetype videoSniffLength = 12;

// A stored file whose content type is not known: its first bytes decide.
bool isVideoFile(const QString &path);

// What the first bytes show a file to be when it is plainly no video, whatever its content type
// said: "empty", "an HTML page", "an XML document", "a text file", "a PNG picture", …; empty
// when it may be a video.
QString nonVideoContent(QByteArrayView head);
// How many first bytes nonVideoContent() looks at.
constexpr qsizetype contentSniffLength = 512;

} // namespace vantra
