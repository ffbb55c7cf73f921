/*
 * Sets up and runs a mosquitto broker with TLS, passwords and an ACL, all from files in a
 * temporary folder. The constructor makes the certificates, logins and configuration once; start()
 * and stop() then run the broker on them as often as a test likes, on the same port. Its output
 * gathers in one log across the runs, which start() reads to see that the broker is up and
 * connectionsSeen() to count clients.
 */
#include "test_broker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QtTest>

#include <unistd.h>

namespace vantra::test {
namespace {

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Success takes an end within 60 s, a normal exit and code 0; otherwise the command's output
    // is printed, as callers get only a bool.
    if (process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    qWarning().noquote() << program << arguments.join(u' ') << "failed:" << process.readAll();
    return false;
}

quint16 freePort()
{
    // Listening without a port number makes the system pick a free one. The probe closes on
    // return, which leaves the port for mosquitto.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QStringList ecKey()
{
    // With -nodes the key is written without a pass phrase, so neither openssl nor the broker
    // stops to ask for one.
    return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
}

bool makeCa(const QString &key, const QString &cert)
{
    // With -x509 the result is a self-signed certificate instead of a request. Both CAs get the
    // same subject, so they differ by their key and not by name.
    return run(QStringLiteral("openssl"), QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey()
                                              + QStringList{QStringLiteral("-days"), QStringLiteral("2"),
                                                            QStringLiteral("-subj"), QStringLiteral("/CN=Vantra test CA"),
                                                            QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
}

} // namespace

TestBroker::TestBroker()
{
    // Chosen once, so url() stays valid when the broker is stopped and started again.
    m_port = freePort();
    const QString ext = path(QStringLiteral("server.ext"));
    // The chain stops at the first failure, and its order matters: the CA and the request come
    // before the signing, and the first mosquitto_passwd creates the file with -c, which the
    // second must leave out to keep the first login. In the ACL, %u is mosquitto's placeholder for
    // the user name. The configuration is filled in three steps: %1 to %3 take the password file,
    // the ACL and the root line, %4 the port, and %5 to %7 the certificates and key.
    const bool made =
        makeCa(path(QStringLiteral("ca.key")), caFile()) && makeCa(path(QStringLiteral("other-ca.key")), otherCaFile())
        && run(QStringLiteral("openssl"),
               QStringList{QStringLiteral("req")} + ecKey()
                   + QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                                 path(QStringLiteral("server.key")), QStringLiteral("-out"), path(QStringLiteral("server.csr"))})
        && writeFile(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        && run(QStringLiteral("openssl"),
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path(QStringLiteral("server.csr")),
                QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                ext, QStringLiteral("-out"), path(QStringLiteral("server.crt"))})
        && run(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-c"), QStringLiteral("-b"), path(QStringLiteral("passwd")),
                                                   displayUser, QString::fromLatin1(displayPassword)})
        && run(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-b"), path(QStringLiteral("passwd")), officeUser,
                                                   QString::fromLatin1(officePassword)})
        // The same ACL as docs/monitoring.md gives.
        && writeFile(path(QStringLiteral("acl")), "user office\n"
                                                  "topic read vantra/#\n"
                                                  "topic write vantra/+/+/command\n"
                                                  "\n"
                                                  "pattern write vantra/%u/availability\n"
                                                  "pattern write vantra/%u/status\n"
                                                  "pattern write vantra/%u/screenshot\n"
                                                  "pattern read vantra/%u/command\n"
                                                  "pattern read vantra/+/all/command\n")
        // As root, mosquitto would change to its own user, who cannot read this folder.
        && writeFile(path(QStringLiteral("mosquitto.conf")),
                     QStringLiteral("per_listener_settings false\n"
                                    "allow_anonymous false\n"
                                    "password_file %1\n"
                                    "acl_file %2\n"
                                    "persistence false\n"
                                    "log_dest stderr\n"
                                    "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
                                    "%3"
                                    "listener %4 127.0.0.1\n"
                                    "cafile %5\ncertfile %6\nkeyfile %7\n")
                         .arg(path(QStringLiteral("passwd")), path(QStringLiteral("acl")),
                              getuid() == 0 ? QStringLiteral("user root\n") : QString())
                         .arg(m_port)
                         .arg(caFile(), path(QStringLiteral("server.crt")), path(QStringLiteral("server.key")))
                         .toUtf8());
    // A constructor has no result to return, so a failed setup ends the whole test program.
    if (!made)
        qFatal("the test broker could not be set up");
}

TestBroker::~TestBroker()
{
    stop();
}

// Writes user:password lines, has mosquitto_passwd -U hash them in place, and appends the result
// to the broker's password file. A user name must hold no colon. An empty list returns false, as
// nothing is appended. mosquitto reads the file when it starts, so a running broker needs a
// restart to know the new logins.
bool TestBroker::addLogins(const QList<QPair<QString, QByteArray>> &logins)
{
    const QString plain = path(QStringLiteral("more-logins"));
    QByteArray text;
    for (const auto &[user, password] : logins)
        text += user.toUtf8() + ':' + password + '\n';
    if (!writeFile(plain, text) || !run(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-U"), plain}))
        return false;
    QFile hashed(plain);
    QFile file(path(QStringLiteral("passwd")));
    return hashed.open(QIODevice::ReadOnly) && file.open(QIODevice::Append) && file.write(hashed.readAll()) > 0;
}

bool TestBroker::start()
{
    // Replacing the object destroys the QProcess of an earlier run, which kills it if it still
    // runs.
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), path(QStringLiteral("mosquitto.conf"))});
    // It says it runs once its listener is open.
    const qsizetype from = log().size();
    // The log keeps earlier runs, whose own " running" line would otherwise pass for this one's.
    const auto running = [&] { return log().mid(from).contains(" running"); };
    const QDeadlineTimer deadline(60'000);
    while (!running() && !deadline.hasExpired()) {
        // Also true when mosquitto could not be started at all, so a missing program does not use
        // up the 60 s.
        if (m_process->state() == QProcess::NotRunning) {
            qWarning().noquote() << "mosquitto ended:" << log();
            return false;
        }
        // Waits a second at most, so that the state and the deadline are looked at again even when
        // nothing is printed.
        m_process->waitForReadyRead(1000);
    }
    if (!running())
        qWarning().noquote() << "mosquitto did not start:" << log();
    return running();
}

void TestBroker::stop()
{
    // Makes a second call harmless, such as the destructor's after a test has stopped the broker
    // itself.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(30'000))
        m_process->kill();
    // Waits for the end after a kill; a process that has already finished makes it return at once.
    m_process->waitForFinished();
    // Called for its effect: it moves the last output into m_log before start() replaces the
    // process object.
    log();
}

QString TestBroker::url() const
{
    return QStringLiteral("mqtts://127.0.0.1:%1").arg(m_port);
}

QString TestBroker::caFile() const
{
    return path(QStringLiteral("ca.crt"));
}

QString TestBroker::otherCaFile() const
{
    // This CA signed nothing that the broker presents, so a client that trusts only it cannot
    // verify the broker.
    return path(QStringLiteral("other-ca.crt"));
}

QString TestBroker::writeSecretFile(const QString &name, const QByteArray &text, int permissions) const
{
    const QString file = path(name);
    // An earlier file may have been left without write permission, and could then not be opened
    // for writing.
    QFile::remove(file);
    writeFile(file, text);
    // The permissions are Unix octal bits: 0600 gives the owner read and write, and 0644 adds read
    // for the group and others. Other bits, such as group write or execute, are ignored.
    QFile::setPermissions(file, QFileDevice::Permissions(
                                    ((permissions & 0400) ? QFileDevice::ReadOwner | QFileDevice::ReadUser : 0)
                                    | ((permissions & 0200) ? QFileDevice::WriteOwner | QFileDevice::WriteUser : 0)
                                    | ((permissions & 0040) ? QFileDevice::ReadGroup : 0)
                                    | ((permissions & 0004) ? QFileDevice::ReadOther : 0)));
    return file;
}

int TestBroker::connectionsSeen()
{
    // Counts over all runs so far, as the log is not cleared, so compare the numbers before and
    // after a step. It relies on the log types switched on in the configuration.
    return int(log().count("New connection from"));
}

QByteArray TestBroker::log()
{
    // readAll() empties the process's buffer, so each piece of output is added once.
    if (m_process)
        m_log += m_process->readAll();
    return m_log;
}

QString TestBroker::path(const QString &name) const
{
    return m_dir.path() + u'/' + name;
}

} // namespace vantra::test
