#pragma once

#include "playback/mpv_handle.h"

#include <QObject>

#include <memory>

namespace vexalo {

// The engine started ahead for the next player (PlayerOptions::spareEngine),
// so that a song choice does not wait for mpv's start-up. Kept while at
// least one holder wants it; the next player made with the same options
// takes it, and another is started once that song is under way.
class SpareEngine
{
public:
    static void want(bool want);
    // The spare now, if any: the video renderer readies a render context for
    // it ahead too.
    static std::shared_ptr<MpvHandle> current();
    // What became of an engine that was the spare. Read in one step with the
    // taking of the spare, so that an engine is never seen as neither the
    // spare nor taken while a player takes it.
    enum class Fate { Waiting, Taken, Dropped };
    static Fate fate(const MpvHandle &engine);

    // For a player: the spare, marked taken, if it was made with these
    // options; else null.
    static std::shared_ptr<MpvHandle> take(const PlayerOptions &options);
    // Starts a spare on an engine thread, if one is wanted and none with
    // these options waits or is starting.
    static void start(const PlayerOptions &options);
};

// Says, on the interface thread, that a new spare engine waits to be taken:
// the video item that readies it asks for a render pass then.
class SpareEngineNotice : public QObject
{
    Q_OBJECT
public:
    SpareEngineNotice();
    // Null once the program is ending.
    static SpareEngineNotice *instance();

signals:
    void spareStarted();
};

} // namespace vexalo
