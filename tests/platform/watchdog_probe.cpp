// A small program with the systemd watchdog on its event loop, for test_systemd_watchdog. It prints
// its ping interval in milliseconds; a line "block" on its standard input blocks its event loop
// (it says "blocked") until the next line comes.
#include "platform/api/watchdog.h"
#include "platform/unix/systemd_service_manager.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Unbuffered, so that no line is read ahead of its time.
std::string readLine()
{
    std::string line;
    char c = 0;
    while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    vantra::SystemdServiceManager manager;
    std::printf("interval %lld\n", static_cast<long long>(manager.pingInterval().count()));
    std::fflush(stdout);
    vantra::Watchdog watchdog(manager);
    watchdog.start();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        const std::string command = readLine();
        if (command == "block") {
            say("blocked");
            readLine();
            say("unblocked");
        } else if (command.empty()) {
            app.quit();
        }
    });
    return app.exec();
}
