#pragma once

#include "platform/api/http_client.h"

#include <QHash>
#include <QJsonValue>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace vantra::test {

// Stands in for every HTTP client its factory makes: each GET is
// written to `requests` as base URL + path and answered from `answers` by that same text
// (an answer may throw); a request without an answer fails with std::runtime_error.
// It must outlive the clients.
class FakeHttp final
{
public:
    using Answer = std::function<QJsonValue()>;

    FakeHttp() = default;
    HttpClientFactory factory()
    {
        return [this](const QString &baseUrl) -> std::unique_ptr<HttpClient> {
            return std::make_unique<Client>(*this, baseUrl);
        };
    }
    FakeHttp(const FakeHttp &) = delete;
    FakeHttp &operator=(const FakeHttp &) = delete;

    QStringList requests;
    QHash<QString, Answer> answers;

private:
    class Client final : public HttpClient
    {
    public:
        Client(FakeHttp &owner, QString baseUrl) : m_owner(owner), m_baseUrl(std::move(baseUrl)) {}

        QCoro::Task<QJsonValue> get(const QString &path) override
        {
            const QString url = m_baseUrl + path;
            m_owner.requests << url;
            const Answer answer = m_owner.answers.value(url);
            if (!answer)
                throw std::runtime_error("FakeHttp has no answer for " + url.toStdString());
            co_return answer();
        }

    private:
        FakeHttp &m_owner;
        QString m_baseUrl;
    };
};

} // namespace vantra::test
