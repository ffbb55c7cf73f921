/*
 * Provides the reference times by running two outside programs, curl and tjbench, as child
 * processes. curlMs times the campaign request and the pictures together with the monotonic clock,
 * whereas tjbenchMs takes the frame rate that tjbench prints and turns it into a time. dctScale
 * gives the scale string in the form that tjbenchMs passes on. A child that fails or runs past
 * childTimeoutMs ends in die, so a failed run gives no figure.
 */
#include "baselines.h"

#include "common.h"
#include "options.h"
#include "processes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <numeric>

namespace vantra::bench {

// Like the program, curl first asks for the campaign and then fetches its pictures to disk.
// --parallel-immediate: otherwise curl holds back all but one transfer until it knows whether
// the first connection can multiplex, which costs it a round trip.
double curlMs(quint16 port, int parallel, const QStringList &paths, const QString &caFile)
{
    QTemporaryDir out;
    QFile config(out.filePath(QStringLiteral("urls.conf")));
    if (!config.open(QIODevice::WriteOnly))
        die(QStringLiteral("cannot write the curl configuration"));
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // The index names the file, so a path that occurs twice still gives two files and the
        // count after the run adds up.
        config.write(QStringLiteral("url = \"%1\"\noutput = \"%2/%3.jpg\"\n")
                         .arg(pictureUrl(port, paths[i]), out.path())
                         .arg(i)
                         .toUtf8());
    }
    config.close();
    QStringList common{QStringLiteral("--no-progress-meter"), QStringLiteral("--fail")};
    // The CA file does not choose the scheme: pictureUrl does, so useHttps must have been called
    // to match.
    if (!caFile.isEmpty())
        common << QStringLiteral("--http2") << QStringLiteral("--cacert") << caFile;
    const auto run = [&common](const QStringList &arguments) {
        QProcess curl;
        curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        curl.start(QStringLiteral("curl"), common + arguments);
        if (!curl.waitForFinished(childTimeoutMs) || curl.exitCode() != 0)
            die(QStringLiteral("curl failed"));
    };
    // The clock covers the start of both curl processes, but not the writing of the configuration.
    const qint64 start = monotonicNs();
    run({QStringLiteral("--output"), out.filePath(QStringLiteral("campaign.json")),
         pictureUrl(port, QStringLiteral("/api/campaigns/current"))});
    run({QStringLiteral("--parallel"), QStringLiteral("--parallel-immediate"),
         QStringLiteral("--parallel-max"), QString::number(parallel), QStringLiteral("--config"),
         config.fileName()});
    const qint64 end = monotonicNs();
    if (QDir(out.path()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size() != paths.size())
        die(QStringLiteral("curl did not write every picture"));
    return double(end - start) / 1e6;
}

// The libjpeg DCT scale that the cover size needs: the smallest n/8 that is not below it.
QString dctScale(QSize picture, QSize cover)
{
    // The larger ratio wins because the scaled picture must fill the cover in both directions. A
    // 4000x3000 picture for 1920x1080 gives max(0.48, 0.36) = 0.48; the loop stops at 4, as 3/8 is
    // too small, and the result is "1/2".
    const double factor =
        std::max(double(cover.width()) / picture.width(), double(cover.height()) / picture.height());
    int eighths = 8;
    while (eighths > 1 && (eighths - 1) / 8.0 >= factor)
        --eighths;
    const int divisor = std::gcd(eighths, 8);
    return QStringLiteral("%1/%2").arg(eighths / divisor).arg(8 / divisor);
}

double tjbenchMs(const QString &file, const QString &scale)
{
    QProcess tjbench;
    tjbench.setProcessChannelMode(QProcess::MergedChannels);
    tjbench.start(QStringLiteral("tjbench"),
                  {file, QStringLiteral("-scale"), scale, QStringLiteral("-bgrx"), QStringLiteral("-nowrite"),
                   QStringLiteral("-benchtime"), QStringLiteral("3"), QStringLiteral("-warmup"),
                   QStringLiteral("1")});
    if (!tjbench.waitForFinished(childTimeoutMs) || tjbench.exitCode() != 0)
        die(QStringLiteral("tjbench failed"));
    const QString output = QString::fromLocal8Bit(tjbench.readAll());
    // The dot does not match a line break, so the rate must stand on the same line as
    // "Decompress". 50 fps becomes 20 ms.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Decompress.*Frame rate:\\s+([0-9.]+) fps")).match(output);
    if (!match.hasMatch())
        die(QStringLiteral("tjbench said: ") + output);
    return 1000.0 / match.captured(1).toDouble();
}

} // namespace vantra::bench
