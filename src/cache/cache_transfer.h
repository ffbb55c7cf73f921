#pragma once

#include "http/reply_failure.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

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
    // A video (by its content type, or its first bytes where the type says nothing) is allowed more
    // than a picture, in size and in time.
    qint64 videoSizeLimit = 0;
    std::chrono::milliseconds videoTimeLimit{};
    // Called when the reply comes over a connection that carries many downloads at once (HTTP/2).
    std::function<void()> onMultiplexed;

    qint64 sizeLimitFor(bool video) const { return video ? std::max(videoSizeLimit, sizeLimit) : sizeLimit; }
    std::chrono::milliseconds timeLimitFor(bool video) const
    {
        return video ? std::max(videoTimeLimit, timeLimit) : timeLimit;
    }
};

// How one download ended, as read from its reply before the reply was deleted: its network
// access manager is the reply's one owner, and may go (with the cache) at any wait.
struct Transfer
{
    // False when the reply went with its manager (the cache closed) before it finished.
    bool ended = false;
    int status = 0;
    QString reasonPhrase;
    // As Qt gives them: a repeated header once, its values joined with commas.
    QList<QPair<QByteArray, QByteArray>> headers;
    // Where the reply came from in the end, after any redirects.
    QUrl url;
    // Why the reply failed, as far as the network and the status tell.
    std::optional<ReplyFailure> failure;
    qint64 received = 0;
    bool tooLarge = false;
    bool diskFailed = false;
    bool overTime = false;
    // The body is a video, by its content type or its first bytes.
    bool video = false;

    // The header's value, found whatever the case of its name; empty when there is none.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

// GETs the URL and writes the body of a 200 reply into the part file as it arrives (opening it
// then, with the disk space of the length the reply announces), stopping the download once it
// passes the size limit or the time limit (a video's, once its type or first bytes say it is one)
// or the disk refuses it; completes when the reply has ended either way.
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
