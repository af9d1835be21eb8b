/*
 * Measures the loudness and true peak of one audio stream by decoding it from start to end.
 * measureAudioLoudness reads packets with FFmpeg and hands those of the chosen stream to
 * Decoder::send, which passes each decoded frame to measure; there the samples become interleaved
 * floats and go into a single libebur128 meter. The resampler and the meter are made from the
 * first decoded frame, so a stream that yields no frame has neither. A null packet has to follow
 * the last real one before result is called, or the frames still held by the decoder would be
 * missing from the measurement.
 */
#include "publisher/audio_loudness.h"

#include "publisher/media_input.h"
#include "publisher/publish_error.h"

#include <QFileInfo>

#include <ebur128.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <memory>
#include <vector>

namespace vexalo::publisher {

namespace {

struct CodecFreer
{
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct ResamplerFreer
{
    void operator()(SwrContext *context) const { swr_free(&context); }
};
struct FrameFreer
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct MeterFreer
{
    void operator()(ebur128_state *state) const { ebur128_destroy(&state); }
};

// The first audio stream is only remembered while the loop goes on, because a later one may be
// marked default: with audio streams 1 (unmarked) and 2 (default) the answer is 2, with neither
// marked it is 1. Without audio it is -1.
int defaultAudioStream(const AVFormatContext *format)
{
    int first = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *stream = format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        if (stream->disposition & AV_DISPOSITION_DEFAULT)
            return int(i);
        if (first < 0)
            first = int(i);
    }
    return first;
}

// Decodes one stream to interleaved floats and feeds the meter.
class Decoder
{
public:
    Decoder(AVFormatContext *format, int streamIndex, const QString &name) : m_name(name)
    {
        const AVCodecParameters *parameters = format->streams[streamIndex]->codecpar;
        const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec)
            throw PublishError(QStringLiteral("%1 : aucun décodeur pour sa piste audio").arg(name));
        // The container's parameters must be in the context before avcodec_open2, since some
        // decoders cannot start without the extra data they carry.
        m_codec.reset(avcodec_alloc_context3(codec));
        if (!m_codec || avcodec_parameters_to_context(m_codec.get(), parameters) < 0)
            throw PublishError(QStringLiteral("%1 : décodeur audio impossible à préparer").arg(name));
        if (const int status = avcodec_open2(m_codec.get(), codec, nullptr); status < 0)
            throw PublishError(QStringLiteral("%1 : décodeur audio : %2").arg(name, avErrorText(status)));
        m_frame.reset(av_frame_alloc());
    }

    void send(const AVPacket *packet)
    {
        const int status = avcodec_send_packet(m_codec.get(), packet);
        if (status == AVERROR_INVALIDDATA)
            return; // one damaged packet: a moment of silence, as players hear it
        if (status < 0 && status != AVERROR_EOF)
            throw PublishError(QStringLiteral("%1 : décodage audio : %2").arg(m_name, avErrorText(status)));
        // One packet can give no frame, one or several, so frames are taken until the decoder
        // wants more input (EAGAIN) or has ended. Emptying it each time also lets it accept the
        // next packet.
        for (;;) {
            const int received = avcodec_receive_frame(m_codec.get(), m_frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            if (received < 0)
                throw PublishError(QStringLiteral("%1 : décodage audio : %2").arg(m_name, avErrorText(received)));
            measure(m_frame.get());
            av_frame_unref(m_frame.get());
        }
    }

    AudioLoudness result()
    {
        // No frame was ever decoded: the answer is the same as for silence.
        if (!m_meter)
            return {-HUGE_VAL, 0};
        AudioLoudness loudness;
        ebur128_loudness_global(m_meter.get(), &loudness.integratedLufs);
        double peak = 0;
        // The loudest channel decides: peaks of 0.5 and 0.9 give 0.9.
        for (int channel = 0; channel < m_channels; ++channel) {
            double channelPeak = 0;
            if (ebur128_true_peak(m_meter.get(), unsigned(channel), &channelPeak) == EBUR128_SUCCESS)
                peak = std::max(peak, channelPeak);
        }
        loudness.truePeak = peak;
        return loudness;
    }

private:
    void start(const AVFrame *frame)
    {
        m_channels = frame->ch_layout.nb_channels;
        m_rate = frame->sample_rate;
        if (m_channels <= 0 || m_rate <= 0)
            throw PublishError(QStringLiteral("%1 : piste audio sans canal ni fréquence").arg(m_name));
        SwrContext *resampler = nullptr;
        AVChannelLayout layout{};
        av_channel_layout_copy(&layout, &frame->ch_layout);
        // Layout and rate are the same on both sides, so only the sample format changes and no
        // channel is mixed.
        const int made = swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLT, m_rate, &layout,
                                             AVSampleFormat(frame->format), m_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (made < 0 || swr_init(resampler) < 0) {
            // m_resampler does not own the context yet, so it has to be freed by hand before
            // throwing.
            swr_free(&resampler);
            throw PublishError(QStringLiteral("%1 : conversion audio impossible").arg(m_name));
        }
        m_resampler.reset(resampler);
        // Both modes are needed: result asks for the integrated loudness and for the true peak,
        // and libebur128 refuses a value whose mode was not set here.
        m_meter.reset(ebur128_init(unsigned(m_channels), unsigned(m_rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
        if (!m_meter)
            throw PublishError(QStringLiteral("%1 : mesure de volume impossible").arg(m_name));
    }

    void measure(const AVFrame *frame)
    {
        if (!m_meter)
            start(frame);
        // The resampler and the meter are set up for the first frame's channels and rate, so a
        // later frame that differs cannot be fed to them.
        if (frame->ch_layout.nb_channels != m_channels || frame->sample_rate != m_rate)
            throw PublishError(QStringLiteral("%1 : la piste audio change de format en cours").arg(m_name));
        // One float per sample and channel: 1024 stereo samples need 2048 floats. The vector is a
        // member so that its storage serves again for the next frame.
        m_samples.resize(size_t(frame->nb_samples) * size_t(m_channels));
        auto *out = reinterpret_cast<uint8_t *>(m_samples.data());
        const int converted = swr_convert(m_resampler.get(), &out, frame->nb_samples,
                                          const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
        if (converted < 0)
            throw PublishError(QStringLiteral("%1 : conversion audio impossible").arg(m_name));
        // The meter counts samples per channel, not single floats, which is also what swr_convert
        // returns.
        ebur128_add_frames_float(m_meter.get(), m_samples.data(), size_t(converted));
    }

    QString m_name;
    std::unique_ptr<AVCodecContext, CodecFreer> m_codec;
    std::unique_ptr<AVFrame, FrameFreer> m_frame;
    std::unique_ptr<SwrContext, ResamplerFreer> m_resampler;
    std::unique_ptr<ebur128_state, MeterFreer> m_meter;
    std::vector<float> m_samples;
    // Both stay 0 until start reads them from the first frame.
    int m_channels = 0;
    int m_rate = 0;
};

} // namespace

double AudioLoudness::truePeakDbtp() const
{
    // A peak of 1.0 gives 0 dBTP and 0.5 about -6.02; zero has no logarithm, so it is answered
    // apart.
    return truePeak > 0 ? 20.0 * std::log10(truePeak) : -HUGE_VAL;
}

std::optional<AudioLoudness> measureAudioLoudness(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const MediaInput format = openMediaInput(path, name);
    const int streamIndex = defaultAudioStream(format.get());
    if (streamIndex < 0)
        return std::nullopt;

    Decoder decoder(format.get(), streamIndex, name);
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    for (;;) {
        const int status = av_read_frame(format.get(), packet.get());
        if (status == AVERROR_EOF)
            break;
        if (status < 0)
            throw PublishError(QStringLiteral("impossible de lire %1 : %2").arg(name, avErrorText(status)));
        if (packet->stream_index == streamIndex)
            decoder.send(packet.get());
        // av_read_frame hands over a reference to the packet's data, which is released here for
        // skipped streams too.
        av_packet_unref(packet.get());
    }
    decoder.send(nullptr); // drains the decoder
    return decoder.result();
}

} // namespace vexalo::publisher
