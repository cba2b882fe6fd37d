// Bodies of the framework's own commands ("plugin:<module>|<command>").
#include <QCursor>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleHints>
#include <QWindow>

#include <filesystem>

#include "app_impl.h"
#include "qorvel/core/limits.h"

namespace qorvel::fw::detail {

namespace {

Error unsupported(std::string_view module, std::string_view command) {
    return Error{"plugin:" + std::string(module) + "|" + std::string(command) +
                 " is not supported on this platform"};
}

Json monitor_json(const QScreen* s) {
    if (!s) return nullptr;
    const qreal f = s->devicePixelRatio();
    const QRect g = s->geometry();
    Json m;
    m["name"] = s->name().toStdString();
    m["size"] = {{"width", static_cast<int>(g.width() * f)}, {"height", static_cast<int>(g.height() * f)}};
    m["position"] = {{"x", static_cast<int>(g.x() * f)}, {"y", static_cast<int>(g.y() * f)}};
    m["scaleFactor"] = f;
    return m;
}

Json size_json(QSize s, qreal f) {
    return {{"width", static_cast<int>(s.width() * f)}, {"height", static_cast<int>(s.height() * f)}};
}

Json pos_json(QPoint p, qreal f) { return {{"x", static_cast<int>(p.x() * f)}, {"y", static_cast<int>(p.y() * f)}}; }

Result<std::string> str_arg(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return err(std::string("missing string argument ") + key);
    return it->get<std::string>();
}

Result<Json> path_command(std::string_view command, const Json& args) {
    namespace fs = std::filesystem;
    if (command == "basename" || command == "dirname" || command == "extname" || command == "is_absolute" ||
        command == "normalize") {
        auto p = str_arg(args, "path");
        if (!p) return err(p.error());
        fs::path path(*p);
        if (command == "basename") return Json(path.filename().string());
        if (command == "dirname") return Json(path.parent_path().string());
        if (command == "extname") {
            auto e = path.extension().string();
            if (e.empty()) return err("path has no extension");
            return Json(e.substr(1));
        }
        if (command == "is_absolute") return Json(path.is_absolute());
        return Json(path.lexically_normal().string());
    }
    if (command == "join" || command == "resolve") {
        auto it = args.find("paths");
        if (it == args.end() || !it->is_array()) return err("missing array argument paths");
        fs::path out;
        for (const auto& part : *it) {
            if (!part.is_string()) return err("paths must be strings");
            out /= part.get<std::string>();
        }
        if (command == "resolve") out = fs::absolute(out);
        return Json(out.lexically_normal().string());
    }
    if (command == "resolve_directory") {
        auto it = args.find("directory");
        if (it == args.end() || !it->is_number_integer()) return err("missing argument directory");
        // Numbering of the page interface's base directories.
        static const std::pair<int, QStandardPaths::StandardLocation> dirs[] = {
            {1, QStandardPaths::MusicLocation},      {2, QStandardPaths::CacheLocation},
            {3, QStandardPaths::ConfigLocation},     {4, QStandardPaths::GenericDataLocation},
            {5, QStandardPaths::GenericDataLocation}, {6, QStandardPaths::DocumentsLocation},
            {7, QStandardPaths::DownloadLocation},   {8, QStandardPaths::PicturesLocation},
            {9, QStandardPaths::PublicShareLocation}, {10, QStandardPaths::MoviesLocation},
            {12, QStandardPaths::TempLocation},      {14, QStandardPaths::AppDataLocation},
            {15, QStandardPaths::AppLocalDataLocation}, {16, QStandardPaths::CacheLocation},
            {17, QStandardPaths::HomeLocation},      {18, QStandardPaths::DesktopLocation},
            {20, QStandardPaths::FontsLocation},     {21, QStandardPaths::HomeLocation},
            {22, QStandardPaths::RuntimeLocation},   {23, QStandardPaths::ApplicationsLocation},
        };
        int d = it->get<int>();
        for (auto& [n, loc] : dirs) {
            if (n != d) continue;
            QString base = QStandardPaths::writableLocation(loc);
            if (base.isEmpty()) return err("unknown path");
            fs::path out(base.toStdString());
            if (auto p = args.find("path"); p != args.end() && p->is_string()) out /= p->get<std::string>();
            return Json(out.lexically_normal().string());
        }
        return err("unknown path");
    }
    return unsupported("path", command);
}

}  // namespace

Result<Json> AppImpl::framework_command(const std::string& caller, std::string_view module, std::string_view command,
                                        Bridge& bridge, const Json& args) {
    if (module == "event") {
        auto ev = str_arg(args, "event");
        if (!ev) return err(ev.error());
        if (command == "listen") {
            auto h = args.find("handler");
            if (h == args.end() || !h->is_number_integer()) return err("missing handler id");
            bridge.listen(*ev, h->get<int>());
            return Json(h->get<int>());
        }
        if (command == "unlisten") {
            auto h = args.find("eventId");
            if (h == args.end() || !h->is_number_integer()) return err("missing eventId");
            bridge.unlisten(*ev, h->get<int>());
            return Json(nullptr);
        }
        Json payload = args.contains("payload") ? args.at("payload") : Json(nullptr);
        if (command == "emit") {
            if (auto s = emit(*ev, payload); !s) return err(s.error());
            return Json(nullptr);
        }
        if (command == "emit_to") {
            auto t = args.find("target");
            std::string target;
            if (t != args.end() && t->is_string()) target = t->get<std::string>();
            else if (t != args.end() && t->is_object() && t->contains("label") && t->at("label").is_string())
                target = t->at("label").get<std::string>();
            else return err("missing target");
            if (auto s = emit_to(target, *ev, payload); !s) return err(s.error());
            return Json(nullptr);
        }
    }

    if (module == "window" || module == "webview") {
        std::string label = caller;
        if (auto it = args.find("label"); it != args.end() && it->is_string()) label = it->get<std::string>();
        if (command == "get_all_windows") return Json(window_labels());
        if (command == "get_all_webviews") {
            Json out = Json::array();
            for (const auto& l : window_labels()) out.push_back({{"label", l}, {"windowLabel", l}});
            return out;
        }
        if (command == "internal_toggle_devtools") return Json(nullptr);  // developer tools are off
        WebWindow* w = window(label);
        if (!w) return err("window not found: " + limits::shorten(label));
        const qreal f = w->devicePixelRatioF();
        auto ok = [](const Status& s) -> Result<Json> {
            if (!s) return err(s.error());
            return Json(nullptr);
        };
        if (command == "minimize") return ok(minimize(label));
        if (command == "maximize") return ok(maximize(label));
        if (command == "unmaximize") return ok(unmaximize(label));
        if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
            if (command == "internal_toggle_maximize" && w->minimumSize() == w->maximumSize()) return Json(nullptr);
            return ok(w->isMaximized() ? unmaximize(label) : maximize(label));
        }
        if (command == "close") {
            w->close();  // a close request, like the system's
            return Json(nullptr);
        }
        if (command == "hide") return ok(hide(label));
        if (command == "show") return ok(show(label));
        if (command == "set_focus") return ok(set_focus(label));
        if (command == "set_always_on_top") {
            auto v = args.find("value");
            if (v == args.end() || !v->is_boolean()) return err("missing boolean argument value");
            return ok(set_always_on_top(label, v->get<bool>()));
        }
        if (command == "start_dragging") {
            QWindow* h = w->windowHandle();
            if (!h || !h->startSystemMove()) return err("the window system refused to move the window");
            return Json(nullptr);
        }
        if (command == "is_maximized") return Json(w->isMaximized());
        if (command == "is_minimized") return Json(w->isMinimized());
        if (command == "is_fullscreen") return Json(w->isFullScreen());
        if (command == "is_focused") return Json(w->isActiveWindow());
        if (command == "is_decorated") return Json(!(w->windowFlags() & Qt::FramelessWindowHint));
        if (command == "is_resizable") return Json(w->minimumSize() != w->maximumSize());
        if (command == "is_maximizable" || command == "is_minimizable" || command == "is_closable")
            return Json(true);
        if (command == "is_visible") return Json(w->isVisible());
        if (command == "is_enabled") return Json(w->isEnabled());
        if (command == "is_always_on_top") {
            QWindow* h = w->windowHandle();
            return Json(static_cast<bool>((h ? h->flags() : w->windowFlags()) & Qt::WindowStaysOnTopHint));
        }
        if (command == "title") return Json(w->windowTitle().toStdString());
        if (command == "scale_factor") return Json(f);
        if (command == "inner_size" || command == "webview_size") return size_json(w->size(), f);
        if (command == "outer_size") return size_json(w->frameGeometry().size(), f);
        if (command == "inner_position" || command == "webview_position") return pos_json(w->geometry().topLeft(), f);
        if (command == "outer_position") return pos_json(w->frameGeometry().topLeft(), f);
        if (command == "current_monitor") return monitor_json(w->screen());
        if (command == "primary_monitor") return monitor_json(QGuiApplication::primaryScreen());
        if (command == "available_monitors") {
            Json out = Json::array();
            for (QScreen* s : QGuiApplication::screens()) out.push_back(monitor_json(s));
            return out;
        }
        if (command == "monitor_from_point") {
            auto x = args.find("x"), y = args.find("y");
            if (x == args.end() || y == args.end() || !x->is_number() || !y->is_number()) return err("missing x or y");
            return monitor_json(QGuiApplication::screenAt(QPoint(x->get<int>(), y->get<int>())));
        }
        if (command == "cursor_position") return pos_json(QCursor::pos(), f);
        if (command == "theme") {
            const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
            return Json(dark ? "dark" : "light");
        }
        return unsupported(module, command);
    }

    if (module == "app") {
        if (command == "name") return Json(ctx_.config.product_name);
        if (command == "version") return Json(ctx_.config.version);
        if (command == "identifier") return Json(ctx_.config.identifier);
        if (command == "framework_version") return Json(std::string("qt-") + qVersion());
        if (command == "bundle_type") return Json(nullptr);
        if (command == "supports_multiple_windows") return Json(true);
        return unsupported(module, command);
    }

    if (module == "path") return path_command(command, args);

    if (module == "notification") {
        if (command == "is_permission_granted") return Json(true);
        if (command == "request_permission" || command == "permission_state") return Json("granted");
        if (command == "check_permissions") return Json({{"display", "granted"}});
        return unsupported(module, command);
    }

    // Menu, tray, image and resource objects are not offered to pages here.
    return unsupported(module, command);
}

}  // namespace qorvel::fw::detail
