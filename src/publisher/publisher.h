#pragma once

#include "publisher/catalogue_origin.h"
#include "publisher/publish_error.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace vexalo::publisher {

// A publication refused by its checks: every problem found, one line each.
// Nothing was written.
class PublishRefusal : public PublishError
{
public:
    explicit PublishRefusal(QStringList problems)
        : PublishError(problems.join(u'\n')), m_problems(std::move(problems))
    {
    }
    const QStringList &problems() const { return m_problems; }

private:
    QStringList m_problems;
};

struct Publication
{
    OriginPackage package; // the new package
    QStringList titles;    // its songs, in the order given
    // Each song's ReplayGain track gain in dB, written into its video in the
    // package; nothing for a video without sound.
    QList<std::optional<double>> gains;
    QStringList warnings;  // what went wrong once the manifest announced it; it stands all the same
};

// Adds the videos to the catalogue in originFolder as its next package N+1.
// Holds the origin's lock (originLockPath) for the whole run, and refuses at
// once when another publication holds it. Checks first, and refuses
// (PublishRefusal) without writing anything when a video is missing, is no
// MP4 that libmpv opens, is badly named, repeats a title of an earlier
// package or of the same call (case and accents' encoding ignored), or when
// the origin's manifest and packages disagree. Then measures each video's
// loudness and writes k{N+1}.zip with copies that carry their ReplayGain
// gain (the videos given are only read), and
// only once it is complete, replaces update.json with version N+1 and every
// package's size and SHA-256. A failure before update.json is replaced
// (PublishError) leaves the origin as it was; once it is replaced, the
// package is published and a later trouble is only one of the warnings.
Publication publishVideos(const QString &originFolder, const QStringList &videoPaths);

// Reads the origin as publishVideos does before it writes, and also reads
// every package's list of entries. Throws PublishError when they disagree.
CatalogueOrigin checkOrigin(const QString &originFolder);

} // namespace vexalo::publisher
