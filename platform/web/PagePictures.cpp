#include "platform/web/PagePictures.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "platform/dispatch/Queue.h"
#include "platform/render/Picture.h"

namespace platform::web {

namespace {

// Headers are read and pictures decoded one at a time for every page: one decoding's memory
// (the decoder's pixels and the image's) is all a page's pictures add beyond what they hold.
const std::shared_ptr<Queue>& pictureQueue() {
    static const std::shared_ptr<Queue> queue = Queue::serial("web view pictures");
    return queue;
}

struct Counters {
    std::atomic<int64_t> decodedPixels{0};
    std::atomic<int64_t> keptBytes{0};
    std::atomic<int64_t> decodings{0};
    std::atomic<int64_t> decodingsEnded{0};
};

Counters& processCounters() {
    static Counters counters;
    return counters;
}

}  // namespace

// One decoding's answer: the background queue fills it, and the main thread takes it either
// when painting needs the picture (waiting for it) or at the turn the queue posts.
struct Decoding {
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
    std::optional<render::Picture> image;

    void end(std::optional<render::Picture> answer) {
        {
            std::lock_guard lock(mutex);
            image = std::move(answer);
            ended = true;
        }
        done.notify_all();
    }
    std::optional<render::Picture> wait() {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return ended; });
        return std::move(image);
    }
};

struct PagePictures::State {
    enum class Phase {
        Loading,   // fetching, or reading its header
        Failed,    // no picture: nothing to draw, no natural size
        Arrived,   // its size known, its bytes kept for decoding
        Decoding,  // on the background queue
        Decoded,   // pixels ready (or failed to decode: drawn as broken)
        Dropped,   // past the page's bounds: drawn as broken
    };
    struct Picture {
        Phase phase = Phase::Loading;
        render::Size natural;
        std::shared_ptr<const Data> bytes;  // while Arrived or Decoding
        std::optional<render::Picture> image;
        int64_t pixels = 0;  // counted against the page's bound from when decoding starts
        std::shared_ptr<Decoding> decoding;  // while Decoding
        // The drawing that last painted it (State::drawing's count then). An animation starts
        // at the first frame of the page after it was first shown.
        std::optional<uint64_t> drawnIn;
        std::optional<double> startedAt;
    };

    std::function<void(const std::string&)> arrived;
    std::function<void(bool)> decoded;
    std::map<std::string, Picture> pictures;
    int64_t decodedPixels = 0;
    int64_t keptBytes = 0;
    int64_t decodings = 0;
    int64_t decodingsUnderway = 0;
    double time = 0;       // the page's latest frame
    uint64_t drawing = 0;  // drawings begun
    // Set when the page goes, so that its work still queued is skipped.
    std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<State> self;

    void keep(int64_t bytes) {
        keptBytes += bytes;
        processCounters().keptBytes += bytes;
    }
    void count(int64_t pixels) {
        decodedPixels += pixels;
        processCounters().decodedPixels += pixels;
    }
    void release(Picture& picture) {
        if (!picture.bytes) return;
        keep(-int64_t(picture.bytes->size()));
        picture.bytes.reset();
    }

    // Counts the picture against the page's bound and decodes it on the background queue, or
    // drops it when the bound is reached.
    void startDecoding(const std::string& url, Picture& picture) {
        const int64_t pixels = int64_t(picture.natural.width) * int64_t(picture.natural.height);
        if (decodedPixels + pixels > kMaxDecodedPixels) {
            picture.phase = Phase::Dropped;
            release(picture);
            return;
        }
        picture.phase = Phase::Decoding;
        picture.pixels = pixels;
        picture.decoding = std::make_shared<Decoding>();
        count(pixels);
        ++decodings;
        ++decodingsUnderway;
        ++processCounters().decodings;
        pictureQueue()->async(
            [weak = self, url, body = picture.bytes, decoding = picture.decoding, gone = gone] {
                std::optional<render::Picture> image;
                if (!gone->load()) image = render::Picture::decode(*body);
                decoding->end(std::move(image));
                Queue::main()->async([weak, url, decoding] {
                    ++processCounters().decodingsEnded;
                    auto state = weak.lock();
                    if (!state) return;
                    --state->decodingsUnderway;
                    auto it = state->pictures.find(url);
                    if (it == state->pictures.end() || it->second.decoding != decoding) return;
                    state->settle(it->second, decoding->wait());
                });
            });
    }

    // The decoding's answer taken: the picture is drawn from now on (or is broken).
    void settle(Picture& picture, std::optional<render::Picture> image) {
        picture.phase = Phase::Decoded;
        picture.decoding.reset();
        release(picture);
        bool sizeChanged = false;
        if (image) {
            // An animation's frames, or an SVG drawn at the screen's scale, hold more pixels
            // than its header's size: past the page's bound only its first frame is kept.
            int64_t pixels = image->pixels();
            if (image->isAnimated() && decodedPixels - picture.pixels + pixels > kMaxDecodedPixels)
                image = render::Picture(image->frames().front().image);
            pixels = image->pixels();
            count(pixels - picture.pixels);
            picture.pixels = pixels;
            const render::Size size = image->frames().front().image.size();
            // An SVG's pixels are whole at its scale: its natural size stays its header's.
            sizeChanged = std::lround(size.width) != std::lround(picture.natural.width) ||
                          std::lround(size.height) != std::lround(picture.natural.height);
            if (sizeChanged) picture.natural = size;
            picture.image = std::move(image);
        }
        // Told at a turn of its own: painting may be what took the pixels.
        Queue::main()->async([weak = self, sizeChanged] {
            if (auto state = weak.lock(); state && state->decoded) state->decoded(sizeChanged);
        });
    }
};

PagePictures::PagePictures(std::function<void(const std::string& url)> arrived,
                           std::function<void(bool sizeChanged)> decoded)
    : state_(std::make_shared<State>()) {
    state_->arrived = std::move(arrived);
    state_->decoded = std::move(decoded);
    state_->self = state_;
}

PagePictures::~PagePictures() {
    state_->gone->store(true);
    processCounters().decodedPixels -= state_->decodedPixels;
    processCounters().keptBytes -= state_->keptBytes;
}

bool PagePictures::contains(const std::string& url) const {
    return state_->pictures.count(url) > 0;
}

void PagePictures::startLoading(const std::string& url) {
    state_->pictures[url] = State::Picture{};
}

bool PagePictures::isLoading(const std::string& url) const {
    auto it = state_->pictures.find(url);
    return it != state_->pictures.end() && it->second.phase == State::Phase::Loading;
}

void PagePictures::fetched(const std::string& url, std::optional<Data> bytes) {
    std::weak_ptr<State> weak = state_;
    auto body = bytes ? std::make_shared<const Data>(std::move(*bytes)) : nullptr;
    pictureQueue()->async([weak, url, body, gone = state_->gone] {
        std::optional<render::WebPictureHeader> header;
        if (body && !gone->load()) header = render::readWebPictureHeader(*body);
        Queue::main()->async([weak, url, body, header] {
            auto state = weak.lock();
            if (!state) return;
            auto it = state->pictures.find(url);
            if (it == state->pictures.end() || it->second.phase != State::Phase::Loading) return;
            State::Picture& picture = it->second;
            if (!header) {
                picture.phase = State::Phase::Failed;
            } else {
                picture.natural = render::Size{double(header->width), double(header->height)};
                if (state->keptBytes + int64_t(body->size()) > kMaxKeptBytes) {
                    picture.phase = State::Phase::Dropped;
                } else {
                    picture.phase = State::Phase::Arrived;
                    picture.bytes = body;
                    state->keep(int64_t(body->size()));
                    const int64_t pixels =
                        int64_t(picture.natural.width) * int64_t(picture.natural.height);
                    if (state->decodedPixels + pixels <= kDecodedAtArrival)
                        state->startDecoding(url, picture);
                }
            }
            if (state->arrived) state->arrived(url);
        });
    });
}

std::optional<render::Size> PagePictures::naturalSize(const std::string& url) const {
    auto it = state_->pictures.find(url);
    if (it == state_->pictures.end()) return std::nullopt;
    const State::Phase phase = it->second.phase;
    if (phase == State::Phase::Loading || phase == State::Phase::Failed) return std::nullopt;
    return it->second.natural;
}

const render::Image* PagePictures::forPainting(const std::string& url) {
    auto it = state_->pictures.find(url);
    if (it == state_->pictures.end()) return nullptr;
    State::Picture& picture = it->second;
    if (picture.phase == State::Phase::Arrived) state_->startDecoding(url, picture);
    if (picture.phase == State::Phase::Decoding) {
        // Painting waits for the pixels the background queue is decoding, so that a drawing
        // never leaves out a picture that has arrived.
        state_->settle(picture, picture.decoding->wait());
    }
    if (picture.phase != State::Phase::Decoded || !picture.image) return nullptr;
    picture.drawnIn = state_->drawing;
    if (!picture.startedAt) return &picture.image->frames().front().image;
    return &picture.image->frameAt(state_->time - *picture.startedAt);
}

void PagePictures::startDrawing() {
    ++state_->drawing;
}

void PagePictures::setTime(double time) {
    state_->time = time;
    for (auto& [url, picture] : state_->pictures) {
        if (picture.drawnIn == state_->drawing && !picture.startedAt && picture.image &&
            picture.image->isAnimated())
            picture.startedAt = time;
    }
}

bool PagePictures::animating() const {
    for (const auto& [url, picture] : state_->pictures) {
        if (picture.drawnIn != state_->drawing || !picture.image || !picture.image->isAnimated())
            continue;
        if (!picture.startedAt || picture.image->playsAfter(state_->time - *picture.startedAt))
            return true;
    }
    return false;
}

int64_t PagePictures::decodedPixels() const {
    return state_->decodedPixels;
}

int64_t PagePictures::keptBytes() const {
    return state_->keptBytes;
}

int64_t PagePictures::decodings() const {
    return state_->decodings;
}

int64_t PagePictures::decodingsUnderway() const {
    return state_->decodingsUnderway;
}

PagePictures::Totals PagePictures::totals() {
    const Counters& c = processCounters();
    return {c.decodedPixels.load(), c.keptBytes.load(), c.decodings.load(),
            c.decodingsEnded.load()};
}

}  // namespace platform::web
