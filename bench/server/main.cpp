/*
 * Turns the command line into a running file server and reports its port on standard output, which
 * is how a parent process learns where to connect.
 */
#include "bench_http_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// vantra-bench-server --root DIR [--port N] [--delay-ms N] [--rate BYTES_PER_S]
// Prints "port <N>" on standard output once it listens; runs until it is terminated.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("File server on 127.0.0.1 for the Vantra benchmarks"));
    parser.addHelpOption();
    const QCommandLineOption root(QStringLiteral("root"), QStringLiteral("Directory to serve."),
                                  QStringLiteral("dir"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0: a free one)."),
                                  QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption delay(QStringLiteral("delay-ms"), QStringLiteral("Delay before every answer."),
                                   QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption rate(QStringLiteral("rate"),
                                  QStringLiteral("Bytes per second per connection (0: no cap)."),
                                  QStringLiteral("bytes"), QStringLiteral("0"));
    parser.addOptions({root, port, delay, rate});
    parser.process(app);
    // showHelp exits the process with code 2, so nothing below runs without a root.
    if (!parser.isSet(root))
        parser.showHelp(2);

    // Text that is not a number converts to 0, which means no delay and no cap.
    vantra::bench::BenchHttpServer server(parser.value(root),
                                          std::chrono::milliseconds(parser.value(delay).toLongLong()),
                                          parser.value(rate).toLongLong());
    if (!server.listen(quint16(parser.value(port).toUInt()))) {
        std::fprintf(stderr, "vantra-bench-server: cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    // The port is asked of the server, not taken from the option, because with port 0 it is known
    // only after listening.
    std::printf("port %u\n", unsigned(server.port()));
    // Standard output into a pipe is normally fully buffered; without the flush a parent waiting
    // for this line would not get it while the server runs.
    std::fflush(stdout);
    return app.exec();
}
