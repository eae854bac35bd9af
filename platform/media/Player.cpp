/*
 * Plays media items against a clock, with the player's state on the main thread and decoding on a
 * serial queue of each item's own. The time on show is not counted up but derived: an anchor time
 * plus the clock time since then multiplied by the rate, so a change of rate or position sets a
 * new anchor before the timers are set again. Bytes come from a file or a growing download; the
 * decoder turns them into pictures and sound buffered under the engine's mutex, from which drawing
 * takes pictures and a repeating timer writes sound. What the queues find out returns through the
 * main queue to the item's status, and from there to the player and observers. A seek raises a
 * generation number first and moves the decoder in a queued task later, so decoding already under
 * way is recognised as old.
 */
#include "platform/media/Player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/MediaDecoder.h"
#include "platform/media/MediaError.h"
#include "platform/net/URLLoader.h"

namespace platform::media {

namespace {

// Stands for "no time yet": comparisons with it are false, so callers have to test with
// std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Two times closer than this are the same moment (the clock sums its steps in doubles).
constexpr double kEpsilon = 1e-9;
// Decoded pictures kept beyond the one on show: a tenth of a second at 30 frames a second, far
// more than a picture takes to decode. They wait in the codec's YUV form (a 320 x 568 picture is
// 273 KB, where its ARGB pixels would be 727 KB); only the one drawn is converted.
constexpr size_t kFramesAhead = 3;
// Sound written ahead of what is heard, and how often more is written.
constexpr double kAudioAhead = 0.3;
// With 0.3 seconds written ahead, about six turns in a row can come late before the sound runs
// out.
constexpr double kAudioInterval = 0.05;
// The longest a virtual-clock frame request waits for the decoder, in real seconds: a bound
// against a stuck decoder only, so it is generous enough for a machine that is busy.
constexpr double kFrameWait = 30;

// The player's and item's own members have no lock and rely on the main thread instead, so a call
// from elsewhere ends the process at once rather than corrupting them.
void assertMain(const char* what) {
    if (!Queue::main()->isCurrent()) {
        std::fprintf(stderr, "platform::media: %s called off the main thread\n", what);
        std::abort();
    }
}

}  // namespace

// ---- The decoding side of an item ----

struct PlayerItem::Engine : std::enable_shared_from_this<PlayerItem::Engine> {
    // Opening, seeking, filling and writing sound all run here one after another, which is what
    // lets them use the decoder without a lock.
    std::shared_ptr<Queue> queue = Queue::serial("platform.media.decode");
    // Null for an item that plays a file, which is how loadedTimeRanges() tells the two kinds
    // apart.
    std::shared_ptr<detail::GrowingSource> download;
    std::shared_ptr<net::URLLoader> loader;
    // Atomic because close() sets it before taking the mutex, and tasks on the queue read it
    // without the mutex.
    std::atomic<bool> closed{false};
    // Its calls are made on the queue, but the pointer is set under the mutex, because needsMore()
    // tests it from other threads.
    std::unique_ptr<detail::Decoder> decoder;  // on the queue only

    std::mutex mutex;
    // Wakes frameAt() when pictures arrive or when none will: at the end, on a breakage or on
    // closing.
    std::condition_variable cv;
    // Under mutex:
    bool hasVideo = false;
    // Times rise strictly from front to back; after trim() the front is the picture to show.
    std::deque<detail::Picture> frames;  // by time
    std::deque<detail::AudioChunk> audio;
    double want = 0;  // the time on show
    bool ended = false;
    bool broken = false;
    uint64_t generation = 0;  // a seek starts a new one; older decoding is dropped
    // The generation the decoder's position is for: behind `generation` from a seek until the
    // seek's task, queued after whatever decoding was already queued, has moved the decoder.
    uint64_t decoderGeneration = 0;
    // True from the moment a fill is queued until one finds enough buffered or breaks, so that
    // requests in between do not queue more.
    bool fillPosted = false;
    // Sound, while a stream is open.
    std::unique_ptr<AudioStream> stream;
    // The item time up to which sound has gone to the stream; anything decoded before it is
    // dropped.
    double audioWritten = 0;
    float gain = 1;
    // A copy of the player's anchor and rate, kept so that the decoding queue can work out the
    // time heard without reading main-thread state. The rate is 0 while the player stands still.
    double timelineTime = 0, timelineClock = 0, timelineRate = 0;

    // Under mutex.
    size_t framesAfter(double t) const {
        // Counts from the back, since times rise, and stops at the first picture that is not
        // later. With pictures at 0, 0.04, 0.08 and 0.12 and t = 0.05 it gives 2.
        size_t n = 0;
        for (auto it = frames.rbegin(); it != frames.rend() && it->time > t + kEpsilon; ++it)
            ++n;
        return n;
    }
    // Drops the front only when the next picture is due too, so the one on show stays and the
    // deque is never emptied here. With pictures at 0, 0.04 and 0.08 and `want` at 0.05, the first
    // goes and 0.04 becomes the front.
    void trim() {
        while (frames.size() >= 2 && frames[1].time <= want + kEpsilon)
            frames.pop_front();
    }
    // An anchor of 10 seconds set 2 seconds ago at rate 1 gives 12.3: the time heard plus the
    // lead.
    double audioTarget() const {
        return timelineTime + (Clock::now() - timelineClock) * timelineRate + kAudioAhead;
    }
    bool audioShort() const {
        if (!stream) return false;
        // The decoded sound ends where the last chunk does. Samples are halved because left and
        // right each count as one: 2048 samples are 1024 stereo frames, about 0.023 seconds.
        double decodedTo = audio.empty()
                               ? audioWritten
                               : audio.back().time + double(audio.back().samples.size() / 2) /
                                                         detail::Decoder::kSampleRate;
        return decodedTo < audioTarget();
    }
    bool needsMore() const {
        // `closed`, `ended` and `broken` stop decoding whatever is buffered; only a seek clears
        // `ended`.
        if (closed || ended || broken || !decoder) return false;
        // Either shortage is enough to go on. One packet may hold only sound or only pictures, so
        // the other buffer can grow past its target meanwhile.
        return (hasVideo && framesAfter(want) < kFramesAhead) || audioShort();
    }

    // On the queue: decodes until enough is buffered (or `maxSteps` packets were read). Reports a
    // breakage through `broke`.
    void fill(const std::function<void(const Error&)>& broke,
              int maxSteps = std::numeric_limits<int>::max()) {
        for (int steps = 0;; ++steps) {
            uint64_t gen;
            bool withAudio;
            {
                std::lock_guard lock(mutex);
                // A bounded run that stops here leaves `fillPosted` alone, since more is still
                // needed and an unbounded fill may be waiting in the queue.
                if (steps >= maxSteps) return;
                // A seek is on its way: decoding now would give pictures of the old place, and
                // the sought ones, earlier, would be dropped behind them. The seek's task fills.
                if (decoderGeneration != generation) return;
                if (!needsMore()) {
                    // Cleared under the same lock that found nothing needed. Otherwise a request
                    // could slip in between, see a fill still posted, and leave nobody decoding.
                    fillPosted = false;
                    cv.notify_all();
                    return;
                }
                // Copied because the mutex is let go while the packet decodes, and a seek may
                // raise the generation in that time.
                gen = generation;
                withAudio = stream != nullptr;
            }
            std::vector<detail::Picture> got;
            std::vector<detail::AudioChunk> sound;
            // Runs without the mutex: a step can wait for a download's bytes, and the main thread
            // must still be able to take pictures and start a seek.
            auto step = decoder->step(got, withAudio ? &sound : nullptr);
            std::lock_guard lock(mutex);
            // A seek came while this packet decoded: what it gave lies before the seek.
            if (gen != generation) return;
            // An equal time counts as older too, which keeps the times strictly rising, as
            // framesAfter() and trim() need.
            for (auto& f : got) {
                // Pictures come in presentation order; a stray older one is dropped.
                if (!frames.empty() && f.time <= frames.back().time) continue;
                frames.push_back(std::move(f));
            }
            // Trimming at each step keeps a seek's run-up from piling up. A seek to 7 seconds with
            // a key frame at 5 decodes two seconds of pictures, yet holds only the latest one at
            // or before 7 and those after it.
            trim();
            for (auto& chunk : sound)
                audio.push_back(std::move(chunk));
            if (step == detail::Decoder::Step::End) ended = true;
            if (step == detail::Decoder::Step::Failed) {
                broken = true;
                fillPosted = false;
                cv.notify_all();
                // Called with the mutex held, so `broke` may only post work: setStatus() takes the
                // same mutex when an item fails.
                if (broke)
                    broke(decoder->error().value_or(
                        mediaError(kMediaErrorDecodeFailed, "The media stopped decoding.")));
                return;
            }
            cv.notify_all();
        }
    }

    // Under mutex: makes sure decoding goes on.
    void requestFill(const std::function<void(const Error&)>& broke) {
        // Needs `want` to be current, because needsMore() counts pictures from there.
        if (fillPosted || !needsMore()) return;
        fillPosted = true;
        // The task holds the engine itself, so the engine outlives its item until the task has
        // run.
        queue->async([self = shared_from_this(), broke] { self->fill(broke); });
    }

    // Any thread but the queue.
    detail::Picture frameAt(double t, bool wait, const std::function<void(const Error&)>& broke) {
        std::unique_lock lock(mutex);
        if (!hasVideo) return {};
        // Set first, since both trimming and the request for more measure from it.
        want = t;
        trim();
        requestFill(broke);
        // Waits for a picture later than t, because only that proves the front is the right one.
        // Asked for 1.05 with 1.00 decoded, a picture at 1.04 may still come; one at 1.08 settles
        // it. On the queue itself this wait would hold up the very fill it waits for.
        if (wait) {
            cv.wait_for(lock, std::chrono::duration<double>(kFrameWait),
                        [&] { return closed || ended || broken || framesAfter(t) > 0; });
            trim();
        }
        // Without waiting this may be an older picture than t calls for: a late picture is shown
        // rather than none.
        return frames.empty() ? detail::Picture{} : frames.front();
    }

    // On the queue: writes sound up to a little ahead of the time heard. Each turn decodes a
    // bounded amount, so a decoder slower than the clock still lets some sound out; pictures
    // older than the time heard are let go even when nobody draws them.
    void pumpAudio(const std::function<void(const Error&)>& broke) {
        {
            std::lock_guard lock(mutex);
            // stopAudio() may have taken the stream away after this turn was queued.
            if (!stream) return;
            // The target less its lead is the time heard. Taking the larger value keeps this from
            // moving `want` back behind what a draw has already asked for.
            want = std::max(want, audioTarget() - kAudioAhead);
            trim();
        }
        fill(broke, 32);
        std::lock_guard lock(mutex);
        // Tested again because fill() let go of the mutex and the player may have stopped the
        // sound meanwhile.
        if (!stream) return;
        double until = audioTarget();
        const double rate = detail::Decoder::kSampleRate;
        while (!audio.empty()) {
            auto& chunk = audio.front();
            size_t count = chunk.samples.size() / 2;
            double end = chunk.time + double(count) / rate;
            // Already written, or from before a seek's target: decoding restarts at a key frame,
            // so the first chunks can end before `audioWritten`.
            if (end <= audioWritten + kEpsilon) {
                audio.pop_front();
                continue;
            }
            if (chunk.time >= until) break;
            double from = std::max(audioWritten, chunk.time);
            // Cuts the part of the chunk between what is written and the target, in stereo frames.
            // For a chunk at 10.00 with 1024 frames, `audioWritten` at 10.01 and a target of 10.3,
            // first is 441 and last 1024, so 583 frames are written.
            size_t first = std::min(count, size_t(std::lround((from - chunk.time) * rate)));
            size_t last =
                std::min(count, size_t(std::lround((std::min(end, until) - chunk.time) * rate)));
            // Rounding can leave less than one frame to write; the chunk then stays for a later
            // turn, when the target has moved on.
            if (last <= first) break;
            // Offsets are doubled because each frame holds a left and a right sample. The copy
            // leaves the buffered chunk as decoded when the gain is applied.
            std::vector<int16_t> scaled(chunk.samples.begin() + std::ptrdiff_t(first * 2),
                                        chunk.samples.begin() + std::ptrdiff_t(last * 2));
            // The gain lies between 0 and 1, so scaling cannot overflow 16 bits. A muted player
            // writes zeros rather than nothing, which keeps the stream in step with the timeline.
            if (gain < 1) {
                for (auto& s : scaled)
                    s = int16_t(std::lround(s * gain));
            }
            stream->write(scaled.data(), last - first);
            // Worked out from the chunk's own time rather than added up, so rounding does not
            // build up over many turns.
            audioWritten = chunk.time + double(last) / rate;
            // A partly written chunk stays at the front, and the next turn resumes inside it from
            // `audioWritten`.
            if (last < count) break;
            audio.pop_front();
        }
    }

    // The flag comes first so that whatever the cancelled download or the notification wakes finds
    // it set. The download is cancelled before the mutex is taken, which ends a read blocking the
    // decoding queue.
    void close() {
        closed = true;
        if (download) download->cancel();
        if (loader) loader->cancel();
        std::lock_guard lock(mutex);
        stream.reset();
        cv.notify_all();
    }
};

namespace {

// Hands a download's bytes to the item's source as they arrive.
class DownloadDelegate : public net::URLLoaderDelegate {
  public:
    explicit DownloadDelegate(std::shared_ptr<detail::GrowingSource> source)
        : source_(std::move(source)) {}
    void didReceiveResponse(net::URLLoader&, const net::HTTPURLResponse& response) override {
        // Failing the source here makes a decoder that waits for bytes report the status, instead
        // of judging an error page as media.
        if (response.isHTTP() && response.statusCode() >= 400) {
            source_->fail(mediaError(
                kMediaErrorDownloadFailed,
                "The server answered " + std::to_string(response.statusCode()) + " (" +
                    net::HTTPURLResponse::localizedStringForStatusCode(response.statusCode()) +
                    ")."));
            return;
        }
        // A negative length means unknown; the expected size then stays -1 and no loaded range is
        // reported.
        if (response.expectedContentLength() >= 0)
            source_->setExpectedSize(response.expectedContentLength());
    }
    void didReceiveData(net::URLLoader&, const Data& data) override {
        source_->append(data.data(), data.size());
    }
    void didFinishLoading(net::URLLoader&) override { source_->finish(); }
    void didFailWithError(net::URLLoader&, const Error& error) override {
        Error e = mediaError(kMediaErrorDownloadFailed,
                             "The download failed: " + error.localizedDescription());
        e.userInfo[kUnderlyingErrorKey] = Dictionary{{"domain", error.domain},
                                                     {"code", error.code},
                                                     {"description", error.localizedDescription()}};
        source_->fail(e);
    }

  private:
    std::shared_ptr<detail::GrowingSource> source_;
};

// The decoder's view of a download shared with its delegate.
class SharedSource : public detail::ByteSource {
  public:
    // The decoder takes sole ownership of its source, so it gets this thin forwarder while the
    // bytes stay shared with the delegate and the engine.
    explicit SharedSource(std::shared_ptr<detail::GrowingSource> source)
        : source_(std::move(source)) {}
    int read(uint8_t* buffer, int size) override { return source_->read(buffer, size); }
    bool seek(int64_t offset) override { return source_->seek(offset); }
    int64_t size() override { return source_->size(); }
    void cancel() override { source_->cancel(); }
    std::optional<Error> failure() override { return source_->failure(); }

  private:
    std::shared_ptr<detail::GrowingSource> source_;
};

}  // namespace

// ---- PlayerItem ----

std::shared_ptr<PlayerItem> PlayerItem::create(const net::URL& url) {
    assertMain("PlayerItem::create");
    std::shared_ptr<PlayerItem> item(new PlayerItem(url));
    // Separate from the constructor because start() needs weak_from_this(), which works only once
    // a shared pointer owns the item.
    item->start();
    return item;
}

PlayerItem::PlayerItem(net::URL url) : url_(std::move(url)), engine_(std::make_shared<Engine>()) {}

PlayerItem::~PlayerItem() {
    // Queued tasks may still hold the engine, so it is closed here rather than left to its own
    // destructor.
    engine_->close();
}

void PlayerItem::start() {
    std::weak_ptr<PlayerItem> weak = weak_from_this();
    auto engine = engine_;
    // Results are posted to the main queue, so even an unsupported URL fails only after create()
    // has returned and the caller could add an observer. The weak reference lets an item be
    // dropped while it is still opening.
    auto report = [weak](std::optional<Error> error, double duration, int w, int h) {
        Queue::main()->async([weak, error, duration, w, h] {
            auto item = weak.lock();
            if (!item) return;
            if (error) {
                item->setStatus(PlayerItemStatus::Failed, error);
                return;
            }
            item->duration_ = duration;
            item->width_ = w;
            item->height_ = h;
            item->setStatus(PlayerItemStatus::ReadyToPlay, std::nullopt);
        });
    };
    auto open = [engine, report](std::function<std::unique_ptr<detail::ByteSource>(Error*)> make) {
        // The source is made and the header read on the decoding queue, since both may block, for
        // a download until enough bytes arrive.
        engine->queue->async([engine, report, make] {
            if (engine->closed) return;
            Error error;
            auto source = make(&error);
            auto decoder = source ? detail::Decoder::open(std::move(source), &error) : nullptr;
            if (!decoder) {
                report(error, 0, 0, 0);
                return;
            }
            double duration = decoder->duration();
            int w = decoder->width();
            int h = decoder->height();
            {
                // Both are published under one lock, so needsMore() never sees a decoder without
                // knowing whether it has pictures.
                std::lock_guard lock(engine->mutex);
                engine->hasVideo = decoder->hasVideo();
                engine->decoder = std::move(decoder);
            }
            report(std::nullopt, duration, w, h);
        });
    };

    const std::string& scheme = url_.scheme();
    if (scheme == "file") {
        // A name written as "a%20b.mp4" is opened as "a b.mp4"; if unescaping gives no result, the
        // path is used as it stands.
        std::string path = percentUnescape(url_.path()).value_or(url_.path());
        open([path](Error* error) { return detail::fileSource(path, error); });
    } else if (scheme == "http" || scheme == "https") {
        engine->download = std::make_shared<detail::GrowingSource>();
        // The download gets a queue of its own: the decoder blocks the decoding queue while it
        // waits for bytes, so bytes delivered there would never arrive.
        engine->loader = net::URLLoader::start(net::URLRequest(url_),
                                               std::make_shared<DownloadDelegate>(engine->download),
                                               Queue::serial("platform.media.download"));
        auto download = engine->download;
        open([download](Error*) { return std::make_unique<SharedSource>(download); });
    } else {
        report(mediaError(kMediaErrorUnsupportedURL,
                          "The URL " + url_.absoluteString() + " cannot be played."),
               0, 0, 0);
    }
}

void PlayerItem::setStatus(PlayerItemStatus status, std::optional<Error> error) {
    // Failure is final: a late ReadyToPlay or a second error changes nothing.
    if (status_ == PlayerItemStatus::Failed) return;
    // A player stops where it was when its item fails.
    if (auto player = player_.lock(); player && status == PlayerItemStatus::Failed)
        player->reanchor();
    // Must follow the reanchor above. Once the status is Failed the player no longer counts as
    // moving, and its time would fall back to the old anchor, say 2 seconds instead of the 5 it
    // had reached.
    status_ = status;
    error_ = std::move(error);
    if (status == PlayerItemStatus::Failed) {
        std::lock_guard lock(engine_->mutex);
        engine_->broken = true;
        engine_->cv.notify_all();
    }
    // Keeps the item alive while the callbacks below run, since one of them may drop the last
    // other reference.
    auto self = shared_from_this();
    if (auto player = player_.lock()) {
        if (status == PlayerItemStatus::ReadyToPlay) player->itemBecameReady();
        if (status == PlayerItemStatus::Failed) player->itemFailed();
    }
    // Observers may add or remove observers while being called, so the loop runs over a copy. The
    // check against the live list skips one that was removed earlier in the same round.
    auto observers = observers_;
    for (auto& [observerToken, observer] : observers) {
        const auto token = observerToken;  // clang 14 cannot capture a structured binding
        bool still = std::any_of(observers_.begin(), observers_.end(),
                                 [&](const auto& entry) { return entry.first == token; });
        if (still) (*observer)(status);
    }
}

double PlayerItem::duration() const {
    return status_ == PlayerItemStatus::ReadyToPlay ? duration_ : kNaN;
}

std::vector<TimeRange> PlayerItem::loadedTimeRanges() const {
    if (status_ != PlayerItemStatus::ReadyToPlay) return {};
    if (!engine_->download) return {TimeRange{0, duration_}};
    auto [received, expected] = engine_->download->progress();
    // Without a known total there is no fraction to give, so nothing is reported.
    if (expected <= 0) return {};
    // Bytes are taken as a proportion of time, which is an estimate: 3 MB of 12 MB in a 60-second
    // item gives 0 to 15 seconds.
    double fraction = std::min(1.0, double(received) / double(expected));
    return {TimeRange{0, duration_ * fraction}};
}

double PlayerItem::currentTime() const {
    auto player = player_.lock();
    if (player && player->currentItem().get() == this) return player->currentTime();
    return leftAt_;
}

PlayerItem::Token PlayerItem::addStatusObserver(StatusObserver observer, bool initial) {
    assertMain("PlayerItem::addStatusObserver");
    Token token = nextToken_++;
    auto shared = std::make_shared<StatusObserver>(std::move(observer));
    observers_.emplace_back(token, shared);
    // Runs before the token is returned, so the observer cannot use its token in this first call.
    if (initial) (*shared)(status_);
    return token;
}

void PlayerItem::removeStatusObserver(Token token) {
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

// ---- Player ----

struct Player::Observer {
    Token token;
    double interval;
    // Emptied on removal; calls test it before they run.
    std::function<void(double)> block;
    std::vector<std::shared_ptr<Timer>> timers;
};

std::shared_ptr<Player> Player::create(std::shared_ptr<PlayerItem> item) {
    assertMain("Player::create");
    std::shared_ptr<Player> player(new Player());
    player->replaceCurrentItem(std::move(item));
    return player;
}

Player::Player() = default;

Player::~Player() {
    cancelSchedules();
    // The sound timer holds the engine strongly and repeats, so it has to be ended here.
    stopAudio();
    if (item_) item_->player_.reset();
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    assertMain("Player::replaceCurrentItem");
    // Both calls work on `item_` and its engine, so they have to come before the item is
    // exchanged.
    cancelSchedules();
    stopAudio();
    if (item_) {
        // An item that is put back into a player later resumes from here.
        item_->leftAt_ = currentTime();
        item_->player_.reset();
    }
    // Seeks still running for the old item now complete with false.
    ++seekGeneration_;
    forgetDrawn();
    item_ = std::move(item);
    ended_ = false;
    // The rate is left as it was, so a playing player goes on with the new item as soon as that is
    // ready.
    anchorTime_ = item_ ? item_->leftAt_ : 0;
    anchorClock_ = Clock::now();
    if (!item_) return;
    item_->player_ = weak_from_this();
    if (item_->status() == PlayerItemStatus::ReadyToPlay) itemBecameReady();
}

// A positive rate alone is not enough: the item may still be opening. After the end this stays
// false at any rate until a seek clears `ended_` or the item is replaced.
bool Player::moving() const {
    return rate_ > 0 && item_ && item_->status() == PlayerItemStatus::ReadyToPlay && !ended_;
}

double Player::currentTime() const {
    if (!item_) return kNaN;
    if (!moving()) return anchorTime_;
    // An anchor of 3 seconds set 2 seconds ago at rate 1.5 gives 6. The limit below covers an end
    // timer that fires late.
    double t = anchorTime_ + (Clock::now() - anchorClock_) * rate_;
    return std::min(t, item_->duration());
}

// Has to run before the rate or anything moving() reads changes. Otherwise 4 seconds played at
// rate 1 would turn into 8 the moment the rate became 2.
void Player::reanchor() {
    if (item_) anchorTime_ = currentTime();
    anchorClock_ = Clock::now();
}

void Player::play() {
    setRate(1);
}

void Player::pause() {
    setRate(0);
}

void Player::setRate(double rate) {
    assertMain("Player::setRate");
    if (!(rate > 0)) rate = 0;  // NaN too
    // Compared with the state afterwards, so that going from rate 1 to 2 only sets the timers
    // anew, without notifying observers or restarting the sound.
    bool was = moving();
    reanchor();
    rate_ = rate;
    reschedule();
    bool now = moving();
    if (was != now) {
        notifyObservers();
        if (now) {
            startAudio();
        } else {
            stopAudio();
        }
    }
}

void Player::itemBecameReady() {
    // Time spent waiting for the item does not count as played: play() at clock 10 and ready at 13
    // still starts from the anchor, not 3 seconds in.
    anchorClock_ = Clock::now();
    reschedule();
    if (moving()) {
        notifyObservers();
        startAudio();
    }
}

void Player::itemFailed() {
    cancelSchedules();
    stopAudio();
}

void Player::seekToTime(double time, std::function<void(bool finished)> completion) {
    assertMain("Player::seekToTime");
    // Raised even for a seek that is refused below, so an earlier one still running completes as
    // unfinished.
    uint64_t generation = ++seekGeneration_;
    auto finish = [completion](bool finished) {
        if (completion) Queue::main()->async([completion, finished] { completion(finished); });
    };
    if (!item_ || item_->status() == PlayerItemStatus::Failed || std::isnan(time)) {
        finish(false);
        return;
    }
    time = std::max(time, 0.0);
    // Before the item is ready its duration is NaN, so only the lower limit applies.
    if (item_->status() == PlayerItemStatus::ReadyToPlay) time = std::min(time, item_->duration());
    // The time moves at once, so currentTime() gives the target before anything there has been
    // decoded.
    anchorTime_ = time;
    anchorClock_ = Clock::now();
    ended_ = false;

    auto engine = item_->engine_;
    std::weak_ptr<Player> weak = weak_from_this();
    std::weak_ptr<PlayerItem> weakItem = item_;
    auto done = [weak, generation, completion](bool ok) {
        Queue::main()->async([weak, generation, completion, ok] {
            auto player = weak.lock();
            bool finished = ok && player && player->seekGeneration_ == generation;
            if (completion) completion(finished);
        });
    };
    uint64_t engineGeneration;
    {
        // One lock covers the new generation and the emptied buffers, so no step can add old
        // pictures to the new ones.
        std::lock_guard lock(engine->mutex);
        engineGeneration = ++engine->generation;
        engine->frames.clear();
        engine->audio.clear();
        engine->want = time;
        engine->ended = false;
        engine->audioWritten = time;
        if (engine->stream) engine->stream->clear();
        // The task below does the filling, so a draw in the meantime need not queue another.
        engine->fillPosted = true;
    }
    engine->queue->async([engine, time, done, engineGeneration] {
        // Opening was queued earlier on this serial queue, so a seek made before the item was
        // ready finds the decoder, unless opening failed.
        if (!engine->decoder || engine->closed) {
            std::lock_guard lock(engine->mutex);
            engine->fillPosted = false;
            done(false);
            return;
        }
        engine->decoder->seek(time);
        {
            std::lock_guard lock(engine->mutex);
            // This seek's own number, not the latest: if another seek has come since, the two
            // still differ and fill() returns at once, leaving the work to the later task.
            engine->decoderGeneration = engineGeneration;
        }
        // Filling comes before the completion, so a finished seek has its pictures ready to draw.
        engine->fill(nullptr);
        std::lock_guard lock(engine->mutex);
        done(!engine->broken);
    });
    reschedule();
    notifyObservers();
}

PlayerItem::Token Player::addPeriodicTimeObserver(double interval,
                                                  std::function<void(double time)> block) {
    assertMain("Player::addPeriodicTimeObserver");
    auto observer = std::make_shared<Observer>();
    observer->token = nextToken_++;
    // The negated sense of the test catches NaN as well as zero and negative intervals.
    observer->interval = interval > 0 ? interval : 0.1;
    observer->block = std::move(block);
    observers_.push_back(observer);
    scheduleObserver(observer);
    return observer->token;
}

void Player::removeTimeObserver(Token token) {
    std::erase_if(observers_, [token](const std::shared_ptr<Observer>& o) {
        if (o->token != token) return false;
        for (auto& timer : o->timers)
            timer->invalidate();
        o->block = nullptr;
        return true;
    });
}

void Player::setVolume(float volume) {
    // NaN is replaced first because std::clamp would let it through.
    volume_ = std::clamp(std::isnan(volume) ? 0.0f : volume, 0.0f, 1.0f);
    if (!item_) return;
    std::lock_guard lock(item_->engine_->mutex);
    item_->engine_->gain = muted_ ? 0 : volume_;
}

void Player::setMuted(bool muted) {
    muted_ = muted;
    // `volume_` keeps its value while muted, so unmuting brings the old loudness back.
    setVolume(volume_);
}

void Player::cancelSchedules() {
    if (endTimer_) endTimer_->invalidate();
    endTimer_.reset();
    for (auto& o : observers_) {
        for (auto& timer : o->timers)
            timer->invalidate();
        o->timers.clear();
    }
}

void Player::reschedule() {
    cancelSchedules();
    if (item_) {
        // Gives the engine the new anchor, so callers set the anchor and the rate first.
        std::lock_guard lock(item_->engine_->mutex);
        auto& e = *item_->engine_;
        e.timelineTime = anchorTime_;
        e.timelineClock = anchorClock_;
        e.timelineRate = moving() ? rate_ : 0;
    }
    if (!moving()) return;
    // Item time becomes clock time by dividing by the rate: 10 seconds left at rate 2 end in 5.
    double delay = std::max(0.0, (item_->duration() - currentTime()) / rate_);
    std::weak_ptr<Player> weak = weak_from_this();
    endTimer_ = Timer::scheduled(delay, false, [weak](Timer&) {
        if (auto player = weak.lock()) player->reachEnd();
    });
    for (auto& o : observers_)
        scheduleObserver(o);
}

void Player::scheduleObserver(const std::shared_ptr<Observer>& observer) {
    for (auto& timer : observer->timers)
        timer->invalidate();
    observer->timers.clear();
    if (!moving()) return;
    // One timer per multiple still to come (in batches), so that a clock that jumps over
    // several of them posts each, in order, before anything due later.
    constexpr int64_t kBatch = 1024;
    const double now = currentTime();
    const double end = item_->duration();
    // The first multiple strictly after now: with an interval of 0.5, 1.2 gives k = 3, at 1.5
    // seconds. The epsilon keeps a time that falls a hair short of 1.5 from posting that multiple
    // twice.
    const int64_t first = int64_t(std::floor(now / observer->interval + kEpsilon)) + 1;
    std::weak_ptr<Player> weak = weak_from_this();
    std::weak_ptr<Observer> weakObserver = observer;
    for (int64_t k = first; k < first + kBatch; ++k) {
        const double at = double(k) * observer->interval;
        if (at >= end - kEpsilon) break;  // the end has a call of its own
        // The last timer of a batch sets up the next one; at an interval of 0.1 a batch covers
        // 102.4 seconds.
        const bool last = k == first + kBatch - 1;
        observer->timers.push_back(
            Timer::scheduled((at - now) / rate_, false, [weak, weakObserver, at, last](Timer&) {
                auto player = weak.lock();
                auto o = weakObserver.lock();
                if (!player || !o || !o->block) return;
                // A copy, because the block may remove its own observer, which empties the
                // original while it runs.
                auto block = o->block;
                block(at);
                if (last) player->scheduleObserver(o);
            }));
    }
}

void Player::notifyObservers() {
    if (observers_.empty() || !item_) return;
    double time = currentTime();
    std::vector<std::weak_ptr<Observer>> targets(observers_.begin(), observers_.end());
    // Posted so that observers run after the change is complete, with the time as it was at the
    // change.
    Queue::main()->async([targets, time] {
        for (auto& weak : targets) {
            auto o = weak.lock();
            if (o && o->block) {
                auto block = o->block;
                block(time);
            }
        }
    });
}

void Player::reachEnd() {
    reanchor();
    // The timer fires when the clock says the end is due; far from the clock's origin its
    // subtraction can fall a few picoseconds short, and the end is the end.
    if (item_) anchorTime_ = item_->duration();
    ended_ = true;
    // Cleared so that a seek back from the end, which resets `ended_`, does not start playing by
    // itself.
    rate_ = 0;
    reschedule();
    stopAudio();
    notifyObservers();
    std::weak_ptr<PlayerItem> weakItem = item_;
    // Posted after the observers' call, with the item held weakly so that a dropped one sends
    // nothing.
    Queue::main()->async([weakItem] {
        auto item = weakItem.lock();
        if (!item) return;
        NotificationCenter::defaultCenter().post(kPlayerItemDidPlayToEndTimeNotification,
                                                 item.get());
    });
}

void Player::startAudio() {
    // A virtual clock does not run at the pace of a sound device, so it plays silently; an
    // existing timer means sound is already running.
    if (!item_ || Clock::isVirtual() || audioTimer_) return;
    auto stream = openAudioStream();
    if (!stream) return;
    auto engine = item_->engine_;
    {
        std::lock_guard lock(engine->mutex);
        engine->stream = std::move(stream);
        // Writing starts at the time on show, not where the previous stream left off.
        engine->audioWritten = currentTime();
        engine->audio.clear();
        engine->gain = muted_ ? 0 : volume_;
    }
    audioTimer_ = Timer::scheduled(
        kAudioInterval, true,
        [engine, broke = breakageReporter()](Timer&) { engine->pumpAudio(broke); }, engine->queue);
}

void Player::stopAudio() {
    if (audioTimer_) audioTimer_->invalidate();
    audioTimer_.reset();
    if (!item_) return;
    std::lock_guard lock(item_->engine_->mutex);
    if (item_->engine_->stream) item_->engine_->stream->clear();
    // A sound turn already queued finds no stream and returns.
    item_->engine_->stream.reset();
}

VideoFrame Player::currentFrame() {
    assertMain("Player::currentFrame");
    if (!item_ || item_->status() != PlayerItemStatus::ReadyToPlay) return {};
    // Only a virtual clock waits for the exact picture; in real time a draw takes what is there
    // and does not hold up the main thread.
    detail::Picture picture =
        item_->engine_->frameAt(currentTime(), Clock::isVirtual(), breakageReporter());
    if (!picture) return {};
    // A picture is converted once, when it comes on show; the draws after it reuse its pixels.
    if (picture.frame != drawnPicture_) {
        if (!converter_) converter_ = std::make_unique<detail::PictureConverter>();
        drawn_ = converter_->convert(picture);
        // Holding the frame keeps its address from being reused, so the comparison above cannot
        // take a new picture for the old one.
        drawnPicture_ = std::move(picture.frame);
    }
    return drawn_;
}

void Player::forgetDrawn() {
    drawnPicture_.reset();
    drawn_ = {};
}

std::function<void(const Error&)> Player::breakageReporter() const {
    // The decoding queue finds the breakage; the item learns of it on the main queue.
    std::weak_ptr<PlayerItem> weak = item_;
    // Bound to the item current now, so a breakage found after the player has moved on still
    // reaches the right item.
    return [weak](const Error& error) {
        Queue::main()->async([weak, error] {
            if (auto item = weak.lock()) item->setStatus(PlayerItemStatus::Failed, error);
        });
    };
}

}  // namespace platform::media
