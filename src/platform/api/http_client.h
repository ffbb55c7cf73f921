#pragma once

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

    // GET of the base URL followed directly by the path.
    virtual QCoro::Task<QJsonValue> get(const QString &path) = 0;
};

// Makes a client bound to a base URL, one for each use; throws what the client's construction throws.
using HttpClientFactory = std::function<std::unique_ptr<HttpClient>(const QString &baseUrl)>;

} // namespace vantra
