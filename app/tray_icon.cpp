#include "app/tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "app/app_icon.h"

namespace {

class SystemTrayIcon : public TrayIcon {
public:
    SystemTrayIcon() : icon_(appIcon())
    {
        menu_.setObjectName(QStringLiteral("PopupMenu1"));
        menu_.addAction(QStringLiteral("Restore"), [this] { if (onRestore) onRestore(); });
        menu_.addAction(QStringLiteral("Close"), [this] { if (onClose) onClose(); });
        icon_.setContextMenu(&menu_);
        // Served after the click's own event: bringing the window back takes
        // the icon away, and with it the widget that the click came to.
        QObject::connect(
            &icon_, &QSystemTrayIcon::activated, &icon_,
            [this](QSystemTrayIcon::ActivationReason why) {
                if (why == QSystemTrayIcon::Trigger && onLeftClick) onLeftClick();
            },
            Qt::QueuedConnection);
    }
    bool available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void show(const QString& tip) override
    {
        icon_.setToolTip(tip);
        icon_.show();
    }
    void hide() override { icon_.hide(); }
    bool visible() const override { return icon_.isVisible(); }

private:
    QMenu menu_;
    QSystemTrayIcon icon_;
};

} // namespace

std::unique_ptr<TrayIcon> makeSystemTrayIcon() { return std::make_unique<SystemTrayIcon>(); }
