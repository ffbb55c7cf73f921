#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace vantra {

// One entry of the tray's context menu. Made through normal() or separator(),
// which give it an id no other item of this process has; a click reports that id.
struct TrayMenuItem
{
    static inline const QString normalType = QStringLiteral("normal");
    static inline const QString separatorType = QStringLiteral("separator");

    int id = 0;
    QString key;  // what the program compares to decide what to do; empty for a separator
    QString type; // normalType or separatorType
    QString label;

    static TrayMenuItem normal(const QString &key, const QString &label);
    static TrayMenuItem separator();

    bool isSeparator() const { return type == separatorType; }

    friend bool operator==(const TrayMenuItem &, const TrayMenuItem &) = default;
};

// The items of one context menu in their order, looked up by the id a click reports.
class TrayMenu final
{
public:
    TrayMenu() = default;
    explicit TrayMenu(QList<TrayMenuItem> items) : m_items(std::move(items)) {}

    const QList<TrayMenuItem> &items() const { return m_items; }
    std::optional<TrayMenuItem> find(int id) const;

private:
    QList<TrayMenuItem> m_items;
};

// Receives what happens at the tray icon. Every callback runs on the UI thread.
class TrayListener
{
public:
    virtual ~TrayListener() = default;

    virtual void onTrayIconMouseDown() {}
    virtual void onTrayIconRightMouseDown() {}
    virtual void onTrayIconMouseUp() {}
    virtual void onTrayIconRightMouseUp() {}
    // An item of the menu last set was chosen.
    virtual void onTrayMenuItemClick(const TrayMenuItem &item) { Q_UNUSED(item); }
};

// The program's icon in the desktop's system tray with its tool tip and
// context menu. The menu opens only when asked to (popUpContextMenu), usually
// from a listener's press callback. The set operations complete when the tray
// shows the change, or throw PlatformError. Events reach the listeners in the
// order they were added.
class TrayService
{
public:
    virtual ~TrayService() = default;

    virtual QCoro::Task<> setIcon(QString path) = 0;
    virtual QCoro::Task<> setToolTip(QString toolTip) = 0;
    // Replaces the whole menu; from then on clicks are resolved against these items.
    QCoro::Task<> setContextMenu(QList<TrayMenuItem> items);
    // Opens the context menu at the icon.
    virtual void popUpContextMenu() = 0;
    // Whether the desktop has a tray to show the icon in now. Without one, the icon appears
    // once a tray comes.
    virtual bool hasHost() const { return true; }

    const TrayMenu &contextMenu() const { return m_menu; }

    // A listener is added once however often it is passed; it must be removed before it goes.
    void addListener(TrayListener *listener);
    void removeListener(TrayListener *listener);

protected:
    // Shows the items as the tray's menu.
    virtual QCoro::Task<> applyContextMenu(const TrayMenu &menu) = 0;

    void notifyMouseDown();
    void notifyRightMouseDown();
    void notifyMouseUp();
    void notifyRightMouseUp();
    // Resolves the id against the menu last set; an id it does not hold (or a separator's) is dropped.
    void notifyMenuItemChosen(int id);

private:
    template <typename Call> void notifyAll(Call call);

    TrayMenu m_menu;
    QList<TrayListener *> m_listeners;
};

} // namespace vantra
