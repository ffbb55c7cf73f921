#pragma once

#include <QString>

#include <optional>

class QNetworkReply;

namespace vantra {

class RedirectRule;

// How a finished reply failed, told apart the same way for every caller; each caller words
// its own message and picks its own error type.
struct ReplyFailure
{
    enum class Kind {
        Status,     // the server answered with a status outside 200 to 299
        TimedOut,   // the transfer timeout cancelled it: nothing else aborts a reply unseen
        Unpacking,  // Qt refused the compressed body: damaged, or unpacking to far more than its size
        Closed,     // the server closed the connection before the body was complete
        Connection, // any other network failure
    };

    Kind kind = Kind::Connection;
    int status = 0;
    // For Status the redirect problem (see RedirectRule::problem), otherwise Qt's error text.
    QString text;
};

// Nothing when the reply ended well: with a status from 200 to 299, or without a status and
// without a network error.
std::optional<ReplyFailure> replyFailure(const QNetworkReply &reply, const RedirectRule &redirects);

} // namespace vantra
