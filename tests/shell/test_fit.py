"""The window and what it draws fit the screen: the real shell in a call with a second
participant in Debian's Chromium, on a small screen and in small windows, under a window manager
that places windows itself (openbox)."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import wait_for  # noqa: E402
from service import click, present  # noqa: E402
from test_call_overlay import CONTROLS, MAIN_TITLE, overlaps, x_rect  # noqa: E402
from test_voice import CallFixture  # noqa: E402

# The call's own controls and the window's: the stage's bar, a tile's volume slider, the user
# panel's buttons and the title bar's.
CALL_CONTROLS = """(() => [...document.querySelectorAll(
    '[data-testid=stage-controls] button, [data-testid^=participant-volume-], [data-testid=user-panel] button, ' +
    '[data-testid=titlebar] button')]
  .map((c) => [c, c.getBoundingClientRect()]).filter(([, r]) => r.width > 0 && r.height > 0)
  .map(([c, r]) => [c.getAttribute('data-testid') || c.getAttribute('aria-label') || c.title, r.left, r.top, r.width, r.height]))()"""
WANTED = {"stage-leave", "stage-mic", "stage-deafen", "user-panel-mic", "user-panel-deafen", "user-panel-settings",
          "win-minimize", "win-maximize", "win-close"}
# Every control of the page but the panel's own, as test_call_overlay's CONTROLS lists them.
OTHER_CONTROLS = CONTROLS.replace(".map((c) => [c, c.getBoundingClientRect()])",
                                  ".filter((c) => !c.closest('[data-testid=in-app-overlay]')).map((c) => [c, c.getBoundingClientRect()])")
assert OTHER_CONTROLS != CONTROLS, "test_call_overlay's CONTROLS changed its form"
PANEL = """(() => { const r = document.querySelector('[data-testid=in-app-overlay]')?.getBoundingClientRect();
  return r ? [r.left, r.top, r.width, r.height] : null; })()"""
SETTLED = "new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => r(true), 50))))"


def box(page, testid):
    return page.eval("""(() => { const r = document.querySelector('[data-testid=%s]').getBoundingClientRect();
        return [r.left, r.top, r.width, r.height]; })()""" % testid)


def real_click_at(page, x, y):
    for kind in ("mousePressed", "mouseReleased"):
        page.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)


@unittest.skipUnless(shutil.which("openbox"), "openbox is missing")
class FitFixture(CallFixture):
    def in_call(self):
        self.start_window_manager()
        shell = self.start_shell()
        peer = self.start_peer()
        self.join(shell)
        self.join(peer)
        wait_for(lambda: present(shell, f"participant-volume-{self.ids[1]}"), timeout=20, what="the peer's tile")
        return shell

    def direction(self, page, want):
        if page.eval("document.documentElement.dir") != want:
            click(page, "titlebar-lang")
            wait_for(lambda: page.eval("document.documentElement.dir") == want, what=f"the {want} layout")
        page.eval(SETTLED)


class CallOnASmallScreen(FitFixture):
    """A 1024x768 screen: the window opens within it, and every control of the call is on it."""

    SCREEN = (1024, 768)

    def test_the_window_and_every_control_of_the_call_are_on_the_screen(self):
        shell = self.in_call()
        width, height = self.SCREEN
        main = self.program.window_id(MAIN_TITLE)
        wait_for(lambda: shell.eval("[innerWidth, innerHeight]") == list(x_rect(self.program, main)[2:]),
                 what="the page at the window's size")
        x, y, w, h = x_rect(self.program, main)
        self.assertTrue(0 <= x and x + w <= width and 0 <= y and y + h <= height, f"main window at {(x, y, w, h)}")
        for direction in ("rtl", "ltr"):
            self.direction(shell, direction)
            controls = shell.eval(CALL_CONTROLS)
            self.assertLessEqual(WANTED, {c[0] for c in controls}, direction)
            off = [c for c in controls if not (0 <= x + c[1] and x + c[1] + c[3] <= width and 0 <= y + c[2]
                                               and y + c[2] + c[4] <= height)]
            self.assertEqual(off, [], f"{direction}: window at {(x, y, w, h)}")
        shell.close()


class PanelInSmallWindows(FitFixture):
    """The in-app call panel's first place covers no control in windows of 900 to 940 px, in both
    directions, over the stage and over the text chat with its member list."""

    def resize(self, shell, main, width, height):
        self.program.x("xdotool", "windowsize", main, str(width), str(height))
        wait_for(lambda: shell.eval("[innerWidth, innerHeight]") == [width, height], what=f"a {width}x{height} window")
        shell.eval(SETTLED)

    def test_the_panel_covers_no_control(self):
        shell = self.in_call()
        main = self.program.window_id(MAIN_TITLE)
        self.assertTrue(present(shell, "text-channel"), "a text channel to show")
        for width in (900, 920, 940):
            self.resize(shell, main, width, 640)
            for direction in ("rtl", "ltr"):
                self.direction(shell, direction)
                for mode in ("voice", "text"):
                    if mode == "voice":
                        click(shell, f"voice-channel-button-{self.voice_id}")
                        wait_for(lambda: present(shell, "stage-controls"), what="the stage")
                    else:
                        shell.eval("document.querySelector('[data-testid=text-channel]').click(); true")
                        wait_for(lambda: present(shell, "member-list") and present(shell, "chat-view"), what="the text chat")
                    shell.eval(SETTLED)
                    panel = wait_for(lambda: shell.eval(PANEL), what="the in-app panel")
                    covered = [c for c in shell.eval(OTHER_CONTROLS) if overlaps(panel, c[1:])]
                    self.assertEqual(covered, [], f"{width}x640, {direction}, {mode}: panel at {panel}")
        shell.close()


class DialogsAndTheTitleBar(FitFixture):
    """With a dialog open, the window's own buttons take the pointer: minimise and close work."""

    def test_the_title_bar_buttons_answer_over_every_kind_of_dialog(self):
        self.start_window_manager()
        shell = self.start_shell()
        wait_for(lambda: present(shell, "user-panel-settings"), timeout=30, what="the signed-in shell")
        dialogs = [
            ("the user settings", lambda: click(shell, "user-panel-settings"), "user-settings"),
            ("the server settings", lambda: (click(shell, "server-header"), click(shell, "server-menu-settings")),
             "server-settings"),
            ("a dialog of the common frame", lambda: click(shell, "add-channel-text"), "create-channel-modal"),
        ]
        for name, open_it, testid in dialogs:
            open_it()
            wait_for(lambda: present(shell, testid), what=name)
            shell.eval(SETTLED)
            for button in ("win-minimize", "win-maximize", "win-close"):
                bx, by, bw, bh = box(shell, button)
                self.assertTrue(shell.eval("document.elementFromPoint(%f, %f)?.closest('[data-testid=%s]') != null"
                                           % (bx + bw / 2, by + bh / 2, button)), f"{name}: {button} under the pointer")
            wid = self.program.window_id(MAIN_TITLE)
            bx, by, bw, bh = box(shell, "win-close")
            real_click_at(shell, bx + bw / 2, by + bh / 2)
            wait_for(lambda: self.program.map_state(wid) == "IsUnMapped", what=f"{name}: hidden by its close button")
            self.assertEqual(shell.invoke("plugin:window|show"), ("ok", None))
            wait_for(lambda: self.program.map_state(wid) == "IsViewable", what=f"{name}: shown again")
            shell.eval(SETTLED)
            if testid == dialogs[-1][2]:
                # Last: a window given back by the window manager after minimising shows minimised
                # when it is hidden and shown again, which the close above would meet.
                bx, by, bw, bh = box(shell, "win-minimize")
                real_click_at(shell, bx + bw / 2, by + bh / 2)
                wait_for(lambda: shell.invoke("plugin:window|is_minimized") == ("ok", True), what=f"{name}: minimised")
                self.program.x("xdotool", "windowactivate", wid)
                wait_for(lambda: shell.invoke("plugin:window|is_minimized") == ("ok", False), what=f"{name}: back")
                shell.eval(SETTLED)
            # Escape closes each; the window was hidden and shown, so the dialog takes the keys again first.
            shell.eval("document.querySelector('[data-testid=%s]').focus(); true" % testid)
            shell.call("Input.dispatchKeyEvent", type="keyDown", key="Escape", code="Escape", windowsVirtualKeyCode=27)
            shell.call("Input.dispatchKeyEvent", type="keyUp", key="Escape", code="Escape", windowsVirtualKeyCode=27)
            wait_for(lambda: not present(shell, testid), what=f"{name} closed")
        shell.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
