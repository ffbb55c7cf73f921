#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace vantra::test {

// Debian's mosquitto on 127.0.0.1 for a test, as a chain's broker is set up: TLS with a certificate
// from a CA of its own (and a second CA with the same name, which the display must refuse), logins
// from a password file, and an ACL by which a display publishes only under its own prefix and reads
// only its and the chain's command topics, while the office's account may command. Stopped, it may
// be started again on the same port. Its log is kept, to count the connections it saw.
class TestBroker final
{
public:
    static inline const QString tenant = QStringLiteral("acme");
    static inline const QString displayId = QStringLiteral("shop-1");
    static inline const QString displayUser = QStringLiteral("acme/shop-1");
    static inline const QByteArray displayPassword = "display-secret";
    static inline const QString officeUser = QStringLiteral("office");
    static inline const QByteArray officePassword = "office-secret";

    TestBroker();
    ~TestBroker();
    TestBroker(const TestBroker &) = delete;
    TestBroker &operator=(const TestBroker &) = delete;

    // More logins, before start(): the password file takes them hashed in one go.
    bool addLogins(const QList<QPair<QString, QByteArray>> &logins);
    qint64 pid() const { return m_process ? m_process->processId() : 0; }

    // Starts mosquitto and waits until it listens; false with the reason printed if it does not.
    bool start();
    void stop();

    quint16 port() const { return m_port; }
    QString url() const;
    QString caFile() const;
    QString otherCaFile() const; // a CA with the same name that did not sign the broker's certificate
    // A file holding the text with the given permissions (e.g. 0600), for the display's password.
    QString writeSecretFile(const QString &name, const QByteArray &text, int permissions) const;
    // How often the broker has seen a client connect (its "New connection" lines) since it began.
    int connectionsSeen();
    QByteArray log();

private:
    QString path(const QString &name) const;

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_log;
};

} // namespace vantra::test
