#!/usr/bin/env python3
"""crash_order.py on small hand-written traces: a run that keeps every rule
passes; the same run with one step dropped or moved breaks the rules that
depend on that step, and only those."""
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crash_order  # noqa: E402

HOME = "/h"
LIB = HOME + "/Documents/VexaloKaraokeVideos"
STAGE = LIB + "/__tmp_extract__"
CATALOGUE = {1: [{"name": "Un - A.mp4"}], 2: [{"name": "Deux - B.mp4"}]}


def small_file(tag, name, text, fd=3):
    """name written as name.tmp, flushed, renamed, the folder synced."""
    tmp = "%s/%s.tmp" % (LIB, name)
    data = text.replace("\n", "\\n").replace('"', '\\"')
    return [
        (tag + ":open", 'openat(AT_FDCWD<%s>, "%s", O_WRONLY|O_CREAT|O_TRUNC|O_CLOEXEC, 0644) = %d<%s>'
         % (HOME, tmp, fd, tmp)),
        (tag + ":write", 'write(%d<%s>, "%s", %d) = %d' % (fd, tmp, data, len(text), len(text))),
        (tag + ":flush", "fdatasync(%d<%s>) = 0" % (fd, tmp)),
        (tag + ":close", "close(%d<%s>) = 0" % (fd, tmp)),
        (tag + ":rename", 'rename("%s", "%s/%s") = 0' % (tmp, LIB, name)),
        (tag + ":sync", "fsync(4<%s>) = 0" % LIB),
    ]


def package(n, video, pending_after):
    part, whole = "%s/k%d.zip.part" % (LIB, n), "%s/k%d.zip" % (LIB, n)
    partial = ".%s.partial" % video
    lines = [
        ("k%d:open" % n, 'openat(AT_FDCWD<%s>, "%s", O_WRONLY|O_CREAT|O_TRUNC|O_CLOEXEC, 0666) = 5<%s>'
         % (HOME, part, part)),
        ("k%d:write" % n, 'write(5<%s>, "PK\\3\\4\\0\\0"..., 1048576) = 1048576' % part),
        ("k%d:flush" % n, "fsync(5<%s>) = 0" % part),
        ("k%d:close" % n, "close(5<%s>) = 0" % part),
        ("k%d:rename" % n, 'rename("%s", "%s") = 0' % (part, whole)),
        ("k%d:sync" % n, "fsync(4<%s>) = 0" % LIB),
        ("x%d:mkdir" % n, 'mkdir("%s", 0777) = 0' % STAGE),
        ("x%d:dir" % n, 'openat(AT_FDCWD<%s>, "%s", O_RDONLY|O_DIRECTORY|O_CLOEXEC) = 6<%s>' % (HOME, STAGE, STAGE)),
        ("x%d:open" % n, 'openat(6<%s>, "%s", O_WRONLY|O_CREAT|O_TRUNC|O_NOFOLLOW|O_CLOEXEC, 0644) = 7<%s/%s>'
         % (STAGE, partial, STAGE, partial)),
        ("x%d:write" % n, 'write(7<%s/%s>, "\\0\\0\\0\\34ftyp"..., 1048576) = 1048576' % (STAGE, partial)),
        ("x%d:flush" % n, "fdatasync(7<%s/%s>) = 0" % (STAGE, partial)),
        ("x%d:close" % n, "close(7<%s/%s>) = 0" % (STAGE, partial)),
        ("x%d:name" % n, 'renameat(6<%s>, "%s", 6<%s>, "%s") = 0' % (STAGE, partial, STAGE, video)),
        ("x%d:move" % n, 'rename("%s/%s", "%s/%s") = 0' % (STAGE, video, LIB, video)),
        ("x%d:sync" % n, "fsync(4<%s>) = 0" % LIB),
    ]
    lines += small_file("p%d" % n, "update.pending", pending_after)
    lines += [
        ("x%d:delete" % n, 'unlink("%s") = 0' % whole),
        ("x%d:rmdir" % n, 'rmdir("%s") = 0' % STAGE),
    ]
    return lines


def setup_run():
    """A first start that keeps every rule: the pending list before the local
    copy, each package flushed, installed, its videos synced, then deleted."""
    return [
        ("mkdir", 'mkdir("%s", 0777) = 0' % LIB),
        ("libdir", 'openat(AT_FDCWD<%s>, "%s", O_RDONLY|O_DIRECTORY|O_CLOEXEC) = 4<%s>' % (HOME, LIB, LIB)),
    ] + small_file("pending", "update.pending", "1\n2\n") \
      + small_file("manifest", "update.json", '{"version": 2}') \
      + package(1, "Un - A.mp4", "2\n") + package(2, "Deux - B.mp4", "")


def drop(*tags):
    return lambda lines: [l for l in lines if l[0] not in tags]


def both(*changes):
    """Several changes, one after the other."""
    def change(lines):
        for c in changes:
            lines = c(lines)
        return lines
    return change


ALIAS = HOME + "/Docs"  # a link to HOME/Documents


def through_a_link(lines):
    """Every path spelled with the home's Documents reached through a link:
    the kernel resolves them, and strace shows the resolved path only on
    descriptors."""
    out = []
    for l in lines:
        call, sep, result = l[1].partition(") = ")
        call = call.replace('"%s/Documents' % HOME, '"%s' % ALIAS)
        out.append((l[0], call + sep + result) + tuple(l[2:]))
    return out


def garbled(tag):
    """The line of tag cut short, as a trace written by a process killed
    mid-line would hold it."""
    return lambda lines: [(l[0], l[1][:len(l[1]) // 2]) if l[0] == tag else l for l in lines]


def never_resumed(tag, pid="8"):
    """The call of tag starts on another thread and the trace ends before it returns."""
    def change(lines):
        out = [l for l in lines if l[0] != tag]
        line = [l for l in lines if l[0] == tag][0]
        return out + [(tag, line[1].rsplit(") = ", 1)[0] + " <unfinished ...>", pid)]
    return change


def move_before(group, other):
    """Moves every line of a group ("manifest": "manifest:open", …) before other."""
    def member(line):
        return line[0] == group if ":" in group else line[0].split(":")[0] == group

    def change(lines):
        moved = [l for l in lines if member(l)]
        rest = [l for l in lines if not member(l)]
        at = [l[0] for l in rest].index(other) if ":" in other else \
            [l[0].split(":")[0] for l in rest].index(other)
        return rest[:at] + moved + rest[at:]
    return change


def pending_list(text):
    """The first pending list written with other numbers."""
    def change(lines):
        return [(l[0], 'write(3<%s/update.pending.tmp>, "%s", %d) = %d'
                 % (LIB, text.replace("\n", "\\n"), len(text), len(text))) if l[0] == "pending:write" else l
                for l in lines]
    return change


def cut_by(tag, other, pid="8"):
    """The call of tag starts, another thread runs other, then tag returns:
    tag takes effect after other."""
    def change(lines):
        out = []
        for l in lines:
            if l[0] == tag:
                call, result = l[1].rsplit(") = ", 1)
                out.append((tag, call + " <unfinished ...>", pid))
                held = (tag + ":end", "<... %s resumed>) = %s" % (call.split("(", 1)[0], result), pid)
            elif l[0] == other:
                out.append(l)
                out.append(held)
            else:
                out.append(l)
        return out
    return change


def in_place(lines):
    """update.json written under its own name."""
    out = []
    for l in lines:
        if l[0].startswith("manifest:"):
            l = (l[0], l[1].replace(LIB + "/update.json.tmp", LIB + "/update.json"))
            if l[0] == "manifest:rename":
                continue
        out.append(l)
    return out


def unnamed_manifest(lines):
    """update.json written as Qt's QSaveFile does: an O_TMPFILE file, flushed, linked."""
    out = []
    for l in lines:
        if l[0] == "manifest:open":
            out.append((l[0], 'openat(AT_FDCWD<%s>, "%s", O_RDWR|O_CLOEXEC|O_TMPFILE, 0666) = 3<%s/#77>(deleted)'
                        % (HOME, LIB, LIB)))
        elif l[0] in ("manifest:write", "manifest:flush", "manifest:close"):
            out.append((l[0], l[1].replace("3<%s/update.json.tmp>" % LIB, "3<%s/#77>(deleted)" % LIB)))
        elif l[0] == "manifest:rename":
            out.append((l[0], 'linkat(AT_FDCWD<%s>, "/proc/self/fd/3", AT_FDCWD<%s>, "%s/update.json", '
                        "AT_SYMLINK_FOLLOW) = 0" % (HOME, HOME, LIB)))
        else:
            out.append(l)
    # The descriptor closes after the link.
    close = [l for l in out if l[0] == "manifest:close"]
    out = [l for l in out if l[0] != "manifest:close"]
    at = [l[0] for l in out].index("manifest:rename") + 1
    return out[:at] + close + out[at:]


CASES = [
    # name, change to the good run, rules then broken
    ("the good run", lambda lines: lines, set()),
    ("the local copy as an unnamed file, linked", unnamed_manifest, set()),
    ("a part renamed unflushed", drop("k1:flush"), {"R1"}),
    ("a part renamed while its flush runs on", cut_by("k1:flush", "k1:rename"), {"R1"}),
    ("a flush cut by another thread, done before the rename", cut_by("k1:flush", "k1:close"), set()),
    # Unflushed, it is no installed video either: the package goes too early.
    ("a video named unflushed in staging", drop("x1:flush"), {"R1", "R2", "R3"}),
    ("the local copy renamed unflushed", drop("manifest:flush"), {"R1"}),
    ("the local copy written in place", in_place, {"R1"}),
    ("a package deleted before its video moves", move_before("x1:delete", "x1:move"), {"R2"}),
    # Until a later sync, the moved video may be lost and the list no longer has it.
    ("a package deleted before the folder is synced", drop("x1:sync", "p1:sync"), {"R2", "R3"}),
    ("the local copy before the pending list", move_before("manifest", "pending"), {"R3"}),
    ("a pending list without a package not yet fetched", pending_list("1\n"), {"R3"}),
    # k1.zip is there until its videos are in: it still counts.
    ("a package dropped from the pending list while its file is there", move_before("p1", "x1:open"), set()),
    # A name counts once the folder is synced: before, a power cut takes it back.
    ("the pending list's name not synced before the local copy", drop("pending:sync"), {"R3"}),
    ("a package's name not synced, the pending list already without it",
     both(drop("k1:sync"), move_before("p1", "x1:open")), {"R3"}),
    ("both folder syncs removed", both(drop("pending:sync", "k1:sync"), move_before("p1", "x1:open")), {"R3"}),
    # Paths through a link are the library's all the same.
    ("the good run through a link to the library", through_a_link, set()),
    ("a part renamed unflushed, through a link", both(drop("k1:flush"), through_a_link), {"R1"}),
    # What the replay cannot read is no call to leave out.
    ("a line of the library cut short", garbled("k1:rename"), {"U"}),
    ("a call on the library never resumed", never_resumed("x2:delete"), {"U", "E"}),
    # The run must be whole.
    ("a package never deleted", drop("x2:delete"), {"E"}),
    ("a video never moved in", both(drop("x2:move"), drop("x2:delete")), {"E"}),
]


class CrashOrder(unittest.TestCase):
    def run_trace(self, lines):
        with tempfile.NamedTemporaryFile("w", suffix=".strace", delete=False) as trace:
            for line in lines:
                trace.write("%s %s\n" % (line[2] if len(line) > 2 else "7", line[1]))
        try:
            initial = {"library": LIB, "scope": HOME, "exists": False, "files": {}}
            return crash_order.replay(trace.name, initial, CATALOGUE, set(), {1, 2})
        finally:
            os.unlink(trace.name)

    def test_cases(self):
        for name, change, broken in CASES:
            with self.subTest(name):
                model = self.run_trace(change(setup_run()))
                found = {v.rule for v in model.violations}
                self.assertEqual(found, broken, [v.message for v in model.violations])
                self.assertGreater(len(model.history), 18)

    def test_a_trace_of_one_call(self):
        """A trace that holds a single library call is no run: what it
        misses is named."""
        model = self.run_trace(setup_run()[:2])
        self.assertEqual({v.rule for v in model.violations}, {"E"})
        message = model.violations[0].message
        for missing in ("k1.zip never deleted", "k2.zip never deleted", "Un - A.mp4 never moved into the library"):
            self.assertIn(missing, message)

    def test_damaged_package(self):
        """An update whose leftover k2.zip is damaged: listed as owed, then
        deleted, fetched again and installed. With its own rule it passes;
        deleted before it is listed, it breaks that rule; taken for a sound
        package, R2 would fail it."""
        initial = {"library": LIB, "scope": HOME, "exists": True,
                   "files": {"update.json": {"text": '{"version": 2}'}, "Un - A.mp4": {}, "k2.zip": {}}}
        whole = "%s/k2.zip" % LIB
        found_damaged = [
            ("libdir", 'openat(AT_FDCWD<%s>, "%s", O_RDONLY|O_DIRECTORY) = 4<%s>' % (HOME, LIB, LIB)),
            ("d:mkdir", 'mkdir("%s", 0777) = 0' % STAGE),
        ] + small_file("owed", "update.pending", "2\n") + [
            ("d:delete", 'unlink("%s") = 0' % whole),
        ]
        run = found_damaged + package(2, "Deux - B.mp4", "")
        cases = [
            (run, {2}, set()),
            # Then the local copy claims a package that nothing owes (R3 too).
            (move_before("d:delete", "owed")(run), {2}, {"R4", "R3"}),
            (drop("owed:sync")(run), {2}, {"R4", "R3"}),
            (run, set(), {"R2"}),
        ]
        for lines, damaged, broken in cases:
            with self.subTest(damaged=damaged, broken=broken):
                with tempfile.NamedTemporaryFile("w", suffix=".strace", delete=False) as trace:
                    trace.write("".join("7 %s\n" % l[1] for l in lines))
                try:
                    model = crash_order.replay(trace.name, initial, CATALOGUE, {1}, {2}, damaged)
                finally:
                    os.unlink(trace.name)
                self.assertEqual({v.rule for v in model.violations}, broken,
                                 [v.message for v in model.violations])

    def test_update_from_an_installed_library(self):
        """An update of an installed library that claims the new version
        only at its end keeps R3; claiming it first breaks it."""
        initial = {"library": LIB, "scope": HOME, "exists": True,
                   "files": {"update.json": {"text": '{"version": 1}'}, "Un - A.mp4": {}}}
        run = [("libdir", 'openat(AT_FDCWD<%s>, "%s", O_RDONLY|O_DIRECTORY) = 4<%s>' % (HOME, LIB, LIB))]
        run += package(2, "Deux - B.mp4", "") + small_file("manifest", "update.json", '{"version": 2}')
        for lines, broken in ((run, set()), (move_before("manifest", "k2")(run), {"R3"})):
            with self.subTest(broken=broken):
                with tempfile.NamedTemporaryFile("w", suffix=".strace", delete=False) as trace:
                    trace.write("".join("7 %s\n" % l[1] for l in lines))
                try:
                    model = crash_order.replay(trace.name, initial, CATALOGUE, {1}, {2})
                finally:
                    os.unlink(trace.name)
                self.assertEqual({v.rule for v in model.violations}, broken,
                                 [v.message for v in model.violations])

    def test_strace_strings(self):
        for text, expected in [
            (r"abc", b"abc"),
            (r"\0\1\10\t\n\377", b"\x00\x01\x08\t\n\xff"),
            (r"\0001", b"\x001"),
            (r"Deuxi\303\250me \76 x", "Deuxième > x".encode()),
            (r"\"q\"\\", b'"q"\\'),
            (r"\x41\x42", b"AB"),
        ]:
            with self.subTest(text=text):
                self.assertEqual(crash_order.unescape(text), expected)


if __name__ == "__main__":
    unittest.main(verbosity=1)
