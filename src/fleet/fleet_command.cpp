#include "fleet/fleet_command.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vantra {

std::variant<FleetCommand, QString> parseFleetCommand(const QByteArray &payload)
{
    if (payload.size() > maxCommandPayload)
        return QStringLiteral("%1 bytes, more than the %2 a command may have").arg(payload.size()).arg(maxCommandPayload);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("it is not a JSON object");
    const QJsonObject object = document.object();
    const QJsonValue requestId = object.value(QStringLiteral("request_id"));
    if (!requestId.isUndefined() && !requestId.isString())
        return QStringLiteral("its request_id is not a text");
    if (requestId.toString().size() > 128)
        return QStringLiteral("its request_id is longer than 128 characters");
    const QString name = object.value(QStringLiteral("command")).toString();
    FleetCommand command{.name = FleetCommand::Name::Refresh, .requestId = requestId.toString()};
    if (name == QStringLiteral("refresh"))
        command.name = FleetCommand::Name::Refresh;
    else if (name == QStringLiteral("screenshot"))
        command.name = FleetCommand::Name::Screenshot;
    else if (name == QStringLiteral("status"))
        command.name = FleetCommand::Name::Status;
    else if (name.isEmpty())
        return QStringLiteral("it has no command name");
    else
        return QStringLiteral("the unknown command \"%1\"").arg(name.left(40));
    return command;
}

} // namespace vantra
