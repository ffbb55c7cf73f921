#pragma once

#include <QCoroTask>

#include <functional>

namespace vantra {

class InstanceLock;
class SessionEnd;
class WindowService;
struct CommandTargets;

// The program's life in the user's session: one instance, and a tidy end when the system
// asks for it.
namespace session {

// Claims the session for this process. When another instance runs, it is asked to bring its
// window forward, this start says so on the console, and false comes back: the caller ends
// with status 0. The running instance raises its window at every later start, and carries out
// the command a later start hands over, on the targets it asks for then.
QCoro::Task<bool> claimOrHandOver(InstanceLock &lock, WindowService &window,
                                  std::function<CommandTargets()> targets);

// From now on the system's request to end (SIGTERM, SIGINT, SIGHUP) ends the program with
// status 0: the slideshow's guard gives the pointer and the screen saver back, `close` closes
// what the program owns (the tray icon goes, downloads under way are dropped with their partial
// files), the console is flushed.
void endOnRequest(SessionEnd &sessionEnd, std::function<void()> close);

} // namespace session
} // namespace vantra
