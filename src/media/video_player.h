#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

namespace vantra {

// Plays one video file, muted, handing over its frames scaled to cover a size and centred. It
// opens standing at its first frame (frameReady once) until play(); then frames follow at the
// video's pace until ended(). play() again plays it again from the start. failed() says, in plain
// words, why it cannot play on; nothing follows.
class VideoPlayer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void play() = 0;
    // The size, in device pixels, that the frames are to cover; an empty size leaves them as they are.
    virtual void setCoverSize(QSize deviceSize) = 0;

signals:
    void frameReady(const QImage &frame);
    void ended();
    void failed(const QString &reason);
};

// A player of the file, or, in a build without a video back-end, one that fails at once.
std::unique_ptr<VideoPlayer> openVideoPlayer(const QString &path);

} // namespace vantra
