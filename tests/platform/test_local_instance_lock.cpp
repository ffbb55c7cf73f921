// One running program per user: the first claim holds the lock and hears of later starts, a later
// claim is refused and tells the first, and the lock is free again once its holder is gone, also
// when it was killed. The lock file stays out of the user's own folders (on Windows the runtime
// location is the profile).

#include "platform/qt/local_instance_lock.h"
#include "support/temporary_home.h"
#include "support/wait_for.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace vantra;

class TestLocalInstanceLock : public QObject
{
    Q_OBJECT

    test::TemporaryHome m_home;

    // A name of this test's own, so that a running program or another test is never met.
    static QString lockName()
    {
        return QStringLiteral("vantra-cfd-test-lock-%1").arg(QCoreApplication::applicationPid());
    }

private slots:
    void laterClaimIsRefusedAndTellsTheFirst()
    {
        auto first = std::make_unique<LocalInstanceLock>(lockName());
        int laterStarts = 0;
        QVERIFY(test::waitFor(first->claim([&](const QString &) { ++laterStarts; })));

        LocalInstanceLock second(lockName());
        QVERIFY(!test::waitFor(second.claim({})));
        QTRY_COMPARE(laterStarts, 1);

        first.reset();
        LocalInstanceLock third(lockName());
        QVERIFY(test::waitFor(third.claim({})));
    }

    // A killed instance (or a power cut) leaves its lock file, naming its process id; by the next
    // start that id may be another live process's. Here it names this process, which holds no lock.
    void lockOfAKilledInstanceIsTakenOver()
    {
        QString file;
        QByteArray content;
        {
            LocalInstanceLock killed(lockName());
            QVERIFY(test::waitFor(killed.claim({})));
            file = killed.lockFile();
            QFile lock(file);
            QVERIFY(lock.open(QIODevice::ReadOnly));
            content = lock.readAll();
        }
        QFile left(file);
        QVERIFY(left.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        QCOMPARE(left.write(content), content.size());
        left.close();

        LocalInstanceLock next(lockName());
        QVERIFY(test::waitFor(next.claim({})));
    }

    // --status asks the running program; the question is answered, and carried out as no command.
    void questionIsAnsweredAndIsNoCommand()
    {
        LocalInstanceLock later(lockName());
        QVERIFY(!test::waitFor(later.ask(QStringLiteral("status"))).has_value());

        LocalInstanceLock running(lockName());
        QStringList commands;
        QVERIFY(test::waitFor(running.claim([&](const QString &command) { commands << command; })));
        QCOMPARE(test::waitFor(later.ask(QStringLiteral("status"))).value_or("none"), QByteArray());
        running.answerWith([](const QString &question) { return "answer to " + question.toUtf8(); });
        QCOMPARE(test::waitFor(later.ask(QStringLiteral("status"))).value_or("none"),
                 QByteArrayLiteral("answer to status"));
        QVERIFY(test::waitFor(later.send(QStringLiteral("refresh"))));
        QTRY_COMPARE(commands, QStringList{QStringLiteral("refresh")});
    }

    void lockFileStaysOutOfTheUsersFolders()
    {
        LocalInstanceLock lock(lockName());
        QVERIFY(test::waitFor(lock.claim({})));
        const QString fileName = lockName() + QStringLiteral(".lock");
        for (const auto location : {QStandardPaths::HomeLocation, QStandardPaths::DocumentsLocation,
                                    QStandardPaths::DesktopLocation}) {
            const QString folder = QStandardPaths::writableLocation(location);
            QVERIFY2(!QDir(folder).exists(fileName), qPrintable(folder));
        }
    }
};

QTEST_GUILESS_MAIN(TestLocalInstanceLock)
#include "test_local_instance_lock.moc"
