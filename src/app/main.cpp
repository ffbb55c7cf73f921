/*
 * Decides from the command line which run takes place. A parse error or a ready text is printed
 * and ends the process before a Qt application object exists. A status query or a command runs one
 * detached task in a QCoreApplication; otherwise the log is set up and the full program starts in
 * a QApplication.
 */
#include "app/application.h"
#include "core/application_identity.h"
#include "core/console.h"
#include "core/crash_dialogs.h"
#include "core/detached_task.h"
#include "core/log_file.h"
#include "core/memory_tuning.h"
#include "core/qt_messages.h"
#include "shell/command_line.h"
#include "platform/api/instance_lock.h"

#include <QApplication>

namespace {

QStringList arguments(int argc, char *argv[])
{
    QStringList list;
    // Starts at 1, as argv[0] is the program itself: a start with only --status gives a list of
    // one.
    for (int i = 1; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

} // namespace

int main(int argc, char *argv[])
{
    vantra::keepCrashDialogsOff();
    const vantra::commandLine::Request request = vantra::commandLine::parse(arguments(argc, argv));
    // Tested first, so an error outranks any text, status query or command parsed with it.
    if (!request.error.isEmpty()) {
        vantra::console::line(request.error);
        return 2;
    }
    if (!request.text.isEmpty()) {
        vantra::console::line(request.text);
        return 0;
    }
    if (request.status) {
        QCoreApplication app(argc, argv);
        vantra::applyApplicationIdentity();
        // Held here until exec() returns, so it outlasts the event loop the task runs in.
        const std::unique_ptr<vantra::InstanceLock> lock = vantra::Application::makeInstanceLock();
        vantra::startDetached(vantra::commandLine::askStatus(request.json, *lock));
        return app.exec();
    }
    if (request.command) {
        // Only a message to the running program: no window, no log of its own.
        QCoreApplication app(argc, argv);
        vantra::applyApplicationIdentity();
        const std::unique_ptr<vantra::InstanceLock> lock = vantra::Application::makeInstanceLock();
        vantra::startDetached(vantra::commandLine::handOver(*request.command, *lock));
        return app.exec();
    }
    vantra::tuneMemoryAllocator();
    QApplication app(argc, argv);
    vantra::applyApplicationIdentity();
    vantra::console::setLogFile(std::make_unique<vantra::LogFile>(vantra::LogFile::standardPath()));
    vantra::routeQtWarningsToTheLog();
    // Declared after app and so destroyed before it: widgets must not outlive the QApplication.
    vantra::Application root;
    vantra::startDetached(root.start());
    return app.exec();
}
