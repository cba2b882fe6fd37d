"""Output switching in a call: with a sound server offering two speakers, the shell's
audio settings list both by name, and choosing the second moves the call's playback
there (the elements' sinkId, and sound on that speaker's monitor). A speaker that
cannot be chosen leaves the one in use chosen and playing, and the settings say so."""
import array
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import wait_for  # noqa: E402
from service import click, fill, present  # noqa: E402
from test_voice import CallFixture, inbound, text_of  # noqa: E402

SPEAKERS = (("qorvel_one", "Qorvel-Speaker-One"), ("qorvel_two", "Qorvel-Speaker-Two"))


def peak(env, sink, seconds=2.0):
    """Largest sample heard on a speaker's monitor over a few seconds (16-bit mono)."""
    rec = subprocess.Popen(["parec", "-d", f"{sink}.monitor", "--format=s16le", "--channels=1", "--rate=16000",
                            "--raw", "--latency-msec=50"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        data = rec.stdout.read(int(16000 * 2 * seconds))
    finally:
        rec.kill()
        rec.wait(5)
        rec.stdout.close()
    samples = array.array("h", data[: len(data) // 2 * 2])
    return max((abs(s) for s in samples), default=0)


@unittest.skipUnless(shutil.which("pulseaudio") and shutil.which("pactl") and shutil.which("parec"),
                     "PulseAudio (pulseaudio, pulseaudio-utils) is not installed")
class OutputSwitch(CallFixture):
    def start_sound_server(self):
        """A private PulseAudio with two null speakers, reachable only through this session's environment."""
        run = os.path.join(self.session.env["HOME"], "pulse-run")
        os.makedirs(run, mode=0o700)
        socket = os.path.join(run, "native")
        self.session.env.update({"PULSE_RUNTIME_PATH": run, "PULSE_SERVER": f"unix:{socket}"})
        args = ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--log-target=stderr",
                "-L", f"module-native-protocol-unix socket={socket} auth-anonymous=1"]
        for name, description in SPEAKERS:
            args += ["-L", f"module-null-sink sink_name={name} sink_properties=device.description={description}"]
        log = open(os.path.join(self.tmp, "pulse.log"), "w")
        self.addCleanup(log.close)
        pulse = subprocess.Popen(args, env=self.session.env, stdout=log, stderr=subprocess.STDOUT)
        self.procs.append(pulse)

        def ready():
            if pulse.poll() is not None:
                return "exited"
            r = subprocess.run(["pactl", "list", "short", "sinks"], env=self.session.env, capture_output=True, text=True)
            return "ready" if all(n in r.stdout for n, _ in SPEAKERS) else None
        try:
            state = wait_for(ready, timeout=10, what="sound server")
        except AssertionError:
            state = "timeout"
        if state != "ready":
            with open(log.name) as f:
                tail = f.read()[-400:]
            self.skipTest(f"the sound server did not start ({state}): {tail}")
        subprocess.run(["pactl", "set-default-sink", SPEAKERS[0][0]], env=self.session.env, check=True)

    def test_second_speaker_chosen_in_settings_plays_the_call(self):
        self.start_sound_server()
        # Real audio devices in the shell (only the permission prompt is bypassed); the peer keeps its fake microphone.
        shell = self.start_shell(flags="--use-fake-ui-for-media-stream")
        peer = self.start_peer()
        self.join(shell)
        self.join(peer)
        other = self.ids[1]
        wait_for(lambda: present(shell, f"stage-participant-{other}"), timeout=20, what="peer on the shell's stage")
        first = inbound(shell, "audio")["bytes"]
        wait_for(lambda: inbound(shell, "audio")["bytes"] > first + 2000, timeout=20, what="shell receives audio")

        # The audio tab lists both speakers by name.
        click(shell, "user-panel-settings")
        wait_for(lambda: present(shell, "settings-tab-audio"), what="settings dialog")
        click(shell, "settings-tab-audio")
        options = """[...(document.querySelector('[data-testid=settings-output-device]') || {options: []}).options]
                     .map(o => [o.value, o.textContent])"""
        wanted = [d for _, d in SPEAKERS]
        wait_for(lambda: all(any(w in label for _, label in shell.eval(options)) for w in wanted), timeout=15,
                 what=f"both speakers in the output list (has {shell.eval(options)})")
        listed = shell.eval(options)
        self.assertTrue(all(label for _, label in listed), listed)
        second = next(value for value, label in listed if SPEAKERS[1][1] in label)
        self.assertNotIn(second, ("", "default"))

        # Before the switch the second speaker stays silent.
        self.assertLess(peak(self.session.env, SPEAKERS[1][0]), 50, "sound on the second speaker before choosing it")

        fill(shell, "settings-output-device", second)
        sinks = "[...document.querySelectorAll('audio')].map(e => e.sinkId)"
        try:
            wait_for(lambda: (lambda a: len(a) > 0 and all(x == second for x in a))(shell.eval(sinks)),
                     timeout=20, what="remote audio routed to the chosen speaker")
        except AssertionError as e:
            raise AssertionError(f"{e}; the audio elements' sinks: {shell.eval(sinks)}, wanted {second!r}") from None
        self.assertEqual(shell.eval("document.querySelector('[data-testid=settings-output-device]').value"), second)
        # The peer's test tone now plays on the chosen speaker.
        deadline = time.time() + 10
        heard = 0
        while time.time() < deadline and heard < 200:
            heard = max(heard, peak(self.session.env, SPEAKERS[1][0]))
        self.assertGreaterEqual(heard, 200, "no sound on the chosen speaker's monitor")

        # A speaker that cannot be chosen (the first, taken away while the list still offers it):
        # the one in use stays chosen and plays on, and the settings say which one that is.
        first = next(value for value, label in listed if SPEAKERS[0][1] in label and value not in ("default", "communications"))
        modules = subprocess.run(["pactl", "list", "short", "modules"], env=self.session.env, capture_output=True,
                                 text=True, check=True).stdout
        module = next(line.split()[0] for line in modules.splitlines() if f"sink_name={SPEAKERS[0][0]}" in line)
        subprocess.run(["pactl", "unload-module", module], env=self.session.env, check=True)
        # The engine hears of no change of a sound server's speakers: the settings read the list as they open.
        click(shell, "settings-close")
        click(shell, "user-panel-settings")
        wait_for(lambda: present(shell, "settings-tab-audio"), what="settings dialog again")
        click(shell, "settings-tab-audio")
        wait_for(lambda: first not in [value for value, _ in shell.eval(options)], timeout=20,
                 what=f"the first speaker gone from the list (it lists {shell.eval(options)})")
        shell.eval("(() => { const o = document.createElement('option'); o.value = %s; o.textContent = %s; "
                   "document.querySelector('[data-testid=settings-output-device]').append(o); return true; })()"
                   % (json.dumps(first), json.dumps(SPEAKERS[0][1])))
        fill(shell, "settings-output-device", first)
        wait_for(lambda: "تعذر تشغيل السماعة المختارة." in (text_of(shell, "settings-error") or ""), timeout=15,
                 what=f"the refusal told in the settings (they say {text_of(shell, 'settings-error')!r})")
        self.assertIn(SPEAKERS[1][1], text_of(shell, "settings-error"))
        self.assertEqual(shell.eval("document.querySelector('[data-testid=settings-output-device]').value"), second)
        self.assertTrue((lambda a: len(a) > 0 and all(x == second for x in a))(shell.eval(sinks)), shell.eval(sinks))
        deadline = time.time() + 10
        heard = 0
        while time.time() < deadline and heard < 200:
            heard = max(heard, peak(self.session.env, SPEAKERS[1][0]))
        self.assertGreaterEqual(heard, 200, "the call stopped playing on the speaker in use")
        shell.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
