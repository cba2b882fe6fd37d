// The tray icon and its menu.
#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "app_impl.h"

namespace qorvel::fw {

// Only the id is checked; an empty id fails, and the text and accelerator are taken as given.
Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled, std::string accelerator) {
    if (id.empty()) return err("menu item id must not be empty");
    return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}

// Building a menu cannot fail here; every list of items, empty lists included, is accepted.
Result<Menu> make_menu(std::vector<MenuItem> items) { return Menu{std::move(items)}; }

Status TrayIconBuilder::build(App& app) {
    auto& impl = static_cast<detail::AppImpl&>(app);
    // The tray icon is a child of the application object.
    auto* tray = new QSystemTrayIcon(qApp);
    if (menu_) {
        // The menu has no QObject parent, so the destroyed connection is what frees it along with
        // the tray.
        auto* menu = new QMenu();
        QObject::connect(tray, &QObject::destroyed, menu, &QObject::deleteLater);
        for (const auto& item : menu_->items) {
            QAction* a = menu->addAction(QString::fromStdString(item.text));
            a->setEnabled(item.enabled);
            if (!item.accelerator.empty()) a->setShortcut(QKeySequence(QString::fromStdString(item.accelerator)));
            // The handler and id are copied into each action's lambda, so the builder may go away.
            // app is captured by reference, so it must outlive the tray.
            auto handler = on_menu_;
            std::string id = item.id;
            QObject::connect(a, &QAction::triggered, tray, [&app, handler, id] {
                if (handler) handler(app, id);
            });
        }
        tray->setContextMenu(menu);
    }
    if (!tooltip_.empty()) tray->setToolTip(QString::fromStdString(tooltip_));
    // An icon with zero width or height is skipped, and the tray then has no icon.
    if (icon_ && icon_->width && icon_->height) {
        QImage img(icon_->rgba.data(), static_cast<int>(icon_->width), static_cast<int>(icon_->height),
                   QImage::Format_RGBA8888);
        // The image only wraps the rgba buffer; copy() gives it its own pixels, so the pixmap does
        // not depend on icon_ staying alive.
        tray->setIcon(QIcon(QPixmap::fromImage(img.copy())));
    }
    auto on_icon = on_icon_;
    QObject::connect(tray, &QSystemTrayIcon::activated, tray,
                     [&app, on_icon, tray](QSystemTrayIcon::ActivationReason r) {
                         TrayEvent e;
                         // Each click kind maps to a button and kind, always reported as a
                         // release. Any other activation reason returns without firing the
                         // callback or opening the menu.
                         switch (r) {
                             case QSystemTrayIcon::Trigger:
                                 e = {TrayEvent::Kind::Click, TrayEvent::Button::Left, TrayEvent::State::Up};
                                 break;
                             case QSystemTrayIcon::DoubleClick:
                                 e = {TrayEvent::Kind::DoubleClick, TrayEvent::Button::Left, TrayEvent::State::Up};
                                 break;
                             case QSystemTrayIcon::MiddleClick:
                                 e = {TrayEvent::Kind::Click, TrayEvent::Button::Middle, TrayEvent::State::Up};
                                 break;
                             case QSystemTrayIcon::Context:
                                 e = {TrayEvent::Kind::Click, TrayEvent::Button::Right, TrayEvent::State::Up};
                                 break;
                             default:
                                 return;
                         }
                         if (on_icon) on_icon(app, e);
                         // The menu opens on a left release as well as on a right one.
                         if (r == QSystemTrayIcon::Trigger && tray->contextMenu())
                             tray->contextMenu()->popup(QCursor::pos());
                     });
    tray->show();
    // The tray is handed to the app after it is shown.
    impl.add_tray(tray);
    return {};
}

}  // namespace qorvel::fw
