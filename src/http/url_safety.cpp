#include "url_safety.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace vantra {
namespace {

constexpr qsizetype maximumUrlInMessage = 200;

// Where the password of "scheme://user:password@host/…" lies in the text: the authority ends at
// the first "/", "?" or "#", and its user information at its last "@". Empty when there is none.
std::pair<qsizetype, qsizetype> passwordSpan(const QString &text)
{
    const qsizetype authority = text.indexOf(QLatin1String("://"));
    if (authority < 0)
        return {0, 0};
    const qsizetype start = authority + 3;
    qsizetype end = start;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
        ++end;
    const qsizetype at = text.lastIndexOf(u'@', end - 1);
    if (at < start)
        return {0, 0};
    const qsizetype colon = text.indexOf(u':', start);
    if (colon < 0 || colon > at)
        return {0, 0};
    return {colon + 1, at - colon - 1};
}

QString maskPassword(const QString &text)
{
    const auto [start, length] = passwordSpan(text);
    if (length == 0)
        return text;
    return text.left(start) + QStringLiteral("***") + text.mid(start + length);
}

} // namespace

QString describeUrl(const QString &url)
{
    const QString masked = maskPassword(url);
    return QLatin1Char('"') +
           (masked.size() > maximumUrlInMessage ? masked.left(maximumUrlInMessage) + QStringLiteral("…")
                                                : masked) +
           QLatin1Char('"');
}

QString describeUrl(const QUrl &url)
{
    return describeUrl(url.toString());
}

QString urlProblem(const QUrl &url)
{
    const QString problem = url.errorString();
    const qsizetype source = problem.indexOf(QLatin1String("; source was"));
    return source < 0 ? problem : problem.left(source);
}

QString withoutPassword(const QString &message, const QString &url)
{
    const auto [start, length] = passwordSpan(url);
    if (length == 0)
        return message;
    const QString password = url.mid(start, length);
    QString result = message;
    result.replace(password, QStringLiteral("***"));
    const QString decoded = QUrl::fromPercentEncoding(password.toUtf8());
    if (!decoded.isEmpty())
        result.replace(decoded, QStringLiteral("***"));
    return result;
}

bool carriesCredentials(const QUrl &url)
{
    return !url.userName().isEmpty() || !url.password().isEmpty();
}

void RedirectRule::apply(QNetworkRequest &request) const
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_maximum);
    // Qt would otherwise answer an authentication challenge with credentials found in a redirect's URL.
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
}

void RedirectRule::watch(QNetworkReply &reply)
{
    const auto refuseCredentials = [watched = &reply, refusal = m_refusal](const QUrl &target) {
        if (!carriesCredentials(target) || !refusal->isEmpty())
            return;
        *refusal =
            QStringLiteral("a redirect to %1 that is not followed: it carries a user name or password, "
                           "which are not sent")
                .arg(describeUrl(target));
        // Aborting within the reply's own signal would finish it there and resume its waiter, which
        // deletes the reply while it is still emitting.
        QMetaObject::invokeMethod(watched, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QObject::connect(&reply, &QNetworkReply::redirected, &reply, refuseCredentials);
}

QString RedirectRule::problem(const QNetworkReply &reply) const
{
    if (!m_refusal->isEmpty())
        return QStringLiteral(", ") + *m_refusal;
    if (reply.error() == QNetworkReply::NoError)
        return {};
    const QByteArray location = reply.rawHeader("Location");
    if (location.isEmpty())
        return QStringLiteral(", a redirect without a target");
    const QUrl target = reply.url().resolved(QUrl::fromEncoded(location));
    switch (reply.error()) {
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral(", a redirect to %1 that is not followed: more than %2 redirects in a row")
            .arg(describeUrl(target), QString::number(m_maximum));
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral(", a redirect to %1 that is not followed: it leaves https for http")
            .arg(describeUrl(target));
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral(", a redirect to %1 that is not followed: the scheme \"%2\" is not allowed, "
                              "only http and https are")
            .arg(describeUrl(target), target.scheme());
    default:
        return QStringLiteral(", a redirect to %1 that could not be followed: %2")
            .arg(describeUrl(target), reply.errorString());
    }
}

} // namespace vantra
