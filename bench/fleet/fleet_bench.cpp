// Many displays' fleet links (the program's own client code, headless, several hundred a process)
// against one mosquitto on 127.0.0.1 with TLS, a password file and an ACL:
//   vantra-bench-fleet [displays (1000)] [processes (4)]
// prints the time until all are online again after the broker restarts, the status messages a
// second the broker carries, its CPU and memory, and the delays from one chain command to the
// displays' answers (p50, p99).
#include "fleet/fleet_link.h"
#include "support/mqtt_probe.h"
#include "support/test_broker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace vantra;
using test::MqttProbe;
using test::TestBroker;
using Clock = std::chrono::steady_clock;

namespace {

// Pads to five digits, so 7 gives "d00007". The parent creates the broker's logins from these ids
// and the children log in with them, so both sides have to build them here.
QString displayId(int n)
{
    return QStringLiteral("d%1").arg(n, 5, 10, QLatin1Char('0'));
}

void say(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    // Output to a pipe or file is buffered in blocks; flushing shows each result as soon as it is
    // measured.
    std::fflush(stdout);
}

// A child: displays first..first+count-1; while <dir>/flood exists, each asks for its status every second.
int runChild(const QStringList &args)
{
    // The arguments are read by position, in the order startChildren() passes them; main() has
    // already taken off "--child".
    const QString url = args[0], ca = args[1], passwordFile = args[2], dir = args[3];
    const int first = args[4].toInt(), count = args[5].toInt();
    // Held by pointer, so a link stays at its address while the vector grows.
    std::vector<std::unique_ptr<FleetLink>> links;
    // One counter for all links of this process. The status callbacks hold it by reference and
    // read it when called, so a status after a tick differs from one before it.
    int sequence = 0;
    for (int n = first; n < first + count; ++n) {
        FleetLinkInputs inputs;
        inputs.tenant = TestBroker::tenant;
        inputs.displayId = displayId(n);
        inputs.settings.brokerUrl = url;
        inputs.settings.caFile = ca;
        // Has to match the login name main() adds to the broker, tenant, slash and display id.
        inputs.settings.username = TestBroker::tenant + u'/' + displayId(n);
        inputs.settings.passwordFile = passwordFile;
        inputs.status = [&sequence] {
            return QJsonObject{{QStringLiteral("verdict"), QStringLiteral("healthy")}, {QStringLiteral("seq"), sequence}};
        };
        links.push_back(std::make_unique<FleetLink>(inputs));
        links.back()->start();
    }
    // The file is looked for on each tick, so the parent starts and stops the flood by creating
    // and removing it. A child notices either within about a second.
    QTimer flood;
    QObject::connect(&flood, &QTimer::timeout, [&] {
        if (!QFile::exists(dir + QStringLiteral("/flood")))
            return;
        ++sequence;
        // With 1000 displays in 4 processes one tick goes through 250 links in a row, so all
        // children together offer about 1000 statuses a second.
        for (auto &link : links)
            link->statusChanged();
    });
    flood.start(1000);
    // Keeps the links and the timer running until the parent terminates the process.
    return QCoreApplication::exec();
}

// Both values stay 0 when the process's files under /proc cannot be opened.
struct BrokerUse
{
    // Counted from the start of the broker process, so a load is the difference of two readings of
    // the same process.
    double cpuSeconds = 0;
    qint64 rssKb = 0;
};

BrokerUse brokerUse(qint64 pid)
{
    BrokerUse use;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // The command name stands in brackets and may hold spaces, so the fields are counted from
        // behind the last bracket. There index 0 is the state, and 11 and 12 are the user and
        // system time in clock ticks: 150 + 50 ticks at 100 a second give 2 s.
        const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
        use.cpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / sysconf(_SC_CLK_TCK);
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                use.rssKb = line.mid(6).trimmed().split(' ').first().toLongLong();
    return use;
}

// Waits, with the event loop running, until the condition holds or the seconds are over.
bool waitUntil(const std::function<bool()> &condition, int seconds)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time, so one that already holds returns at once. The time
    // is looked at once a pass, so the wait can run a little over.
    while (!condition()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // processEvents() returns as soon as nothing is pending; the short sleep keeps the loop
        // from taking a whole core away from what is being measured.
        QThread::msleep(20);
    }
    return true;
}

int onlineCount(const MqttProbe &probe)
{
    // Keeps the last listed message for each topic: a display that sent online twice counts once,
    // and one whose last message is something else does not count.
    QHash<QString, QByteArray> latest;
    for (const auto &message : probe.allMessages())
        if (message.topic.endsWith(QStringLiteral("/availability")))
            latest[message.topic] = message.payload;
    return int(std::count(latest.cbegin(), latest.cend(), QByteArray("online")));
}

// Logs in as the office user and subscribes to the filter. A failed connection ends the bench, so
// callers get a connected probe.
std::unique_ptr<MqttProbe> office(TestBroker &broker, const QString &filter)
{
    auto probe = std::make_unique<MqttProbe>(broker, TestBroker::officeUser, TestBroker::officePassword);
    if (!probe->connect({filter}))
        qFatal("the office's probe could not connect");
    return probe;
}

// Takes a copy, so sorting leaves the caller's order alone. For 1000 values 0.5 picks index 500,
// and 1.0 would give 1000, which is capped to 999, the largest value. No values give 0.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * values.size()))];
}

// The children, each with its share of the displays.
std::vector<std::unique_ptr<QProcess>> startChildren(const TestBroker &broker, const QString &passwordFile,
                                                     const QString &controlDir, int displays, int processes)
{
    std::vector<std::unique_ptr<QProcess>> children;
    // Rounds up so that no display is left over: 1000 displays in 3 processes make shares of 334,
    // 334 and 332. Few displays can need fewer children than asked for: 5 in 4 processes make 2, 2
    // and 1, which is why main() reports the number of children really started.
    const int each = (displays + processes - 1) / processes;
    for (int first = 0; first < displays; first += each) {
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same program again; "--child" as the first argument leads main() into
        // runChild(). The last share is cut to the displays that remain.
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--child"), broker.url(), broker.caFile(), passwordFile, controlDir,
                      QString::number(first), QString::number(std::min(each, displays - first))});
        children.push_back(std::move(child));
    }
    return children;
}

// The first start: every display online, and the broker's memory with them all connected, idle.
void reportFirstStart(TestBroker &broker, int displays, size_t processes)
{
    const auto probe = office(broker, QStringLiteral("vantra/acme/+/availability"));
    QElapsedTimer clock;
    // Starts once the probe is connected, after the children were launched, so the time printed
    // leaves out that first stretch.
    clock.start();
    if (!waitUntil([&] { return onlineCount(*probe) == displays; }, 600))
        qFatal("not all displays came online: %d", onlineCount(*probe));
    say(QStringLiteral("%1 displays in %2 processes online after the first start in %3 s")
            .arg(displays).arg(processes).arg(clock.elapsed() / 1000.0, 0, 'f', 1));
    const BrokerUse idle = brokerUse(broker.pid());
    say(QStringLiteral("broker with %1 displays connected, idle: %2 MB resident").arg(displays).arg(idle.rssKb / 1024.0, 0, 'f', 1));
}

// The broker restarts: every display finds it again through its back-off.
void reportRestart(TestBroker &broker, int displays)
{
    broker.stop();
    if (!broker.start())
        qFatal("the broker did not start again");
    // Starts when the broker is up again, so the time covers the displays' way back and the
    // probe's own connecting, but not the broker's stop and start.
    QElapsedTimer clock;
    clock.start();
    const auto probe = office(broker, QStringLiteral("vantra/acme/+/availability"));
    if (!waitUntil([&] { return onlineCount(*probe) == displays; }, 600))
        qFatal("not all displays came back: %d", onlineCount(*probe));
    const double allBack = clock.elapsed() / 1000.0;
    // When did the first half come back? From the arrival of each display's online.
    std::vector<double> arrivals;
    // The messages carry points of the steady clock, while the timer gives only a duration. Going
    // back by that duration from now yields the timer's start on the messages' clock.
    const auto started = Clock::now() - std::chrono::milliseconds(clock.elapsed());
    for (const auto &message : probe->allMessages())
        if (message.payload == "online")
            arrivals.push_back(std::chrono::duration<double>(message.arrived - started).count());
    std::sort(arrivals.begin(), arrivals.end());
    // With 1000 arrivals this is index 500, the time of the 501st in order.
    const int half = int(arrivals.size() / 2);
    say(QStringLiteral("after a broker restart: half online again in %1 s, all in %2 s")
            .arg(arrivals.empty() ? 0 : arrivals[half], 0, 'f', 1).arg(allBack, 0, 'f', 1));
}

// Sustained status: each display asks for its status every second (its most) for 20 s.
void reportStatusFlood(const TestBroker &broker, const MqttProbe &probe, const QTemporaryDir &control, int displays)
{
    // Creates an empty file; the unnamed QFile closes at the end of the statement and the file
    // stays for the children to find.
    QFile(control.filePath(QStringLiteral("flood"))).open(QIODevice::WriteOnly);
    // A condition that never holds makes waitUntil() a plain pause during which the probe still
    // receives messages.
    waitUntil([] { return false; }, 5); // let the flood settle
    const int before = int(probe.allMessages().size());
    const BrokerUse useBefore = brokerUse(broker.pid());
    QElapsedTimer clock;
    clock.start();
    waitUntil([] { return false; }, 20);
    // The pause can last a little longer than 20 s, so the rates are divided by the time really
    // taken.
    const double seconds = clock.elapsed() / 1000.0;
    const int received = int(probe.allMessages().size()) - before;
    const BrokerUse useAfter = brokerUse(broker.pid());
    QFile::remove(control.filePath(QStringLiteral("flood")));
    // The CPU share is relative to one core: 5 s of CPU time within 20 s give 25 %.
    say(QStringLiteral("status: %1 messages a second carried to one subscriber (offered: %2 a second); broker CPU %3 %, %4 MB resident")
            .arg(received / seconds, 0, 'f', 0).arg(displays)
            .arg(100 * (useAfter.cpuSeconds - useBefore.cpuSeconds) / seconds, 0, 'f', 1)
            .arg(useAfter.rssKb / 1024.0, 0, 'f', 1));
}

// The delays of the answers to the command of this request id, sent then.
std::vector<double> answerDelays(const MqttProbe &probe, const QString &id, Clock::time_point sent)
{
    std::vector<double> found;
    for (const auto &message : probe.allMessages())
        if (QJsonDocument::fromJson(message.payload).object().value(QStringLiteral("request_id")).toString() == id)
            found.push_back(std::chrono::duration<double, std::milli>(message.arrived - sent).count());
    return found;
}

// One chain command, all the answers: five rounds, each after the status answers' second has passed.
void reportCommandDelays(MqttProbe &probe, int displays)
{
    // The flood's file has just been removed, but the children notice at their next tick; this
    // lets the last statuses pass first.
    waitUntil([] { return false; }, 3);
    std::vector<double> delays;
    int missing = 0;
    for (int round = 0; round < 5; ++round) {
        // An id for each round keeps a late answer from being counted in the next one.
        const QString id = QStringLiteral("bench-%1").arg(round);
        // Taken before publishing, so the delay includes handing the command to the broker.
        const auto sent = Clock::now();
        probe.publish(QStringLiteral("vantra/acme/all/command"),
                      QJsonDocument(QJsonObject{{QStringLiteral("command"), QStringLiteral("status")},
                                                {QStringLiteral("request_id"), id}})
                          .toJson(QJsonDocument::Compact));
        // Ends as soon as enough answers are in. After 60 s the round goes on with those it has,
        // and the gap is added to the missing ones.
        waitUntil([&] { return int(answerDelays(probe, id, sent).size()) >= displays; }, 60);
        const auto found = answerDelays(probe, id, sent);
        missing += displays - int(found.size());
        delays.insert(delays.end(), found.begin(), found.end());
        waitUntil([] { return false; }, 2);
    }
    say(QStringLiteral("from one all/command to the answers (5 rounds, %1 answers, %2 missing): p50 %3 ms, p99 %4 ms, max %5 ms")
            .arg(delays.size()).arg(missing).arg(percentile(delays, 0.5), 0, 'f', 0)
            .arg(percentile(delays, 0.99), 0, 'f', 0).arg(percentile(delays, 1.0), 0, 'f', 0));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QStringLiteral("--child"))
        return runChild(args.mid(1));
    const int displays = args.value(0, QStringLiteral("1000")).toInt();
    const int processes = args.value(1, QStringLiteral("4")).toInt();

    TestBroker broker;
    QList<QPair<QString, QByteArray>> logins;
    // Covers the same numbers, 0 to displays - 1, that startChildren() shares out.
    for (int n = 0; n < displays; ++n)
        logins.append({TestBroker::tenant + u'/' + displayId(n), TestBroker::displayPassword});
    // The logins go in first, and a failure there keeps the broker from being started.
    if (!broker.addLogins(logins) || !broker.start())
        qFatal("the broker could not be started");
    // The displays share one password, so one file, readable and writable by its owner only,
    // serves all the children.
    const QString passwordFile = broker.writeSecretFile(QStringLiteral("password"), TestBroker::displayPassword, 0600);
    QTemporaryDir control;

    const auto children = startChildren(broker, passwordFile, control.path(), displays, processes);
    reportFirstStart(broker, displays, children.size());
    reportRestart(broker, displays);
    // The answers to commands are looked for among this probe's messages, so it has to be
    // subscribed to the status topics for both reports that follow.
    const auto probe = office(broker, QStringLiteral("vantra/acme/+/status"));
    reportStatusFlood(broker, *probe, control, displays);
    reportCommandDelays(*probe, displays);

    // The children end before the control directory and the broker, which are destroyed when
    // main() returns. Each gets up to 30 s.
    for (const auto &child : children) {
        child->terminate();
        child->waitForFinished(30'000);
    }
    return 0;
}
