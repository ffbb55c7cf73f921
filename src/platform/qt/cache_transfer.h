#pragma once

#include "platform/qt/url_safety.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <memory>

class QFileDevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace vantra {

// What the file cache asks of one download.
struct TransferRequest
{
    static constexpr int maximumRedirects = 5;

    QUrl url;
    // The validators of a stale copy; the request is conditional when either is set.
    QByteArray etag;
    QByteArray lastModified;
    qint64 sizeLimit = 0;
    std::chrono::milliseconds timeout{};
};

// How one download ended.
struct Transfer
{
    // Null when the reply went with its manager (the cache closed) before it finished.
    std::unique_ptr<QNetworkReply> reply;
    RedirectRule redirects{TransferRequest::maximumRedirects};
    qint64 received = 0;
    bool tooLarge = false;
    bool diskFailed = false;

    int status() const;
};

// GETs the URL and writes the body of a successful reply into the part file as it arrives,
// stopping the download once it passes the size limit or the disk refuses it; completes when
// the reply has ended either way.
QCoro::Task<Transfer> transferFile(QNetworkAccessManager &manager, TransferRequest request,
                                   QFileDevice &part);

// Throws the error that a finished transfer ended with: FileCacheError when it passed the size
// limit, could not be written or could not be unpacked, BadResponseError for a status outside
// 200 to 299 (except a 304 when that is accepted), ConnectionError for a timeout or another
// network failure.
void checkTransfer(const Transfer &transfer, const TransferRequest &request, QFileDevice &part,
                   bool acceptNotModified);

} // namespace vantra
