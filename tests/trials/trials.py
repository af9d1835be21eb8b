#!/usr/bin/env python3
"""Drives the real player under an X display as a user does, and looks at
what it leaves in its library folder.

  trials.py kill   --count N …   kill trials: a run killed at a random moment,
                                 then finished by a second start
  trials.py record --kind K …    one clean run under strace, for crash_order.py

The player is started with a fresh home of its own each time, pointed at a
local origin. Buttons are found on screen by their colour (the deep purple of
the Material palette) and clicked with xdotool. Only one player runs at a
time: each is killed before the next starts.
"""
import argparse
import ctypes
import ctypes.util
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

LIBRARY = os.path.join("Documents", "VexaloKaraokeVideos")
STAGING = "__tmp_extract__"
PACKAGE = re.compile(r"^k([1-9][0-9]*)\.zip$")
PART = re.compile(r"^k([1-9][0-9]*)\.zip\.part$")

PURPLE = (0x67, 0x3A, 0xB7)
BACKGROUND = (0xE4, 0x44, 0x2A)
WIDTH, HEIGHT = 1280, 760
SIDE_BAR_WIDTH = 300

# Seconds a library must stay unchanged and idle to count as settled.
QUIET = 2.0

# A start killed after a video is seen moved in runs under strace, which
# makes each rename and unlink wait this long once done: the moves into the
# library, the package's deletion and the small files' renames (std::rename
# and unlink; the staging folder's own renameat and unlinkat are left alone).
# A kill between two moves, or between the moves and the package's deletion,
# then lands by design rather than by luck (those calls take microseconds).
SLOW_CALL_SECONDS = 0.05
SLOWED = ["strace", "-f", "-qq", "--seccomp-bpf", "-o", "/dev/null", "-e", "trace=rename,unlink",
          "-e", "inject=rename,unlink:delay_exit=%d" % int(SLOW_CALL_SECONDS * 1e6)]


class HarnessError(Exception):
    """The harness could not drive the player: no verdict on the library."""


def log(*parts):
    print(*parts, flush=True)


VERBOSE = bool(os.environ.get("TRIALS_VERBOSE"))
STARTED = time.monotonic()


def trace(*parts):
    """Steps of the harness itself, on standard error, with TRIALS_VERBOSE=1."""
    if VERBOSE:
        print("[%7.2f]" % (time.monotonic() - STARTED), *parts, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- the screen

class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _Screen:
    """The X screen read with libX11's XGetImage: a few milliseconds, where
    ImageMagick's import takes half a second."""

    def __init__(self):
        self.x = None
        try:
            x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
            x.XOpenDisplay.restype = ctypes.c_void_p
            x.XOpenDisplay.argtypes = [ctypes.c_char_p]
            x.XDefaultRootWindow.restype = ctypes.c_ulong
            x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            x.XGetImage.restype = ctypes.POINTER(_XImage)
            x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
            x.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
            display = x.XOpenDisplay(None)
            if display:
                self.x, self.display, self.root = x, display, x.XDefaultRootWindow(display)
        except (OSError, AttributeError):
            self.x = None

    def grab(self):
        if self.x is None:
            return None
        image = self.x.XGetImage(self.display, self.root, 0, 0, WIDTH, HEIGHT, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        try:
            im = image.contents
            if im.bits_per_pixel != 32 or im.bytes_per_line != WIDTH * 4 or im.byte_order != 0:
                return None
            raw = ctypes.string_at(im.data, WIDTH * HEIGHT * 4)  # B, G, R, unused
        finally:
            self.x.XDestroyImage(image)
        rgb = bytearray(WIDTH * HEIGHT * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = raw[2::4], raw[1::4], raw[0::4]
        return bytes(rgb)


_screen = None


def grab():
    """The whole X screen as RGB bytes."""
    global _screen
    if _screen is None:
        _screen = _Screen()
    data = _screen.grab()
    if data is None:
        data = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "rgb:-"],
                              check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    if len(data) < WIDTH * HEIGHT * 3:
        raise HarnessError("screen grab too small: %d bytes" % len(data))
    return data


def pixel(image, x, y):
    i = (y * WIDTH + x) * 3
    return image[i], image[i + 1], image[i + 2]


def x_display_alive():
    number = os.environ.get("DISPLAY", "").lstrip(":").split(".")[0]
    return os.path.exists("/tmp/.X11-unix/X" + number)


def near(colour, target, tolerance=3):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, target))


def purple_boxes(image, x0, x1, y0, y1, step=3):
    """Boxes (x0, y0, x1, y1) of deep purple areas, grouped by rows."""
    rows = []
    for y in range(y0, y1, step):
        xs = [x for x in range(x0, x1, step) if near(pixel(image, x, y), PURPLE)]
        if len(xs) >= 4:
            rows.append((y, min(xs), max(xs)))
    boxes = []
    for y, left, right in rows:
        if boxes and y - boxes[-1][3] <= step * 2:
            b = boxes[-1]
            boxes[-1] = (min(b[0], left), b[1], max(b[2], right), y)
        else:
            boxes.append((left, y, right, y))
    # A button is at least 24 px high and 60 px wide.
    return [b for b in boxes if b[3] - b[1] >= 24 and b[2] - b[0] >= 60]


def find_button(image, screen):
    """The centre of the screen's one button, or None when that screen is not shown."""
    if not near(pixel(image, 20, 20), BACKGROUND):
        return None
    right_is_background = near(pixel(image, WIDTH - 20, 20), BACKGROUND)
    if screen == "setup":
        if not right_is_background:
            return None
        boxes = purple_boxes(image, 0, WIDTH, 0, HEIGHT)
    else:
        if right_is_background:
            return None
        # The update button: the lowest button of the side bar.
        boxes = purple_boxes(image, 0, SIDE_BAR_WIDTH, HEIGHT // 2, HEIGHT)
    if not boxes:
        return None
    b = boxes[-1]
    return ((b[0] + b[2]) // 2, (b[1] + b[3]) // 2)


def region(image, centre, half=40):
    x, y = centre
    rows = []
    for yy in range(max(0, y - 12), min(HEIGHT, y + 12)):
        i = (yy * WIDTH + max(0, x - half)) * 3
        rows.append(image[i:i + 2 * half * 3])
    return b"".join(rows)


def click(x, y):
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
    # Out of the way, so that no hover colours the next screen grab.
    subprocess.run(["xdotool", "mousemove", str(WIDTH - 2), str(HEIGHT - 2)], check=True)


# --------------------------------------------------------------- the library

def library_of(home):
    return os.path.join(home, LIBRARY)


def read_text(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return None


def manifest_version(path):
    text = read_text(path)
    if text is None:
        return None
    try:
        version = json.loads(text).get("version")
        return version if isinstance(version, int) else "?"
    except (ValueError, AttributeError):
        return "?"


def pending_numbers(path):
    text = read_text(path)
    if text is None:
        return None
    return [line.strip() for line in text.splitlines() if line.strip()]


def lock_holders():
    """Inode numbers of files with a lock held, from /proc/locks."""
    inodes = set()
    try:
        with open("/proc/locks") as f:
            for line in f:
                fields = line.split()
                for field in fields:
                    if field.count(":") == 2:
                        inodes.add(int(field.rsplit(":", 1)[1]))
                        break
    except OSError:
        pass
    return inodes


def lock_held(library, player_pid):
    path = os.path.join(library, "vexalo.lock")
    try:
        st = os.stat(path)
    except OSError:
        return False
    if st.st_ino in lock_holders():
        return True
    first = (read_text(path) or "").split("\n", 1)[0].strip()
    return player_pid is not None and first == str(player_pid)


def listing(library):
    """{name: size} at the top level; the staging folder's names under STAGING/."""
    entries = {}
    try:
        with os.scandir(library) as it:
            for e in it:
                try:
                    entries[e.name] = e.stat(follow_symlinks=False).st_size if not e.is_dir() else -1
                except OSError:
                    pass
    except OSError:
        return None
    staging = os.path.join(library, STAGING)
    if STAGING in entries:
        try:
            for root, _, files in os.walk(staging):
                for name in files:
                    rel = os.path.relpath(os.path.join(root, name), library)
                    entries[rel] = -2
        except OSError:
            pass
    return entries


def busy(entries):
    """Leftovers of a job under way: parts, packages, staging, or no local copy yet."""
    if entries is None:
        return True
    for name in entries:
        if name == STAGING or PART.match(name) or PACKAGE.match(name):
            return True
    return "update.json" not in entries


def describe(library, catalogue, version):
    """One line of what the library holds, for the trial's report."""
    entries = listing(library)
    if entries is None:
        return "no library folder"
    names = catalogue.all_names(version)
    known = catalogue.all_names()
    videos = [n for n in entries if n.endswith(".mp4") and "/" not in n]
    parts, packages, other = [], [], []
    for name, size in sorted(entries.items()):
        if "/" in name or name == STAGING or name.endswith(".mp4"):
            continue
        if PART.match(name):
            parts.append("k%s(%.1fM)" % (PART.match(name).group(1), size / 2**20))
        elif PACKAGE.match(name):
            packages.append("k" + PACKAGE.match(name).group(1))
        elif name not in ("update.json", "update.pending"):
            other.append(name)
    words = ["videos %d/%d" % (len([v for v in videos if v in names]), len(names))]
    strays = [v for v in videos if v not in known]
    if strays:
        words.append("stray videos %s" % ",".join(strays))
    if parts:
        words.append("parts " + ",".join(parts))
    if packages:
        words.append("packages " + ",".join(packages))
    if STAGING in entries:
        staged = [n.split("/", 1)[1] for n in entries if n.startswith(STAGING + "/")]
        whole = len([n for n in staged if n.endswith(".mp4")])
        words.append("staging (%d whole, %d partial)" % (whole, len(staged) - whole))
    version = manifest_version(os.path.join(library, "update.json"))
    words.append("update.json v%s" % version if version is not None else "no update.json")
    pending = pending_numbers(os.path.join(library, "update.pending"))
    if pending is not None:
        words.append("pending " + (",".join(pending) or "(empty)"))
    if other:
        words.append("also " + ",".join(other))
    return ", ".join(words)


class Catalogue:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            self.packages = {int(k): v for k, v in json.load(f)["packages"].items()}

    def videos(self, version):
        return [v for n in sorted(self.packages) if n <= version for v in self.packages[n]]

    def all_names(self, version=None):
        return {v["name"] for v in self.videos(version or max(self.packages))}


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def listed_videos(library):
    """What a scan would list now: the paths ending in .mp4 directly in the
    library, without __tmp_extract__ or .DS_Store in them."""
    try:
        names = os.listdir(library)
    except OSError:
        return []
    paths = [os.path.join(library, n) for n in names]
    return [p for p in paths if p.endswith(".mp4") and "__tmp_extract__" not in p and ".DS_Store" not in p]


def check_listed_videos(library, catalogue):
    """The faults of the videos a scan lists: each must be a published one, byte for byte."""
    published = {v["name"]: v for v in catalogue.videos(max(catalogue.packages))}
    faults = []
    for path in listed_videos(library):
        name = os.path.basename(path)
        video = published.get(name)
        if video is None:
            faults.append("lists %s, which no package holds" % name)
        elif not os.path.isfile(path):
            faults.append("lists %s, which is no file" % name)
        elif os.path.getsize(path) != video["size"] or sha256_of(path) != video["sha256"]:
            faults.append("lists %s damaged (%d bytes)" % (name, os.path.getsize(path)))
    return faults


def kill_point(library, catalogue, packages):
    """Where a kill fell in the installation of one of these packages:
    "between moves" when some of its videos are in the library and the
    others whole in the staging folder; "before deletion" when all are in
    and its file is still there; None otherwise."""
    entries = listing(library) or {}
    staged = {os.path.basename(n) for n in entries if n.startswith(STAGING + "/") and n.endswith(".mp4")}
    for n in packages:
        names = [v["name"] for v in catalogue.packages.get(n, [])]
        moved = [v for v in names if v in entries]
        if 0 < len(moved) < len(names) and all(v in entries or v in staged for v in names):
            return "between moves"
        if names and len(moved) == len(names) and "k%d.zip" % n in entries:
            return "before deletion"
    return None


def check_library(library, catalogue, version, players=None):
    """The faults of a library that should hold the catalogue at this version.
    players: {pid: "which start"}, to say whose lock file is left over."""
    faults = []
    expected = {v["name"]: v for v in catalogue.videos(version)}
    try:
        names = sorted(os.listdir(library))
    except OSError:
        return ["no library folder"]
    for name, video in expected.items():
        path = os.path.join(library, name)
        if not os.path.isfile(path):
            faults.append("missing %s" % name)
        elif os.path.getsize(path) != video["size"] or sha256_of(path) != video["sha256"]:
            faults.append("damaged %s (%d bytes)" % (name, os.path.getsize(path)))
    for name in names:
        if name in expected:
            continue
        if name == "update.json":
            found = manifest_version(os.path.join(library, name))
            if found != version:
                faults.append("update.json says version %s, not %d" % (found, version))
        elif name == "vexalo.lock":
            pid = (read_text(os.path.join(library, name)) or "").split("\n", 1)[0].strip()
            owner = (players or {}).get(pid, "another process")
            faults.append("left over: vexalo.lock (pid %s, %s)" % (pid, owner))
        else:
            faults.append("left over: %s%s" % (name, "/" if os.path.isdir(os.path.join(library, name)) else ""))
    if "update.json" not in names:
        faults.append("no update.json")
    return faults


# ---------------------------------------------------------------- the player

class Player:
    def __init__(self, args, home, origin, log_name, wrapper=()):
        self.args = args
        self.home = home
        env = dict(os.environ)
        env.pop("USERPROFILE", None)
        env["HOME"] = home
        env["VEXALO_CONTENT_BASE_URL"] = origin["url"]
        env["VEXALO_EXTRA_CA_CERTS"] = args.ca
        env["VEXALO_PROBE_HOST"] = "127.0.0.1:%s" % origin["port"]
        self.log = open(os.path.join(home, log_name), "wb")
        self.process = subprocess.Popen(list(wrapper) + [args.player], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT, cwd=home)
        trace("player started:", log_name, "pid", self.process.pid)
        self.pid = self.process.pid if not wrapper else None

    def player_pid(self):
        """The player's own pid (the child of a wrapper such as strace)."""
        if self.pid is None:
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                try:
                    with open("/proc/%d/task/%d/children" % (self.process.pid, self.process.pid)) as f:
                        children = f.read().split()
                    if children:
                        self.pid = int(children[0])
                        break
                except OSError:
                    pass
                time.sleep(0.05)
        return self.pid

    def alive(self):
        return self.process.poll() is None

    def kill(self):
        """kill -9, and wait until it is gone."""
        pid = self.player_pid()
        if pid is not None:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self._reap()

    def quit(self):
        """As a window closed from outside: SIGTERM, then SIGKILL if it lingers."""
        pid = self.player_pid()
        if pid is not None:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.kill()
        self._reap()

    def _reap(self):
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()

    def wait_for(self, screen, timeout=40):
        """Waits until the screen shows, unchanged for 0.3 s (no transition
        under way); the button's centre and the pixels around it."""
        deadline = time.monotonic() + timeout
        since, last = None, None
        while time.monotonic() < deadline:
            if not self.alive():
                raise HarnessError("the player exited (status %s) before its %s screen showed"
                                   % (self.process.returncode, screen))
            if os.environ.get("DISPLAY") and not x_display_alive():
                raise HarnessError("the X display %s is gone" % os.environ["DISPLAY"])
            image = grab()
            button = find_button(image, screen)
            seen = (button, region(image, button)) if button else None
            if seen is None or seen != last:
                since, last = time.monotonic(), seen
            elif time.monotonic() - since >= 0.3:
                return seen
            time.sleep(0.1)
        raise HarnessError("the %s screen did not show within %d s" % (screen, timeout))

    def press(self, screen):
        """Clicks the screen's button, and again if the screen did not react;
        the moment of the click that took."""
        for attempt in range(3):
            button, before = self.wait_for(screen)
            trace("%s screen shown, click at %s" % (screen, button))
            click(*button)
            clicked = time.monotonic()
            deadline = clicked + 5
            while time.monotonic() < deadline:
                time.sleep(0.2)
                image = grab()
                if find_button(image, screen) != button or region(image, button) != before:
                    trace("the click took")
                    return clicked
        raise HarnessError("the %s screen's button did not react to three clicks" % screen)


def settle(library, player, timeout, start=None):
    """Waits until the job has ended: nothing left over and no change for QUIET s.
    The seconds from start (now by default) until that calm began, or None on a time-out."""
    start = start if start is not None else time.monotonic()
    calm_since, last = None, None
    while time.monotonic() - start < timeout:
        entries = listing(library)
        idle = not busy(entries) and not lock_held(library, player.player_pid())
        if idle and entries == last:
            if time.monotonic() - calm_since >= QUIET:
                trace("calm")
                return calm_since - start
        else:
            calm_since = time.monotonic()
        last = entries if idle else None
        if not player.alive():
            return None if not idle else time.monotonic() - start
        time.sleep(0.1)
    return None


# ----------------------------------------------------------------- the trials

class Stage:
    """Observable moments of a job, seen from its library folder."""

    def __init__(self, library, initial):
        self.library = library
        self.initial = initial
        self.manifest = self._manifest_id()

    def _manifest_id(self):
        try:
            st = os.stat(os.path.join(self.library, "update.json"))
            return (st.st_ino, st.st_mtime_ns, st.st_size)
        except OSError:
            return None

    def reached(self, stage):
        try:
            names = os.listdir(self.library)
        except OSError:
            return False
        if stage == "part":
            return any(PART.match(n) for n in names)
        if stage == "package":
            return any(PACKAGE.match(n) for n in names)
        if stage == "staging":
            return STAGING in names
        if stage == "moved":
            return any(n.endswith(".mp4") and n not in self.initial for n in names)
        if stage == "manifest":
            return ("update.pending" in names or self._manifest_id() != self.manifest)
        raise ValueError(stage)


# The stages a trial aims at, in turn; the first is taken by the first trial
# that aims at a stage (CI's second of each kind).
STAGES = {
    "setup": ["moved", "manifest", "part", "package", "staging"],
    "update": ["moved", "part", "package", "staging", "manifest"],
}


class Trials:
    def __init__(self, args):
        self.args = args
        self.catalogue = Catalogue(args.catalogue)
        self.origins = {
            "setup": {"url": args.origin3, "port": args.origin3.rsplit(":", 1)[1], "version": 3},
            "update": {"url": args.origin5, "port": args.origin5.rsplit(":", 1)[1], "version": 5},
        }
        self.work = args.work
        self.kept = 0

    def fresh_home(self, name, template=None):
        home = os.path.join(self.work, name)
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        if template:
            shutil.copytree(template, library_of(home), symlinks=True)
        return home

    def drop(self, home, whole):
        """A home is kept for a look when its trial failed (the first few only)."""
        if not whole and self.kept < self.args.keep:
            self.kept += 1
            log("    kept for a look: %s" % home)
            return
        shutil.rmtree(home, ignore_errors=True)

    def clean_run(self, kind, home):
        """One run to its end, as a user makes it: the seconds from the press to the calm."""
        origin = self.origins[kind]
        player = Player(self.args, home, origin, "player-clean.log")
        try:
            clicked = player.press("setup" if kind == "setup" else "karaoke")
            took = settle(library_of(home), player, self.args.timeout, clicked)
        finally:
            player.quit()
            trace("quit")
        if took is None:
            raise HarnessError("the unkilled %s run did not settle within %d s" % (kind, self.args.timeout))
        return took

    def references(self):
        """Unkilled runs: how long each kind lasts, and the library at version 3."""
        home = self.fresh_home("reference-setup")
        self.setup_seconds = self.clean_run("setup", home)
        faults = check_library(library_of(home), self.catalogue, 3)
        log("reference setup: %.2f s, %s" % (self.setup_seconds, "whole" if not faults else
                                              "BROKEN: " + "; ".join(faults)))
        if faults:
            raise HarnessError("the unkilled setup does not give a whole library")
        self.template = os.path.join(self.work, "library-v3")
        shutil.rmtree(self.template, ignore_errors=True)
        shutil.copytree(library_of(home), self.template, symlinks=True)
        try:
            os.remove(os.path.join(self.template, "vexalo.lock"))
        except OSError:
            pass
        shutil.rmtree(home, ignore_errors=True)

        home = self.fresh_home("reference-update", self.template)
        self.update_seconds = self.clean_run("update", home)
        faults = check_library(library_of(home), self.catalogue, 5)
        log("reference update: %.2f s, %s" % (self.update_seconds, "whole" if not faults else
                                               "BROKEN: " + "; ".join(faults)))
        shutil.rmtree(home, ignore_errors=True)
        if faults:
            raise HarnessError("the unkilled update does not give a whole library")

    def trial(self, kind, number, rng):
        """Returns the trial's outcome: "whole", "broken", "missed" (the stage
        it aimed at never showed: no kill) or "harness" (it could not be run),
        and where the kill fell (kill_point)."""
        origin = self.origins[kind]
        home = self.fresh_home("%s-%d" % (kind, number), self.template if kind == "update" else None)
        library = library_of(home)
        stage = Stage(library, set(os.listdir(library)) if os.path.isdir(library) else set())
        packages = range(1, 4) if kind == "setup" else range(4, 6)

        # Every other trial at a random time of an unkilled run's length; the
        # others at a random short delay after an observable stage. A run
        # killed after a video is seen moved in is slowed (SLOWED): the next
        # moves and the package's deletion each take SLOW_CALL_SECONDS, and
        # the delay spans them.
        seconds = self.setup_seconds if kind == "setup" else self.update_seconds
        if number % 2 == 1:
            plan = ("time", rng.uniform(0.0, seconds), None)
        else:
            stages = STAGES[kind]
            aimed = stages[(number // 2 - 1) % len(stages)]
            plan = ("stage", rng.uniform(0.0, 3 * SLOW_CALL_SECONDS if aimed == "moved" else 0.3), aimed)
        slowed = plan[2] == "moved"

        player = Player(self.args, home, origin, "player-1.log", SLOWED if slowed else ())
        moment = ""
        try:
            button, _ = player.wait_for("setup" if kind == "setup" else "karaoke")
            click(*button)
            pressed = time.monotonic()
            if plan[0] == "time":
                time.sleep(plan[1])
            else:
                deadline = pressed + 2 * seconds + 10
                while not stage.reached(plan[2]) and time.monotonic() < deadline:
                    time.sleep(0.003)
                if not stage.reached(plan[2]):
                    # No kill: the run was never where the trial aimed.
                    player.quit()
                    log("%-6s #%-3d no kill: %s never seen within %.0f s | NOT A KILL"
                        % (kind, number, plan[2], 2 * seconds + 10))
                    self.drop(home, True)
                    return "missed", None
                seen = "%s seen at %.2fs" % (plan[2], time.monotonic() - pressed)
                time.sleep(plan[1])
            at = time.monotonic() - pressed
            player.kill()
            trace("killed")
            if plan[0] == "time":
                moment = "t=%.2fs" % at
            else:
                moment = "t=%.2fs (%s, +%.2fs)" % (at, seen, plan[1])
            # The library as the kill left it: what a scan lists must be whole.
            on_disk = describe(library, self.catalogue, origin["version"])
            point = kill_point(library, self.catalogue, packages)
            at_kill = check_listed_videos(library, self.catalogue)

            # The second start, finished as a user would.
            has_video = any(n.endswith(".mp4") for n in os.listdir(library)) if os.path.isdir(library) else False
            screen = "karaoke" if has_video else "setup"
            players = {str(player.pid): "the killed start"}
            player = Player(self.args, home, origin, "player-2.log")
            players[str(player.pid)] = "the finishing start"
            player.press(screen)
            took = settle(library, player, self.args.timeout)
            ended = None if player.alive() else player.process.returncode
            player.quit()
            trace("quit")
            faults = ["at the kill, the scan " + f for f in at_kill]
            faults += check_library(library, self.catalogue, origin["version"], players)
            trace("checked")
            if ended is not None:
                faults.insert(0, "the finishing start exited by itself (status %s)" % ended)
            elif took is None:
                faults.insert(0, "no calm within %d s" % self.args.timeout)
            verdict = "whole" if not faults else "BROKEN: " + "; ".join(faults)
            log("%-6s #%-3d kill %s%s%s | at kill: %s | then %s | %s"
                % (kind, number, moment, " slowed" if slowed else "", " [%s]" % point if point else "", on_disk,
                   "setup screen" if screen == "setup" else "Mettre à jour", verdict))
            self.drop(home, not faults)
            return ("whole" if not faults else "broken"), point
        except HarnessError as error:
            if player.alive():
                player.kill()
            log("%-6s #%-3d %s | HARNESS: %s" % (kind, number, moment or "not killed", error))
            self.drop(home, False)
            return ("broken" if moment else "harness"), None
        finally:
            if player.alive():
                player.kill()


def command_kill(args):
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    log("kill trials: %d of each kind, seed %d" % (args.count, seed))
    trials = Trials(args)
    try:
        trials.references()
    except HarnessError as error:
        log("HARNESS: %s" % error)
        log("trials killed=0 whole=0")
        return 2
    outcomes = {"whole": 0, "broken": 0, "missed": 0, "harness": 0}
    points = {"between moves": 0, "before deletion": 0}
    for number in range(1, args.count + 1):
        for kind in ("setup", "update"):
            outcome, point = trials.trial(kind, number, rng)
            outcomes[outcome] += 1
            if point:
                points[point] += 1
    killed = outcomes["whole"] + outcomes["broken"]
    if outcomes["harness"]:
        log("%d trials could not be run to their kill" % outcomes["harness"])
    if outcomes["missed"]:
        log("%d trials never saw the stage they aimed at: no kill, not counted" % outcomes["missed"])
    log("trials killed=%d whole=%d between_moves=%d before_deletion=%d missed=%d"
        % (killed, outcomes["whole"], points["between moves"], points["before deletion"], outcomes["missed"]))
    return 0 if outcomes["whole"] == killed and not outcomes["harness"] else 1


def damage(path):
    """Flips a byte in the middle of a file: inside a video's data, for a package of stored videos."""
    with open(path, "r+b") as f:
        f.seek(os.path.getsize(path) // 2)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 0xFF]))


def command_record(args):
    """One clean run under strace; writes the library's first state beside the trace."""
    trials = Trials(args)
    kind = args.kind
    home = trials.fresh_home("record-" + kind, args.template if kind == "update" else None)
    library = library_of(home)
    for leftover in args.leftover:
        shutil.copy(leftover, library)
        if args.damage_leftovers:
            damage(os.path.join(library, os.path.basename(leftover)))
    initial = {"library": os.path.realpath(library), "scope": os.path.realpath(home),
               "exists": os.path.isdir(library), "files": {}}
    if os.path.isdir(library):
        for name in os.listdir(library):
            path = os.path.join(library, name)
            text = read_text(path) if name in ("update.json", "update.pending") else None
            initial["files"][name] = {"dir": os.path.isdir(path), "text": text}
        subprocess.run(["sync"], check=True)
    with open(args.trace + ".initial.json", "w", encoding="utf-8") as f:
        json.dump(initial, f, ensure_ascii=False)
    origin = trials.origins[kind]
    wrapper = ["strace", "-f", "--seccomp-bpf", "-y", "-s", "65536", "-o", args.trace,
               "-e", "trace=" + args.syscalls]
    player = Player(args, home, origin, "player-strace.log", wrapper)
    try:
        player.press("setup" if kind == "setup" else "karaoke")
        took = settle(library, player, args.timeout)
    except HarnessError as error:
        log("%s run under strace: HARNESS: %s" % (os.path.basename(args.trace), error))
        return 2
    finally:
        player.quit()
    faults = check_library(library, trials.catalogue, origin["version"])
    if took is None:
        faults.insert(0, "no calm within %d s" % args.timeout)
    name = os.path.basename(args.trace).rsplit(".", 1)[0]
    log("%s run under strace: %s" % (name, "whole" if not faults else "BROKEN: " + "; ".join(faults)))
    if args.keep_library:
        shutil.rmtree(args.keep_library, ignore_errors=True)
        shutil.copytree(library, args.keep_library, symlinks=True)
        try:
            os.remove(os.path.join(args.keep_library, "vexalo.lock"))
        except OSError:
            pass
    shutil.rmtree(home, ignore_errors=True)
    return 0 if not faults else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--player", required=True)
    parser.add_argument("--catalogue", required=True, help="catalogue.json")
    parser.add_argument("--origin3", required=True, help="URL of the origin with k1 … k3")
    parser.add_argument("--origin5", required=True, help="URL of the origin with k1 … k5")
    parser.add_argument("--ca", required=True, help="the local CA's PEM file")
    parser.add_argument("--work", required=True, help="where the homes go")
    parser.add_argument("--timeout", type=int, default=60, help="seconds a job may take")
    sub = parser.add_subparsers(dest="command", required=True)
    kill = sub.add_parser("kill")
    kill.add_argument("--count", type=int, required=True)
    kill.add_argument("--seed", type=int)
    kill.add_argument("--keep", type=int, default=3, help="failed trials whose home is kept")
    record = sub.add_parser("record")
    record.add_argument("--kind", choices=["setup", "update"], required=True)
    record.add_argument("--trace", required=True)
    record.add_argument("--syscalls", required=True)
    record.add_argument("--template", help="the library at version 3, for an update")
    record.add_argument("--leftover", action="append", default=[],
                        help="a file a killed run left, copied into the library first (k4.zip)")
    record.add_argument("--damage-leftovers", action="store_true",
                        help="flip a byte in the middle of each leftover: a package that fails its checksum")
    record.add_argument("--keep-library", help="copy the library here once the run has ended")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    args.work = os.path.realpath(args.work)
    return command_kill(args) if args.command == "kill" else command_record(args)


if __name__ == "__main__":
    sys.exit(main())
