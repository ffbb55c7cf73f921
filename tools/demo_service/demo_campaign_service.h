#pragma once

#include <QByteArray>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QString>

#include <optional>
#include <vector>

namespace vantra::demo {

// The demo's campaign service on 127.0.0.1: the campaign document at /api/campaigns/current
// and its pictures at /pictures/<i>.jpg, then a video, if given, at /videos/1.<suffix>, one
// console line per request. listen() returns the bound port, or 0 when the port could not be bound.
class DemoCampaignService final {
    Q_DISABLE_COPY_MOVE(DemoCampaignService)

public:
    struct Video {
        QByteArray contents;
        QString suffix; // "mp4" or "webm"
    };

    explicit DemoCampaignService(std::vector<QByteArray> jpegPictures, std::optional<Video> demoVideo = {});

    quint16 listen(quint16 port);

private:
    QHttpServerResponse campaign() const;
    QHttpServerResponse picture(const QString &fileName) const;
    QHttpServerResponse video(const QString &fileName) const;

    std::vector<QByteArray> m_pictures;
    std::optional<Video> m_video;
    QHttpServer m_server;
    quint16 m_port = 0;
};

} // namespace vantra::demo
