#pragma once

#include <QByteArray>
#include <QString>

#include <variant>

namespace vantra {

// A command from the office: {"command": "refresh" | "screenshot" | "status", "request_id": "…"}
// (the request id optional; the answer carries it).
struct FleetCommand
{
    enum class Name { Refresh, Screenshot, Status };
    Name name;
    QString requestId;
};

// Larger payloads are no command of ours and are not even parsed.
inline constexpr qsizetype maxCommandPayload = 4096;

// The command, or why it is none, in plain words (oversized, not JSON, an unknown name).
std::variant<FleetCommand, QString> parseFleetCommand(const QByteArray &payload);

} // namespace vantra
