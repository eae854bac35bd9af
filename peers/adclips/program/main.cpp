// qen-ad-clips: writes the advertised apps' ad clips (AdClip.h) into a folder at build time.
// Each is an MP4 file with H.264 video (libx264) and AAC sound, as ad videos are: 320 x 568,
// 30 frames a second, four seconds, a key frame every second, a soft two-note chime.
//
// Usage: qen-ad-clips OUTPUT_FOLDER

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "peers/adclips/AdClip.h"

namespace {

constexpr int kSampleRate = 44100;

uint8_t clampByte(double v) {
    return uint8_t(std::lround(std::fmin(255, std::fmax(0, v))));
}

// The bitmap's opaque ARGB pixels into the frame's YUV 4:2:0 planes (BT.601, limited range:
// what decoders assume for a stream that says nothing).
void convertFrame(const platform::render::Bitmap& bitmap, AVFrame* f) {
    const uint8_t* pixels = bitmap.data();
    auto rgbAt = [&](int x, int y, double& r, double& g, double& b) {
        const uint32_t p = *reinterpret_cast<const uint32_t*>(pixels + y * bitmap.stride() + 4 * x);
        r = ((p >> 16) & 0xff) / 255.0;
        g = ((p >> 8) & 0xff) / 255.0;
        b = (p & 0xff) / 255.0;
    };
    for (int y = 0; y < f->height; ++y) {
        uint8_t* line = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < f->width; ++x) {
            double r, g, b;
            rgbAt(x, y, r, g, b);
            line[x] = clampByte(16 + 65.481 * r + 128.553 * g + 24.966 * b);
        }
    }
    for (int y = 0; y < f->height / 2; ++y) {
        uint8_t* u = f->data[1] + y * f->linesize[1];
        uint8_t* v = f->data[2] + y * f->linesize[2];
        for (int x = 0; x < f->width / 2; ++x) {
            double r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    double pr, pg, pb;
                    rgbAt(2 * x + dx, 2 * y + dy, pr, pg, pb);
                    r += pr / 4;
                    g += pg / 4;
                    b += pb / 4;
                }
            u[x] = clampByte(128 - 37.797 * r - 74.203 * g + 112.0 * b);
            v[x] = clampByte(128 + 112.0 * r - 93.786 * g - 18.214 * b);
        }
    }
}

// Two soft notes, a fifth apart, each fading out.
double chimeAt(int64_t sample) {
    const double t = double(sample) / kSampleRate;
    const double note = std::fmod(t, 1.0);
    const double pitch = std::fmod(t, 2.0) < 1 ? 523.25 : 784.0;
    return 0.12 * std::exp(-4 * note) * std::sin(2 * M_PI * pitch * t);
}

struct Encoder {
    AVCodecContext* ctx = nullptr;
    AVStream* stream = nullptr;
};

bool drain(AVFormatContext* fmt, Encoder& e, AVFrame* frame) {
    if (avcodec_send_frame(e.ctx, frame) < 0) return false;
    AVPacket* pkt = av_packet_alloc();
    bool ok = true;
    for (;;) {
        const int r = avcodec_receive_packet(e.ctx, pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) {
            ok = false;
            break;
        }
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

bool writeClip(const std::filesystem::path& path, const peers::AdClipApp& app) {
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "mp4", path.c_str()) < 0) return false;
    fmt->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!h264 || !aac) {
        std::fprintf(stderr, "qen-ad-clips: no H.264 or AAC encoder\n");
        avformat_free_context(fmt);
        return false;
    }
    const int fps = peers::kAdClipFramesPerSecond;

    Encoder video;
    video.stream = avformat_new_stream(fmt, nullptr);
    video.ctx = avcodec_alloc_context3(h264);
    video.ctx->width = peers::kAdClipWidth;
    video.ctx->height = peers::kAdClipHeight;
    video.ctx->time_base = AVRational{1, fps};
    video.ctx->framerate = AVRational{fps, 1};
    video.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    video.ctx->gop_size = fps;
    video.ctx->max_b_frames = 0;
    video.ctx->thread_count = 1;
    video.ctx->flags |= AV_CODEC_FLAG_BITEXACT;
    av_opt_set(video.ctx->priv_data, "preset", "veryfast", 0);
    av_opt_set(video.ctx->priv_data, "crf", "30", 0);
    const std::string keys =
        "keyint=" + std::to_string(fps) + ":min-keyint=" + std::to_string(fps) + ":scenecut=0";
    av_opt_set(video.ctx->priv_data, "x264-params", keys.c_str(), 0);
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) video.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(video.ctx, h264, nullptr) >= 0;
    if (ok) {
        avcodec_parameters_from_context(video.stream->codecpar, video.ctx);
        video.stream->time_base = video.ctx->time_base;
    }

    Encoder audio;
    audio.stream = avformat_new_stream(fmt, nullptr);
    audio.ctx = avcodec_alloc_context3(aac);
    audio.ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio.ctx->sample_rate = kSampleRate;
    audio.ctx->time_base = AVRational{1, kSampleRate};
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
    picture->width = peers::kAdClipWidth;
    picture->height = peers::kAdClipHeight;
    av_frame_get_buffer(picture, 0);
    AVFrame* sound = av_frame_alloc();
    sound->format = AV_SAMPLE_FMT_FLTP;
    sound->sample_rate = kSampleRate;
    av_channel_layout_copy(&sound->ch_layout, &stereo);
    sound->nb_samples = audio.ctx->frame_size > 0 ? audio.ctx->frame_size : 1024;
    av_frame_get_buffer(sound, 0);

    const int frames = fps * peers::kAdClipSeconds;
    const int64_t samples = int64_t{kSampleRate} * peers::kAdClipSeconds;
    int nextPicture = 0;
    int64_t nextSample = 0;
    while (ok && (nextPicture < frames || nextSample < samples)) {
        const double pictureTime = double(nextPicture) / fps;
        const double soundTime = double(nextSample) / kSampleRate;
        if (nextPicture < frames && (nextSample >= samples || pictureTime <= soundTime)) {
            av_frame_make_writable(picture);
            convertFrame(peers::adClipFrame(app, pictureTime), picture);
            picture->pts = nextPicture++;
            ok = drain(fmt, video, picture);
        } else {
            av_frame_make_writable(sound);
            for (int i = 0; i < sound->nb_samples; ++i) {
                const float s = nextSample + i < samples ? float(chimeAt(nextSample + i)) : 0.f;
                reinterpret_cast<float*>(sound->data[0])[i] = s;
                reinterpret_cast<float*>(sound->data[1])[i] = s;
            }
            sound->pts = nextSample;
            nextSample += sound->nb_samples;
            ok = drain(fmt, audio, sound);
        }
    }
    ok = ok && drain(fmt, video, nullptr) && drain(fmt, audio, nullptr);
    ok = ok && av_write_trailer(fmt) == 0;

    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&video.ctx);
    avcodec_free_context(&audio.ctx);
    if (fmt->pb) avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qen-ad-clips OUTPUT_FOLDER\n");
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    const std::filesystem::path out = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    for (const peers::AdClipApp& app : peers::adClipApps()) {
        const std::filesystem::path target = out / app.file;
        std::filesystem::path partial = target;
        partial += ".part";
        if (!writeClip(partial, app)) {
            std::fprintf(stderr, "qen-ad-clips: cannot write %s\n", target.c_str());
            return 1;
        }
        std::filesystem::rename(partial, target, ec);
        if (ec) {
            std::fprintf(stderr, "qen-ad-clips: cannot write %s\n", target.c_str());
            return 1;
        }
    }
    return 0;
}
