// A display's fleet link alone in a process: fleet_link_runner <broker url> <CA file> <user>
// <password file> <tenant> <display id>. Prints "connected" once it is.
#include "fleet/fleet_link.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7)
        return 2;
    vantra::FleetLinkInputs inputs;
    inputs.settings.brokerUrl = args[1];
    inputs.settings.caFile = args[2];
    inputs.settings.username = args[3];
    inputs.settings.passwordFile = args[4];
    inputs.settings.keepAliveSeconds = 5;
    inputs.tenant = args[5];
    inputs.displayId = args[6];
    vantra::FleetLink link(inputs);
    QObject::connect(&link, &vantra::FleetLink::brokerStateChanged, &app, [](const QString &state) {
        if (state == QStringLiteral("connected")) {
            std::puts("connected");
            std::fflush(stdout);
        }
    });
    if (!link.start())
        return 1;
    return app.exec();
}
