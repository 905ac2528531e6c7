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
        QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason why) {
            if (why == QSystemTrayIcon::Trigger && onLeftClick) onLeftClick();
        });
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
