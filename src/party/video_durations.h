#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace vexalo {

// How long the library's videos last, each read once from its MP4 movie
// header on a worker thread of its own (a few small reads, no decoding),
// never on the calling thread, and kept for the rest of the run.
class VideoDurations : public QObject
{
    Q_OBJECT

public:
    // What a video whose header cannot be read is taken to last.
    static constexpr double kTypicalSongSeconds = 210;

    explicit VideoDurations(QObject *parent = nullptr);

    // Reads the title's video in the library folder, unless it is known or
    // being read already.
    void request(const QString &title);
    // The seconds the title's video lasts, once read: kTypicalSongSeconds
    // when its header could not be read. Nothing before.
    std::optional<double> seconds(const QString &title) const;

signals:
    // A video's length is known, or that it cannot be known.
    void read(const QString &title);

private:
    QHash<QString, double> m_known;
    QSet<QString> m_reading;
};

// The duration in a video file's movie header; nothing when it has none or
// cannot be read. Blocks on the file: for worker threads.
std::optional<double> videoFileDuration(const QString &path);

} // namespace vexalo
