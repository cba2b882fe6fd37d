"""The real program while an OS service keeps it waiting: a keyring that does
not answer the session save, a notification server that does not answer. The
page and the window go on answering meanwhile; each command gets its reply
when the service answers, or a clear error when it never does. Quitting, from
the tray or on a stop signal, waits for the session store's last operations."""
import json
import hashlib
import http.server
import os
import select
import signal
import ssl
import subprocess
import sys
import threading
import unittest
from types import SimpleNamespace

sys.path.insert(0, os.path.dirname(__file__))
from harness import Program, Session, wait_for  # noqa: E402
from service import unlocked_keyring  # noqa: E402
from tray import TrayHost  # noqa: E402

TITLE = "قورفل — Qorvel"
HELD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "held_service.py")
PAYLOAD = json.dumps({"accessToken": "a", "refreshToken": "r"})

# Calls started without waiting; each records its reply in window.__replies
# and its name in window.__order when it arrives.
START = """(() => {
    window.__replies = window.__replies || {};
    window.__order = window.__order || [];
    window.__QORVEL_IPC__.invoke(%s, %s).then(v => ['ok', v], e => ['err', String(e)]).then(r => {
        window.__replies[%s] = r;
        window.__order.push(%s);
    });
    return true; })()"""


class HeldService:
    def __init__(self, session, kind, forward_to=None):
        self.proc = subprocess.Popen(["/usr/bin/python3", HELD, kind, *([forward_to] if forward_to else [])],
                                     env=session.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert self.proc.stdout.readline().strip() == "ready"

    def wait_held(self):
        """The first call the program made; the service holds it."""
        line = self.proc.stdout.readline().strip()
        assert line.startswith("held "), line
        return line[5:]

    def release(self):
        self.proc.stdin.write("release\n")
        self.proc.stdin.flush()

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()


class HeldDownload:
    """An HTTPS server on 127.0.0.1 whose /installer sends its headers and a
    first part, then holds the rest until released (an update download that
    takes its time); notes when the client leaves before the end."""
    BODY = b"#!/bin/sh\nexit 0\n" * 4096

    def __init__(self, folder):
        self.cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                        "-out", self.cert], check=True, capture_output=True)
        self.asked, self.released, self.left = threading.Event(), threading.Event(), threading.Event()
        held = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Length", str(len(held.BODY)))
                self.end_headers()
                self.wfile.write(held.BODY[:100])
                self.wfile.flush()
                held.asked.set()
                while not held.released.is_set():
                    readable, _, _ = select.select([self.connection], [], [], 0.1)
                    if readable:  # the client sends nothing more: this is its end
                        try:
                            self.connection.recv(1)
                        except OSError:
                            pass
                        held.left.set()
                        return
                self.wfile.write(held.BODY[100:])

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.cert, key)
        self.server.socket = ctx.wrap_socket(self.server.socket, server_side=True)
        self.url = f"https://127.0.0.1:{self.server.server_address[1]}/installer"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.released.set()
        self.server.shutdown()
        self.server.server_close()


class WaitingServices(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.services = []
        self.program = None

    def tearDown(self):
        if self.program:
            self.page.close()
            self.program.stop()
        for s in self.services:
            s.close()
        self.session.close()

    def start(self, kind, env=None, forward_to=None):
        service = HeldService(self.session, kind, forward_to) if kind else None
        if service:
            self.services.append(service)
        self.program = Program(self.session, env=env)
        self.page = self.program.page("index.html")
        wait_for(lambda: self.page.eval("document.readyState === 'complete' && !!window.__QORVEL_IPC__"),
                 what="page load")
        return service

    def begin(self, name, args=None, key=None):
        key = key or name
        self.page.eval(START % (json.dumps(name), json.dumps(args or {}), json.dumps(key), json.dumps(key)))

    def reply(self, key):
        return self.page.eval("window.__replies[%s] || null" % json.dumps(key))

    def assert_window_answers(self):
        """Runtime.evaluate (served from the UI thread) and native window commands."""
        self.assertEqual(self.page.eval("6 * 7"), 42)
        self.assertEqual(self.page.invoke("plugin:window|title"), ("ok", TITLE))
        self.assertEqual(self.page.invoke("window_toggle_maximize")[0], "ok")
        self.assertEqual(self.page.invoke("plugin:window|is_maximized"), ("ok", True))
        self.assertEqual(self.page.invoke("get_client_meta")[0], "ok")

    def vault_file(self):
        return os.path.join(self.session.env["XDG_DATA_HOME"], "com.qorvel.desktop", "session.vault")

    def test_keyring_holding_the_save_leaves_the_window_answering_and_the_sign_out_after_it(self):
        keyring = self.start("secrets")
        self.begin("save_secure_session", {"payload": PAYLOAD}, "save")
        self.begin("clear_secure_session", key="clear")
        self.assertTrue(keyring.wait_held().startswith("org.freedesktop."))
        self.assert_window_answers()
        self.assertIsNone(self.reply("save"))
        self.assertIsNone(self.reply("clear"))  # the sign-out waits behind the save

        keyring.release()
        wait_for(lambda: self.reply("clear"), what="both replies")
        self.assertEqual(self.page.eval("window.__order"), ["save", "clear"])
        self.assertEqual(self.reply("save"), ["err", "the test's keyring refused"])
        self.assertEqual(self.reply("clear"), ["ok", None])
        self.assertFalse(os.path.exists(self.vault_file()))

    def test_keyring_that_never_answers_fails_the_save_clearly(self):
        keyring = self.start("secrets", env={"QORVEL_KEYRING_WAIT": "2"})
        self.begin("save_secure_session", {"payload": PAYLOAD}, "save")
        keyring.wait_held()
        self.assert_window_answers()
        wait_for(lambda: self.reply("save"), what="the save's reply")
        self.assertEqual(self.reply("save"), ["err", "the keyring did not answer within 2 s"])
        self.assertFalse(os.path.exists(self.vault_file()))

    def test_notification_server_holding_notifications_leaves_the_clip_and_the_window_answering(self):
        server = self.start("notifications")
        self.begin("show_os_notification", {"title": "t", "body": "b"}, "native")
        self.begin("plugin:notification|notify", {"options": {"title": "t", "body": "b"}}, "plugin")
        server.wait_held()
        self.assert_window_answers()
        # The clip is saved and handed to the page; its notice waits its turn.
        ok, clip = self.page.invoke("save_instant_clip")
        self.assertEqual(ok, "ok", clip)
        self.assertTrue(clip["dataUrl"].startswith("data:image/png;base64,"))
        self.assertIsNone(self.reply("native"))
        self.assertIsNone(self.reply("plugin"))
        # Eight wait (these two, the clip's notice and five more); the next
        # fails at once instead of piling up behind a server that may never answer.
        for i in range(5):
            self.begin("show_os_notification", {"title": "t", "body": str(i)}, f"more{i}")
        self.assertEqual(self.page.invoke("show_os_notification", {"title": "t", "body": "b"}),
                         ("err", "the notification service has not answered the last 8 notifications"))
        server.release()
        wait_for(lambda: self.reply("more4"), what="every reply")
        for key in ["native", "plugin"] + [f"more{i}" for i in range(5)]:
            self.assertEqual(self.reply(key), ["ok", None], key)
        self.assertEqual(self.page.invoke("show_os_notification", {"title": "t", "body": "b"}), ("ok", None))

    def test_notification_server_that_never_answers_fails_clearly(self):
        server = self.start("notifications")
        self.begin("show_os_notification", {"title": "t", "body": "b"}, "native")
        server.wait_held()
        self.assert_window_answers()
        # Its capabilities, then the notification itself: 5 s each.
        wait_for(lambda: self.reply("native"), timeout=30, what="the notification's reply")
        self.assertEqual(self.reply("native"),
                         ["err", "the notification service did not answer within 5 s"])

    def test_reply_owed_to_the_page_before_a_reload_never_reaches_the_new_page(self):
        keyring = self.start("secrets")
        # On a channel object of its own, so the call's number is known.
        self.page.eval("""new QWebChannel(qt.webChannelTransport, ch =>
            ch.objects.qorvel.invoke(777777, 'save_secure_session', %s, false)); window.__old = true"""
                       % json.dumps(json.dumps({"payload": PAYLOAD})))
        keyring.wait_held()
        self.page.eval("location.reload(); true")
        wait_for(lambda: self.page.eval("document.readyState === 'complete' && !window.__old"
                                        " && !!window.__QORVEL_IPC__"), what="reloaded page")
        self.assertEqual(self.page.invoke("get_client_meta")[0], "ok")  # its bridge is connected
        # The new page asks with the same number; its call waits behind the old save.
        self.page.eval("""window.__got = []; new QWebChannel(qt.webChannelTransport, ch => {
            ch.objects.qorvel.replied.connect((id, ok, json) => {
                if (id === 777777) window.__got.push([ok, JSON.parse(json)]); });
            ch.objects.qorvel.invoke(777777, 'clear_secure_session', '{}', false); }); true""")
        keyring.release()
        wait_for(lambda: self.page.eval("window.__got.length > 0"), what="the clear's reply")
        self.assertEqual(self.page.eval("window.__got"), [[True, None]])

    def test_quit_while_the_keyring_holds_a_save_ends_cleanly(self):
        tray = TrayHost(self.session.bus_address)
        try:
            keyring = self.start("secrets")
            self.begin("save_secure_session", {"payload": PAYLOAD}, "save")
            keyring.wait_held()
            wait_for(lambda: tray.items(), what="tray item registration")
            tray.click("خروج نهائي (Quit Qorvel)")
            self.assertEqual(self.program.wait(30), 0)
        finally:
            tray.close()

    def keyring_on_a_bus_of_its_own(self):
        """An unlocked keyring the program reaches only through the held service; its bus address."""
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = bus.stdout.readline().strip()
        keyring = unlocked_keyring(SimpleNamespace(env=dict(self.session.env, DBUS_SESSION_BUS_ADDRESS=address)))

        def close():
            for p in (keyring, bus):
                p.terminate()
                p.wait(5)
            bus.stdout.close()
        self.addCleanup(close)
        return address

    def test_stop_signal_while_the_keyring_holds_a_save_ends_after_the_save(self):
        behind = self.keyring_on_a_bus_of_its_own()
        keyring = self.start("secrets", forward_to=behind)
        self.begin("save_secure_session", {"payload": PAYLOAD}, "save")
        keyring.wait_held()
        os.kill(self.program.proc.pid, signal.SIGTERM)
        self.assert_quit_waits_for_the_held_save(keyring, behind, "asked to stop (SIGTERM); quitting")

    def assert_quit_waits_for_the_held_save(self, keyring, behind, quitting):
        """The program quits (its log says `quitting`) while the keyring holds a save: it ends with
        code 0 once the save is written, and the next start reads the save back."""
        wait_for(lambda: any(quitting in line for line in self.program.stdout_lines()), what=repr(quitting))
        self.assertTrue(self.program.alive(), "the program ended before the save it was asked for")
        keyring.release()
        self.assertEqual(self.program.wait(30), 0)
        self.assertTrue(os.path.exists(self.vault_file()))
        self.page.close()
        self.program.stop()
        self.services.pop().close()
        self.start("secrets", forward_to=behind).release()
        self.assertEqual(self.page.invoke("load_secure_session"), ("ok", PAYLOAD))

    def test_stop_signals_end_the_program_as_its_quit_does(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig.name):
                self.start(None)
                try:
                    os.kill(self.program.proc.pid, sig)
                    self.assertEqual(self.program.wait(30), 0)
                    self.assertIn(f"asked to stop ({sig.name}); quitting", "\n".join(self.program.stdout_lines()))
                finally:
                    self.page.close()
                    self.program.stop()
                    self.program = None

    def start_download(self):
        download = HeldDownload(self.session.tmp)
        self.addCleanup(download.close)
        self.start(None, env={"CURL_CA_BUNDLE": download.cert, "SSL_CERT_FILE": download.cert,
                              **{k: "" for k in ("http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY")}})
        self.begin("install_update", {"downloadUrl": download.url, "expectedSha256": "0" * 64}, "update")
        self.assertTrue(download.asked.wait(20), "the download was asked for")
        return download

    def test_update_download_leaves_the_window_answering_and_replies_when_done(self):
        download = self.start_download()
        self.assert_window_answers()
        # Commands on workers of their own do not queue behind the download.
        ok, sources = self.page.invoke("get_desktop_sources")
        self.assertEqual(ok, "ok", sources)
        self.assertTrue(any(s["id"].startswith("screen:") for s in sources), sources)
        self.assertEqual(self.page.invoke("register_deep_link_protocol"), ("ok", None))
        self.assertEqual(self.page.invoke("get_active_game"), ("ok", None))
        ok, perf = self.page.invoke("get_process_tree_perf")
        self.assertEqual(ok, "ok", perf)
        self.assertGreater(perf["privateWorkingSetMb"], 10)
        self.assertIsNone(self.reply("update"))
        download.released.set()
        wait_for(lambda: self.reply("update"), what="the update's reply")
        self.assertEqual(self.reply("update"), ["err", "installer SHA-256 mismatch (expected %s, got %s)"
                                                % ("0" * 64, hashlib.sha256(HeldDownload.BODY).hexdigest())])

    def test_quit_during_an_update_download_ends_the_download_too(self):
        download = self.start_download()
        os.kill(self.program.proc.pid, signal.SIGTERM)
        self.assertEqual(self.program.wait(30), 0)
        self.assertTrue(download.left.wait(20), "the download went on after the program had ended")

    def test_update_restart_waits_for_a_save_asked_before_it(self):
        behind = self.keyring_on_a_bus_of_its_own()
        download = HeldDownload(self.session.tmp)
        self.addCleanup(download.close)
        download.released.set()  # sent whole: a script that ends at once
        keyring = self.start("secrets", forward_to=behind, env={
            "CURL_CA_BUNDLE": download.cert, "SSL_CERT_FILE": download.cert,
            **{k: "" for k in ("http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY")}})
        self.begin("save_secure_session", {"payload": PAYLOAD}, "save")
        keyring.wait_held()
        self.begin("install_update", {"downloadUrl": download.url,
                                      "expectedSha256": hashlib.sha256(HeldDownload.BODY).hexdigest()}, "update")
        wait_for(lambda: self.reply("update"), timeout=30, what="the update's reply")
        self.assertEqual(self.reply("update"), ["ok", None])
        # The restart takes the quit path, which waits for the save the keyring holds.
        self.assert_quit_waits_for_the_held_save(keyring, behind, "the update's installer runs; quitting")

    def test_quit_right_after_a_save_keeps_the_save(self):
        keyring = unlocked_keyring(self.session)
        tray = TrayHost(self.session.bus_address)
        try:
            self.start(None)
            wait_for(lambda: tray.items(), what="tray item registration")
            self.begin("save_secure_session", {"payload": PAYLOAD}, "save")
            # Calls reach the program in order: once this one is answered, the
            # save has been asked (and may still be under way).
            self.assertEqual(self.page.invoke("get_client_meta")[0], "ok")
            tray.click("خروج نهائي (Quit Qorvel)")
            self.assertEqual(self.program.wait(30), 0)
            self.assertTrue(os.path.exists(self.vault_file()))
            # The next start reads it back.
            self.page.close()
            self.program.stop()
            self.start(None)
            self.assertEqual(self.page.invoke("load_secure_session"), ("ok", PAYLOAD))
        finally:
            tray.close()
            keyring.terminate()
            keyring.wait(5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
