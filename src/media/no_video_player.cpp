#include "video_player.h"

#include <QTimer>

namespace vantra {
namespace {

// This build has no video back-end: every video is unplayable, said once it is opened.
class NoVideoPlayer final : public VideoPlayer
{
public:
    NoVideoPlayer()
    {
        QTimer::singleShot(0, this, [this] {
            emit failed(
                QStringLiteral("this build of the program plays no videos (it has no Qt Multimedia or no FFmpeg scaler)"));
        });
    }
    void play() override {}
    void setCoverSize(QSize) override {}
};

} // namespace

std::unique_ptr<VideoPlayer> openVideoPlayer(const QString &)
{
    return std::make_unique<NoVideoPlayer>();
}

} // namespace vantra
