#pragma once

#include "publisher/catalogue_origin.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vexalo::publisher {

// The manifest of a catalogue made of packages (k1 … kN, in order):
//   {"version": N, "packages": {"k1.zip": {"size": …, "sha256": "…"}, …}}
// Other members of the previous manifest, if any, are kept in their place.
QByteArray composeManifest(const QByteArray &previous, const QList<OriginPackage> &packages);

// Replaces path's content at once: readers see the old manifest or the new
// one, never a part. Throws PublishError when the old one is still in place.
// Once the new one has taken its name, it stays: what goes wrong after that
// (the folder's list of names not put on the disk) is returned as a warning,
// empty when all went well.
[[nodiscard]] QString writeManifest(const QString &path, const QByteArray &manifest);

} // namespace vexalo::publisher
