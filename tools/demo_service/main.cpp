/*
 * Turns the command line into a running local HTTP service. Options are checked, the pictures
 * rendered and a given video read into memory before the port is bound, so a failure in those
 * steps ends the process before a client can connect. The finished buffers are then moved into the
 * service object, which lives on main's stack until the event loop returns. Exit code 2 reports an
 * option value rejected here, 1 a failure to render, open the video or bind.
 */
#include "demo_campaign_service.h"
#include "demo_pictures.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>

#include <optional>

namespace {

// Both bounds are inclusive. The ok flag is needed because toInt() yields 0 for text such as
// "abc", and 0 would pass as a port.
std::optional<int> numberOption(const QCommandLineParser &parser, const QString &name, int min, int max) {
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < min || value > max) {
        QTextStream(stderr) << "vantra-demo-service: --" << name << " must be a number from " << min << " to "
                            << max << ", not \"" << parser.value(name) << "\"" << Qt::endl;
        return std::nullopt;
    }
    return value;
}

} // namespace

int main(int argc, char *argv[]) {
    // The pictures are drawn with text, which needs a GUI application, but this service never
    // shows a window and must not need a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The constructor loads the platform plugin, so the variable must be set before this line.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantra-demo-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Demo campaign service for Vantra CFD on 127.0.0.1: GET /api/campaigns/current"));
    parser.addHelpOption();
    const QString portName = QStringLiteral("port");
    const QString picturesName = QStringLiteral("pictures");
    const QString videoName = QStringLiteral("video");
    parser.addOption({portName, QStringLiteral("TCP port on 127.0.0.1 (0 picks a free one)."),
                      QStringLiteral("N"), QStringLiteral("8787")});
    parser.addOption({picturesName, QStringLiteral("Number of pictures in the campaign."),
                      QStringLiteral("K"), QStringLiteral("4")});
    parser.addOption({videoName, QStringLiteral("A video (MP4 or WebM) to list after the pictures."),
                      QStringLiteral("FILE")});
    // Exits the process itself on --help or an unknown option.
    parser.process(app);

    // Both options are parsed before either is tested, so one run reports both errors. The 65535
    // limit keeps the later cast to quint16 lossless.
    const std::optional<int> port = numberOption(parser, portName, 0, 65535);
    const std::optional<int> pictureCount = numberOption(parser, picturesName, 1, 100);
    if (!port || !pictureCount)
        return 2;

    std::vector<QByteArray> pictures;
    for (int i = 1; i <= *pictureCount; ++i) {
        pictures.push_back(vantra::demo::renderDemoPictureJpeg(i, *pictureCount));
        if (pictures.back().isEmpty()) {
            QTextStream(stderr) << "vantra-demo-service: could not encode picture " << i
                                << " as JPEG (is Qt's jpeg image format plugin installed?)" << Qt::endl;
            return 1;
        }
    }

    std::optional<vantra::demo::DemoCampaignService::Video> video;
    if (parser.isSet(videoName)) {
        QFile file(parser.value(videoName));
        // Lowercasing lets "CLIP.MP4" pass as "mp4"; only the text after the last dot counts.
        const QString suffix = QFileInfo(file.fileName()).suffix().toLower();
        if (suffix != QLatin1String("mp4") && suffix != QLatin1String("webm")) {
            QTextStream(stderr) << "vantra-demo-service: --video takes an .mp4 or .webm file, not \""
                                << file.fileName() << "\"" << Qt::endl;
            return 2;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "vantra-demo-service: cannot read " << file.fileName() << ": "
                                << file.errorString() << Qt::endl;
            return 1;
        }
        video = vantra::demo::DemoCampaignService::Video{file.readAll(), suffix};
    }

    vantra::demo::DemoCampaignService service(std::move(pictures), std::move(video));
    // With --port 0 the bound port differs from the requested one, so the startup line prints the
    // returned value.
    const quint16 boundPort = service.listen(static_cast<quint16>(*port));
    if (boundPort == 0) {
        QTextStream(stderr) << "vantra-demo-service: cannot listen on 127.0.0.1:" << *port
                            << " (port in use?)" << Qt::endl;
        return 1;
    }
    QTextStream(stdout) << "Demo campaign service on http://127.0.0.1:" << boundPort << Qt::endl;
    // Requests are handled only while this loop runs.
    return app.exec();
}
