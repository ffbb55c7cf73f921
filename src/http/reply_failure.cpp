#include "reply_failure.h"

#include "url_safety.h"

#include <QNetworkReply>

namespace vantra {

std::optional<ReplyFailure> replyFailure(const QNetworkReply &reply, const RedirectRule &redirects)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.toInt();
    if (status.isValid() && (code < 200 || code > 299)) {
        const QString problem = code >= 300 && code <= 399 ? redirects.problem(reply) : QString();
        return ReplyFailure{ReplyFailure::Kind::Status, code, problem};
    }
    switch (reply.error()) {
    case QNetworkReply::NoError:
        return std::nullopt;
    case QNetworkReply::OperationCanceledError:
        return ReplyFailure{ReplyFailure::Kind::TimedOut, 0, reply.errorString()};
    case QNetworkReply::RemoteHostClosedError:
        return ReplyFailure{ReplyFailure::Kind::Closed, 0, reply.errorString()};
    case QNetworkReply::UnknownContentError:
        if (reply.hasRawHeader("Content-Encoding"))
            return ReplyFailure{ReplyFailure::Kind::Unpacking, 0, reply.errorString()};
        [[fallthrough]];
    default:
        return ReplyFailure{ReplyFailure::Kind::Connection, 0, reply.errorString()};
    }
}

} // namespace vantra
