#!/usr/bin/env python3
"""Replays an strace record of one player run, call by call, on a model of its
library folder, and checks at every prefix of the run that a crash there
would leave a library the next start can repair (the method of the ALICE
study of crash consistency: the order of writes, flushes and renames).

  R1  A video (*.mp4), a package (k{N}.zip), update.json or update.pending
      takes its final name by a rename only once its data is flushed
      (fsync/fdatasync after its last write); it is never written in place.
      Files are followed through renames: a video moved from the staging
      folder keeps the flushed state it had there.
  R2  A package k{N}.zip is deleted only once every video of the package is
      in the library folder under its name, flushed, and the library folder
      has been synced after those renames.
  R3  The local copy never claims a package that is neither installed nor
      present: for every n from 1 to update.json's version, n was installed
      before the run, or its videos are in the library (flushed, folder
      synced), or k{n}.zip exists, or update.pending lists n. A name counts
      only once the library folder was synced after it was made (a power cut
      before may take it back): k{n}.zip from then on, and update.pending's
      list as of the last sync (while its new name is not synced, a number
      counts only when both the old and the new list hold it).
  R4  A package found damaged (--damaged) is deleted only once update.pending
      lists it, synced: it is owed, and the next update fetches it again.
      R2 does not apply to that deletion.
  E   The run is whole: every package it installs (--expect) is deleted, and
      each of its videos moved into the library, somewhere in the trace.
  U   Every line that involves the library is understood: one the replay
      cannot parse would be an effect left out.

Paths are compared resolved: a path spelled through a link (the home
given through a symbolic link, say) is mapped to the path the kernel
reports for it (strace -y annotates descriptors with their resolved path),
from the first call that shows both spellings, and through the aliases
that TRACE.initial.json may list.

The trace is read as `strace -f -y -s 65536` writes it. Each call takes
effect when it returns (a call cut by another thread's line counts at its
"resumed" line). Only paths inside the library folder are modelled.

Usage: crash_order.py TRACE --initial TRACE.initial.json --catalogue catalogue.json
                      [--installed 1-3] [--expect 4-5] [--damaged 4] [--name setup]
Exit status 1 when any rule is broken.
"""
import argparse
import json
import os
import re
import sys

FINAL = re.compile(r"(^k[1-9][0-9]*\.zip$)|(\.mp4$)|(^update\.json$)|(^update\.pending$)")
PACKAGE = re.compile(r"^k([1-9][0-9]*)\.zip$")
SMALL_LIMIT = 1 << 20

LINE = re.compile(r"^(\d+) +(.*)$")
CALL = re.compile(r"^([a-z_0-9]+)\(")
UNFINISHED = " <unfinished ...>"
RESUMED = re.compile(r"^<\.\.\. ([a-z_0-9]+) resumed>(.*)$")
STRING = re.compile(r'"(?:[^"\\]|\\.)*"(?:\.\.\.)?', re.S)
ANGLE = re.compile(r"<(?:[^>\\]|\\.)*>(?:\(deleted\))?", re.S)
DELIMITERS = re.compile(r'["{}\[\]()<,]')
RETURN = re.compile(r"\s*=\s*(-?\d+|\?)(<(?:[^>\\]|\\.)*>)?")
LONG_STRING = re.compile(r'"(?:[^"\\]|\\.){60,}"(?:\.\.\.)?', re.S)
FD = re.compile(r"^(-?\d+|AT_FDCWD)(<(?:[^>\\]|\\.)*>)?(\(deleted\))?$", re.S)

RELEVANT = {
    "open", "openat", "openat2", "creat", "write", "pwrite64", "writev", "pwritev", "pwritev2",
    "rename", "renameat", "renameat2", "link", "linkat", "unlink", "unlinkat", "mkdir", "mkdirat",
    "rmdir", "fsync", "fdatasync", "ftruncate", "truncate", "fallocate", "chdir", "fchdir",
    "sync", "syncfs", "copy_file_range", "sendfile", "splice", "close",
}
SIMPLE_ESCAPES = {"n": 10, "t": 9, "r": 13, "v": 11, "f": 12, "a": 7, "b": 8, "\\": 92, '"': 34, "'": 39}


def unescape(text):
    """The bytes of an strace string body (without its quotes)."""
    if "\\" not in text:
        return text.encode("latin-1")
    out = bytearray()
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c != "\\":
            out.append(ord(c))
            i += 1
            continue
        nxt = text[i + 1]
        if nxt in "01234567":
            j = i + 1
            while j < n and j < i + 4 and text[j] in "01234567":
                j += 1
            out.append(int(text[i + 1:j], 8) & 0xFF)
            i = j
        elif nxt == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(SIMPLE_ESCAPES.get(nxt, ord(nxt)))
            i += 2
    return bytes(out)


def path_text(annotation):
    """'</a/b>' or '</a/b>(deleted)' -> ('/a/b', deleted)."""
    deleted = annotation.endswith("(deleted)")
    if deleted:
        annotation = annotation[:-len("(deleted)")]
    return unescape(annotation[1:-1]).decode("utf-8", "surrogateescape"), deleted


def split_arguments(text, start):
    """Top-level arguments of a call from text[start:] (just after its '('),
    and the position just after its closing ')'; None if it does not close."""
    args, depth, i, begin = [], 0, start, start
    while True:
        m = DELIMITERS.search(text, i)
        if not m:
            return None, None
        i = m.start()
        c = text[i]
        if c == '"':
            s = STRING.match(text, i)
            if not s:
                return None, None
            i = s.end()
        elif c == "<":
            s = ANGLE.match(text, i)
            i = s.end() if s else i + 1
        elif c in "{[(":
            depth += 1
            i += 1
        elif c in "}]":
            depth -= 1
            i += 1
        elif c == ")":
            if depth == 0:
                args.append(text[begin:i].strip())
                return args, i + 1
            depth -= 1
            i += 1
        else:  # ","
            if depth == 0:
                args.append(text[begin:i].strip())
                begin = i + 1
            i += 1


class Call:
    __slots__ = ("number", "pid", "name", "args", "ret", "ret_path", "text")

    def __init__(self, number, pid, name, args, ret, ret_path, text):
        self.number, self.pid, self.name, self.args = number, pid, name, args
        self.ret, self.ret_path, self.text = ret, ret_path, text


def read_calls(path, shorten=lambda text: text, involves=lambda raw: False, unparsed=None):
    """The relevant completed calls of a trace, in completion order. Lines
    that involve the library (involves(raw)) but cannot be replayed are
    appended to unparsed as (line number, text): a relevant call whose
    arguments or result cannot be read, a result the trace does not give
    (= ?), a resumption whose start is unknown, a start never resumed."""
    pending = {}
    skipped = unparsed if unparsed is not None else []

    def drop(number, raw):
        if involves(raw):
            skipped.append((number, shorten(raw)))

    with open(path, "r", encoding="latin-1") as trace:
        for number, raw in enumerate(trace, 1):
            raw = raw.rstrip("\n")
            m = LINE.match(raw)
            if not m:
                drop(number, raw)
                continue
            pid, rest = m.group(1), m.group(2)
            r = RESUMED.match(rest)
            if r:
                started = pending.pop(pid, None)
                if started is None:
                    drop(number, raw)
                    continue
                rest = started[1] + r.group(2)
            elif rest.endswith(UNFINISHED):
                c = CALL.match(rest)
                if c and c.group(1) in RELEVANT:
                    pending[pid] = (number, rest[:-len(UNFINISHED)])
                continue
            c = CALL.match(rest)
            if not c or c.group(1) not in RELEVANT:
                continue
            args, end = split_arguments(rest, c.end())
            if args is None:
                drop(number, raw)
                continue
            ret = RETURN.match(rest, end)
            if not ret or ret.group(1) == "?":
                drop(number, raw)
                continue
            ret_path = path_text(ret.group(2))[0] if ret.group(2) else None
            yield Call(number, pid, c.group(1), args, int(ret.group(1)), ret_path, shorten(rest))
    for number, text in pending.values():
        drop(number, text)


def fd_of(token):
    """(number, path or None, deleted) of an fd argument."""
    m = FD.match(token)
    if not m:
        return None, None, False
    path = None
    deleted = bool(m.group(3))
    if m.group(2):
        path, deleted2 = path_text(m.group(2))
        deleted = deleted or deleted2
    return m.group(1), path, deleted


def string_of(token):
    """(bytes, whole) of a string argument."""
    truncated = token.endswith("...")
    body = token[:-3] if truncated else token
    return unescape(body[1:-1]), not truncated


class Inode:
    __slots__ = ("is_dir", "dirty", "content")

    def __init__(self, is_dir=False, content=b""):
        self.is_dir = is_dir
        self.dirty = False
        self.content = content  # bytes of small files, None when unknown


class Violation:
    def __init__(self, rule, key, call, message):
        self.rule, self.key, self.call, self.message = rule, key, call, message
        self.until = None


class Model:
    def __init__(self, library, initial, catalogue, installed, expected=(), damaged=()):
        self.library = library
        # Files are followed within the home folder, so that one moved into
        # the library from elsewhere in it keeps its state; rules hold for
        # the library folder only.
        self.scope = initial.get("scope", library)
        self.names = {}            # absolute path -> Inode, within the scope
        self.unsynced = {}         # folder path -> names added or removed since its last sync
        self.offsets = {}          # fd number -> offset, for small files
        self.fds = {}              # fd number -> Inode, for files within the scope
        self.cwd = None
        self.catalogue = catalogue
        self.installed_before = installed
        self.violations = []
        self.open_claims = {}      # n -> Violation of R3 still standing
        self.reported = set()
        self.history = []          # every call on the library, for context
        # Spellings of a path through links, and the resolved path each stands for.
        self.aliases = sorted(((os.path.normpath(k), os.path.normpath(v))
                               for k, v in initial.get("aliases", {}).items()), key=lambda a: -len(a[0]))
        self.expected = set(expected)
        self.damaged = set(damaged)     # packages whose next deletion is of a damaged file
        self.deleted = {}               # n -> deletions of k{n}.zip seen
        self.moved = set()              # videos moved into the library
        self.checked = {"R1": 0, "R2": 0, "R3": 0, "R4": 0}
        self.claims_checked = 0
        if initial["exists"]:
            self.names[library] = Inode(True)
            for name, info in initial["files"].items():
                text = info.get("text")
                inode = Inode(info.get("dir", False), text.encode("utf-8") if text is not None else None)
                self.names[os.path.join(library, name)] = inode
        # What a power cut now would leave of the library's names: as of its
        # last sync (the harness syncs before the run).
        self.durable_names = set()
        self.durable_pending = set()
        self.note_library_synced()

    # -- paths
    def inside(self, path):
        return path is not None and (path == self.scope or path.startswith(self.scope + "/"))

    def in_library(self, path):
        return path is not None and (path == self.library or path.startswith(self.library + "/"))

    def resolve(self, dirfd_token, path_token):
        path = string_of(path_token)[0].decode("utf-8", "surrogateescape")
        if path.startswith("/"):
            return self.unalias(os.path.normpath(path))
        base = self.cwd
        if dirfd_token is not None:
            _, dir_path, _ = fd_of(dirfd_token)
            if dir_path is not None:
                base = dir_path
        if base is None:
            return None
        return self.unalias(os.path.normpath(os.path.join(base, path)))

    def unalias(self, path):
        """The resolved path for a spelling through a link."""
        for spelled, real in self.aliases:
            if path == spelled or path.startswith(spelled + "/"):
                return real + path[len(spelled):]
        return path

    def learn_alias(self, spelled, resolved):
        """An open whose path was spelled otherwise than the kernel resolved
        it: the differing leading parts are two names of one folder."""
        if spelled is None or resolved is None or spelled == resolved or not resolved.startswith("/"):
            return
        a, b = spelled.split("/"), resolved.split("/")
        if a[-1] != b[-1]:
            return  # not the same file (an unnamed one made in a folder, say)
        while len(a) > 1 and len(b) > 1 and a[-1] == b[-1]:
            a.pop()
            b.pop()
        prefix, real = "/".join(a), "/".join(b)
        if prefix and real and (prefix, real) not in self.aliases:
            self.aliases.append((prefix, real))
            self.aliases.sort(key=lambda alias: -len(alias[0]))

    def note_cwd(self, call):
        for token in call.args[:1]:
            if token.startswith("AT_FDCWD<"):
                self.cwd = fd_of(token)[1]

    def inode_at(self, path):
        """The file at path; one unknown so far is taken as whole and flushed."""
        inode = self.names.get(path)
        if inode is None and self.inside(path):
            inode = Inode(False, None)
            self.names[path] = inode
        return inode

    def inode_of_fd(self, token):
        """The number, path and file behind a descriptor; no file outside the library."""
        number, path, deleted = fd_of(token)
        if not self.inside(path):
            return number, path, None
        return number, path, self.fds.get(int(number)) if deleted else self.inode_at(path)

    def touch_folder(self, path):
        folder = os.path.dirname(path)
        self.unsynced.setdefault(folder, set()).add(os.path.basename(path))

    # -- rules
    def violate(self, rule, key, call, message):
        if (rule, key) in self.reported:
            return None
        self.reported.add((rule, key))
        v = Violation(rule, key, call, message)
        v.index = len(self.history) - 1 if self.history and self.history[-1] is call else len(self.history)
        self.violations.append(v)
        return v

    def check_final_name(self, path, inode, call, source):
        name = os.path.basename(path)
        if inode is None or inode.is_dir or not FINAL.search(name) or not self.in_library(path):
            return
        if name.endswith(".partial"):
            return
        self.checked["R1"] += 1
        if inode.dirty:
            self.violate("R1", ("name", path), call,
                         "%s takes its final name (from %s) before its data was flushed: "
                         "no fsync/fdatasync after its last write" % (self.short(path), source))

    def check_written_in_place(self, path, call):
        name = os.path.basename(path)
        if FINAL.search(name) and not name.endswith(".partial") and self.in_library(path):
            self.violate("R1", ("in place", path), call,
                         "%s is written in place under its final name" % self.short(path))

    def package_videos(self, n):
        return [v["name"] for v in self.catalogue.get(n, [])]

    def installation_gap(self, n):
        """Why package n is not durably installed; None when it is."""
        if n in self.installed_before:
            return None
        videos = self.package_videos(n)
        if not videos:
            return "no such package in the catalogue"
        unsynced = self.unsynced.get(self.library, set())
        missing = unflushed = unsynced_names = 0
        for name in videos:
            inode = self.names.get(os.path.join(self.library, name))
            if inode is None:
                missing += 1
            elif inode.dirty:
                unflushed += 1
            elif name in unsynced:
                unsynced_names += 1
        if missing:
            return "%d of its %d videos not in the library" % (missing, len(videos))
        if unflushed:
            return "%d of its videos not flushed" % unflushed
        if unsynced_names:
            return "its videos moved in, but the library folder not synced since"
        return None

    def check_package_deletion(self, n, call):
        self.deleted[n] = self.deleted.get(n, 0) + 1
        if n in self.damaged:
            # A damaged package: owed before it goes, whatever its videos.
            self.damaged.discard(n)
            self.checked["R4"] += 1
            if n not in self.pending_durable():
                self.violate("R4", n, call, "k%d.zip, found damaged, deleted while update.pending does not list it "
                             "(synced): nothing owes it any more" % n)
            return
        self.checked["R2"] += 1
        unsynced = self.unsynced.get(self.library, set())
        problems = []
        for name in self.package_videos(n):
            inode = self.names.get(os.path.join(self.library, name))
            if inode is None:
                staged = [p for p in self.names if p.startswith(self.library + "/__tmp_extract__/")
                          and os.path.basename(p) in (name, "." + name + ".partial")]
                problems.append("%s not in the library%s" % (name, " (still in staging)" if staged else ""))
            elif inode.dirty:
                problems.append("%s not flushed" % name)
            elif name in unsynced:
                problems.append("%s moved in, library folder not synced since" % name)
        if problems:
            self.violate("R2", n, call, "k%d.zip deleted while: %s" % (n, "; ".join(problems)))

    def version_claimed(self):
        inode = self.names.get(os.path.join(self.library, "update.json"))
        if inode is None or inode.content is None:
            return 0
        try:
            version = json.loads(inode.content.decode("utf-8")).get("version")
        except (ValueError, UnicodeDecodeError, AttributeError):
            return 0
        return version if isinstance(version, int) and 0 < version < 100000 else 0

    def pending_listed(self):
        inode = self.names.get(os.path.join(self.library, "update.pending"))
        if inode is None or inode.content is None:
            return set()
        numbers = set()
        for line in inode.content.decode("utf-8", "replace").split("\n"):
            if line.strip().isdigit():
                numbers.add(int(line.strip()))
        return numbers

    def note_library_synced(self):
        """The library folder's names, and update.pending's list, are on disk as they stand."""
        self.durable_names = {os.path.basename(p) for p in self.names if os.path.dirname(p) == self.library}
        inode = self.names.get(os.path.join(self.library, "update.pending"))
        if inode is None or not inode.dirty:
            self.durable_pending = self.pending_listed()

    def name_durable(self, name):
        """name is in the library now, and a power cut would leave it there."""
        if os.path.join(self.library, name) not in self.names:
            return False
        return name not in self.unsynced.get(self.library, set()) or name in self.durable_names

    def pending_durable(self):
        """The numbers update.pending lists whatever a power cut now leaves of it."""
        listed = self.pending_listed()
        if "update.pending" not in self.unsynced.get(self.library, set()):
            return listed
        return listed & self.durable_pending

    def check_claims(self, call):
        version = self.version_claimed()
        pending = None
        if version > 0:
            self.checked["R3"] += 1
            self.claims_checked += version
        for n in range(1, version + 1):
            if pending is None:
                pending = self.pending_durable()
            gap = None
            if n not in pending and not self.name_durable("k%d.zip" % n):
                gap = self.installation_gap(n)
            covered = gap is None
            standing = self.open_claims.get(n)
            if not covered and standing is None:
                v = self.violate("R3", (n, call.number), call,
                                 "update.json claims version %d, but package %d is not installed (%s), "
                                 "no k%d.zip is there (synced), and update.pending does not list it (synced)"
                                 % (version, n, gap, n))
                self.open_claims[n] = v
            elif covered and standing is not None:
                standing.until = call
                del self.open_claims[n]
        for n in [n for n in self.open_claims if n > version]:
            self.open_claims.pop(n).until = call

    def short(self, path):
        return os.path.relpath(path, os.path.dirname(self.library))

    # -- the calls
    def apply(self, call):
        name, args = call.name, call.args
        if name in ("openat", "openat2"):
            self.note_cwd(call)
        if call.ret < 0:
            return
        touched = False
        if name in ("open", "openat", "openat2", "creat"):
            if call.ret_path is not None and args:
                spelled = self.resolve(args[0] if name.startswith("openat") else None,
                                       args[1] if name.startswith("openat") else args[0])
                self.learn_alias(spelled, call.ret_path)
            path = call.ret_path
            if not self.inside(path):
                self.fds.pop(call.ret, None)
                return
            flags = args[2] if name == "openat" else args[1] if name == "open" else \
                (args[2] if name == "openat2" else "O_CREAT|O_WRONLY|O_TRUNC")
            if "O_TMPFILE" in flags:
                # A file without a name, until a link gives it one.
                inode = Inode(False)
                self.fds[call.ret] = inode
                self.offsets[call.ret] = 0
                return
            inode = self.names.get(path)
            if inode is None:
                inode = Inode("O_DIRECTORY" in flags)
                self.names[path] = inode
                self.touch_folder(path)
            self.fds[call.ret] = inode
            if "O_TRUNC" in flags and ("O_WRONLY" in flags or "O_RDWR" in flags):
                if inode.content != b"":
                    inode.dirty = True
                    self.check_written_in_place(path, call)
                inode.content = b""
            self.offsets[call.ret] = \
                len(inode.content) if ("O_APPEND" in flags and inode.content is not None) else 0
            touched = self.in_library(path)
        elif name == "close":
            self.fds.pop(int(fd_of(args[0])[0] or -1), None)
        elif name in ("write", "pwrite64", "writev", "pwritev", "pwritev2"):
            number, path, inode = self.inode_of_fd(args[0])
            if inode is None:
                return
            if call.ret > 0:
                inode.dirty = True
                self.check_written_in_place(path, call)
                # The bytes of small files are followed (update.json,
                # update.pending and their temporary files); of others, not.
                fd = int(number)
                offset = int(args[3]) if name == "pwrite64" else self.offsets.get(fd, 0)
                if name == "write":
                    self.offsets[fd] = offset + call.ret
                if inode.content is not None and name in ("write", "pwrite64"):
                    data, whole = string_of(args[1])
                    content = inode.content
                    if whole and len(data) == call.ret and offset + call.ret <= SMALL_LIMIT:
                        content += b"\0" * max(0, offset - len(content))
                        inode.content = content[:offset] + data + content[offset + len(data):]
                    else:
                        inode.content = None
                else:
                    inode.content = None
            touched = self.in_library(path)
        elif name in ("ftruncate", "fallocate"):
            _, path, deleted = fd_of(args[0])
            if deleted or not self.inside(path):
                return
            inode = self.inode_at(path)
            inode.dirty = True
            if name == "ftruncate" and inode.content is not None:
                size = int(args[1])
                inode.content = inode.content[:size] + b"\0" * max(0, size - len(inode.content))
            self.check_written_in_place(path, call)
            touched = self.in_library(path)
        elif name == "truncate":
            path = self.resolve(None, args[0])
            if not self.inside(path):
                return
            inode = self.inode_at(path)
            inode.dirty = True
            inode.content = None
            self.check_written_in_place(path, call)
            touched = self.in_library(path)
        elif name in ("copy_file_range", "sendfile", "sendfile64", "splice"):
            token = args[2] if name in ("copy_file_range", "splice") else args[0]
            _, path, deleted = fd_of(token)
            if deleted or not self.inside(path):
                return
            inode = self.inode_at(path)
            inode.dirty = True
            inode.content = None
            self.check_written_in_place(path, call)
            touched = self.in_library(path)
        elif name in ("fsync", "fdatasync"):
            _, path, inode = self.inode_of_fd(args[0])
            if inode is None:
                return
            inode.dirty = False
            if inode.is_dir:
                self.unsynced.pop(path, None)
                if path == self.library:
                    self.note_library_synced()
            touched = self.in_library(path)
        elif name in ("sync", "syncfs"):
            for inode in self.names.values():
                inode.dirty = False
            self.unsynced.clear()
            self.note_library_synced()
            touched = True
        elif name in ("rename", "renameat", "renameat2"):
            if name == "rename":
                old = self.resolve(None, args[0])
                new = self.resolve(None, args[1])
            else:
                old = self.resolve(args[0], args[1])
                new = self.resolve(args[2], args[3])
            if not (self.inside(old) or self.inside(new)):
                return
            exchange = name == "renameat2" and len(args) > 4 and "RENAME_EXCHANGE" in args[4]
            self.move(old, new, exchange)
            if os.path.dirname(new) == self.library and new.endswith(".mp4"):
                self.moved.add(os.path.basename(new))
            self.touch_folder(old)
            self.touch_folder(new)
            self.check_final_name(new, self.names.get(new), call, self.short(old))
            if exchange:
                self.check_final_name(old, self.names.get(old), call, self.short(new))
            touched = self.in_library(old) or self.in_library(new)
        elif name in ("link", "linkat"):
            new = self.resolve(None, args[1]) if name == "link" else self.resolve(args[2], args[3])
            if not self.inside(new):
                return
            inode, source = self.link_source(call)
            self.names[new] = inode
            self.touch_folder(new)
            self.check_final_name(new, inode, call, "a link to " + source)
            touched = self.in_library(new)
        elif name in ("unlink", "unlinkat", "rmdir"):
            path = self.resolve(None, args[0]) if name in ("unlink", "rmdir") \
                else self.resolve(args[0], args[1])
            if not self.inside(path):
                return
            self.names.pop(path, None)
            for child in [p for p in self.names if p.startswith(path + "/")]:
                del self.names[child]
            self.touch_folder(path)
            m = PACKAGE.match(os.path.basename(path))
            if m and os.path.dirname(path) == self.library and not (name == "unlinkat" and "AT_REMOVEDIR" in args[2]):
                self.check_package_deletion(int(m.group(1)), call)
            touched = self.in_library(path)
        elif name in ("mkdir", "mkdirat"):
            path = self.resolve(None, args[0]) if name == "mkdir" else self.resolve(args[0], args[1])
            if not self.inside(path):
                return
            self.names[path] = Inode(True)
            self.touch_folder(path)
            touched = self.in_library(path)
        elif name == "chdir":
            self.cwd = self.resolve(None, args[0])
        elif name == "fchdir":
            self.cwd = fd_of(args[0])[1] or self.cwd
        if touched:
            self.history.append(call)
            self.check_claims(call)

    def check_whole_run(self, unparsed):
        """E and U, once the whole trace is replayed."""
        missing = []
        for n in sorted(self.expected):
            if not self.deleted.get(n):
                missing.append("k%d.zip never deleted" % n)
            for video in self.package_videos(n):
                if video not in self.moved:
                    missing.append("%s never moved into the library" % video)
        for n in sorted(self.damaged):
            missing.append("k%d.zip, damaged, never deleted" % n)
        if missing:
            v = self.violate("E", "whole", None, "the trace misses what the run must do: " + "; ".join(missing))
            v.index = len(self.history)
        if unparsed:
            v = self.violate("U", "lines", None, "%d line(s) that involve the library could not be replayed, "
                             "first at trace line %d: %s" % (len(unparsed), unparsed[0][0], unparsed[0][1]))
            v.index = len(self.history)

    def summary(self, unparsed):
        moves = sum(len(self.package_videos(n)) for n in self.expected)
        return ("R1 over %d names taken, R2 over %d package deletions, R3 over %d states (%d package claims), "
                "R4 over %d damaged packages, E: %d of %d deletions and %d of %d moves expected seen, "
                "U: %d lines not understood"
                % (self.checked["R1"], self.checked["R2"], self.checked["R3"], self.claims_checked,
                   self.checked["R4"], len([n for n in self.expected if self.deleted.get(n)]), len(self.expected),
                   len([v for n in self.expected for v in self.package_videos(n) if v in self.moved]), moves,
                   len(unparsed)))

    def link_source(self, call):
        """The inode a link names, and how to call it: a path, an open
        descriptor (/proc/self/fd/N, AT_EMPTY_PATH: an O_TMPFILE file)."""
        args = call.args
        if call.name == "linkat":
            path = string_of(args[1])[0].decode("utf-8", "surrogateescape")
            fd = None
            m = re.match(r"^/proc/(?:self|\d+)/fd/(\d+)$", path)
            if m:
                fd = int(m.group(1))
            elif path == "" and "AT_EMPTY_PATH" in args[4]:
                fd = int(fd_of(args[0])[0])
            if fd is not None:
                inode = self.fds.get(fd)
                if inode is None:
                    inode = Inode(False, None)
                    inode.dirty = True
                return inode, "descriptor %d" % fd
            old = self.resolve(args[0], args[1])
        else:
            old = self.resolve(None, args[0])
        if self.inside(old):
            return self.inode_at(old), self.short(old)
        inode = Inode(False, None)
        inode.dirty = True  # from outside the home: its flushes were not followed
        return inode, old

    def move(self, old, new, exchange):
        moved = {p: i for p, i in self.names.items() if p == old or p.startswith(old + "/")}
        if exchange:
            other = {p: i for p, i in self.names.items() if p == new or p.startswith(new + "/")}
            for p in list(moved) + list(other):
                self.names.pop(p, None)
            for p, i in moved.items():
                self.names[new + p[len(old):]] = i
            for p, i in other.items():
                self.names[old + p[len(new):]] = i
            return
        for p in list(moved):
            del self.names[p]
        for p in [p for p in self.names if p == new or p.startswith(new + "/")]:
            del self.names[p]
        if not moved and self.inside(new):
            moved = {old: Inode(False, None)}  # from outside the library: content unknown, not flushed by us
            moved[old].dirty = True
        for p, i in moved.items():
            if self.inside(new + p[len(old):]):
                self.names[new + p[len(old):]] = i


def parse_range(text):
    numbers = set()
    for part in filter(None, (text or "").split(",")):
        if "-" in part:
            a, b = part.split("-", 1)
            numbers.update(range(int(a), int(b) + 1))
        else:
            numbers.add(int(part))
    return numbers


def clip(text, width=200):
    return text if len(text) <= width else text[:width - 3] + "..."


def replay(trace, initial, catalogue, installed, expected=(), damaged=()):
    """The model after every call of the trace, with the rules it saw broken."""
    library = initial["library"]
    model = Model(library, initial, catalogue, installed, expected, damaged)
    home = initial.get("scope", os.path.dirname(library))

    def escaped(path):
        return "".join(chr(b) if 32 <= b < 127 and b not in (34, 92) else "\\%o" % b
                       for b in path.encode("utf-8", "surrogateescape"))

    lib_text, home_text = escaped(library), escaped(home)
    spellings = [lib_text] + [escaped(spelled) for spelled, real in model.aliases
                              if library == real or library.startswith(real + "/")
                              or real.startswith(library + "/") or real == os.path.dirname(library)]

    def shorten(text):
        text = text.replace(lib_text, "LIB").replace(home_text, "HOME")
        return clip(LONG_STRING.sub(lambda m: '"%s"...' % m.group(0)[1:25], text))

    def involves(raw):
        return any(spelling in raw for spelling in spellings) or "VexaloKaraokeVideos" in raw

    model.unparsed = []
    for call in read_calls(trace, shorten, involves, model.unparsed):
        model.apply(call)
    model.check_whole_run(model.unparsed)
    return model


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("trace")
    parser.add_argument("--initial", required=True, help="the library before the run (JSON)")
    parser.add_argument("--catalogue", required=True, help="catalogue.json: each package's videos")
    parser.add_argument("--installed", default="", help="packages installed before the run, e.g. 1-3")
    parser.add_argument("--expect", default="", help="packages the run installs, e.g. 4-5")
    parser.add_argument("--damaged", default="", help="packages the run finds damaged, e.g. 4")
    parser.add_argument("--name", default="run")
    args = parser.parse_args()

    with open(args.initial, encoding="utf-8") as f:
        initial = json.load(f)
    with open(args.catalogue, encoding="utf-8") as f:
        catalogue = {int(k): v for k, v in json.load(f)["packages"].items()}
    print("crash-order %s: LIB is %s" % (args.name, initial["library"]))
    model = replay(args.trace, initial, catalogue, parse_range(args.installed), parse_range(args.expect),
                   parse_range(args.damaged))

    print("crash-order %s: %d calls on the library replayed" % (args.name, len(model.history)))
    if not model.history:
        print("crash-order %s: the trace touches no library file; wrong library path?" % args.name)
        return 1
    for v in model.violations:
        span = ""
        if v.rule == "R3":
            span = " (until trace line %d)" % v.until.number if v.until else " (to the end of the run)"
        where = "at trace line %d" % v.call.number if v.call else "over the whole trace"
        print("%s %s%s: %s" % (v.rule, where, span, v.message))
        for c in model.history[max(0, v.index - 5):v.index + 3]:
            print("    %s %7d | %s" % (">" if c is v.call else " ", c.number, c.text))
    print("crash-order %s: %s" % (args.name, model.summary(model.unparsed)))
    if model.violations:
        counts = {}
        for v in model.violations:
            counts[v.rule] = counts.get(v.rule, 0) + 1
        print("crash-order %s: %s" % (args.name, ", ".join("%s broken %d time(s)" % kv for kv in sorted(counts.items()))))
        return 1
    print("crash-order %s: R1, R2, R3, R4 hold at every prefix; the run is whole and understood" % args.name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
