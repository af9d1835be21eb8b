#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Builds ZIP archives for the tests, hostile ones included.
struct ZipEntry
{
    QString name;           // stored exactly as given
    QByteArray content;     // ignored for folders
    bool symlink = false;   // stored as a Unix symbolic link whose target is content
    bool compress = false;  // deflate instead of store
};

// Writes the archive; folders are entries whose name ends with "/".
bool writeZip(const QString &path, const QList<ZipEntry> &entries);

// Flips a byte in the stored data of the first occurrence of marker in the
// file, so that the entry holding it fails its CRC check.
bool corruptFirst(const QString &path, const QByteArray &marker);
