#include "playback/spare_engine.h"

#include "playback/player_engine.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <mutex>

namespace vexalo {

namespace {

struct SpareState
{
    std::mutex mutex;
    std::shared_ptr<MpvHandle> handle;
    PlayerOptions options;
    int wanted = 0;
    bool starting = false;
};

SpareState &spare()
{
    static SpareState engine;
    return engine;
}

} // namespace

Q_GLOBAL_STATIC(SpareEngineNotice, s_spareNotice)

SpareEngineNotice::SpareEngineNotice()
{
    // Made by whichever thread asks first; it belongs with the items.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

SpareEngineNotice *SpareEngineNotice::instance()
{
    return s_spareNotice;
}

std::shared_ptr<MpvHandle> SpareEngine::take(const PlayerOptions &options)
{
    std::lock_guard lock(spare().mutex);
    if (!spare().handle || !(spare().options == options))
        return nullptr;
    spare().handle->markTaken();
    return std::move(spare().handle);
}

void SpareEngine::start(const PlayerOptions &options)
{
    QThreadPool *threads = MpvHandle::engineThreads();
    if (!options.spareEngine || !threads)
        return;
    std::shared_ptr<MpvHandle> stale;
    {
        std::lock_guard lock(spare().mutex);
        if (spare().wanted == 0 || spare().starting || (spare().handle && spare().options == options))
            return;
        stale = std::move(spare().handle); // made with other options
        spare().starting = true;
    }
    threads->start([options] {
        std::shared_ptr<MpvHandle> handle;
        try {
            handle = startPlayerEngine(options);
        } catch (const std::exception &) {
            // No spare: the next player starts its own and reports the failure.
        }
        bool kept = false;
        {
            std::lock_guard lock(spare().mutex);
            spare().starting = false;
            if (spare().wanted > 0 && !spare().handle && handle) {
                spare().handle = std::move(handle);
                spare().options = options;
                kept = true;
            }
            // Otherwise the engine goes as this task ends, and is ended off this thread.
        }
        SpareEngineNotice *notice = kept ? SpareEngineNotice::instance() : nullptr;
        if (notice)
            emit notice->spareStarted();
    });
}

void SpareEngine::want(bool want)
{
    std::shared_ptr<MpvHandle> unwanted;
    {
        std::lock_guard lock(spare().mutex);
        spare().wanted += want ? 1 : -1;
        if (spare().wanted <= 0) {
            spare().wanted = 0;
            unwanted = std::move(spare().handle);
        }
    }
    if (want)
        start(PlayerOptions::defaults());
}

std::shared_ptr<MpvHandle> SpareEngine::current()
{
    std::lock_guard lock(spare().mutex);
    return spare().handle;
}

SpareEngine::Fate SpareEngine::fate(const MpvHandle &engine)
{
    std::lock_guard lock(spare().mutex);
    if (spare().handle.get() == &engine)
        return Fate::Waiting;
    return engine.taken() ? Fate::Taken : Fate::Dropped;
}

} // namespace vexalo
