"""Presses keys on the X display as its keyboard would, through the server's XTEST extension, so that a program gets
them from the window system, in its own event loop: each argument is a key's X name ("Return", "Escape", "Tab").
Without arguments it reads the names a line at a time and answers each, once pressed, with "pressed NAME"."""

import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtest = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no X display")


def press(name):
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
    if code == 0:
        sys.exit("no key " + name)
    for down in (1, 0):
        xtest.XTestFakeKeyEvent(display, code, down, 0)
        x11.XFlush(display)
        time.sleep(0.02)


if len(sys.argv) > 1:
    for name in sys.argv[1:]:
        press(name)
else:
    for line in sys.stdin:
        press(line.strip())
        print("pressed " + line.strip(), flush=True)
x11.XCloseDisplay(display)
