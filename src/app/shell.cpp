/*
 * Builds the application context from fixed settings, then runs start-up in order: logging, the
 * rendering choice, watching outside stop requests, plugins, setup and handlers, the context built
 * on a large-stack thread, and finally building and running the app. Any failure before the event
 * loop ends the process through fw::fatal_exit. Afterwards, tray events and close requests go
 * through show_main, hide_on_close and quit, so closing the main window only hides it.
 */
#include "shell.h"

#include <QImage>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>

#include "qorvel/commands/dispatcher.h"
#include "qorvel/commands/windows.h"
#include "qorvel/core/acl.h"
#include "qorvel/core/csp.h"
#include "qorvel/core/identity.h"
#include "qorvel/core/log.h"
#include "qorvel/core/rendering.h"
#include "qorvel/core/semver.h"
#include "qorvel/platform/desktop.h"
#include "qorvel/platform/stack_thread.h"
#include "qorvel/platform/stop_requests.h"
#include "qorvel/platform/display_gl.h"

namespace qorvel::shell {

namespace {

// The program's own icon, built into the executable.
Result<fw::Icon> load_default_icon() {
    // The image is read from the Qt resource system; a missing or undecodable resource gives a
    // null image.
    QImage img(QStringLiteral(":/qorvel/icons/32x32.png"));
    if (img.isNull()) return err("the icon resource could not be decoded");
    if (img.width() < 1 || img.height() < 1) return err("the icon has no pixels");
    img = img.convertToFormat(QImage::Format_RGBA8888);
    fw::Icon icon;
    icon.width = static_cast<uint32_t>(img.width());
    icon.height = static_cast<uint32_t>(img.height());
    // The buffer is tightly packed RGBA, so a 32 by 32 image gives 32 * 32 * 4 = 4096 bytes. Rows
    // are copied one scanline at a time so that any per-row padding in the QImage is not carried
    // over.
    icon.rgba.resize(static_cast<size_t>(icon.width) * icon.height * 4);
    for (int y = 0; y < img.height(); ++y)
        std::copy_n(img.constScanLine(y), icon.width * 4, icon.rgba.data() + static_cast<size_t>(y) * icon.width * 4);
    return icon;
}

}  // namespace

Result<fw::Context> create_context() {
    fw::Context ctx;
    // Identity.
    ctx.config.product_name = identity::kProductName;
    ctx.config.version = identity::kVersion;
    ctx.config.identifier = identity::kIdentifier;
    ctx.config.organization_domain = identity::kOrganizationDomain;
    ctx.config.profile_name = identity::kProfileName;

    // The main window.
    fw::ConfiguredWindow main;
    main.def.label = "main";
    main.def.url = "/index.html";
    main.def.title = identity::kMainTitle;
    main.def.width = 1240;
    main.def.height = 820;
    main.def.min_width = 900;
    main.def.min_height = 620;
    main.def.decorations = false;
    main.def.visible = true;
    main.def.focus = true;
    main.def.shadow = true;
    main.create = true;
    main.devtools = false;
    // The size above where the screen has room for it; else within the screen's usable area.
    main.fit = commands::fit_main_window;
    ctx.config.windows.push_back(main);

    // Security.
    const csp::Settings security = csp::build_settings();
    // The CSP text, app scheme and app host all come from the same settings, so they cannot
    // disagree.
    ctx.config.csp = csp::build_policy(security);
    ctx.config.app_scheme = security.app_scheme;
    ctx.config.app_host = security.app_host;
    ctx.config.screen_share_prompt = {"مشاركة الشاشة — Share screen",
                                      "يطلب قورفل مشاركة شاشتك كاملة مع المشاركين في المكالمة. هل تسمح؟\n\n"
                                      "Qorvel asks to share your whole screen with the people in the call. Allow?"};

    // Build settings.
#ifdef QORVEL_DEV_SERVER_URL
    ctx.config.dev_url = QORVEL_DEV_SERVER_URL;
    if (csp::origin_of(ctx.config.dev_url).empty()) return err("invalid development server URL: " + ctx.config.dev_url);
#endif

    // Asset service.
    ctx.assets = &assets::embedded();

    // Default window icon: its failure is not fatal.
    if (auto icon = load_default_icon()) {
        ctx.default_icon = std::move(*icon);
    } else {
        log::warn(kTarget,
                  "failed to load the default window icon from the application icon resource: " + icon.error());
    }

    // Package information.
    if (!parse_semver(ctx.package.version)) return err(std::string("invalid package version ") + ctx.package.version);

    // Permissions.
    ctx.acl = acl::resolve_capabilities();
    return ctx;
}

// The item ids "show", "mute" and "quit" are the ones on_tray_menu_event compares against. A
// failing item or menu aborts setup with its error.
Status setup_tray(fw::App& app) {
    auto show = fw::make_menu_item("show", "إظهار قورفل (Show Qorvel)", true);
    if (!show) return err(show.error());
    auto mute = fw::make_menu_item("mute", "كتم / تفعيل الميكروفون (Toggle Mic)", true);
    if (!mute) return err(mute.error());
    auto quit = fw::make_menu_item("quit", "خروج نهائي (Quit Qorvel)", true);
    if (!quit) return err(quit.error());
    auto menu = fw::make_menu({*show, *mute, *quit});
    if (!menu) return err(menu.error());

    fw::TrayIconBuilder tray;
    tray.menu(*menu)
        .tooltip(identity::kTrayTooltip)
        .on_menu_event(on_tray_menu_event)
        .on_tray_icon_event(on_tray_icon_event);
    if (auto icon = app.default_window_icon()) tray.icon(*icon);
    (void)tray.build(app);  // the program runs on without a tray icon
    return {};
}

namespace {
// Does nothing when no window is labelled main. Otherwise it shows, unminimizes and focuses that
// window, ignoring each step's failure so one failing step does not stop the others.
void show_main(fw::App& app) {
    if (!app.has_window("main")) return;
    (void)app.show("main");
    (void)app.unminimize("main");
    (void)app.set_focus("main");
}
}  // namespace

void quit(fw::App& app) { app.exit(0); }

void quit_on_stop_requests(fw::App& app, platform::StopRequests& requests) {
    // The notifier is parented to the application object, so it lives for the whole loop. The
    // lambda holds app and requests by reference, so both must outlive it.
    auto* notifier = new QSocketNotifier(requests.descriptor(), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [&app, &requests, notifier] {
        const std::string name = requests.take();
        // An empty name means nothing was taken this time, so the notifier stays armed.
        if (name.empty()) return;
        // Disabled before quitting so that later requests do not call quit again while the loop
        // winds down.
        notifier->setEnabled(false);
        log::info(kTarget, "asked to stop (" + name + "); quitting");
        quit(app);
    });
}

void on_tray_menu_event(fw::App& app, std::string_view id) {
    if (id == "show") {
        show_main(app);
    } else if (id == "mute") {
        (void)app.emit("tray-toggle-mic", nullptr);
    } else if (id == "quit") {
        quit(app);
    }
}

void on_tray_icon_event(fw::App& app, const fw::TrayEvent& e) {
    // Only a left-button click on release shows the window; other buttons, presses and other event
    // kinds are ignored.
    if (e.kind == fw::TrayEvent::Kind::Click && e.button == fw::TrayEvent::Button::Left &&
        e.state == fw::TrayEvent::State::Up)
        show_main(app);
}

void hide_on_close(fw::App& app, std::string_view label, fw::WindowEvent& e) {
    if (e.kind != fw::WindowEvent::Kind::CloseRequested) return;
    (void)app.hide(label);
    // The window stays alive but hidden, so showing it from the tray restores the same window.
    e.prevent_close();
}

void run(const RunOptions& options) {
    (void)log::init_logging();
    fw::install_qt_log_bridge();
    log::info(kTarget, "starting Qorvel desktop client");

    const char* rendering_setting = std::getenv(rendering::kSettingEnv);
    // Decided before the builder exists and before the context is built, so the rendering mode is
    // set before any window is made. An unset variable counts as an empty setting.
    if (rendering::choose(rendering_setting ? rendering_setting : "", platform::display_gl) ==
        rendering::Mode::software) {
        fw::use_software_rendering();
        log::emit(log::Level::Debug, kTarget, "software rendering");
    }

    // From here on a stop request waits in the pipe until the loop runs.
    auto stop_requests = platform::watch_stop_requests();
    if (!stop_requests) log::warn(kTarget, "stop requests end the program at once: " + stop_requests.error());

    auto builder = fw::Builder::default_builder();
    builder.plugin(std::make_unique<fw::NotificationPlugin>([] { return platform::make_desktop_notifier(); }));
    builder.setup([&stop_requests](fw::App& app) {
        // Both the watch result and the watcher it holds must be present. stop_requests is
        // captured by reference and stays alive because run never returns.
        if (stop_requests && *stop_requests) quit_on_stop_requests(app, **stop_requests);
        return setup_tray(app);
    });
    builder.on_window_event(hide_on_close);
    builder.invoke_handler(commands::invoke_handler);

    std::optional<Result<fw::Context>> built;
    // Context creation runs on its own thread with options.context_stack_bytes of stack, 8 MiB by
    // default. built is read only after the call returns, and it stays empty if the callable never
    // ran.
    Status thread = platform::run_on_stack_thread("qorvel-context", options.context_stack_bytes,
                                                  [&] { built.emplace(options.create_context()); });
    if (!thread) fw::fatal_exit("unable to create thread with 8MiB stack: " + thread.error());
    // There are two cases. Either the context returned an error, which is printed to stderr first,
    // or built was never filled, where only the fatal message is written. Either way the process
    // exits with code 101.
    if (!built || !*built) {
        if (built) std::fprintf(stderr, "create_context: %s\n", built->error().c_str());
        fw::fatal_exit("failed to create the generated application context");
    }

    auto app = builder.build(std::move(built->value()));
    if (!app) fw::fatal_exit(fw::kRunFailed + app.error());
    (*app)->run();
}

}  // namespace qorvel::shell
