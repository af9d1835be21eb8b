#pragma once

#include <QString>

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>

namespace vexalo::publisher {

// FFmpeg's text for one of its error codes.
QString avErrorText(int code);

struct InputCloser
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct PacketFreer
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using MediaInput = std::unique_ptr<AVFormatContext, InputCloser>;

// Opens a video for reading with its streams probed; FFmpeg's own notes are
// kept quiet (no news for the operator). Throws PublishError naming the file
// (name) when it cannot be read.
MediaInput openMediaInput(const QString &path, const QString &name);

} // namespace vexalo::publisher
