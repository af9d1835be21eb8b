/*
 * Copies a video into a new MP4 with two ReplayGain tags added, without decoding or encoding
 * anything. The input's streams and tags are first described to the muxer, then the header, the
 * packets and the trailer are written in that order. Each step throws on failure; the contexts are
 * released as the stack unwinds, and the outer function then deletes the partial copy.
 */
#include "publisher/replaygain_copy.h"

#include "publisher/media_input.h"
#include "publisher/publish_error.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cstdio>
#include <memory>
#include <vector>

namespace vexalo::publisher {

namespace {

struct OutputCloser
{
    void operator()(AVFormatContext *context) const
    {
        // Freeing the context does not close its file, so that comes first. The pointer is null
        // when a failure came before the file was opened, or after the explicit close.
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct DictionaryFreer
{
    void operator()(AVDictionary *dictionary) const { av_dict_free(&dictionary); }
};

// Other kinds of stream, such as data tracks and attachments, are left out of the copy.
bool copied(AVMediaType type)
{
    return type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_SUBTITLE;
}

void copyStreams(const QString &name, const QString &source, const QString &target, double gainDb, double peak)
{
    const MediaInput input = openMediaInput(source, name);

    AVFormatContext *made = nullptr;
    const QByteArray targetPath = target.toUtf8();
    if (avformat_alloc_output_context2(&made, nullptr, "mp4", targetPath.constData()) < 0 || !made)
        throw PublishError(QStringLiteral("%1 : écriture MP4 impossible à préparer").arg(name));
    std::unique_ptr<AVFormatContext, OutputCloser> output(made);

    // Maps input streams to output streams, with -1 for those left out: video, data, audio gives
    // 0, -1, 1.
    std::vector<int> outputIndex(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *in = input->streams[i];
        if (!copied(in->codecpar->codec_type))
            continue;
        AVStream *out = avformat_new_stream(output.get(), nullptr);
        if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
            throw PublishError(QStringLiteral("%1 : copie d'une piste impossible").arg(name));
        out->codecpar->codec_tag = 0; // the muxer picks the tag of its own format
        // Only a wish: the muxer may choose another time base when it writes the header, which is
        // why packets are rescaled below.
        out->time_base = in->time_base;
        out->disposition = in->disposition;
        out->avg_frame_rate = in->avg_frame_rate;
        out->sample_aspect_ratio = in->sample_aspect_ratio;
        av_dict_copy(&out->metadata, in->metadata, 0);
        outputIndex[i] = out->index;
    }

    // The file's own tags, without the ones the muxer writes itself.
    av_dict_copy(&output->metadata, input->metadata, 0);
    // A null value deletes the key.
    for (const char *own : {"major_brand", "minor_version", "compatible_brands"})
        av_dict_set(&output->metadata, own, nullptr, 0);
    // Written with the C locale's decimal point, whatever the process's.
    char gainText[32];
    char peakText[32];
    // The sign is always written: 2 gives "+2.00 dB" and -3.456 gives "-3.46 dB". Under a locale
    // with a decimal comma the latter comes out as "-3,46 dB", which the loop below puts right.
    std::snprintf(gainText, sizeof gainText, "%+.2f dB", gainDb);
    std::snprintf(peakText, sizeof peakText, "%.6f", peak);
    for (char *text : {gainText, peakText}) {
        for (char *c = text; *c; ++c)
            if (*c == ',')
                *c = '.';
    }
    av_dict_set(&output->metadata, "REPLAYGAIN_TRACK_GAIN", gainText, 0);
    av_dict_set(&output->metadata, "REPLAYGAIN_TRACK_PEAK", peakText, 0);

    // The tags are set before this point because the header takes them, and the header needs an
    // open file.
    if (const int status = avio_open(&output->pb, targetPath.constData(), AVIO_FLAG_WRITE); status < 0)
        throw PublishError(QStringLiteral("impossible de créer la copie de %1 : %2").arg(name, avErrorText(status)));
    AVDictionary *rawOptions = nullptr;
    // Metadata as mdta keys (arbitrary names); the index up front, as in the source.
    av_dict_set(&rawOptions, "movflags", "use_metadata_tags+faststart", 0);
    const int header = avformat_write_header(output.get(), &rawOptions);
    // Owned only after the call, since avformat_write_header replaces the dictionary with one of
    // the options it did not use.
    std::unique_ptr<AVDictionary, DictionaryFreer> options(rawOptions);
    if (header < 0)
        throw PublishError(QStringLiteral("%1 : écriture MP4 impossible : %2").arg(name, avErrorText(header)));

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    for (;;) {
        const int status = av_read_frame(input.get(), packet.get());
        if (status == AVERROR_EOF)
            break;
        if (status < 0)
            throw PublishError(QStringLiteral("impossible de lire %1 : %2").arg(name, avErrorText(status)));
        const int index = outputIndex[size_t(packet->stream_index)];
        if (index < 0) {
            // A skipped packet must be released before the next read; a written one is taken over
            // by av_interleaved_write_frame.
            av_packet_unref(packet.get());
            continue;
        }
        // Timestamps count units of a time base: 3000 at 1/90000 becomes 1000 at 1/30000. This
        // must precede the next line, which overwrites the input's stream index.
        av_packet_rescale_ts(packet.get(), input->streams[packet->stream_index]->time_base,
                             output->streams[index]->time_base);
        packet->stream_index = index;
        // The byte position belonged to the source file; -1 marks it unknown.
        packet->pos = -1;
        if (const int written = av_interleaved_write_frame(output.get(), packet.get()); written < 0)
            throw PublishError(QStringLiteral("%1 : écriture MP4 impossible : %2").arg(name, avErrorText(written)));
    }
    // The trailer completes the file's index, and faststart then moves it ahead of the data.
    if (const int status = av_write_trailer(output.get()); status < 0)
        throw PublishError(QStringLiteral("%1 : écriture MP4 impossible : %2").arg(name, avErrorText(status)));
    // Closed here rather than by the deleter, which ignores the result: the last buffered bytes
    // may fail to be written only now. The pointer is reset, so it is not closed twice.
    if (const int status = avio_closep(&output->pb); status < 0)
        throw PublishError(QStringLiteral("%1 : écriture MP4 impossible : %2").arg(name, avErrorText(status)));
}

} // namespace

void writeReplayGainCopy(const QString &source, const QString &target, double gainDb, double peak)
{
    const QString name = QFileInfo(source).fileName();
    // Opening the target empties it, so with equal paths the source would be lost while it is
    // being read.
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath())
        throw PublishError(QStringLiteral("%1 : la copie ne peut pas remplacer l'original").arg(name));
    try {
        copyStreams(name, source, target, gainDb, peak);
    } catch (...) {
        // The output is already closed here, as copyStreams has unwound; Windows would not delete
        // an open file.
        QFile::remove(target);
        throw;
    }
}

} // namespace vexalo::publisher
