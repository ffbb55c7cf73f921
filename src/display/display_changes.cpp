#include "display_changes.h"

#include "core/console.h"
#include "core/detached_task.h"
#include "display/display_manager.h"

#include <QList>
#include <QScopeGuard>

namespace vantra::displayChanges {
namespace {

struct Queue
{
    QList<DisplayChange> pending;
    bool running = false;
};

Queue &queue()
{
    static Queue instance;
    return instance;
}

// One change after the other: a rescue still under way must not meet a return half-way.
QCoro::Task<> drain(DisplayService &displays, DisplayManager &manager)
{
    Queue &changes = queue();
    changes.running = true;
    const auto done = qScopeGuard([&changes] { changes.running = false; });
    while (!changes.pending.isEmpty()) {
        const DisplayChange change = changes.pending.takeFirst();
        co_await apply(change, displays, manager);
    }
}

} // namespace

void follow(DisplayService &displays, DisplayManager &manager)
{
    displays.setChangeListener([&displays, &manager](const DisplayChange &change) {
        queue().pending.append(change);
        if (!queue().running)
            startDetached(drain(displays, manager));
    });
}

QCoro::Task<> apply(DisplayChange change, DisplayService &displays, DisplayManager &manager)
{
    const bool heldTheWindow = change.kind == DisplayChange::Kind::removed && !change.id.isEmpty() &&
                               manager.windowDisplayId() == change.stableId();
    manager.forgetDisplays();
    if (heldTheWindow) {
        console::line(
            QStringLiteral("Display %1 is gone: the window moves to the primary display.").arg(change.id));
        co_await manager.leaveLostDisplay();
        co_return;
    }
    if (change.kind != DisplayChange::Kind::added ||
        manager.lastPlacement() != DisplayManager::Placement::secondary)
        co_return;
    const DisplayInfo primary = co_await displays.getPrimaryDisplay();
    if (primary.stableId() != change.stableId())
        co_await manager.moveToSecondaryDisplay();
}

} // namespace vantra::displayChanges
