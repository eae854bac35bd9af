/*
 * Encodes pictures and sound supplied by two callbacks into one MP4 file. writeClipFile sets up
 * both encoders and the container, writes the header, then alternates between the streams by time,
 * passing each filled frame to clipWriterDrain, which moves the finished packets into the file. At
 * the end both encoders are flushed before the trailer is written. `ok` carries the first failure
 * forward: later encoding and writing steps are skipped, yet control still reaches the shared
 * cleanup at the bottom.
 */
#include "platform/media/clips/ClipWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdio>
#include <string>

namespace platform::media {

namespace {

// Pairs an encoder with its track. The context is freed on its own, while the stream belongs to
// the format context and goes with it.
struct ClipWriterEncoder {
    AVCodecContext* ctx = nullptr;
    AVStream* stream = nullptr;
};

// Sends `frame` (null: the end) and writes every packet the encoder has ready.
bool clipWriterDrain(AVFormatContext* fmt, ClipWriterEncoder& e, AVFrame* frame) {
    if (avcodec_send_frame(e.ctx, frame) < 0) return false;
    AVPacket* pkt = av_packet_alloc();
    bool ok = true;
    for (;;) {
        const int r = avcodec_receive_packet(e.ctx, pkt);
        // EAGAIN means the encoder wants another frame, EOF that a flush is complete. Reading up
        // to this point each time leaves the encoder ready to accept the next frame.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) {
            ok = false;
            break;
        }
        // Writing the header may change the stream's time base, so it is read here, per packet.
        // With a stream base of 1/15360, picture 1 at 1/30 becomes 512.
        av_packet_rescale_ts(pkt, e.ctx->time_base, e.stream->time_base);
        pkt->stream_index = e.stream->index;
        if (av_interleaved_write_frame(fmt, pkt) < 0) {
            ok = false;
            break;
        }
    }
    av_packet_free(&pkt);
    return ok;
}

}  // namespace

bool writeClipFile(const std::filesystem::path& path,
                   const ClipFormat& format,
                   const ClipPictureFill& fillPicture,
                   const ClipSoundFill& fillSound,
                   const char* program) {
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* fmt = nullptr;
    // The container is named outright because the path's extension may not tell it: qen_clipgen
    // writes to a name ending in ".part".
    if (avformat_alloc_output_context2(&fmt, nullptr, "mp4", path.c_str()) < 0) return false;
    fmt->flags |= AVFMT_FLAG_BITEXACT;
    // Chosen by name, since the preset, crf and x264-params options set below are private to
    // libx264.
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!h264 || !aac) {
        std::fprintf(stderr, "%s: no H.264 or AAC encoder\n", program);
        avformat_free_context(fmt);
        return false;
    }
    const int fps = format.framesPerSecond;

    ClipWriterEncoder video;
    video.stream = avformat_new_stream(fmt, nullptr);
    video.ctx = avcodec_alloc_context3(h264);
    video.ctx->width = format.width;
    video.ctx->height = format.height;
    video.ctx->time_base = AVRational{1, fps};
    video.ctx->framerate = AVRational{fps, 1};
    video.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    video.ctx->gop_size = fps;
    video.ctx->max_b_frames = 0;
    video.ctx->thread_count = 1;
    video.ctx->flags |= AV_CODEC_FLAG_BITEXACT;
    av_opt_set(video.ctx->priv_data, "preset", "veryfast", 0);
    av_opt_set(video.ctx->priv_data, "crf", format.crf, 0);
    // A key frame at every whole second, so a seek there decodes one frame.
    const std::string keys =
        "keyint=" + std::to_string(fps) + ":min-keyint=" + std::to_string(fps) + ":scenecut=0";
    // At 30 frames a second this puts key frames at pictures 0, 30, 60 and so on; scenecut=0 keeps
    // an abrupt change of picture from adding others.
    av_opt_set(video.ctx->priv_data, "x264-params", keys.c_str(), 0);
    // Must be set before the encoder opens: MP4 keeps the codec's setup data in its header rather
    // than in the packets.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) video.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(video.ctx, h264, nullptr) >= 0;
    if (ok) {
        avcodec_parameters_from_context(video.stream->codecpar, video.ctx);
        video.stream->time_base = video.ctx->time_base;
    }

    ClipWriterEncoder audio;
    audio.stream = avformat_new_stream(fmt, nullptr);
    audio.ctx = avcodec_alloc_context3(aac);
    audio.ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio.ctx->sample_rate = kClipSampleRate;
    audio.ctx->time_base = AVRational{1, kClipSampleRate};
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&audio.ctx->ch_layout, &stereo);
    audio.ctx->bit_rate = 32000;
    audio.ctx->flags |= AV_CODEC_FLAG_BITEXACT;
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) audio.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = ok && avcodec_open2(audio.ctx, aac, nullptr) >= 0;
    if (ok) {
        avcodec_parameters_from_context(audio.stream->codecpar, audio.ctx);
        audio.stream->time_base = audio.ctx->time_base;
    }

    ok = ok && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    if (ok) {
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        ok = avformat_write_header(fmt, &options) >= 0;
        av_dict_free(&options);
    }

    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = format.width;
    picture->height = format.height;
    av_frame_get_buffer(picture, 0);
    AVFrame* sound = av_frame_alloc();
    sound->format = AV_SAMPLE_FMT_FLTP;
    sound->sample_rate = kClipSampleRate;
    av_channel_layout_copy(&sound->ch_layout, &stereo);
    // The encoder's frame size is known once it has opened; the fallback covers a size of 0, as
    // after a failed open.
    sound->nb_samples = audio.ctx->frame_size > 0 ? audio.ctx->frame_size : 1024;
    av_frame_get_buffer(sound, 0);

    const int frames = format.frames;
    // For 120 pictures at 30 a second: 44100 * 120 / 30 = 176400 samples.
    const int64_t samples = int64_t{kClipSampleRate} * frames / fps;
    int nextPicture = 0;
    int64_t nextSample = 0;
    while (ok && (nextPicture < frames || nextSample < samples)) {
        const double pictureTime = double(nextPicture) / fps;
        const double soundTime = double(nextSample) / kClipSampleRate;
        // The stream that is behind goes next, with ties to the picture. At 30 pictures a second
        // and 1024 samples a frame the order starts picture 0, sound, sound, picture 1, sound.
        if (nextPicture < frames && (nextSample >= samples || pictureTime <= soundTime)) {
            // The encoder may still hold a reference to the last picture's buffer. This can
            // replace the planes, so their pointers are taken afterwards.
            av_frame_make_writable(picture);
            ClipPicture view{format.width, format.height};
            for (int i = 0; i < 3; ++i) {
                view.plane[i] = picture->data[i];
                view.stride[i] = picture->linesize[i];
            }
            fillPicture(view, nextPicture);
            picture->pts = nextPicture++;
            ok = clipWriterDrain(fmt, video, picture);
        } else {
            av_frame_make_writable(sound);
            auto* left = reinterpret_cast<float*>(sound->data[0]);
            auto* right = reinterpret_cast<float*>(sound->data[1]);
            // Of 176400 samples in frames of 1024, the 173rd frame gets the remaining 272 and 752
            // zeros, which also overwrite the previous frame's samples.
            const int filled = int(std::min<int64_t>(sound->nb_samples, samples - nextSample));
            fillSound(nextSample, std::span<float>(left, size_t(filled)));
            std::fill(left + filled, left + sound->nb_samples, 0.f);
            std::copy_n(left, sound->nb_samples, right);
            sound->pts = nextSample;
            nextSample += sound->nb_samples;
            ok = clipWriterDrain(fmt, audio, sound);
        }
    }
    // Null frames release what the encoders still hold; those packets have to be in the file
    // before the trailer completes it.
    ok = ok && clipWriterDrain(fmt, video, nullptr) && clipWriterDrain(fmt, audio, nullptr);
    ok = ok && av_write_trailer(fmt) == 0;

    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&video.ctx);
    avcodec_free_context(&audio.ctx);
    // Freeing the format context does not close the file, so that comes first; `pb` is null if the
    // file was never opened.
    if (fmt->pb) avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    return ok;
}

}  // namespace platform::media
