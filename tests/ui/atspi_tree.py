#!/usr/bin/env python3
"""What a screen reader sees of the window program, over AT-SPI.

Starts brevant-driver on the simulated keyboard with its accessibility bridge on, and walks its
accessibility tree as a screen reader does: the main window with the keyboard window, every page
of the keyboard window, the key dialog (opened through a key's menu) and the settings dialog. No
node the keyboard can reach may lack a role or a name. Then it uses the accessibility actions as a
screen reader user would: it presses the "New profile" button and toggles the game mode switch,
and checks the store with brevantctl; it opens the Esc key's menu, chooses "Customize key" and
closes the dialog with its close button.

Run it inside a session bus (dbus-run-session) and an X server (xvfb-run); it prints the node
counts and exits 1 with the faults listed.
"""
import argparse
import ctypes
import ctypes.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

ROLELESS = {pyatspi.ROLE_FILLER, pyatspi.ROLE_UNKNOWN, pyatspi.ROLE_INVALID}


def english(language_folder, section, number):
    """A text of the English language file."""
    in_section = False
    with open(os.path.join(language_folder, "1033.lan"), encoding="utf-8-sig") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith("["):
                in_section = line.strip("[]") == section
            elif in_section and line.startswith(f"{number}="):
                return line.split("=", 1)[1]
    raise SystemExit(f"no text {section} {number}")


def children(node):
    try:
        count = node.childCount
    except Exception:
        return []
    out = []
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            out.append(child)
    return out


def shown(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


class Walk:
    def __init__(self):
        self.all = 0
        self.focusable = 0
        self.named_focusable = 0
        self.unnamed_filler = 0
        self.faults = []

    def visit(self, node, path="", depth=0):
        if depth > 40 or not shown(node):
            return
        self.all += 1
        role = node.getRole()
        name = (node.name or "").strip()
        if role in ROLELESS and not name:
            self.unnamed_filler += 1
        if node.getState().contains(pyatspi.STATE_FOCUSABLE):
            self.focusable += 1
            if role in ROLELESS or not name:
                self.faults.append(f"{path}/{node.getRoleName()} \"{name}\"")
            else:
                self.named_focusable += 1
        for child in children(node):
            self.visit(child, f"{path}/{node.getRoleName()}", depth + 1)


def find(node, role, name=None, depth=0):
    """The first shown node of that role (and name) under node."""
    if depth > 40:
        return None
    if node.getRole() == role and (name is None or (node.name or "") == name) and shown(node):
        return node
    for child in children(node):
        found = find(child, role, name, depth + 1)
        if found is not None:
            return found
    return None


def act(node, action):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if action not in names:
        raise SystemExit(f"{node.getRoleName()} \"{node.name}\" offers {names}, not {action}")
    actions.doAction(names.index(action))


def press_keys(*names):
    """Presses and lets go of each key (X keysym names) on the X display, through XTest."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        raise SystemExit("the X display could not be opened to press keys")
    try:
        for name in names:
            code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
            for down in (1, 0):
                xtst.XTestFakeKeyEvent(display, code, down, 0)
                x11.XFlush(display)
                time.sleep(0.15)
    finally:
        x11.XCloseDisplay(display)


def wait_for(what, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = what()
        if found is not None:
            return found
        time.sleep(0.1)
    return None


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app.name == name:
            return app
    return None


def walk_dialog(what, dialog):
    """Walks a dialog, prints its counts and returns its faults."""
    walk = Walk()
    walk.visit(dialog)
    print(f"{what} \"{dialog.name}\": {walk.all} nodes, "
          f"{walk.named_focusable} of {walk.focusable} focusable named")
    return [f"{what}: {f}" for f in walk.faults]


def dialog_named(app, name):
    """The shown dialog of that name, else None."""
    for window in children(app):
        if window.getRole() == pyatspi.ROLE_DIALOG and window.name == name and shown(window):
            return window
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--ctl", required=True)
    parser.add_argument("--language", required=True, help="the language folder")
    args = parser.parse_args()

    home = tempfile.mkdtemp(prefix="brevant-atspi-")
    runtime = os.path.join(home, "runtime")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(home, "config"),
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    env.pop("QT_QPA_PLATFORM", None)

    def ctl(*words):
        done = subprocess.run([args.ctl, "--simulate", *words], env=env, capture_output=True,
                              text=True, timeout=60)
        if done.returncode != 0:
            raise SystemExit(f"brevantctl {' '.join(words)}: {done.stderr}")
        return done.stdout

    program = subprocess.Popen([args.driver, "--simulate", "--open", "0"], env=env)
    faults = []
    try:
        app = wait_for(lambda: application("Brevant Driver"))
        if app is None:
            raise SystemExit("the program did not appear on the accessibility bus")
        frame = wait_for(lambda: find(app, pyatspi.ROLE_PAGE_TAB_LIST) and app)
        tabs = find(app, pyatspi.ROLE_PAGE_TAB_LIST)
        if tabs is None:
            raise SystemExit("no page tab list: the keyboard window did not open")

        total = Walk()
        pages = children(tabs)
        print(f"{len(pages)} pages")
        for page in pages:
            act(page, "Press")
            if wait_for(lambda: page.getState().contains(pyatspi.STATE_SELECTED) or None) is None:
                faults.append(f"page \"{page.name}\" was not selected by its Press action")
            time.sleep(0.3)
            walk = Walk()
            walk.visit(app)
            print(f"page \"{page.name}\": {walk.all} nodes, "
                  f"{walk.named_focusable} of {walk.focusable} focusable named, "
                  f"{walk.unnamed_filler} unnamed filler")
            faults += [f"page \"{page.name}\": {f}" for f in walk.faults]
            total.all = max(total.all, walk.all)

        act(pages[0], "Press")
        time.sleep(0.3)
        # A button pressed through its action: a new profile is stored.
        profiles_before = len(ctl("profiles", "list").strip().splitlines())
        new_profile = find(app, pyatspi.ROLE_PUSH_BUTTON, english(args.language, "KB.DIALOG", 100))
        if new_profile is None:
            raise SystemExit("no New profile button")
        act(new_profile, "Press")
        if wait_for(lambda: len(ctl("profiles", "list").strip().splitlines()) > profiles_before
                    or None, 10) is None:
            faults.append("pressing New profile stored no profile")

        # A switch toggled through its action: game mode is stored.
        act(pages[-1], "Press")
        time.sleep(0.3)
        game_mode = lambda: re.search(r"gamemode\D*(\d)", ctl("settings", "show")).group(1)
        before = game_mode()
        switch = find(app, pyatspi.ROLE_CHECK_BOX, english(args.language, "KB.DIALOG", 700))
        if switch is None:
            raise SystemExit("no Game mode switch")
        was_checked = switch.getState().contains(pyatspi.STATE_CHECKED)
        act(switch, "Toggle")
        if wait_for(lambda: game_mode() != before or None, 10) is None:
            faults.append("toggling Game mode stored nothing")
        if switch.getState().contains(pyatspi.STATE_CHECKED) == was_checked:
            faults.append("the Game mode switch does not say it changed")

        # The key dialog, through the Esc key's menu on the keys page.
        act(pages[0], "Press")
        time.sleep(0.3)
        esc = find(app, pyatspi.ROLE_LIST_ITEM, "Esc")
        customise = english(args.language, "KB.DIALOG", 162)
        if esc is None:
            faults.append("no Esc key on the keyboard picture")
        else:
            # A pop-up menu is announced by its events, not listed in the tree: it is used
            # from the keyboard, as a screen reader user does (its last item is the dialog).
            act(esc, "ShowMenu")
            time.sleep(1.0)
            press_keys("Up", "Return")
            dialog = wait_for(lambda: dialog_named(app, customise))
            if dialog is None:
                faults.append(f"choosing \"{customise}\" opened no dialog")
            else:
                faults += walk_dialog("key dialog", dialog)
                close = find(dialog, pyatspi.ROLE_PUSH_BUTTON,
                             english(args.language, "KB.DIALOG", 2))
                if close is None:
                    faults.append("the key dialog has no close button")
                else:
                    act(close, "Press")
                    if wait_for(lambda: None if dialog_named(app, customise) else True,
                                10) is None:
                        faults.append("the key dialog's close button left it open")

        # The settings dialog, from the main window's settings button.
        settings = find(app, pyatspi.ROLE_PUSH_BUTTON, english(args.language, "MAIN.DIALOG", 50))
        if settings is None:
            faults.append("no Settings button on the main window")
        else:
            act(settings, "Press")
            dialog = wait_for(
                lambda: dialog_named(app, english(args.language, "MAIN.DIALOG", 50)))
            if dialog is None:
                faults.append("pressing Settings opened no dialog")
            else:
                faults += walk_dialog("settings dialog", dialog)
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
        shutil.rmtree(home, ignore_errors=True)

    for fault in faults:
        print("FAULT:", fault)
    print("accessibility tree:", "faults" if faults else "every reachable node has a role and a name")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
