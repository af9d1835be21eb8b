#include "playback/mpv_handle.h"

#include "playback/mpv_properties.h"

#include <mpv/client.h>

#include <clocale>
#include <stdexcept>

namespace vexalo {

PlayerOptions &PlayerOptions::defaults()
{
    static PlayerOptions options;
    return options;
}

MpvHandle::MpvHandle(mpv_handle *handle) : m_handle(handle)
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
    std::shared_ptr<MpvHandle> handle(new MpvHandle(raw));

    auto set = [raw](const char *name, const QString &value) {
        if (mpv_set_option_string(raw, name, value.toUtf8().constData()) < 0)
            throw std::runtime_error(std::string("option du lecteur refusée : ") + name);
    };
    set(mpv::kVideoOutput, options.videoOutput);
    if (!options.audioOutput.isEmpty())
        set(mpv::kAudioOutput, options.audioOutput);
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
