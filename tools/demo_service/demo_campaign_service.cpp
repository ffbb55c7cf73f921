/*
 * Serves one fixed demo campaign over HTTP from memory: a JSON document lists the media, and its
 * URLs lead back to the routes that deliver the pictures and the optional video. The constructor
 * takes the media and sets up the routes; listen() then opens the port and stores its number,
 * which campaign() needs to build the URLs. Each answered request leaves one line on standard
 * output.
 */
#include "demo_campaign_service.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>
#include <QVariant>

namespace vantra::demo {

namespace {

using StatusCode = QHttpServerResponse::StatusCode;

// Qt::endl also flushes, so a line appears at once even when the output goes to a pipe or a file.
void printLine(const QString &line) {
    QTextStream out(stdout);
    out << line << Qt::endl;
}

// QVariant turns the enum value into its key name, so Method::Get gives "Get" and, in capitals,
// "GET".
QString methodName(const QHttpServerRequest &request) {
    return QString::fromLatin1(QVariant::fromValue(request.method()).toByteArray()).toUpper();
}

QString now() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

QHttpServerResponse plainError(StatusCode status, const QByteArray &message) {
    return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"), message + '\n', status);
}

} // namespace

DemoCampaignService::DemoCampaignService(std::vector<QByteArray> jpegPictures, std::optional<Video> demoVideo)
    : m_pictures(std::move(jpegPictures)), m_video(std::move(demoVideo)) {
    // The handlers capture this, so the object must stay at its address for as long as the server
    // can call them.
    m_server.route(QStringLiteral("/api/campaigns/current"), QHttpServerRequest::Method::Get,
                   [this] { return campaign(); });
    m_server.route(QStringLiteral("/pictures/<arg>"), QHttpServerRequest::Method::Get,
                   [this](const QString &fileName) { return picture(fileName); });
    m_server.route(QStringLiteral("/videos/<arg>"), QHttpServerRequest::Method::Get,
                   [this](const QString &fileName) { return video(fileName); });

    m_server.afterRequest([](QHttpServerResponse &&response, const QHttpServerRequest &request) {
        printLine(QStringLiteral("%1 %2 %3 -> %4, %5 bytes")
                      .arg(now(), methodName(request), request.url().path())
                      .arg(static_cast<int>(response.statusCode()))
                      .arg(response.data().size()));
        // A named rvalue reference is an lvalue, and the response can only be moved, hence the
        // explicit move.
        return std::move(response);
    });
    // An unrouted path does not pass through afterRequest, so this handler prints its own line. A
    // 404 from picture() or video() comes from a route and is printed above.
    m_server.setMissingHandler([](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        printLine(QStringLiteral("%1 %2 %3 -> 404, no such resource")
                      .arg(now(), methodName(request), request.url().path()));
        responder.write(QByteArrayLiteral("no such resource\n"),
                        QByteArrayLiteral("text/plain; charset=utf-8"), StatusCode::NotFound);
    });
}

quint16 DemoCampaignService::listen(quint16 port) {
    // Loopback only: the demo must not offer anything to the network.
    m_port = m_server.listen(QHostAddress::LocalHost, port);
    return m_port;
}

QHttpServerResponse DemoCampaignService::campaign() const {
    QJsonArray media;
    // Counts from 1 to match picture(): two pictures are listed as 1.jpg and 2.jpg. Without any
    // media the array is empty, and the answer is still a valid document.
    for (std::size_t i = 1; i <= m_pictures.size(); ++i)
        media.append(QJsonObject{{QStringLiteral("url"),
                                  QStringLiteral("http://127.0.0.1:%1/pictures/%2.jpg").arg(m_port).arg(i)}});
    if (m_video)
        media.append(QJsonObject{{QStringLiteral("url"),
                                  QStringLiteral("http://127.0.0.1:%1/videos/1.%2").arg(m_port).arg(m_video->suffix)}});
    const QJsonObject document{{QStringLiteral("name"), QStringLiteral("Demo campaign")},
                               {QStringLiteral("media"), media}};
    QHttpServerResponse response(QByteArrayLiteral("application/json"),
                                 QJsonDocument(document).toJson(QJsonDocument::Compact));
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    return response;
}

QHttpServerResponse DemoCampaignService::picture(const QString &fileName) const {
    static const QRegularExpression pattern(QStringLiteral("^([1-9][0-9]{0,5})\\.jpg$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    // No match becomes 0, which no picture has. Six digits at most keep the conversion from
    // overflowing. With three pictures, "3.jpg" gives index 2, while "4.jpg", "0.jpg" and "03.jpg"
    // give 404.
    const std::size_t number = match.hasMatch() ? match.captured(1).toULongLong() : 0;
    if (number == 0 || number > m_pictures.size())
        return plainError(StatusCode::NotFound, "no such picture: " + fileName.toUtf8());

    QHttpServerResponse response(QByteArrayLiteral("image/jpeg"), m_pictures[number - 1]);
    // The pictures never change while the service runs, so clients may keep them for a day.
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("public, max-age=86400"));
    return response;
}

QHttpServerResponse DemoCampaignService::video(const QString &fileName) const {
    // The check for a video comes first, since the suffix may only be read when there is one.
    if (!m_video || fileName != QStringLiteral("1.") + m_video->suffix)
        return plainError(StatusCode::NotFound, "no such video: " + fileName.toUtf8());
    // The suffix serves as file extension and media subtype alike: "webm" gives "1.webm" and
    // "video/webm".
    QHttpServerResponse response("video/" + m_video->suffix.toLatin1(), m_video->contents);
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("public, max-age=86400"));
    return response;
}

} // namespace vantra::demo
