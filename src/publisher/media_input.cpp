/*
 * Opens a video through FFmpeg and probes its streams, turning a failure of either step into a
 * PublishError with FFmpeg's text.
 */
#include "publisher/media_input.h"

#include "publisher/publish_error.h"

extern "C" {
#include <libavutil/log.h>
}

namespace vexalo::publisher {

QString avErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

MediaInput openMediaInput(const QString &path, const QString &name)
{
    // This level is global to the process and stays set after the return.
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext *opened = nullptr;
    if (const int status = avformat_open_input(&opened, path.toUtf8().constData(), nullptr, nullptr); status < 0)
        throw PublishError(QStringLiteral("impossible de lire %1 : %2").arg(name, avErrorText(status)));
    // Owned from here on, so a failed probe closes the input; a failed open has already freed its
    // context.
    MediaInput input(opened);
    if (const int status = avformat_find_stream_info(input.get(), nullptr); status < 0)
        throw PublishError(QStringLiteral("impossible de lire %1 : %2").arg(name, avErrorText(status)));
    return input;
}

} // namespace vexalo::publisher
