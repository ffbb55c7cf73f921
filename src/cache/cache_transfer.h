#pragma once

#include "http/url_safety.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace vantra {

class CachePartFile;

// What the file cache asks of one download.
struct TransferRequest
{
    static constexpr int maximumRedirects = 5;

    QUrl url;
    // The validators of a stale copy; the request is conditional when either is set.
    QByteArray etag;
    QByteArray lastModified;
    qint64 sizeLimit = 0;
    // Without data for this long, the download ends.
    std::chrono::milliseconds timeout{};
    // Not complete after this long, the download ends however fast data still comes.
    std::chrono::milliseconds timeLimit{};
    // Called when the reply comes over a connection that carries many downloads at once (HTTP/2).
    std::function<void()> onMultiplexed;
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
    bool overTime = false;

    int status() const;
};

// GETs the URL and writes the body of a 200 reply into the part file as it arrives (opening it
// then), stopping the download once it passes the size limit or the time limit or the disk
// refuses it; completes when the reply has ended either way.
QCoro::Task<Transfer> transferFile(QNetworkAccessManager &manager, TransferRequest request,
                                   CachePartFile &part);

// Throws the error that a finished transfer ended with, unless it is a complete, genuine copy
// of the file (status 200, every byte of a single Content-Length) or an accepted 304:
// FileCacheError when it passed the size limit, could not be written or could not be unpacked,
// BadResponseError for any other status (a 206 included) or conflicting lengths,
// ConnectionError for a timeout, the time limit, a body shorter than announced or another
// network failure.
void checkTransfer(const Transfer &transfer, const TransferRequest &request, CachePartFile &part,
                   bool acceptNotModified);

} // namespace vantra
