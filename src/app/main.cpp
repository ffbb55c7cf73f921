#include "core/application_identity.h"
#include "core/console.h"
#include "core/detached_task.h"
#include "core/log_file.h"
#include "core/memory_tuning.h"
#include "shell/main.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    vantra::tuneMemoryAllocator();
    QApplication app(argc, argv);
    vantra::applyApplicationIdentity();
    vantra::console::setLogFile(std::make_unique<vantra::LogFile>(vantra::LogFile::standardPath()));
    vantra::startDetached(vantra::start());
    return app.exec();
}
