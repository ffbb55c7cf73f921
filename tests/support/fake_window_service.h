#pragma once

#include "platform/api/window_service.h"

#include <QStringList>
#include <QWidget>

namespace vantra::test {

// A window that only keeps its full-screen flag and writes every request to a
// log: "initialize", "waitUntilReadyToShow", "setContent", "show", "focus",
// "isFullScreen", "fullScreen on"/"fullScreen off", "move(x, y)" and "pointer
// hidden"/"pointer shown"; a change of full screen reaches the listener. The log
// is its own `calls` unless a shared one is given, so that a test can see
// these requests in order with those of other fakes.
class FakeWindowService final : public WindowService
{
public:
    explicit FakeWindowService(QStringList *sharedLog = nullptr) : m_log(sharedLog ? *sharedLog : calls) {}

    QStringList calls;
    bool fullScreen = false;
    WindowOptions options;
    std::function<QCoro::Task<>()> readinessCallback;
    QWidget *content = nullptr;
    std::function<void()> failMove; // throws, when set
    std::function<void(bool)> fullScreenListener;

    QCoro::Task<> ensureInitialized() override
    {
        m_log << "initialize";
        co_return;
    }
    void waitUntilReadyToShow(WindowOptions o, std::function<QCoro::Task<>()> callback) override
    {
        m_log << "waitUntilReadyToShow";
        options = o;
        readinessCallback = std::move(callback);
    }
    void setContent(QWidget *widget) override
    {
        m_log << "setContent";
        content = widget;
    }
    QCoro::Task<> show() override
    {
        m_log << "show";
        co_return;
    }
    QCoro::Task<> focus() override
    {
        m_log << "focus";
        co_return;
    }
    QCoro::Task<bool> isFullScreen() override
    {
        m_log << "isFullScreen";
        co_return bool(fullScreen);
    }
    QCoro::Task<> setFullScreen(bool on) override
    {
        m_log << (on ? "fullScreen on" : "fullScreen off");
        const bool changed = fullScreen != on;
        fullScreen = on;
        if (changed && fullScreenListener)
            fullScreenListener(on);
        co_return;
    }
    QCoro::Task<> setPosition(QPointF position) override
    {
        m_log << QStringLiteral("move(%1, %2)").arg(position.x()).arg(position.y());
        if (failMove)
            failMove();
        co_return;
    }

    void setFullScreenListener(std::function<void(bool)> listener) override
    {
        fullScreenListener = std::move(listener);
    }
    void setPointerHidden(bool hidden) override { m_log << (hidden ? "pointer hidden" : "pointer shown"); }

private:
    QStringList &m_log;
};

} // namespace vantra::test
