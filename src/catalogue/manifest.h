#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <stdexcept>

namespace vexalo {

// A manifest that cannot be read: not JSON, or its top level is not an object.
class ManifestError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The text form of the manifest's "version": an integer gives its digits, a
// string itself, null or a missing member "null", true/false their names, a
// number with a fraction or exponent a text that is no whole number, an array
// "[…]" and an object "{…}". Throws ManifestError when the manifest is unreadable.
QString manifestVersionText(const QByteArray &manifestJson);

// What the manifest says of one package: its size in bytes and the SHA-256 of
// its bytes, in lower-case hexadecimal.
struct PackageDigest
{
    qint64 size = -1;   // -1: not checked
    QByteArray sha256;  // empty: not checked
};

// The optional member "packages" ({"k1.zip": {"size": …, "sha256": "…"}, …}),
// by package number, the hash in lower case. Empty when the manifest has no
// such member. An entry without a whole non-negative size and a 64-digit
// hexadecimal hash, or under another name than k{N}.zip, is ignored. Throws
// ManifestError when the manifest is unreadable.
QHash<int, PackageDigest> manifestPackageDigests(const QByteArray &manifestJson);

// The text read as a whole decimal number, or defaultValue when it is not one.
int versionNumber(const QString &text, int defaultValue = 1);

} // namespace vexalo
