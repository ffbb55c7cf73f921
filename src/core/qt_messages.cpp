#include "qt_messages.h"

#include "console.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace vantra {
namespace {

// A back-end that warns with ever new texts (a time, an address) is not let fill the memory.
constexpr qsizetype maximumTextsRemembered = 1000;

QtMessageHandler previousHandler = nullptr;

QMutex &seenMutex()
{
    static QMutex mutex;
    return mutex;
}

QSet<QString> &seenTexts()
{
    static QSet<QString> texts;
    return texts;
}

// True the first time the text comes, while there is room to remember it.
bool firstTime(const QString &text)
{
    const QMutexLocker lock(&seenMutex());
    QSet<QString> &seen = seenTexts();
    if (seen.contains(text) || seen.size() >= maximumTextsRemembered)
        return false;
    seen.insert(text);
    return true;
}

void passOn(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler) {
        previousHandler(type, context, message);
        return;
    }
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtWarningMsg && type != QtCriticalMsg) {
        passOn(type, context, message);
        return;
    }
    // Writing the log may itself make Qt warn, on this thread; that one is dropped.
    static thread_local bool writing = false;
    if (writing)
        return;
    const QString category = QString::fromLatin1(context.category ? context.category : "default");
    const QString text =
        category == QLatin1String("default") ? message : category + QStringLiteral(": ") + message;
    if (!firstTime(text))
        return;
    writing = true;
    console::logOnly(QStringLiteral("Qt: %1").arg(text));
    writing = false;
}

} // namespace

void routeQtWarningsToTheLog()
{
    previousHandler = qInstallMessageHandler(handle);
}

} // namespace vantra
