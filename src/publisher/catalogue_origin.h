#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace vexalo::publisher {

// One package of the origin, as found on disk.
struct OriginPackage
{
    int number = 0;
    QString path;
    qint64 size = 0;
    QByteArray sha256; // lower-case hexadecimal
};

// A content server's folder: update.json and its packages k1.zip … kN.zip.
struct CatalogueOrigin
{
    QString folder;
    int version = 0;             // 0 for an empty origin
    QByteArray manifest;         // update.json as found; empty when there is none
    QList<OriginPackage> packages; // k1 … kN, in order

    QString manifestPath() const;
    QString packagePath(int number) const;
    static QString packageName(int number);
};

// Reads the origin and checks that its parts agree: with no update.json, no
// package at all (version 0); else an integer "version" N, k1.zip … kN.zip
// present and no later package, and, when the manifest lists "packages", the
// very sizes and SHA-256 of k1 … kN and nothing else. Reads every package
// whole to hash it. Throws PublishError, in French, when they disagree.
CatalogueOrigin readCatalogueOrigin(const QString &folder);

// The lock file that a publication holds in the origin folder while it runs,
// from reading the origin to writing its manifest. Never to be served.
QString originLockPath(const QString &folder);

// The SHA-256 of a file's bytes in lower-case hexadecimal. Throws PublishError.
QByteArray fileSha256(const QString &path);

} // namespace vexalo::publisher
