#pragma once

#include "support/test_http_server.h"

#include <QByteArray>
#include <QColor>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QTimer;

namespace vantra {
class CustomerFacingDisplay;
}

namespace vantra::test {

class TemporaryHome;

// A picture of one colour, encoded in `format`, served fresh for an hour with an ETag.
QByteArray encodedPicture(QColor color, const char *format = "PNG", QSize size = QSize(64, 36));
TestResponse pictureResponse(QColor color, const char *format = "PNG", QSize size = QSize(64, 36));

// {"media":[{"url":...},...]} for the given URLs.
QByteArray campaignJson(const QStringList &urls);

// Stores settings in the temporary home that lead the campaign client to 127.0.0.1:<port>, and
// makes the next preference request read them afresh.
void pointSettingsAt(const TemporaryHome &home, quint16 port);

// Asks every slideshow for a new load.
void requestRefresh();

// Every console line, split by kind, for as long as it exists.
class ConsoleCapture final
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    QStringList lines;
    QStringList errors;
    QStringList all() const { return lines + errors; }
    void clear()
    {
        lines.clear();
        errors.clear();
    }
};

// A real slideshow window on the offscreen platform.
std::unique_ptr<CustomerFacingDisplay> makeDisplay(QSize size = QSize(320, 180));

// The position of the one visible view, -1 for none, -2 for more than one.
int visibleIndex(const CustomerFacingDisplay &display);
QList<QTimer *> runningTimers(const CustomerFacingDisplay &display);

// The files in a directory with their sizes: what "nothing changed in the cache" is checked by.
QMap<QString, qint64> filesIn(const QString &directory);

// Resources of this process, read from /proc.
qint64 residentKiB();
// Files, sockets and pipes; not the wake-up descriptor each thread with an event dispatcher holds,
// which come and go with the worker pools' threads: as many as the machine has cores, each kept
// 30 s after its last job.
int openFileCount();

} // namespace vantra::test
