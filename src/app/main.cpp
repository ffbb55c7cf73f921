#include "core/application_identity.h"
#include "core/detached_task.h"
#include "shell/main.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    vantra::applyApplicationIdentity();
    vantra::startDetached(vantra::start());
    return app.exec();
}
