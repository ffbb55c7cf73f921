#pragma once

#include <QString>
#include <QUrl>

#include <memory>

class QNetworkReply;
class QNetworkRequest;

namespace vantra {

// A URL for a message: quoted, its password (if any) replaced by "***", cut short when long.
// Takes text that may not even parse as a URL, since that is what a campaign may send.
QString describeUrl(const QString &url);
QString describeUrl(const QUrl &url);

// Why Qt finds the URL invalid, without the copy of the URL (and its password) that Qt appends.
QString urlProblem(const QUrl &url);

// The message with every copy of the password that the URL text carries replaced by "***",
// whatever text around it (Qt's own error texts quote URLs in full).
QString withoutPassword(const QString &message, const QString &url);

// True when the URL carries a user name or a password. Such URLs from a reply are refused:
// Qt would answer an authentication challenge with them.
bool carriesCredentials(const QUrl &url);

// The program's rule for the redirects of a request: at most `maximum` in a row, only to http
// or https and never from https down to http (Qt enforces these), and never to a URL that
// carries credentials (the reply is aborted, and refusal() says why). Credentials in a URL are
// never used to answer an authentication challenge.
class RedirectRule final
{
public:
    explicit RedirectRule(int maximum) : m_maximum(maximum) {}

    // Sets the request up to be followed by this rule.
    void apply(QNetworkRequest &request) const;
    // Follows or refuses each redirect of the reply made from the request; call it at once.
    void watch(QNetworkReply &reply);

    // Empty while every redirect was followed.
    QString refusal() const { return *m_refusal; }
    // Why the reply, which ended on a 3xx status, was not followed to its end: ", a redirect
    // to … that is not followed: …", or nothing for a 3xx that is no redirect (such as 304).
    QString problem(const QNetworkReply &reply) const;

private:
    int m_maximum;
    // Shared with the connection on the reply, which may outlive this object.
    std::shared_ptr<QString> m_refusal = std::make_shared<QString>();
};

} // namespace vantra
