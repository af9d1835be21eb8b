#include "publisher/video_probe.h"

#include <QFileInfo>

#include <mpv/client.h>

#include <clocale>
#include <memory>

namespace vexalo::publisher {

namespace {

constexpr double kLoadTimeoutSeconds = 60.0;

struct MpvDestroyer
{
    void operator()(mpv_handle *handle) const { mpv_terminate_destroy(handle); }
};
using Mpv = std::unique_ptr<mpv_handle, MpvDestroyer>;

QString stringProperty(mpv_handle *mpv, const QByteArray &name)
{
    char *value = mpv_get_property_string(mpv, name.constData());
    const QString text = value ? QString::fromUtf8(value) : QString();
    mpv_free(value);
    return text;
}

bool hasVideoTrack(mpv_handle *mpv)
{
    int64_t count = 0;
    if (mpv_get_property(mpv, "track-list/count", MPV_FORMAT_INT64, &count) < 0)
        return false;
    for (int64_t i = 0; i < count; ++i) {
        const QByteArray prefix = "track-list/" + QByteArray::number(qint64(i)) + '/';
        int albumArt = 0;
        mpv_get_property(mpv, (prefix + "albumart").constData(), MPV_FORMAT_FLAG, &albumArt);
        if (stringProperty(mpv, prefix + "type") == QLatin1String("video") && !albumArt)
            return true;
    }
    return false;
}

// Waits for the end of the loading: empty on success, else the reason.
QString waitForLoad(mpv_handle *mpv)
{
    for (;;) {
        const mpv_event *event = mpv_wait_event(mpv, kLoadTimeoutSeconds);
        switch (event->event_id) {
        case MPV_EVENT_FILE_LOADED:
            return {};
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<const mpv_event_end_file *>(event->data);
            if (end->reason == MPV_END_FILE_REASON_ERROR)
                return QStringLiteral("libmpv ne peut pas l'ouvrir (%1)")
                    .arg(QString::fromUtf8(mpv_error_string(end->error)));
            return QStringLiteral("libmpv n'a pas pu le charger");
        }
        case MPV_EVENT_NONE:
            return QStringLiteral("libmpv ne l'a pas ouvert en %1 secondes").arg(kLoadTimeoutSeconds);
        case MPV_EVENT_SHUTDOWN:
            return QStringLiteral("libmpv s'est arrêté");
        default:
            break;
        }
    }
}

} // namespace

QString videoFileProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("fichier introuvable");
    if (!info.isFile())
        return QStringLiteral("ce n'est pas un fichier");

    std::setlocale(LC_NUMERIC, "C");
    Mpv mpv(mpv_create());
    if (!mpv)
        return QStringLiteral("impossible de démarrer libmpv");
    // Only open the file: no output, no configuration, nothing fetched beside it.
    const char *const options[][2] = {
        {"vo", "null"},           {"ao", "null"},          {"pause", "yes"},
        {"idle", "yes"},          {"terminal", "no"},      {"config", "no"},
        {"load-scripts", "no"},   {"ytdl", "no"},          {"osc", "no"},
        {"input-default-bindings", "no"}, {"sub-auto", "no"}, {"audio-file-auto", "no"},
        {"access-references", "no"}, {"hwdec", "no"},
    };
    for (const auto &option : options) {
        if (mpv_set_option_string(mpv.get(), option[0], option[1]) < 0)
            return QStringLiteral("libmpv refuse l'option %1").arg(QLatin1String(option[0]));
    }
    if (mpv_initialize(mpv.get()) < 0)
        return QStringLiteral("impossible d'initialiser libmpv");

    // An absolute path: never read as a protocol or an option.
    const QByteArray file = info.absoluteFilePath().toUtf8();
    const char *command[] = {"loadfile", file.constData(), nullptr};
    if (mpv_command(mpv.get(), command) < 0)
        return QStringLiteral("libmpv refuse de l'ouvrir");
    const QString loadProblem = waitForLoad(mpv.get());
    if (!loadProblem.isEmpty())
        return loadProblem;

    const QString format = stringProperty(mpv.get(), "file-format");
    if (!format.split(u',').contains(QLatin1String("mp4")))
        return QStringLiteral("ce n'est pas un fichier MP4 (format lu : %1)")
            .arg(format.isEmpty() ? QStringLiteral("inconnu") : format);
    if (!hasVideoTrack(mpv.get()))
        return QStringLiteral("le fichier ne contient pas de piste vidéo");
    return {};
}

} // namespace vexalo::publisher
