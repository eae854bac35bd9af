/*
 * Turns media bytes from memory, a file or a buffer still being filled into pictures and 16-bit
 * stereo sound, using FFmpeg libraries opened at run time. Decoder::open() connects a ByteSource
 * to FFmpeg through Impl's callbacks and picks at most one video and one audio codec. Each step()
 * then takes one packet from the demuxer to its codec; after the last packet the codecs are
 * drained before the end is reported. Pictures keep the codec's pixel format until
 * PictureConverter converts them.
 */
#include "platform/media/MediaDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/SharedLibraries.h"
#include "platform/media/MediaError.h"

namespace platform::media::detail {

// ---- Sources ----

namespace {

// Serves bytes already in memory. offset_ stays between 0 and the size: read() advances it by no
// more than what is left, and a refused seek() leaves it where it was.
class MemorySource : public ByteSource {
  public:
    explicit MemorySource(Data bytes) : bytes_(std::move(bytes)) {}
    int read(uint8_t* buffer, int size) override {
        if (offset_ >= bytes_.size() || size <= 0) return 0;
        size_t n = std::min(bytes_.size() - offset_, size_t(size));
        std::memcpy(buffer, bytes_.data() + offset_, n);
        offset_ += n;
        return int(n);
    }
    bool seek(int64_t offset) override {
        // The end itself is a valid target: with 10 bytes, seek(10) succeeds and the next read
        // returns 0, while seek(11) fails. The sign is tested first because the cast would turn -1
        // into a huge number.
        if (offset < 0 || uint64_t(offset) > bytes_.size()) return false;
        offset_ = size_t(offset);
        return true;
    }
    int64_t size() override { return int64_t(bytes_.size()); }

  private:
    Data bytes_;
    size_t offset_ = 0;
};

// Owns the open file and closes it when destroyed. size_ is the length found at opening, and
// seek() keeps to it even if the file grows later.
class FileSource : public ByteSource {
  public:
    FileSource(std::FILE* file, int64_t size) : file_(file), size_(size) {}
    ~FileSource() override { std::fclose(file_); }
    int read(uint8_t* buffer, int size) override {
        if (size <= 0) return 0;
        size_t n = std::fread(buffer, 1, size_t(size), file_);
        // Only a read that got nothing is checked for an error, so bytes read before a failure
        // still reach the demuxer and 0 keeps meaning the end of the file.
        if (n == 0 && std::ferror(file_)) return -1;
        return int(n);
    }
    bool seek(int64_t offset) override {
        if (offset < 0 || offset > size_) return false;
        return fseeko(file_, offset, SEEK_SET) == 0;
    }
    int64_t size() override { return size_; }

  private:
    std::FILE* file_;
    int64_t size_;
};

}  // namespace

std::unique_ptr<ByteSource> memorySource(Data bytes) {
    return std::make_unique<MemorySource>(std::move(bytes));
}

std::unique_ptr<ByteSource> fileSource(const std::filesystem::path& path, Error* error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        setError(error, mediaError(kMediaErrorCannotOpen,
                                   "The file \"" + path.filename().string() +
                                       "\" couldn't be opened because there is no such file."));
        return nullptr;
    }
    int64_t size = int64_t(std::filesystem::file_size(path, ec));
    // ec holds the outcome of file_size() here: a file whose size cannot be read is not opened,
    // since seek() needs the size for its range check.
    std::FILE* file = ec ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) {
        setError(error, mediaError(kMediaErrorCannotOpen, "The file \"" + path.filename().string() +
                                                              "\" couldn't be opened."));
        return nullptr;
    }
    return std::make_unique<FileSource>(file, size);
}

// Growing the vector may move its storage, which is why read() copies bytes out under the same
// mutex instead of handing out a pointer.
void GrowingSource::append(const uint8_t* data, size_t size) {
    std::lock_guard lock(mutex_);
    bytes_.insert(bytes_.end(), data, data + size);
    cv_.notify_all();
}

void GrowingSource::setExpectedSize(int64_t size) {
    std::lock_guard lock(mutex_);
    expected_ = size;
    cv_.notify_all();
}

void GrowingSource::finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    // What arrived replaces any announced size: if 1000 bytes were expected and 800 came,
    // seek(900) is refused from now on.
    expected_ = int64_t(bytes_.size());
    cv_.notify_all();
}

void GrowingSource::fail(const Error& error) {
    std::lock_guard lock(mutex_);
    // The first failure is kept; later ones do not replace it.
    if (!error_) error_ = error;
    cv_.notify_all();
}

std::pair<int64_t, int64_t> GrowingSource::progress() {
    std::lock_guard lock(mutex_);
    return {int64_t(bytes_.size()), expected_};
}

// Blocks until there is a byte at offset_ or no more will come. Cancelling wins over bytes that
// are there, those win over a failure, and a failure wins over the plain end. With offset_ 100,
// 150 bytes present and a size of 80, it returns the 50 that are there without waiting for more.
int GrowingSource::read(uint8_t* buffer, int size) {
    std::unique_lock lock(mutex_);
    if (size <= 0) return 0;
    cv_.wait(lock, [&] {
        return cancelled_ || error_ || finished_ || uint64_t(offset_) < bytes_.size();
    });
    if (cancelled_) return -1;
    // What arrived before a failure can still be read.
    if (uint64_t(offset_) >= bytes_.size()) return error_ ? -1 : 0;
    size_t n = std::min(bytes_.size() - size_t(offset_), size_t(size));
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += int64_t(n);
    return int(n);
}

bool GrowingSource::seek(int64_t offset) {
    std::unique_lock lock(mutex_);
    // A negative expected_ means the size is not known yet; any offset from 0 up is then accepted.
    if (offset < 0 || (expected_ >= 0 && offset > expected_)) return false;
    // A jump past what arrived waits for it: the next read blocks until then.
    offset_ = offset;
    return true;
}

int64_t GrowingSource::size() {
    std::lock_guard lock(mutex_);
    return expected_;
}

// Wakes a reader blocked in read() and makes that read and later ones return -1, even where bytes
// have arrived.
void GrowingSource::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    cv_.notify_all();
}

std::optional<Error> GrowingSource::failure() {
    std::lock_guard lock(mutex_);
    return error_;
}

// ---- Decoder ----

namespace {

// FFmpeg's libraries are opened by the first decoder rather than when the program starts: with
// what they link they are over a hundred shared objects, whose loading would otherwise hold back
// the first frame of every program that links the player.
#define QEN_FFMPEG_FUNCTIONS(F)      \
    F(av_channel_layout_compare)     \
    F(av_channel_layout_copy)        \
    F(av_channel_layout_uninit)      \
    F(av_dict_free)                  \
    F(av_dict_set)                   \
    F(av_find_best_stream)           \
    F(av_find_input_format)          \
    F(av_frame_alloc)                \
    F(av_frame_clone)                \
    F(av_frame_free)                 \
    F(av_frame_unref)                \
    F(av_free)                       \
    F(av_freep)                      \
    F(av_log_set_level)              \
    F(av_malloc)                     \
    F(av_packet_alloc)               \
    F(av_packet_free)                \
    F(av_packet_unref)               \
    F(av_read_frame)                 \
    F(av_seek_frame)                 \
    F(avcodec_alloc_context3)        \
    F(avcodec_find_decoder)          \
    F(avcodec_flush_buffers)         \
    F(avcodec_free_context)          \
    F(avcodec_open2)                 \
    F(avcodec_parameters_to_context) \
    F(avcodec_receive_frame)         \
    F(avcodec_send_packet)           \
    F(avformat_alloc_context)        \
    F(avformat_close_input)          \
    F(avformat_find_stream_info)     \
    F(avformat_open_input)           \
    F(avformat_seek_file)            \
    F(avio_alloc_context)            \
    F(avio_context_free)             \
    F(swr_alloc_set_opts2)           \
    F(swr_convert)                   \
    F(swr_free)                      \
    F(swr_get_out_samples)           \
    F(swr_init)                      \
    F(sws_freeContext)               \
    F(sws_getCachedContext)          \
    F(sws_isSupportedInput)          \
    F(sws_scale)

// One pointer for each listed function, typed from FFmpeg's headers, so calls through the table
// are type-checked without linking to the libraries. The list is expanded here for the fields and
// in load() for the lookups: a further FFmpeg function must be added to it before it can be called
// through ff().
struct Libraries {
#define QEN_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    QEN_FFMPEG_FUNCTIONS(QEN_FFMPEG_POINTER)
#undef QEN_FFMPEG_POINTER
    std::string error;  // empty when every function was found
};

Libraries load() {
    Libraries libraries;
    // Each by the major version of the headers we were built with; kept open for good.
    std::vector<void*> handles;
    // The file names carry the headers' major versions because this code reads FFmpeg's structs
    // directly, and their layout may differ in another major version.
    for (const char* file : {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                             "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
                             "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
                             "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
                             "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)}) {
        void* handle = openLibrary(file, libraries.error);
        if (!handle) return libraries;
        handles.push_back(handle);
    }
    auto find = [&](const char* name) -> void* {
        for (void* handle : handles)
            if (void* symbol = dlsym(handle, name)) return symbol;
        return nullptr;
    };
// The first missing name stays in error while the other lookups go on. One missing function is
// enough for Decoder::open() to refuse.
#define QEN_FFMPEG_FIND(name)                                          \
    libraries.name = reinterpret_cast<decltype(&::name)>(find(#name)); \
    if (!libraries.name && libraries.error.empty()) libraries.error = "no " #name;
    QEN_FFMPEG_FUNCTIONS(QEN_FFMPEG_FIND)
#undef QEN_FFMPEG_FIND
    return libraries;
}

// The libraries are opened on whichever thread first decodes, which can be while the process
// exits: then they are not opened at all.
const Libraries& ff() {
    // Runs once even if several threads arrive together, and its outcome is kept: a failed load is
    // not tried again in this process.
    static const Libraries libraries = [] {
        Libraries loaded;
        if (!openLibraries([&] { loaded = load(); }, OpenAtExit::Refuse))
            loaded.error = "the process is exiting";
        return loaded;
    }();
    return libraries;
}

constexpr int kIOBufferSize = 32 * 1024;
// The sound a decoder plays: rates from telephone speech to studio masters, up to 7.1.
constexpr int kMinSampleRate = 4000;
constexpr int kMaxSampleRate = 384000;
constexpr int kMaxChannels = 8;
// The containers ad videos come in; other demuxers never see the bytes.
constexpr const char* kFormats =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mpegts,flv,avi,wav,mp3,aac,ogg";

// The demuxer of kFormats whose signature the file starts with, or null (FFmpeg then probes
// it). Probing asks every demuxer FFmpeg has, which reads in the code of hundreds of them: about
// 2 MiB of the game's peak while it plays an ad.
const char* demuxerBySignature(const uint8_t* head, size_t size) {
    // Compares only if the whole text lies within the bytes read, so a very short file matches
    // nothing instead of being read past its end.
    auto at = [&](size_t offset, std::string_view text) {
        return size >= offset + text.size() &&
               std::memcmp(head + offset, text.data(), text.size()) == 0;
    };
    for (std::string_view box : {"ftyp", "moov", "mdat", "free", "skip", "wide"}) {
        // A box starts with a four-byte length, so its type is at offset 4: the bytes 00 00 00 18
        // 66 74 79 70 begin a 24-byte "ftyp" box.
        if (at(4, box)) return "mov";  // an ISO or QuickTime file starts with one of these boxes
    }
    if (at(0, "\x1A\x45\xDF\xA3")) return "matroska";  // EBML: Matroska and WebM
    if (at(0, "FLV\x01")) return "flv";
    if (at(0, "RIFF") && at(8, "AVI ")) return "avi";
    if (at(0, "RIFF") && at(8, "WAVE")) return "wav";
    if (at(0, "OggS")) return "ogg";
    // Transport stream packets are 188 bytes long and start with 0x47. That byte alone is just the
    // letter G, so it must recur at 188 and 376 before the file counts as one.
    if (size >= 3 * 188 + 1 && head[0] == 0x47 && head[188] == 0x47 && head[376] == 0x47)
        return "mpegts";
    return nullptr;  // MP3 and AAC streams among others: their frame syncs are weak signatures
}

// The log level is global to FFmpeg, so setting it once covers every decoder.
void quietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { ff().av_log_set_level(AV_LOG_QUIET); });
}

double seconds(int64_t ts, AVRational base) {
    return double(ts) * av_q2d(base);
}

}  // namespace

// Owns all FFmpeg state of one decoder. After a successful open() a stream index is negative
// exactly when its codec context is null. FFmpeg's callbacks get this object's address, so it must
// stay at one place on the heap; moving the unique_ptr that holds it is fine.
struct Decoder::Impl {
    std::unique_ptr<ByteSource> source;
    int64_t position = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* fmt = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwrContext* swr = nullptr;
    // The sound `swr` converts: the rate, sample format and channels of the frame it was made for.
    int swrRate = 0;
    int swrFormat = -1;
    AVChannelLayout swrLayout{};
    AVPacket* packet = ff().av_packet_alloc();
    AVFrame* frame = ff().av_frame_alloc();
    double startTime = 0;
    double frameInterval = 1.0 / 30;
    double lastVideoTime = -1;
    bool demuxEnded = false;
    bool videoDrained = false;
    bool audioDrained = false;

    // The format context is closed before io, through which it reads; being custom, io is not
    // freed with it. The buffer is freed through io->buffer because FFmpeg may have replaced the
    // one open() allocated. source is a member and so is still alive during all of this.
    ~Impl() {
        ff().avcodec_free_context(&video);
        ff().avcodec_free_context(&audio);
        ff().swr_free(&swr);
        ff().av_channel_layout_uninit(&swrLayout);
        ff().avformat_close_input(&fmt);
        if (io) {
            ff().av_freep(&io->buffer);
            ff().avio_context_free(&io);
        }
        ff().av_packet_free(&packet);
        ff().av_frame_free(&frame);
    }

    static int readPacket(void* opaque, uint8_t* buffer, int size) {
        auto* self = static_cast<Impl*>(opaque);
        int n = self->source->read(buffer, size);
        // FFmpeg's read callback reports the end by an error code, not by 0, so the source's two
        // special results are translated here.
        if (n < 0) return AVERROR(EIO);
        if (n == 0) return AVERROR_EOF;
        self->position += n;
        return n;
    }

    static int64_t seekTo(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<Impl*>(opaque);
        int64_t size = self->source->size();
        // AVSEEK_SIZE asks for the size and moves nothing. AVSEEK_FORCE is only a flag bit and has
        // to be cleared before whence is compared with the SEEK_ values.
        if (whence & AVSEEK_SIZE) return size >= 0 ? size : AVERROR(ENOSYS);
        whence &= ~AVSEEK_FORCE;
        int64_t target = offset;
        if (whence == SEEK_CUR) target = self->position + offset;
        if (whence == SEEK_END) {
            if (size < 0) return AVERROR(ENOSYS);
            // With a size of 1000, an offset of -100 from the end gives 900.
            target = size + offset;
        }
        if (!self->source->seek(target)) return AVERROR(EINVAL);
        // Follows the source only after it accepted the move, since ByteSource has no call that
        // tells its position and SEEK_CUR is worked out from this one.
        self->position = target;
        return target;
    }

    // Returns an opened context that the caller must free, or null with nothing left allocated.
    AVCodecContext* openCodec(int index) {
        AVStream* stream = fmt->streams[index];
        const AVCodec* codec = ff().avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) return nullptr;
        AVCodecContext* ctx = ff().avcodec_alloc_context3(codec);
        if (!ctx) return nullptr;
        bool ok = ff().avcodec_parameters_to_context(ctx, stream->codecpar) >= 0;
        // One thread: decoding stays deterministic and cheap per item.
        ctx->thread_count = 1;
        // Set before the codec is opened, so that it also refuses larger pictures that turn up
        // later in a stream whose header passed the check in open().
        ctx->max_pixels = kMaxPixels;
        if (!ok || ff().avcodec_open2(ctx, codec, nullptr) < 0) {
            ff().avcodec_free_context(&ctx);
            return nullptr;
        }
        return ctx;
    }

    // Keeps the decoded picture as it is (a new reference to the codec's buffers): it is
    // converted for drawing only if and when it is shown.
    void keepVideo(std::vector<Picture>& out) {
        int w = frame->width;
        int h = frame->height;
        // The product is taken in 64 bits: 65536 by 65536 would overflow an int and could slip
        // under the limit.
        if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxPixels) return;
        if (!ff().sws_isSupportedInput(AVPixelFormat(frame->format))) return;
        std::shared_ptr<const AVFrame> kept(ff().av_frame_clone(frame),
                                            [](AVFrame* f) { ff().av_frame_free(&f); });
        if (!kept) return;
        int64_t pts = frame->best_effort_timestamp;
        // Times count from the file's start. A picture without a timestamp follows the previous
        // one by a frame interval: at 25 frames a second, 2.04 comes after 2.0.
        double time = pts == AV_NOPTS_VALUE
                          ? lastVideoTime + frameInterval
                          : seconds(pts, fmt->streams[videoIndex]->time_base) - startTime;
        lastVideoTime = time;
        out.push_back(Picture{time, w, h, std::move(kept)});
    }

    void convertAudio(std::vector<AudioChunk>& out) {
        // A damaged header can claim any rate or channel count; the resampler's set-up for an
        // absurd one would take minutes. Such sound is not played.
        if (frame->sample_rate < kMinSampleRate || frame->sample_rate > kMaxSampleRate ||
            frame->ch_layout.nb_channels > kMaxChannels)
            return;
        // A stream may change its sound mid-way (a damaged one any way at all): a frame is
        // converted by a converter made for its own rate, format and channels, since one made
        // for other channels would read planes the frame does not have.
        if (frame->ch_layout.nb_channels <= 0) return;
        if (swr && (frame->sample_rate != swrRate || frame->format != swrFormat ||
                    ff().av_channel_layout_compare(&frame->ch_layout, &swrLayout) != 0))
            ff().swr_free(&swr);
        // A failed set-up leaves swr null, so the next frame comes here and tries again. The rate
        // and format are noted only once the converter works.
        if (!swr) {
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            ff().av_channel_layout_uninit(&swrLayout);
            if (ff().av_channel_layout_copy(&swrLayout, &frame->ch_layout) < 0) return;
            int r = ff().swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kSampleRate,
                                             &swrLayout, AVSampleFormat(frame->format),
                                             frame->sample_rate, 0, nullptr);
            if (r < 0 || ff().swr_init(swr) < 0) {
                ff().swr_free(&swr);
                return;
            }
            swrRate = frame->sample_rate;
            swrFormat = frame->format;
        }
        // An upper bound that includes samples the resampler still holds from earlier frames. The
        // chunk is cut to what was really written: each frame is a left and a right sample, so n =
        // 1024 leaves 2048 values.
        int capacity = ff().swr_get_out_samples(swr, frame->nb_samples);
        if (capacity <= 0) return;
        AudioChunk chunk;
        chunk.samples.resize(size_t(capacity) * 2);
        auto* target = reinterpret_cast<uint8_t*>(chunk.samples.data());
        int n =
            ff().swr_convert(swr, &target, capacity,
                             const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (n <= 0) return;
        chunk.samples.resize(size_t(n) * 2);
        int64_t pts = frame->best_effort_timestamp;
        chunk.time = pts == AV_NOPTS_VALUE
                         ? (out.empty() ? 0 : out.back().time)
                         : seconds(pts, fmt->streams[audioIndex]->time_base) - startTime;
        out.push_back(std::move(chunk));
    }

    // Takes every frame the codec has ready; true when the codec is drained.
    bool receive(AVCodecContext* ctx,
                 std::vector<Picture>& pictures,
                 std::vector<AudioChunk>* chunks) {
        for (;;) {
            int r = ff().avcodec_receive_frame(ctx, frame);
            if (r == AVERROR_EOF) return true;
            if (r < 0) return false;  // needs input (or a broken frame, skipped)
            if (ctx == video) {
                keepVideo(pictures);
            } else if (chunks) {
                convertAudio(*chunks);
            }
            // A kept picture has its own reference to the buffers, so this does not take its
            // pixels away.
            ff().av_frame_unref(frame);
        }
    }
};

Decoder::Decoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Decoder::~Decoder() = default;

std::unique_ptr<Decoder> Decoder::open(std::unique_ptr<ByteSource> source, Error* error) {
    // Has to come first: quietLibraries() and the construction of Impl both call through pointers
    // that are null when loading failed.
    if (!ff().error.empty()) {
        setError(error, mediaError(kMediaErrorNotMedia,
                                   "The media libraries cannot be loaded: " + ff().error));
        return nullptr;
    }
    quietLibraries();
    auto impl = std::make_unique<Impl>();
    impl->source = std::move(source);
    // The first bytes tell most containers; the source is read again from its start.
    uint8_t head[3 * 188 + 1];
    size_t headSize = 0;
    // Reads may be short, so this goes on until the buffer is full or the source ends or fails; a
    // growing source can block here. Reading past Impl's callbacks leaves its position at 0, which
    // is right again after the seek back.
    while (headSize < sizeof head) {
        const int n = impl->source->read(head + headSize, int(sizeof head - headSize));
        if (n <= 0) break;
        headSize += size_t(n);
    }
    const char* demuxer = demuxerBySignature(head, headSize);
    if (!impl->source->seek(0)) {
        setError(error, mediaError(kMediaErrorNotMedia, "Cannot set up decoding."));
        return nullptr;
    }
    auto* buffer = static_cast<uint8_t*>(ff().av_malloc(kIOBufferSize));
    impl->io = ff().avio_alloc_context(buffer, kIOBufferSize, 0, impl.get(), &Impl::readPacket,
                                       nullptr, &Impl::seekTo);
    impl->fmt = ff().avformat_alloc_context();
    if (!impl->io || !impl->fmt) {
        // Impl's destructor frees the buffer only through io, so without an io it must be freed
        // here.
        if (!impl->io) ff().av_free(buffer);
        setError(error, mediaError(kMediaErrorNotMedia, "Cannot set up decoding."));
        return nullptr;
    }
    impl->fmt->pb = impl->io;
    impl->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    // The whitelist applies to a demuxer named by the signature as well as to one found by
    // probing.
    ff().av_dict_set(&options, "format_whitelist", kFormats, 0);
    const AVInputFormat* format = demuxer ? ff().av_find_input_format(demuxer) : nullptr;
    // On failure FFmpeg frees the context and sets impl->fmt to null, so the destructor has
    // nothing to close twice. options then holds the entries FFmpeg did not use, which remain ours
    // to free.
    int opened = ff().avformat_open_input(&impl->fmt, nullptr, format, &options);
    ff().av_dict_free(&options);
    auto notMedia = [&](const char* why) {
        // To FFmpeg a failed source looks much like bad data, so the source's own error, if there
        // is one, is reported instead.
        if (auto failure = impl->source->failure()) {
            setError(error, *failure);
        } else {
            setError(error, mediaError(kMediaErrorNotMedia, why));
        }
        return nullptr;
    };
    if (opened < 0) return notMedia("The data is not a media file that can be played.");
    if (ff().avformat_find_stream_info(impl->fmt, nullptr) < 0)
        return notMedia("The media file's streams cannot be read.");

    impl->videoIndex = ff().av_find_best_stream(impl->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (impl->videoIndex >= 0) {
        AVCodecParameters* p = impl->fmt->streams[impl->videoIndex]->codecpar;
        // A video stream that is too large or has no size is dropped rather than failing the file,
        // whose sound may still play.
        if (p->width > 0 && p->height > 0 && int64_t(p->width) * p->height <= kMaxPixels)
            impl->video = impl->openCodec(impl->videoIndex);
        if (!impl->video) impl->videoIndex = -1;
    }
    impl->audioIndex = ff().av_find_best_stream(impl->fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (impl->audioIndex >= 0) {
        impl->audio = impl->openCodec(impl->audioIndex);
        if (!impl->audio) impl->audioIndex = -1;
    }
    if (!impl->video && !impl->audio) return notMedia("The media file has no playable stream.");

    // start_time is in microseconds: 1500000 gives 1.5, and a picture stamped at 1.5 seconds is
    // then reported at 0.
    if (impl->fmt->start_time != AV_NOPTS_VALUE)
        impl->startTime = double(impl->fmt->start_time) / AV_TIME_BASE;
    double duration = 0;
    if (impl->fmt->duration != AV_NOPTS_VALUE && impl->fmt->duration > 0) {
        duration = double(impl->fmt->duration) / AV_TIME_BASE;
    } else {
        // Without a duration for the whole file, the longer of the chosen streams counts; if
        // neither states one, it stays 0.
        for (int index : {impl->videoIndex, impl->audioIndex}) {
            if (index < 0) continue;
            AVStream* s = impl->fmt->streams[index];
            if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
                duration = std::max(duration, seconds(s->duration, s->time_base));
        }
    }
    if (impl->video) {
        AVRational rate = impl->fmt->streams[impl->videoIndex]->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0) impl->frameInterval = 1 / av_q2d(rate);
    }
    // A missing codec counts as drained from the start, so step() does not wait for it.
    impl->audioDrained = !impl->audio;
    impl->videoDrained = !impl->video;
    std::unique_ptr<Decoder> decoder(new Decoder(std::move(impl)));
    decoder->duration_ = duration;
    return decoder;
}

bool Decoder::hasVideo() const {
    return impl_->video != nullptr;
}
bool Decoder::hasAudio() const {
    return impl_->audio != nullptr;
}
int Decoder::width() const {
    return impl_->video ? impl_->video->width : 0;
}
int Decoder::height() const {
    return impl_->video ? impl_->video->height : 0;
}

// Appends whatever one packet yields, which may be nothing: Progress only means that the caller
// should call again. At the end of a file with video, one call tells the codecs, the next drains
// them and the one after returns End. With audio null, sound is not decoded, and a file with sound
// alone ends at once.
Decoder::Step Decoder::step(std::vector<Picture>& pictures, std::vector<AudioChunk>* audio) {
    Impl& d = *impl_;
    bool audioWanted = audio && d.audio;
    if (d.videoDrained && (d.audioDrained || !audioWanted)) return Step::End;
    if (!d.demuxEnded) {
        int r = ff().av_read_frame(d.fmt, d.packet);
        if (r < 0) {
            // A failed read alone does not tell the end from an error; only a failure recorded by
            // the source makes the step fail.
            if (auto failure = d.source->failure()) {
                error_ = failure;
                return Step::Failed;
            }
            // The end, or a broken tail: what decoded so far stands.
            d.demuxEnded = true;
            // A null packet tells a codec that no more input comes, so it gives up the frames it
            // held back, for instance for reordering.
            if (d.video) ff().avcodec_send_packet(d.video, nullptr);
            if (d.audio) ff().avcodec_send_packet(d.audio, nullptr);
            return Step::Progress;
        }
        AVCodecContext* ctx = nullptr;
        if (d.packet->stream_index == d.videoIndex) ctx = d.video;
        if (d.packet->stream_index == d.audioIndex && audioWanted) ctx = d.audio;
        if (ctx) {
            // A packet the codec refuses (broken data) is skipped.
            ff().avcodec_send_packet(ctx, d.packet);
            // Taking all ready frames after each packet makes room in the codec for the next one.
            d.receive(ctx, pictures, audio);
        }
        ff().av_packet_unref(d.packet);
        return Step::Progress;
    }
    // The codecs were sent the end: one pass takes what they still hold.
    if (d.video && !d.videoDrained) d.receive(d.video, pictures, audio);
    if (audioWanted && !d.audioDrained) d.receive(d.audio, pictures, audio);
    d.videoDrained = true;
    d.audioDrained = true;
    return Step::Progress;
}

// Moves to a point at or before the wanted time from which decoding can start, so the next
// pictures may be earlier than asked for and the caller has to allow for that. The state is reset
// even when FFmpeg cannot seek and false is returned.
bool Decoder::seek(double time) {
    Impl& d = *impl_;
    // Stream -1 below means the timestamp is in microseconds on the file's own clock: seconds 2.0
    // with a startTime of 1.5 becomes 3500000.
    int64_t ts = int64_t((std::max(time, 0.0) + d.startTime) * AV_TIME_BASE);
    int r = ff().av_seek_frame(d.fmt, -1, ts, AVSEEK_FLAG_BACKWARD);
    if (r < 0) r = ff().avformat_seek_file(d.fmt, -1, INT64_MIN, ts, ts, 0);
    // Drops frames from the old position and also ends the draining begun by a null packet;
    // without it a codec that reached the end would take no more input.
    if (d.video) ff().avcodec_flush_buffers(d.video);
    if (d.audio) ff().avcodec_flush_buffers(d.audio);
    // The resampler may still hold samples from before the jump; convertAudio() makes a new one
    // when needed.
    if (d.swr) ff().swr_free(&d.swr);
    d.demuxEnded = false;
    d.videoDrained = !d.video;
    d.audioDrained = !d.audio;
    // One interval early, so that a first picture without a timestamp gets exactly the time asked
    // for.
    d.lastVideoTime = time - d.frameInterval;
    return r >= 0;
}

// ---- Conversion for drawing ----

PictureConverter::~PictureConverter() {
    // A converter only ever made a scaler once the libraries were open.
    if (sws_) ff().sws_freeContext(sws_);
}

// Returns an empty frame for a picture that has no data, is out of range or cannot be converted.
// The result owns its pixels and does not depend on the picture afterwards.
VideoFrame PictureConverter::convert(const Picture& picture) {
    const AVFrame* f = picture.frame.get();
    if (!f) return {};
    int w = f->width;
    int h = f->height;
    if (w <= 0 || h <= 0 || int64_t(w) * h > Decoder::kMaxPixels) return {};
    // Reuses the scaler while size and format stay the same, otherwise frees it and makes another.
    // A failure gives null, so sws_ never keeps a freed pointer. Width and height do not change;
    // only the pixel format does.
    sws_ = ff().sws_getCachedContext(sws_, w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_RGB32,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) return {};
    // Four bytes a pixel with no padding between rows: 640 by 360 gives a stride of 2560 and
    // 921600 bytes in all.
    int stride = w * 4;
    std::shared_ptr<uint8_t[]> pixels(new uint8_t[size_t(stride) * size_t(h)]);
    uint8_t* planes[4] = {pixels.get(), nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    // The result is the number of rows written; a picture with fewer than h would show
    // uninitialised memory, so it is dropped.
    if (ff().sws_scale(sws_, f->data, f->linesize, 0, h, planes, strides) != h) return {};
    return VideoFrame{picture.time, w, h, stride, std::move(pixels)};
}

}  // namespace platform::media::detail
