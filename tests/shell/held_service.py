#!/usr/bin/env python3
"""A D-Bus service that takes a well-known name on the session bus and answers
no call until told to (test only): how a keyring waiting on an unlock prompt
nobody answers, or a hung notification server, looks to a client.

    held_service.py secrets|notifications [FORWARD_BUS_ADDRESS]

Prints "ready" once it owns the name, then "held <interface>.<member>" for
every call it holds. A line "release" on standard input answers the held
calls and every later one: the Secret Service with an error, the notification
server as a working one does. With a bus address, the Secret Service's calls
go instead to the one on that bus, and its answers come back: a keyring that
answers late but stores what it is given."""
import sys
import threading

import dbus
import dbus.lowlevel
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAMES = {"secrets": "org.freedesktop.secrets", "notifications": "org.freedesktop.Notifications"}
REFUSED = "org.freedesktop.DBus.Error.AccessDenied"
REFUSED_TEXT = "the test's keyring refused"


def main():
    kind = sys.argv[1]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    forward_to = dbus.bus.BusConnection(sys.argv[2]) if len(sys.argv) > 2 else None
    held = []
    pending = []
    released = [False]

    def forward(msg):
        out = dbus.lowlevel.MethodCallMessage(NAMES[kind], msg.get_path(), msg.get_interface(), msg.get_member())
        args = msg.get_args_list(byte_arrays=True)
        if args:
            out.append(*args, signature=msg.get_signature())

        def answered(reply):
            if isinstance(reply, dbus.lowlevel.ErrorMessage):
                text = reply.get_args_list()
                back = dbus.lowlevel.ErrorMessage(msg, reply.get_error_name(), str(text[0]) if text else "")
            else:
                back = dbus.lowlevel.MethodReturnMessage(msg)
                values = reply.get_args_list(byte_arrays=True)
                if values:
                    back.append(*values, signature=reply.get_signature())
            bus.send_message(back)

        pending.append(forward_to.send_message_with_reply(out, answered, 30, require_main_loop=True))

    def answer(msg):
        if forward_to:
            forward(msg)
            return
        member = msg.get_member()
        if kind == "notifications" and member == "Notify":
            reply = dbus.lowlevel.MethodReturnMessage(msg)
            reply.append(dbus.UInt32(1))
        elif kind == "notifications" and member == "GetCapabilities":
            reply = dbus.lowlevel.MethodReturnMessage(msg)
            reply.append(dbus.Array([], signature="s"))
        else:
            reply = dbus.lowlevel.ErrorMessage(msg, REFUSED, REFUSED_TEXT)
        bus.send_message(reply)

    def on_message(_conn, msg):
        if not isinstance(msg, dbus.lowlevel.MethodCallMessage):
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        if released[0]:
            answer(msg)
        else:
            held.append(msg)
            print(f"held {msg.get_interface()}.{msg.get_member()}", flush=True)
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    def release():
        released[0] = True
        for msg in held:
            answer(msg)
        held.clear()
        return False

    def read_commands():
        for line in sys.stdin:
            if line.strip() == "release":
                GLib.idle_add(release)
        GLib.idle_add(loop.quit)

    bus.add_message_filter(on_message)
    bus.request_name(NAMES[kind], dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    loop = GLib.MainLoop()
    threading.Thread(target=read_commands, daemon=True).start()
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
