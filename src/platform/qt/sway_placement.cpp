/*
 * Asks sway over its IPC socket which output holds a point, then has sway move one X11 window to
 * that output. Both requests go through the same exchange: a fresh connection, one framed message,
 * and reading until the length given in the answer's header is reached. placesX11Window tells
 * beforehand whether this route applies at all. A failed connection, a missing answer, a point
 * outside the outputs and a refusal each end in a PlatformError.
 */
#include "sway_placement.h"

#include "core/errors.h"

#include <QByteArray>
#include <QCoroLocalSocket>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QRect>
#include <QScreen>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace vantra::swayPlacement {
namespace {

constexpr std::chrono::milliseconds answerTimeout{2000};
constexpr char magic[] = "i3-ipc";
// Leaves out the terminating zero: the array has 7 bytes, 6 go on the wire.
constexpr qsizetype magicSize = sizeof(magic) - 1;
// 6 bytes of magic and two 4-byte numbers, payload length and type, make 14.
constexpr qsizetype headerSize = magicSize + 2 * sizeof(std::uint32_t);

enum class MessageType : std::uint32_t { runCommand = 0, getOutputs = 3 };

QString socketPath()
{
    return qEnvironmentVariable("SWAYSOCK");
}

QByteArray message(MessageType type, const QByteArray &payload)
{
    // Lengths and types in the machine's own byte order, as sway reads them.
    const std::uint32_t header[] = {static_cast<std::uint32_t>(payload.size()),
                                    static_cast<std::uint32_t>(type)};
    QByteArray bytes(magic, magicSize);
    bytes.append(reinterpret_cast<const char *>(header), sizeof(header));
    return bytes + payload;
}

// sway's answer to one message, its JSON payload.
QCoro::Task<QJsonDocument> ask(MessageType type, const QByteArray &payload)
{
    const auto failure = [](const QString &why) {
        return PlatformError(QStringLiteral("Unable to reach sway at %1: %2").arg(socketPath(), why));
    };
    // Lives in the coroutine's frame, so the connection closes when this request ends, by a throw
    // too.
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!co_await qCoro(socket).waitForConnected(answerTimeout))
        throw failure(socket.errorString());
    socket.write(message(type, payload));
    QByteArray reply;
    qsizetype expected = headerSize;
    while (reply.size() < expected) {
        // Waits only when nothing is buffered. The timeout applies to each wait, not to the answer
        // as a whole.
        if (socket.bytesAvailable() == 0 && !co_await qCoro(socket).waitForReadyRead(answerTimeout))
            throw failure(QStringLiteral("no answer"));
        reply += socket.readAll();
        // The length is added once, as soon as the header is complete: for a payload of 300 bytes,
        // expected goes from 14 to 314. A length of 0 leaves it at 14 and ends the loop.
        if (expected == headerSize && reply.size() >= headerSize) {
            std::uint32_t length = 0;
            std::memcpy(&length, reply.constData() + magicSize, sizeof(length));
            expected += length;
        }
    }
    co_return QJsonDocument::fromJson(reply.sliced(headerSize, expected - headerSize));
}

QRect rectOf(const QJsonObject &rect)
{
    return QRect(rect[u"x"].toInt(), rect[u"y"].toInt(), rect[u"width"].toInt(), rect[u"height"].toInt());
}

} // namespace

bool placesX11Window()
{
    // SWAYSOCK alone may come from a sway session around a program shown on another X server.
    const QScreen *screen = QGuiApplication::primaryScreen();
    return QGuiApplication::platformName() == u"xcb" && !socketPath().isEmpty() && screen &&
           screen->name().startsWith(QLatin1String("XWAYLAND"));
}

QCoro::Task<> moveToOutputAt(WId window, QPoint point)
{
    // Named: GCC 12 destroys a temporary argument of an awaited call twice.
    const QByteArray noPayload;
    const QJsonDocument outputs = co_await ask(MessageType::getOutputs, noPayload);
    QString output;
    // Neighbouring outputs do not both match at their shared edge: one at x 0 with width 1920
    // contains 0 to 1919, and 1920 belongs to the next.
    for (const QJsonValue &candidate : outputs.array()) {
        if (candidate[u"active"].toBool() && rectOf(candidate[u"rect"].toObject()).contains(point))
            output = candidate[u"name"].toString();
    }
    if (output.isEmpty())
        throw PlatformError(QStringLiteral("Unable to move the window: sway has no output at (%1, %2).")
                                .arg(point.x())
                                .arg(point.y()));
    const QByteArray command =
        QStringLiteral("[id=%1] move container to output \"%2\"").arg(window).arg(output).toUtf8();
    // sway answers with an array of one result per command. An answer that is no such array yields
    // an empty object here, which counts as a refusal below.
    const QJsonObject result = (co_await ask(MessageType::runCommand, command)).array().at(0).toObject();
    if (!result[u"success"].toBool())
        throw PlatformError(QStringLiteral("Unable to move the window to %1: sway says \"%2\".")
                                .arg(output, result[u"error"].toString()));
}

} // namespace vantra::swayPlacement
