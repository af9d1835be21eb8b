#!/usr/bin/env python3
"""Writes the extraction target's seed packages into the folder given.

Small ZIP packages shaped like the real ones (videos in nested folders, stored
and deflated, "_" entries, folder entries, Windows separators) and a few
hostile ones (names that climb out, an absolute name, a symbolic link, names
too deep or too long). The
".mp4" contents are a few made-up bytes, not media. The output is the same
on every run."""
import os
import stat
import sys
import zipfile

STAMP = (2024, 1, 1, 0, 0, 0)


def entry(name, compress=zipfile.ZIP_STORED, mode=0o644, folder=False):
    info = zipfile.ZipInfo(name, STAMP)
    info.compress_type = compress
    info.create_system = 3  # Unix, so the mode bits below count
    kind = stat.S_IFDIR if folder else (stat.S_IFLNK if mode == 'link' else stat.S_IFREG)
    info.external_attr = (kind | (0o755 if folder or mode == 'link' else mode)) << 16
    if folder:
        info.external_attr |= 0x10  # MS-DOS folder flag
    return info


def video(seed):
    return b"\x00\x00\x00\x18ftypisom" + bytes((seed * 7 + i) % 256 for i in range(200))


def write(path, members):
    with zipfile.ZipFile(path, "w") as archive:
        for info, data in members:
            archive.writestr(info, data)


def main(out):
    os.makedirs(out, exist_ok=True)
    deflated = zipfile.ZIP_DEFLATED
    write(os.path.join(out, "package.zip"), [
        (entry("songs/", folder=True), b""),
        (entry("songs/Artiste - Titre.mp4"), video(1)),
        (entry("songs/deux/Autre Artiste - Chanson.mp4", deflated), video(2) * 4),
        (entry("_intro.mp4"), video(3)),
        (entry("songs/_bonus.mp4", deflated), video(4)),
        (entry("lisez-moi.txt", deflated), "Paroles et musique : traditionnel.\n".encode()),
        (entry("vide.mp4"), b""),
    ])
    write(os.path.join(out, "windows.zip"), [
        (entry("dossier\\Fr\u00e8re - Jacques.mp4", deflated), video(5)),
        (entry("a/b/c/", folder=True), b""),
        (entry("a/b/c/./../c/Clip.MP4"), video(6)),
        (entry("__MACOSX/._x"), b"\x00\x05\x16\x07"),
    ])
    write(os.path.join(out, "hostile.zip"), [
        (entry("ok.mp4"), video(7)),
        (entry("songs/../../dehors.mp4"), video(8)),
    ])
    write(os.path.join(out, "absolute.zip"), [(entry("/tmp/absolu.mp4"), video(9))])
    write(os.path.join(out, "link.zip"), [
        (entry("lien", mode='link'), b"../../"),
        (entry("lien/x.mp4"), video(10)),
    ])
    write(os.path.join(out, "same-names.zip"), [
        (entry("x"), b"un fichier"),
        (entry("x/y.mp4"), video(11)),
        (entry("z/", folder=True), b""),
        (entry("z"), b"un fichier sur un dossier"),
    ])
    write(os.path.join(out, "empty.zip"), [])
    # Names at and past what the extraction takes and the file system allows.
    write(os.path.join(out, "deep.zip"), [
        (entry("d/" * 31 + "ok.mp4"), video(12)),
        (entry("d/" * 32 + "trop.mp4"), video(13)),
    ])
    write(os.path.join(out, "long-name.zip"), [(entry("n" * 300 + ".mp4"), video(14))])
    write(os.path.join(out, "long-path.zip"), [(entry(("p" * 99 + "/") * 11 + "x.mp4"), video(15))])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make-zip-seeds.py FOLDER")
    main(sys.argv[1])
