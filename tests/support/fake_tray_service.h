#pragma once

#include "core/errors.h"
#include "platform/api/tray_service.h"

#include <QAction>
#include <QStringList>
#include <QTest>

namespace vantra::test {

// Everything the fakes are asked, in one list, so that tests can check the order across them.
using Log = QStringList;

class FakeTrayService final : public TrayService
{
public:
    explicit FakeTrayService(Log &log) : m_log(log) {}

    QString iconPath;
    QString toolTip;
    QList<QAction *> actions;
    int popUps = 0;
    QString failingStep; // "icon", "toolTip" or "menu" throws PlatformError

    void setIcon(const QString &path) override
    {
        step("icon");
        iconPath = path;
    }
    void setToolTip(const QString &text) override
    {
        step("toolTip");
        toolTip = text;
    }
    void setContextMenu(const QList<QAction *> &menu) override
    {
        step("menu");
        actions = menu;
    }
    void popUpContextMenu() override
    {
        m_log << "popUp";
        ++popUps;
    }

    // Chooses the menu's entry of that key, as a click on it would.
    void choose(const QString &key) const
    {
        for (QAction *action : actions) {
            if (action->data().toString() == key) {
                action->trigger();
                return;
            }
        }
        QFAIL(qPrintable("no menu entry " + key));
    }

private:
    void step(const QString &name)
    {
        if (name == failingStep)
            throw PlatformError(QStringLiteral("the tray host refused the %1").arg(name));
        m_log << name;
    }

    Log &m_log;
};

} // namespace vantra::test
