#pragma once

#include "core/errors.h"
#include "platform/api/tray_service.h"

#include <QStringList>

#include <functional>

namespace vantra::test {

// Everything the fakes are asked, in one list, so that tests can check the order across them.
using Log = QStringList;

class FakeTrayService final : public TrayService
{
public:
    explicit FakeTrayService(Log &log) : m_log(log) {}

    QString iconPath;
    QString toolTip;
    int popUps = 0;
    QString failingStep; // "icon", "toolTip" or "menu" throws PlatformError

    QCoro::Task<> setIcon(QString path) override
    {
        step("icon");
        iconPath = path;
        co_return;
    }
    QCoro::Task<> setToolTip(QString text) override
    {
        step("toolTip");
        toolTip = text;
        co_return;
    }
    void popUpContextMenu() override
    {
        m_log << "popUp";
        ++popUps;
    }

    using TrayService::notifyMenuItemChosen;
    using TrayService::notifyMouseDown;
    using TrayService::notifyMouseUp;
    using TrayService::notifyRightMouseDown;
    using TrayService::notifyRightMouseUp;

    int idOf(const QString &key) const
    {
        for (const TrayMenuItem &item : contextMenu().items()) {
            if (item.key == key)
                return item.id;
        }
        return 0;
    }

protected:
    QCoro::Task<> applyContextMenu(const TrayMenu &) override
    {
        step("menu");
        co_return;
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

// Records the callbacks it receives under its name.
class RecordingListener final : public TrayListener
{
public:
    RecordingListener(QString name, Log &log) : m_name(std::move(name)), m_log(log) {}

    std::function<void()> onPress;

    void onTrayIconMouseDown() override
    {
        m_log << m_name + " down";
        if (onPress)
            onPress();
    }
    void onTrayIconRightMouseDown() override { m_log << m_name + " right down"; }
    void onTrayIconMouseUp() override { m_log << m_name + " up"; }
    void onTrayIconRightMouseUp() override { m_log << m_name + " right up"; }
    void onTrayMenuItemClick(const TrayMenuItem &item) override { m_log << m_name + " chose " + item.key; }

private:
    QString m_name;
    Log &m_log;
};

} // namespace vantra::test
