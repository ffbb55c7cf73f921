#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>

namespace vantra {

// An HTTP client bound to one base URL that sends requests with the content
// type "application/json" and decodes the replies (see decodeBody). A status
// outside 200 to 299 throws BadResponseError, an unreachable or silent peer
// ConnectionError, a body labelled JSON that is not JSON DecodingError.
class HttpClient
{
public:
    virtual ~HttpClient() = default;

    // What a reply said about its body's version, to ask next time whether it has changed.
    struct Validators
    {
        QByteArray etag;
        QByteArray lastModified;

        bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
    };
    struct ConditionalReply
    {
        bool notModified = false; // a 304: the body is the one those validators came with
        QJsonValue body;
        Validators validators;
    };

    // GET of the base URL followed directly by the path.
    virtual QCoro::Task<QJsonValue> get(const QString &path) = 0;
    // The same GET, sent with If-None-Match / If-Modified-Since for the validators given. A client
    // that cannot ask so does a plain get(), which never reads as not modified.
    virtual QCoro::Task<ConditionalReply> getConditional(const QString &path, Validators validators)
    {
        Q_UNUSED(validators)
        co_return ConditionalReply{.notModified = false, .body = co_await get(path), .validators = {}};
    }
};

// Makes a client bound to a base URL, one for each use; throws what the client's construction throws.
using HttpClientFactory = std::function<std::unique_ptr<HttpClient>(const QString &baseUrl)>;

} // namespace vantra
