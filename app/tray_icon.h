#pragma once
#include <QString>
#include <functional>
#include <memory>

// The icon in the desktop's system tray, with its menu ("Restore", "Close").
// The window only talks to this, so tests can put a fake in place of the
// desktop's tray (headless and virtual displays have none).
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // The desktop has a tray to put the icon in.
    virtual bool available() const = 0;
    virtual void show(const QString& tip) = 0;
    virtual void hide() = 0;
    virtual bool visible() const = 0;

    // Set by the window: a left click on the icon, and the two menu entries.
    std::function<void()> onLeftClick;
    std::function<void()> onRestore;
    std::function<void()> onClose;
};

// The desktop's own tray (Qt's system tray icon); its menu opens on a right click.
std::unique_ptr<TrayIcon> makeSystemTrayIcon();
