"""End-to-end tests of the real program: start-up, logging, the main window,
hide-on-close, the tray, the page bridge and the page's policy."""
import base64
import json
import os
import re
import subprocess
import struct
import sys
import threading
import time
import unittest
import zlib

from Xlib import X, display, protocol

sys.path.insert(0, os.path.dirname(__file__))
from harness import (ACCESSIBILITY_ENV, ROOT, Program, Session, accessible_nodes, accessible_window,  # noqa: E402
                     answer_share_question, start_accessibility_bus, wait_for)
from tray import TrayHost  # noqa: E402


def project_version():
    """The version of the top CMakeLists.txt's project() call, which the program reports."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        m = re.search(r"^\s*project\s*\([^)]*?\bVERSION\s+(\d+\.\d+\.\d+)", f.read(), re.M | re.I)
    return m.group(1)

TITLE = "قورفل — Qorvel"


def send_close_request(session, wid):
    """What a window manager sends for Alt+F4 or its close button."""
    d = display.Display(session.display)
    win = d.create_resource_object("window", int(wid, 16))
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    ev = protocol.event.ClientMessage(window=win, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    win.send_event(ev, event_mask=X.NoEventMask)
    d.sync()
    d.close()


class StartupAndLogging(unittest.TestCase):
    def setUp(self):
        self.session = Session()

    def tearDown(self):
        self.session.close()

    def test_first_line_is_the_startup_event(self):
        p = Program(self.session, debug_port=False)
        try:
            lines = wait_for(lambda: p.stdout_lines(), what="first log line")
            first = json.loads(lines[0], object_pairs_hook=list)
            self.assertEqual([k for k, _ in first], ["timestamp", "level", "fields", "target"])
            rec = dict(first)
            self.assertRegex(rec["timestamp"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$")
            self.assertEqual(rec["level"], "INFO")
            self.assertEqual(rec["fields"], [("message", "starting Qorvel desktop client")])
            self.assertEqual(rec["target"], "qorvel_lib")
            p.window_id(TITLE)
            for line in p.stdout_lines():
                self.assertIsInstance(json.loads(line), dict)
        finally:
            p.stop()

    def test_warn_filter_writes_nothing_at_startup(self):
        p = Program(self.session, env={"QORVEL_LOG": "warn,qt=off"})
        try:
            p.window_id(TITLE)
            # Start-up is over once the page is loaded and a command has made
            # its round trip; whatever start-up logs is written by then.
            page = p.page("index.html")
            wait_for(lambda: page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"),
                     what="page load")
            self.assertEqual(page.invoke("plugin:app|version"), ("ok", "0.9.3"))
            page.close()
            self.assertEqual(p.stdout_lines(), [])
        finally:
            p.stop()


    def test_no_display_ends_with_101_and_one_line(self):
        env = {k: v for k, v in self.session.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        exe = os.environ.get("QORVEL_EXE") or os.path.join(ROOT, "build", "qorvel")
        done = subprocess.run([exe], env=env, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 101, done.stderr)
        lines = done.stderr.decode("utf-8", "replace").splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^error while running the application: .*platform plugin")
        for line in done.stdout.decode("utf-8", "replace").splitlines():
            self.assertIsInstance(json.loads(line), dict)


class MainWindowAndTray(unittest.TestCase):
    """Each test has a program of its own, on a display and bus of its own."""

    def setUp(self):
        self.session = Session()
        self.tray = TrayHost(self.session.bus_address)
        self.program = Program(self.session)
        self.wid = self.program.window_id(TITLE)
        self.page = self.program.page("index.html")
        wait_for(lambda: self.page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"
                                        " && document.getElementById('app') !== null"), what="page load")

    def tearDown(self):
        self.page.close()
        self.program.stop()
        self.tray.close()
        self.session.close()

    def xprop(self, *names):
        return self.program.x("xprop", "-id", self.wid, *names)

    def test_window_title_size_minimum_and_no_frame(self):
        info = self.program.x("xwininfo", "-id", self.wid)
        self.assertIn("Width: 1240", info)
        self.assertIn("Height: 820", info)
        self.assertEqual(self.program.map_state(self.wid), "IsViewable")
        self.assertIn(f'_NET_WM_NAME(UTF8_STRING) = "{TITLE}"', self.xprop("_NET_WM_NAME"))
        self.assertIn("program specified minimum size: 900 by 620", self.xprop("WM_NORMAL_HINTS"))
        # Motif hints: flags with decorations set, decorations 0.
        motif = self.xprop("_MOTIF_WM_HINTS")
        nums = [int(x, 0) for x in re.findall(r"0x[0-9a-f]+|\d+", motif.split("=", 1)[1])]
        self.assertTrue(nums[0] & 2, motif)
        self.assertEqual(nums[2], 0, motif)
        self.assertIn("_NET_WM_ICON", self.program.x("xprop", "-id", self.wid, "-notype", "_NET_WM_ICON")[:20])

    def test_bridge_refuses_and_rejects_with_exact_texts(self):
        self.assertEqual(self.page.invoke("plugin:window|set_size", {"value": {"width": 10, "height": 10}}),
                         ("err", "Command plugin:window|set_size not allowed by ACL"))
        self.assertEqual(self.page.invoke("plugin:window|set_decorations", {"value": True}),
                         ("err", "Command plugin:window|set_decorations not allowed by ACL"))
        self.assertEqual(self.page.invoke("window_closed"), ("err", "Command window_closed not found"))
        self.assertEqual(self.page.invoke("Window_Close"), ("err", "Command Window_Close not found"))
        ok, meta = self.page.invoke("get_client_meta", {"app": 1, "other": True})
        self.assertEqual(ok, "ok")
        self.assertEqual(list(meta.keys()), ["name", "version", "platform"])
        self.assertEqual(meta, {"name": "Qorvel", "version": project_version(), "platform": "linux"})
        self.assertEqual(self.page.invoke("plugin:window|title"), ("ok", TITLE))
        self.assertEqual(self.page.invoke("plugin:window|is_decorated"), ("ok", False))
        self.assertEqual(self.page.invoke("plugin:app|version"), ("ok", project_version()))
        self.assertEqual(self.page.invoke("plugin:menu|new")[0], "err")

    def test_probe_commands_from_the_page(self):
        ok, perf = self.page.invoke("get_process_tree_perf")
        self.assertEqual(ok, "ok", perf)
        self.assertEqual(list(perf.keys()), ["privateWorkingSetMb", "cpuPercent", "processCount"])
        self.assertGreaterEqual(perf["processCount"], 2)  # the program and its web-engine children
        self.assertGreater(perf["privateWorkingSetMb"], 10)
        self.assertEqual(perf["cpuPercent"], 0)
        ok, sources = self.page.invoke("get_desktop_sources")
        self.assertEqual(ok, "ok")
        screens = [x for x in sources if x["kind"] == "screen"]
        self.assertEqual(screens[0]["id"], "screen:0")
        self.assertEqual((screens[0]["width"], screens[0]["height"]), (1920, 1080))
        self.assertTrue(screens[0]["thumbnail"].startswith("data:image/jpeg;base64,"))
        self.assertFalse([x for x in sources if x["kind"] == "window" and "Qorvel" in x["name"]])
        ok, rows = self.page.invoke("run_path_b_benchmarks")
        self.assertEqual([r["preset"] for r in rows], ["1080p30", "1080p60", "1440p30"])
        self.assertEqual(self.page.invoke("get_active_game"), ("ok", None))

    def test_native_share_frames_reach_the_page(self):
        for args, error in [
            ({"sourceId": "monitor:0", "profile": "1080p30"},
             'unknown share source "monitor:0": expected window:<id> or screen:<index>'),
            ({"sourceId": "window:12x", "profile": "1080p30"},
             'invalid share source "window:12x": the window id must be an unsigned 32-bit decimal number'),
            ({"sourceId": "screen:7", "profile": "1080p30"}, "no monitor 7 (1 connected)"),
            ({"sourceId": "screen:0", "profile": "4k"},
             'unknown quality profile "4k": expected 1080p30, 1080p60 or 1440p30'),
        ]:
            self.assertEqual(self.page.invoke("start_native_share", args), ("err", error))
        # The user is asked first; saying no starts nothing.
        asked = answer_share_question(self.session, "Escape")
        self.assertEqual(self.page.invoke("start_native_share", {"sourceId": "screen:0", "profile": "1440p30"}),
                         ("err", "رُفضت مشاركة الشاشة (Permission denied)"))
        asked.join()
        asked = answer_share_question(self.session)
        ok, share = self.page.invoke("start_native_share", {"sourceId": "screen:0", "profile": "1440p30"})
        asked.join()
        self.assertEqual(ok, "ok", share)
        self.assertEqual(list(share.keys()), ["url", "width", "height", "fps", "sourceKind"])
        self.assertRegex(share["url"], r"^ws://127\.0\.0\.1:\d+/[0-9a-f]{64}$")
        # The page reads frames of the monitor's size (not scaled up to 1440p):
        # the first whole, the next ones whole or as changed rows (bit 31 of
        # the height set).
        got = self.page.eval("""new Promise((resolve) => {
            const ws = new WebSocket(%s); ws.binaryType = 'arraybuffer'; const seen = [];
            ws.onmessage = (e) => { const h = new DataView(e.data);
              seen.push([h.getUint32(0, true), h.getUint32(4, true), e.data.byteLength]);
              if (seen.length === 3) { resolve(seen); ws.close(); } };
            ws.onclose = (e) => resolve(['closed', e.code, e.reason]);
        })""" % json.dumps(share["url"]))
        whole = 16 + 1920 * 1080 * 3 // 2
        self.assertEqual(got[0], [1920, 1080, whole])
        for width, height, size in got[1:]:
            self.assertEqual((width, height & 0x7FFFFFFF), (1920, 1080), got)
            self.assertTrue(size == whole if height == 1080 else 20 <= size < whole, got)
        # Spent: the same address opens nothing a second time.
        again = self.page.eval("""new Promise((resolve) => {
            const ws = new WebSocket(%s); ws.binaryType = 'arraybuffer';
            ws.onmessage = () => resolve('frame'); ws.onclose = () => resolve('closed');
        })""" % json.dumps(share["url"]))
        self.assertEqual(again, "closed")
        self.assertEqual(self.page.invoke("stop_native_share"), ("ok", None))

    def test_instant_clip_reaches_the_page_whole(self):
        # A full-screen clip is far above the size from which replies travel
        # as a body the page reads once; its shape and bytes stay the same. Noise over
        # the page keeps the picture large however far the page has painted.
        self.page.eval("""(() => {
            const c = document.createElement('canvas'); c.id = 'clip-noise'; c.width = 512; c.height = 256;
            c.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;z-index:99999';
            const g = c.getContext('2d'), img = g.createImageData(c.width, c.height);
            for (let i = 0; i < img.data.length; i++) img.data[i] = (i % 4 === 3) ? 255 : Math.random() * 256;
            g.putImageData(img, 0, 0); document.body.append(c);
        })()""")
        clips = []

        def large_clip():
            clips.append(self.page.invoke("save_instant_clip"))
            return clips[-1][0] == "ok" and len(clips[-1][1]["dataUrl"]) > 64 * 1024

        wait_for(large_clip, timeout=10, what="a clip of the noise")
        ok, clip = clips[-1]
        self.assertEqual(ok, "ok", clip)
        self.assertEqual(list(clip.keys()), ["filePath", "fileName", "dataUrl", "sizeBytes"])
        prefix = "data:image/png;base64,"
        self.assertTrue(clip["dataUrl"].startswith(prefix))
        png = base64.b64decode(clip["dataUrl"][len(prefix):], validate=True)
        self.assertGreater(len(clip["dataUrl"]), 64 * 1024)
        self.assertEqual(len(png), clip["sizeBytes"])
        with open(clip["filePath"], "rb") as f:
            self.assertEqual(f.read(), png)
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        width, height, depth, colour = struct.unpack(">IIBB", png[16:26])
        self.assertEqual((width, height, depth, colour), (1920, 1080, 8, 2))  # RGB: the screen is opaque
        idat = b"".join(png[i + 8:i + 8 + struct.unpack(">I", png[i:i + 4])[0]]
                        for i in range(8, len(png) - 8) if png[i + 4:i + 8] == b"IDAT")
        self.assertEqual(len(zlib.decompress(idat)), height * (width * 3 + 1))
        # Bodies are only served under their one-time names.
        status = self.page.eval(
            "new Promise(res => { const x = new XMLHttpRequest(); x.open('GET', '/__qorvel/reply/0123');"
            " x.onload = () => res(x.status); x.onerror = () => res('error'); x.send(); })")
        self.assertNotEqual(status, 200)

    def test_page_runs_under_the_policy(self):
        meta = self.page.eval(
            "document.head.firstElementChild.getAttribute('http-equiv') + '|' +"
            " document.head.firstElementChild.content")
        equiv, policy = meta.split("|", 1)
        self.assertEqual(equiv, "Content-Security-Policy")
        self.assertIn("script-src 'self' https://www.youtube.com https://s.ytimg.com 'sha256-", policy)
        self.assertIn("frame-src https://www.youtube.com https://www.youtube-nocookie.com;", policy)
        self.assertTrue(self.page.eval("window.isSecureContext"))
        # A frame of the app's own page is refused.
        violated = self.page.eval("""new Promise(resolve => {
            document.addEventListener('securitypolicyviolation', e => resolve(e.violatedDirective), {once: true});
            const f = document.createElement('iframe');
            f.src = location.origin + '/index.html';
            document.body.appendChild(f);
            setTimeout(() => resolve('none'), 3000);
        })""")
        self.assertEqual(violated, "frame-src")
        errors = [l for l in self.program.stdout_lines() if "Content Security Policy" in l and "inline" in l]
        self.assertEqual(errors, [])
        # The page's inline guard ran: it turns an uncaught error into the error box.
        self.page.eval("window.dispatchEvent(new ErrorEvent('error', {message: 'probe'})); true")
        self.assertIn("probe", self.page.eval("document.getElementById('err-box').textContent"))
        self.page.eval("document.getElementById('err-box').remove(); true")

    def test_close_request_hides_and_tray_brings_it_back(self):
        send_close_request(self.session, self.wid)
        wait_for(lambda: self.program.map_state(self.wid) == "IsUnMapped", what="main window hidden")
        # A round trip through the event loop that handled the close: still running.
        self.assertEqual(self.page.invoke("plugin:window|is_visible"), ("ok", False))
        self.assertTrue(self.program.alive())
        wait_for(lambda: self.tray.items(), what="tray item registration")
        self.assertEqual(str(self.tray.item_property("ToolTip")[2]), TITLE)
        self.tray.activate()  # left click
        wait_for(lambda: self.program.map_state(self.wid) == "IsViewable", what="main window shown")

    def test_tray_menu_texts_mute_event_and_window_commands(self):
        wait_for(lambda: self.tray.items(), what="tray item registration")
        labels = [l for _, l in self.tray.menu_items()]
        self.assertEqual(labels, ["إظهار قورفل (Show Qorvel)", "كتم / تفعيل الميكروفون (Toggle Mic)",
                                  "خروج نهائي (Quit Qorvel)"])
        self.page.eval("""window.__mic = [];
            window.__QORVEL_IPC__.listen('tray-toggle-mic', e => window.__mic.push(e.payload)).then(u => true)""")
        self.tray.click("كتم / تفعيل الميكروفون (Toggle Mic)")
        self.tray.click("كتم / تفعيل الميكروفون (Toggle Mic)")
        wait_for(lambda: self.page.eval("window.__mic.length") == 2, what="two tray-toggle-mic events")
        self.assertEqual(self.page.eval("window.__mic"), [None, None])

        # Main-window commands through the page's bridge.
        self.assertEqual(self.page.invoke("window_toggle_maximize"), ("ok", None))
        wait_for(lambda: self.page.invoke("plugin:window|is_maximized") == ("ok", True), what="maximised")
        self.assertEqual(self.page.invoke("window_toggle_maximize"), ("ok", None))
        wait_for(lambda: self.page.invoke("plugin:window|is_maximized") == ("ok", False), what="restored")
        self.assertEqual(self.page.invoke("window_minimize"), ("ok", None))
        wait_for(lambda: self.page.invoke("plugin:window|is_minimized") == ("ok", True), what="minimised")
        self.tray.click("إظهار قورفل (Show Qorvel)")
        wait_for(lambda: self.page.invoke("plugin:window|is_minimized") == ("ok", False), what="unminimised")
        self.assertEqual(self.page.invoke("window_close"), ("ok", None))
        wait_for(lambda: self.program.map_state(self.wid) == "IsUnMapped", what="hidden by window_close")
        self.tray.click("إظهار قورفل (Show Qorvel)")
        wait_for(lambda: self.program.map_state(self.wid) == "IsViewable", what="shown by the tray")

    def test_listeners_of_a_page_go_with_it_on_reload(self):
        # The old page listens to "ping" under every number a new page's
        # first listener could get (numbering starts again in each document).
        self.page.eval("""new QWebChannel(qt.webChannelTransport, ch => {
            for (let h = 1; h <= 2000; h++)
                ch.objects.qorvel.invoke(1000000 + h, 'plugin:event|listen',
                                         JSON.stringify({event: 'ping', handler: h}), false);
            ch.objects.qorvel.invoke(999999, 'get_client_meta', '{}', false);
            ch.objects.qorvel.replied.connect(id => { if (id === 999999) window.__listening = true; });
        }); window.__old = true""")
        wait_for(lambda: self.page.eval("window.__listening === true"), what="the old page's listeners")
        self.page.eval("location.reload(); true")
        wait_for(lambda: self.page.eval("document.readyState === 'complete' && !window.__old"
                                        " && !!window.__QORVEL_IPC__"), what="reloaded page")
        self.assertEqual(self.page.invoke("get_client_meta")[0], "ok")  # its bridge is connected
        # "before" is emitted ahead of the new page's own listen, in the same
        # task: it may reach only a listener the old page left behind.
        self.assertTrue(self.page.eval("""(() => {
            const ipc = window.__QORVEL_IPC__;
            window.__got = [];
            ipc.invoke('plugin:event|emit', {event: 'ping', payload: 'before'});
            window.__listened = ipc.listen('ping', e => window.__got.push([e.id, e.payload]));
            return true; })()"""))
        self.assertTrue(self.page.eval("window.__listened.then(() => true)"))
        self.assertEqual(self.page.invoke("plugin:event|emit", {"event": "ping", "payload": "after"}), ("ok", None))
        wait_for(lambda: self.page.eval("window.__got.some(g => g[1] === 'after')"), what="the new page's event")
        got = self.page.eval("window.__got")
        self.assertEqual([p for _, p in got], ["after"], got)
        self.assertLessEqual(got[0][0], 2000, "the new listener's number is one the old page used")

    def test_overlay_state_table(self):
        inv = self.page.invoke
        self.assertEqual(inv("toggle_overlay_window", {"show": False}), ("ok", False))
        self.assertEqual(inv("plugin:window|get_all_windows"), ("ok", ["main"]))
        self.assertEqual(inv("toggle_overlay_window", {}), ("ok", True))
        owid = self.program.window_id("تراكب قورفل — Qorvel Overlay")
        info = self.program.x("xwininfo", "-id", owid)
        self.assertIn("Width: 260", info)
        self.assertIn("Height: 330", info)
        self.assertIn("_NET_WM_STATE_ABOVE", self.program.x("xprop", "-id", owid, "_NET_WM_STATE"))
        self.assertEqual(inv("toggle_overlay_window", {"show": True}), ("ok", True))
        self.assertEqual(inv("plugin:window|get_all_windows"), ("ok", ["main", "overlay"]))
        self.assertEqual(inv("set_overlay_always_on_top", {"alwaysOnTop": False}), ("ok", None))
        self.assertEqual(inv("plugin:window|is_always_on_top", {"label": "overlay"}), ("ok", False))
        self.assertEqual(inv("set_overlay_always_on_top", {"alwaysOnTop": True}), ("ok", None))
        self.assertEqual(inv("plugin:window|is_always_on_top", {"label": "overlay"}), ("ok", True))
        overlay = self.program.page("#/overlay")
        wait_for(lambda: overlay.eval("document.readyState") == "complete", what="overlay page")
        overlay.eval("window.__kept = 'yes'")
        owid = self.program.window_id("تراكب قورفل — Qorvel Overlay")  # the pin may have rebuilt it
        send_close_request(self.session, owid)
        wait_for(lambda: self.program.map_state(owid) == "IsUnMapped", what="overlay hidden")
        self.assertEqual(inv("toggle_overlay_window"), ("ok", True))  # the same window again, page kept
        owid = self.program.window_id("تراكب قورفل — Qorvel Overlay")
        wait_for(lambda: self.program.map_state(owid) == "IsViewable", what="overlay shown again")
        self.assertEqual(overlay.eval("window.__kept"), "yes")
        overlay.close()
        self.assertEqual(inv("toggle_overlay_window"), ("ok", False))  # destroyed
        wait_for(lambda: inv("plugin:window|get_all_windows") == ("ok", ["main"]), what="overlay destroyed")
        self.assertEqual(inv("set_overlay_always_on_top", {"alwaysOnTop": False}), ("ok", None))
        self.assertEqual(inv("set_overlay_always_on_top", {}),
                         ("err", "invalid args `alwaysOnTop` for command `set_overlay_always_on_top`: "
                                 "command set_overlay_always_on_top missing required key alwaysOnTop"))

    def shown_windows_titled(self, title):
        return {line.split()[0] for line in self.program.x("xwininfo", "-root", "-tree").splitlines()
                if f'"{title}"' in line and self.program.map_state(line.split()[0]) == "IsViewable"}

    def test_confirm_box_has_the_product_title_and_cancel_as_default(self):
        for lang in ("ar", "en"):
            before = self.shown_windows_titled("Qorvel")
            self.page.eval(f"document.documentElement.lang = '{lang}'; window.__answer = 'none';"
                           " setTimeout(() => { window.__answer = confirm('Delete?'); }, 0); true")
            box = wait_for(lambda: next(iter(self.shown_windows_titled("Qorvel") - before), None),
                           what=f"the confirm box ({lang})")
            # Enter, through the keyboard, in the focused box.
            self.program.x("xdotool", "windowfocus", "--sync", box)
            self.program.x("xdotool", "key", "Return")
            wait_for(lambda: self.program.map_state(box) != "IsViewable", what=f"box closed ({lang})")
            self.assertIs(self.page.eval("window.__answer"), False, lang)

    def test_quit_ends_with_code_zero(self):
        wait_for(lambda: self.tray.items(), what="tray item registration")
        self.tray.click("خروج نهائي (Quit Qorvel)")
        self.assertEqual(self.program.wait(20), 0)


class QtDialogsFollowThePage(unittest.TestCase):
    """Qt's own dialogs, read over the accessibility bus: the file chooser and the share's consent
    question take the page's language and direction, and the chooser opens in the pictures folder."""

    def setUp(self):
        self.session = Session()
        self.bus = start_accessibility_bus(self.session)
        self.pictures = os.path.join(self.session.env["HOME"], "Pictures")
        os.makedirs(self.pictures)
        self.program = Program(self.session, env=ACCESSIBILITY_ENV)
        self.page = self.program.page("index.html")
        wait_for(lambda: self.page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"), what="page load")

    def tearDown(self):
        self.page.close()
        self.program.stop()
        self.bus.terminate()
        self.bus.wait(10)
        self.session.close()

    def dismiss(self, title):
        """Escape, through the keyboard, in the focused dialog."""
        for w in self.program.x("xdotool", "search", "--onlyvisible", "--name", title).split():
            self.program.x("xdotool", "windowfocus", "--sync", w)
            self.program.x("xdotool", "key", "Escape")

    def test_file_chooser_and_consent_question_follow_the_page(self):
        # language, the chooser's title and its buttons, the consent's buttons, right to left
        for lang, title, chooser_buttons, consent_buttons, rtl in [
            ("ar", "افتح", {"افتح", "ألغِ"}, {"نعم", "لا"}, True),
            ("en", "Open", {"Open", "Cancel"}, {"Yes", "No"}, False),
        ]:
            self.page.eval(f"document.documentElement.lang = '{lang}'; true")
            # A file field's chooser (a click is a user gesture): in the pictures folder, not the working folder.
            self.page.call("Runtime.evaluate", userGesture=True, expression="""(() => {
                const i = document.createElement('input'); i.type = 'file'; i.accept = '.png';
                document.body.append(i); i.click(); })()""")
            chooser = accessible_window(self.session, title)
            self.assertEqual(chooser["name"], title)
            folder = next(n for n in accessible_nodes(chooser, "combo box") if n["name"].startswith("/"))
            self.assertEqual(folder["name"], self.pictures)
            self.assertTrue(chooser_buttons <= {b["name"] for b in accessible_nodes(chooser, "push button")}, chooser)
            # The folder's label sits at the start of its line: the right in Arabic, the left in English.
            [look_in] = [n for n in accessible_nodes(chooser, "label") if abs(n["y"] - folder["y"]) < 5]
            self.assertEqual(look_in["x"] > folder["x"], rtl, (look_in, folder))
            self.dismiss(title)
            wait_for(lambda: not self.program.x("xdotool", "search", "--onlyvisible", "--name", title).split(),
                     what=f"the chooser closed ({lang})")

            # The consent question: read while it waits, then answered no from the keyboard.
            result = {}
            t = threading.Thread(target=lambda: result.setdefault(
                "r", self.page.invoke("start_native_share", {"sourceId": "screen:0", "profile": "1080p30"})), daemon=True)
            t.start()
            try:
                consent = accessible_window(self.session, "Share screen", timeout=30)
            finally:
                self.dismiss("Share screen")
                t.join(60)
            self.assertEqual({b["name"] for b in accessible_nodes(consent, "push button")}, consent_buttons, consent)
            [icon] = accessible_nodes(consent, "image")
            [question] = [n for n in accessible_nodes(consent, "label") if "Qorvel" in n["name"]]
            self.assertEqual(icon["x"] > question["x"], rtl, (icon, question))
            self.assertEqual(result.get("r"), ("err", "رُفضت مشاركة الشاشة (Permission denied)"))


class DragRegionUnderAWindowManager(unittest.TestCase):
    """The title bar moves the frameless window; a double click toggles maximise."""

    def setUp(self):
        self.session = Session()
        self.wm = subprocess.Popen(["openbox"], env=self.session.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.program = Program(self.session)
        self.wid = self.program.window_id(TITLE)
        self.page = self.program.page("index.html")
        wait_for(lambda: self.page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"
                                        " && !!document.getElementById('app')"), what="page")
        # The sign-in screen's window strip.
        wait_for(lambda: self.page.eval("!!document.querySelector('[data-testid=auth-window-strip]')"),
                 what="window strip")

    def tearDown(self):
        self.page.close()
        self.program.stop()
        self.wm.terminate()
        self.wm.wait(10)
        self.session.close()

    def test_overlay_page_talks_to_the_main_window_and_drives_its_window(self):
        inv = self.page.invoke
        self.assertEqual(inv("toggle_overlay_window", {}), ("ok", True))
        overlay = self.program.page("#/overlay")
        wait_for(lambda: overlay.eval("!!document.querySelector('[data-testid=overlay-view]')"), what="overlay view")
        # Same profile and origin: the two pages share the broadcast channel.
        self.page.eval("window.__heard = []; window.__ch = new BroadcastChannel('qorvel-overlay-sync');"
                       "window.__ch.onmessage = e => window.__heard.push(e.data.type); 1")
        self.page.eval("window.__ch.postMessage({type: 'state-update', payload: {channelName: 'lounge-link',"
                       " connected: true, micEnabled: true, participants: []}}); 1")
        wait_for(lambda: overlay.eval("document.querySelector('[data-testid=overlay-channel]').textContent")
                 == "lounge-link", what="state shown in the overlay")
        overlay.eval("document.querySelector('[data-testid=overlay-window-mic]').click(); 1")
        wait_for(lambda: "toggle-mic" in self.page.eval("window.__heard"), what="microphone press in the main window")

        def above():
            owid = self.program.window_id("تراكب قورفل — Qorvel Overlay")
            return "_NET_WM_STATE_ABOVE" in self.program.x("xprop", "-id", owid, "_NET_WM_STATE")
        pin = "document.querySelector('[data-testid=overlay-window-pin]')"
        wait_for(above, what="overlay above others")
        self.assertEqual(overlay.eval(pin + ".title"), "مثبت فوق الألعاب (Always on Top)")
        overlay.eval(pin + ".click(); 1")
        wait_for(lambda: not above(), what="pin released")
        self.assertEqual(inv("plugin:window|is_always_on_top", {"label": "overlay"}), ("ok", False))
        self.assertEqual(overlay.eval(pin + ".title"), "تثبيت فوق النوافذ")
        overlay.eval(pin + ".click(); 1")
        wait_for(above, what="pinned again")
        # The page closing its own window destroys it, as closing with show false does.
        overlay.eval("window.close(); 1")
        wait_for(lambda: inv("plugin:window|get_all_windows") == ("ok", ["main"]), what="overlay destroyed")
        overlay.close()

    def origin(self):
        info = self.program.x("xwininfo", "-id", self.wid)
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        return x, y

    def drag_point(self):
        # The middle of the drag region, in screen coordinates.
        r = self.page.eval("""(() => {
            const b = document.querySelector('[data-testid=auth-window-strip]').getBoundingClientRect();
            return [b.left + b.width / 2, b.top + b.height / 2];
        })()""")
        ox, oy = self.origin()
        return int(ox + r[0]), int(oy + r[1])

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.session.env, check=True, timeout=10)

    def test_drag_moves_and_double_click_toggles_maximise(self):
        wait_for(lambda: self.program.map_state(self.wid) == "IsViewable", what="mapped")
        time.sleep(0.5)
        before = self.origin()
        x, y = self.drag_point()
        self.xdotool("mousemove", str(x), str(y))
        self.xdotool("mousedown", "1")
        time.sleep(0.3)
        for step in range(1, 11):
            self.xdotool("mousemove", str(x + 15 * step), str(y + 8 * step))
            time.sleep(0.03)
        self.xdotool("mouseup", "1")
        wait_for(lambda: self.origin() != before, what="window moved by its title bar")
        moved = self.origin()
        self.assertGreater(moved[0], before[0])

        x, y = self.drag_point()
        self.xdotool("mousemove", str(x), str(y))
        self.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        wait_for(lambda: self.page.invoke("plugin:window|is_maximized") == ("ok", True), what="maximised")
        x, y = self.drag_point()
        self.xdotool("mousemove", str(x), str(y))
        self.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        wait_for(lambda: self.page.invoke("plugin:window|is_maximized") == ("ok", False), what="restored")


if __name__ == "__main__":
    unittest.main(verbosity=2)
