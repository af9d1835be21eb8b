#include "playback/mpv_handle.h"

#include "playback/mpv_properties.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <mpv/client.h>

#include <clocale>
#include <stdexcept>

namespace vexalo {

namespace {

Q_GLOBAL_STATIC(QThreadPool, s_engineThreads)

// Ending an instance waits for mpv's own threads; starting one must not
// queue behind several of them.
constexpr int kEngineThreadCount = 4;

void endOffThread(MpvHandle *handle)
{
    QThreadPool *threads = MpvHandle::engineThreads();
    if (!threads) {
        delete handle; // the process is ending
        return;
    }
    threads->start([handle] { delete handle; });
}

} // namespace

PlayerOptions &PlayerOptions::defaults()
{
    static PlayerOptions options;
    return options;
}

QThreadPool *MpvHandle::engineThreads()
{
    if (s_engineThreads.isDestroyed())
        return nullptr;
    static const bool configured = [] {
        s_engineThreads->setMaxThreadCount(kEngineThreadCount);
        // Instances still ending when the application goes are waited for.
        qAddPostRoutine(&MpvHandle::waitForEnded);
        return true;
    }();
    Q_UNUSED(configured);
    return s_engineThreads;
}

void MpvHandle::waitForEnded()
{
    if (!s_engineThreads.isDestroyed())
        s_engineThreads->waitForDone();
}

MpvHandle::MpvHandle(mpv_handle *handle) : m_handle(handle), m_id(++s_lastId)
{
    ++s_live;
}

MpvHandle::~MpvHandle()
{
    mpv_terminate_destroy(m_handle);
    --s_live;
}

std::shared_ptr<MpvHandle> MpvHandle::create(const PlayerOptions &options)
{
    // mpv refuses to start under any other numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *raw = mpv_create();
    if (!raw)
        throw std::runtime_error("impossible de créer le lecteur vidéo");
    std::shared_ptr<MpvHandle> handle(new MpvHandle(raw), endOffThread);

    auto set = [raw](const char *name, const QString &value) {
        if (mpv_set_option_string(raw, name, value.toUtf8().constData()) < 0)
            throw std::runtime_error(std::string("option du lecteur refusée : ") + name);
    };
    set(mpv::kVideoOutput, options.videoOutput);
    if (!options.audioOutput.isEmpty())
        set(mpv::kAudioOutput, options.audioOutput);
    if (!options.audioFile.isEmpty())
        set(mpv::kPcmFile, options.audioFile);
    set(mpv::kKeepOpen, QStringLiteral("yes"));
    set(mpv::kIdle, QStringLiteral("yes"));
    set(mpv::kHardwareDecoding, QStringLiteral("no"));
    set(mpv::kTerminal, QStringLiteral("no"));
    set(mpv::kOnScreenController, QStringLiteral("no"));
    set(mpv::kDefaultBindings, QStringLiteral("no"));
    set(mpv::kVoKeyboard, QStringLiteral("no"));

    const int status = mpv_initialize(raw);
    if (status < 0)
        throw std::runtime_error(std::string("initialisation du lecteur impossible : ") + mpv_error_string(status));
    return handle;
}

} // namespace vexalo
