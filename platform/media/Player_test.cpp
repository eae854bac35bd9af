/*
 * Drives the player, its items and the decoder beneath them with short clips, and checks times,
 * colours, callbacks and errors. Most player tests put the process on virtual time, bring an item
 * out of Unknown by running the main loop, then step the clock and compare the centre pixel of the
 * current frame with the colour of that second. Completions, observer calls and failures arrive on
 * the main queue, so a test has to turn the loop before it looks for them. A loopback server
 * supplies the http items, and a recording output stands in for the loudspeaker in the one test
 * that needs the real clock. The decoder tests leave out player and clock and step a decoder by
 * hand until it stops making progress.
 */
#include "platform/media/Player.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MediaDecoder.h"
#include "platform/media/MediaError.h"

namespace platform::media {
namespace {

namespace fs = std::filesystem;

const fs::path kClips = QEN_TEST_CLIPS_DIR;

struct RGB {
    int r, g, b;
};
// colors.mp4: one colour a second.
const RGB kSeconds[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// The path must be absolute: its leading slash ends the empty host part after the two slashes. The
// parse result is dereferenced directly, so the text has to form a valid URL.
net::URL fileURL(const fs::path& path) {
    return *net::URL::parse("file://" + path.string());
}

// Rows are `stride` bytes apart and a pixel takes 4 bytes, read as one native 32-bit ARGB word:
// 0xFF00FF00 gives (0, 255, 0). The copy avoids reading a uint32_t through a byte pointer. The
// frame must not be empty, and x and y must lie inside it.
RGB pixel(const VideoFrame& f, int x, int y) {
    uint32_t p;
    std::memcpy(&p, f.pixels.get() + size_t(y) * size_t(f.stride) + size_t(x) * 4, 4);
    return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
}

::testing::AssertionResult shows(const VideoFrame& f, RGB expected) {
    // This has to come first, because pixel() reads through the frame's pointer.
    if (!f) return ::testing::AssertionFailure() << "no frame";
    // The pictures compared here have a single colour, so one pixel away from the edges speaks for
    // the whole picture.
    RGB c = pixel(f, f.width / 2, f.height / 2);
    // Lossy coding and the YUV to ARGB conversion shift colours a little, so each channel may be
    // off by up to 24: (231, 24, 24) still passes for pure red, 230 in the red channel does not.
    if (std::abs(c.r - expected.r) > 24 || std::abs(c.g - expected.g) > 24 ||
        std::abs(c.b - expected.b) > 24) {
        return ::testing::AssertionFailure()
               << "colour (" << c.r << ", " << c.g << ", " << c.b << ") at " << f.time
               << " s, expected (" << expected.r << ", " << expected.g << ", " << expected.b << ")";
    }
    return ::testing::AssertionSuccess();
}

// Returns as soon as the status leaves Unknown, which includes Failed, so callers check which of
// the two they got. A timeout is only recorded as a test failure and the item is returned all the
// same, since a fatal assertion cannot be used in a function that returns a value.
std::shared_ptr<PlayerItem> readyItem(const net::URL& url) {
    auto item = PlayerItem::create(url);
    EXPECT_TRUE(
        RunLoop::main().runUntil([&] { return item->status() != PlayerItemStatus::Unknown; }, 20))
        << url.absoluteString();
    return item;
}

// A loopback server for the http items: the clip, a 404, and a clip cut short.
class ClipServer {
  public:
    // Both clips are read into memory before the listening thread starts, so the handlers only
    // read strings that no longer change.
    ClipServer() {
        std::ifstream in(kClips / "colors.mp4", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        clip_ = bytes.str();
        std::ifstream moving(kClips / "motion.mp4", std::ios::binary);
        std::stringstream movingBytes;
        movingBytes << moving.rdbuf();
        motion_ = movingBytes.str();
        server_.Get("/colors.mp4", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(clip_, "video/mp4");
        });
        server_.Get("/missing.mp4", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        // The moving clip's first half, then the connection closes.
        server_.Get("/broken.mp4", [this](const httplib::Request&, httplib::Response& res) {
            // The response announces the clip's full length, which is what lets the client notice
            // that the second half never came.
            res.set_content_provider(motion_.size(), "video/mp4",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call has offset 0 and writes half the clip;
                                         // the next finds the offset at the half and returns
                                         // false, which makes the library give up the response.
                                         if (offset >= motion_.size() / 2) return false;
                                         sink.write(motion_.data(), motion_.size() / 2);
                                         return true;
                                     });
        });
        server_.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
            res.set_header("Connection", "close");
        });
        // The system picks a free port. Binding before the thread starts means the number is known
        // by the time url() is called.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // The constructor returns only once the listener runs, so that neither a request nor the
        // destructor's stop() can come before it.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ClipServer() {
        // Stopping makes listen_after_bind return, without which the join would wait for ever. The
        // join must come before the members go, because the handlers use the clips and a thread
        // destroyed while joinable ends the process.
        server_.stop();
        thread_.join();
    }
    // `path` starts with a slash, as it follows the port directly.
    net::URL url(const std::string& path) const {
        return *net::URL::parse("http://127.0.0.1:" + std::to_string(port_) + path);
    }

  private:
    std::string clip_;
    std::string motion_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

TEST(Player, EachSecondShowsItsColourFrameByFrameOnTheClock) {
    Clock::useVirtual();
    auto item = readyItem(fileURL(kClips / "colors.mp4"));
    ASSERT_EQ(item->status(), PlayerItemStatus::ReadyToPlay);
    EXPECT_NEAR(item->duration(), 4.0, 0.05);
    EXPECT_EQ(item->width(), 320);
    EXPECT_EQ(item->height(), 568);
    ASSERT_EQ(item->loadedTimeRanges().size(), 1u);
    EXPECT_EQ(item->loadedTimeRanges()[0], (TimeRange{0, item->duration()}));

    auto player = Player::create(item);
    EXPECT_EQ(player->currentTime(), 0);
    EXPECT_TRUE(shows(player->currentFrame(), kSeconds[0])) << "the first picture before play";
    player->play();
    // The last picture of one second and the first of the next, and the middle of each.
    const double frame = 1.0 / 30;
    // Clock::advance takes a step, not a time, so this keeps the item time reached so far: after
    // 0.5 the next step is 1 - 1/30 - 0.5.
    double at = 0;
    // At 30 pictures a second, 1 - 1/30 is picture 29, the last red one, and 1.0 is picture 30,
    // the first green one. An error of one picture therefore shows as a wrong colour at these
    // edges.
    for (double t : {0.5, 1 - frame, 1.0, 1.5, 2 - frame, 2.0, 2.5, 3.5}) {
        Clock::advance(t - at);
        at = t;
        EXPECT_NEAR(player->currentTime(), t, 1e-9);
        VideoFrame f = player->currentFrame();
        EXPECT_TRUE(shows(f, kSeconds[int(t + 1e-9)])) << "at " << t;
        EXPECT_LE(f.time, t + 1e-9);
        EXPECT_GT(f.time, t - frame - 1e-9) << "the frame of that moment, not an older one";
    }
}

TEST(Player, APictureOnShowIsConvertedOnceAndDrawnAgainFromTheSamePixels) {
    Clock::useVirtual();
    auto item = readyItem(fileURL(kClips / "colors.mp4"));
    auto player = Player::create(item);
    player->play();
    Clock::advance(0.5);
    VideoFrame first = player->currentFrame();
    ASSERT_TRUE(shows(first, kSeconds[0]));
    EXPECT_EQ(player->currentFrame().pixels, first.pixels) << "drawn twice, converted once";
    // The time becomes 0.51, still short of the next picture at 16/30 = 0.533, so the same pixel
    // buffer must come back.
    Clock::advance(0.01);
    EXPECT_EQ(player->currentFrame().pixels, first.pixels) << "still the same picture";
    // Every picture that comes on show is its own conversion, in its own colour.
    for (int second = 1; second < 4; ++second) {
        // The times are now 1.51, 2.51 and 3.51, each about the middle of its second.
        Clock::advance(1);
        VideoFrame next = player->currentFrame();
        EXPECT_TRUE(shows(next, kSeconds[second])) << "second " << second;
        // `first` still holds its buffer, so that address cannot have been used again, and a
        // different pointer proves a new conversion.
        EXPECT_NE(next.pixels, first.pixels);
        EXPECT_EQ(player->currentFrame().pixels, next.pixels);
    }
    EXPECT_TRUE(shows(first, kSeconds[0])) << "a frame handed out stays as it was";

    // A seek decodes the picture afresh; another item's pictures are its own.
    bool sought = false;
    player->seekToTime(0.5, [&](bool finished) { sought = finished; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return sought; }, 10));
    EXPECT_TRUE(shows(player->currentFrame(), kSeconds[0]));
    // The new item plays from its own start, so red is expected again although the file is the
    // same. The pixels kept for the old item's picture must not be taken for this one's.
    player->replaceCurrentItem(readyItem(fileURL(kClips / "colors.mp4")));
    VideoFrame other = player->currentFrame();
    EXPECT_TRUE(shows(other, kSeconds[0]));
    EXPECT_EQ(player->currentFrame().pixels, other.pixels);
    player->replaceCurrentItem(nullptr);
    EXPECT_FALSE(player->currentFrame());
}

TEST(Player, PauseHoldsTheTimeAndSeekJumpsThenCompletes) {
    Clock::useVirtual();
    auto item = readyItem(fileURL(kClips / "colors.mp4"));
    auto player = Player::create(item);
    player->play();
    Clock::advance(0.5);
    player->pause();
    EXPECT_EQ(player->rate(), 0);
    // Had the pause not held, the time would be 2.5 and the picture blue instead of red.
    Clock::advance(2);
    EXPECT_NEAR(player->currentTime(), 0.5, 1e-9);
    EXPECT_TRUE(shows(player->currentFrame(), kSeconds[0]));

    std::vector<bool> done;
    // The loop does not run between the two seeks, so the second overtakes the first before its
    // completion can be delivered. Both lambdas refer to `done`, hence the wait for two entries.
    player->seekToTime(1.2, [&](bool finished) { done.push_back(finished); });
    player->seekToTime(2.5, [&](bool finished) { done.push_back(finished); });
    EXPECT_NEAR(player->currentTime(), 2.5, 1e-9) << "the time jumps at once";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.size() == 2; }, 10));
    EXPECT_EQ(done, (std::vector<bool>{false, true})) << "the first seek was overtaken";
    EXPECT_TRUE(shows(player->currentFrame(), kSeconds[2]));

    // Back to the start and on at double rate.
    bool back = false;
    // A time before the start is clamped to 0, and the completion still reports true.
    player->seekToTime(-3, [&](bool finished) { back = finished; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return back; }, 10));
    EXPECT_EQ(player->currentTime(), 0);
    player->setRate(2);
    // 0.75 clock seconds at rate 2 are 1.5 item seconds, the middle of the green second.
    Clock::advance(0.75);
    EXPECT_NEAR(player->currentTime(), 1.5, 1e-9);
    EXPECT_TRUE(shows(player->currentFrame(), kSeconds[1]));
}

TEST(Player, PeriodicCallbacksOnTheClockThenTheEndOnce) {
    Clock::useVirtual();
    // Far from the clock's origin, where a difference of two readings rounds (as on a machine
    // that has been up for hours).
    Clock::advance(40000);
    auto item = readyItem(fileURL(kClips / "colors.mp4"));
    auto player = Player::create(item);
    std::vector<std::string> events;
    auto token = player->addPeriodicTimeObserver(1.0, [&](double t) {
        char text[32];
        std::snprintf(text, sizeof text, "time %.2f", t);
        events.push_back(text);
    });
    // Passing the item as sender limits this to the end of this item; the default centre is shared
    // by the whole process.
    auto end = NotificationCenter::defaultCenter().addObserver(
        kPlayerItemDidPlayToEndTimeNotification, item.get(),
        [&](const Notification&) { events.push_back("end"); });
    player->play();
    // Observer calls are queued on the main queue, so one turn of the loop is needed before the
    // events can be compared.
    RunLoop::main().runOnce(0);
    EXPECT_EQ(events, std::vector<std::string>{"time 0.00"}) << "playback started";
    // One jump passes both 1.0 and 2.0. Each is reported with its own multiple, not with the 2.5
    // at which the clock stopped.
    Clock::advance(2.5);
    RunLoop::main().runOnce(0);
    EXPECT_EQ(events, (std::vector<std::string>{"time 0.00", "time 1.00", "time 2.00"}));
    player->pause();
    // The clock moves a second while the player is paused; this must add no event and leave the
    // time at 2.50.
    Clock::advance(1);
    player->play();
    RunLoop::main().runOnce(0);
    EXPECT_EQ(events, (std::vector<std::string>{"time 0.00", "time 1.00", "time 2.00", "time 2.50",
                                                "time 2.50"}))
        << "stopped and started again where it stood";
    // Drops the two entries of the pause and the restart, so that the final list reads like one
    // unbroken run.
    events.erase(events.begin() + 3, events.end());
    // Nothing here advances the clock: once no work is pending, runUntil itself moves virtual time
    // on to the next timer, and so to the end. The emptiness check guards back().
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return !events.empty() && events.back() == "end"; }, 10));
    const double duration = item->duration();
    char endTime[32];
    // Formatted like the observer's own entries, so a duration of 4.02 would be expected as "time
    // 4.02" right before "end".
    std::snprintf(endTime, sizeof endTime, "time %.2f", duration);
    // The sound runs a little past 4 s, so the multiple at 4 s still comes before the end.
    ASSERT_GT(duration, 4.0);
    EXPECT_EQ(events, (std::vector<std::string>{"time 0.00", "time 1.00", "time 2.00", "time 3.00",
                                                "time 4.00", endTime, "end"}));
    EXPECT_EQ(player->rate(), 0);
    EXPECT_DOUBLE_EQ(player->currentTime(), duration);
    EXPECT_TRUE(shows(player->currentFrame(), kSeconds[3])) << "the last picture stays";

    // Playing at the end stays there; after a seek back the end comes again.
    events.clear();
    // At the end play() starts nothing, so not even the call that announces a start may appear.
    player->play();
    Clock::advance(5);
    RunLoop::main().runOnce(0);
    EXPECT_EQ(events, std::vector<std::string>{});
    player->removeTimeObserver(token);
    // The seek clears the end and moves the time at once, so play() may follow without waiting for
    // the completion. With the time observer removed, "end" is the only event left to come.
    player->seekToTime(duration - 0.5);
    player->play();
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return !events.empty() && events.back() == "end"; }, 10));
    EXPECT_EQ(events, std::vector<std::string>{"end"});
    // The block refers to the local `events`, while the centre outlives this test, so the observer
    // must not stay registered.
    NotificationCenter::defaultCenter().removeObserver(end);
}

TEST(Player, PlayBeforeReadyStartsWhenReadyAndStatusObserversSeeOneChange) {
    Clock::useVirtual();
    auto item = PlayerItem::create(fileURL(kClips / "colors.mp4"));
    std::vector<PlayerItemStatus> seen;
    item->addStatusObserver([&](PlayerItemStatus s) { seen.push_back(s); }, true);
    EXPECT_EQ(seen, std::vector<PlayerItemStatus>{PlayerItemStatus::Unknown}) << "initial";
    EXPECT_TRUE(std::isnan(item->duration()));
    EXPECT_TRUE(item->loadedTimeRanges().empty());
    auto player = Player::create(item);
    // The rate is stored at once, but the time stays at 0 until the item is ready and counts from
    // that moment, so 1.5 s after readiness gives 1.5.
    player->play();
    EXPECT_EQ(player->rate(), 1);
    EXPECT_EQ(player->currentTime(), 0);
    EXPECT_FALSE(player->currentFrame()) << "nothing to show before ready";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() == 2; }, 20));
    EXPECT_EQ(seen.back(), PlayerItemStatus::ReadyToPlay);
    Clock::advance(1.5);
    EXPECT_NEAR(player->currentTime(), 1.5, 1e-9);
    EXPECT_TRUE(shows(player->currentFrame(), kSeconds[1]));
}

TEST(Player, ItemsThatCannotPlayFailWithAReason) {
    Clock::useVirtual();
    ClipServer server;
    fs::path garbage = AppHome::temporary() / "garbage.mp4";
    std::string noise(64 * 1024, '\0');
    // A fixed seed gives the same bytes on every run. The unsigned product wraps at 32 bits, and
    // bits 16 to 23 become the byte; the first one is 0xDC.
    uint32_t seed = 12345;
    for (auto& c : noise) {
        seed = seed * 1103515245 + 12345;
        c = char(seed >> 16);
    }
    ASSERT_TRUE(files::writeAtomically(garbage, noise));
    fs::path empty = AppHome::temporary() / "empty.mp4";
    ASSERT_TRUE(files::writeAtomically(empty, std::string()));
    // The clip cut in half: the index at the start names samples that are not there.
    fs::path cut = AppHome::temporary() / "cut.mp4";
    {
        std::ifstream in(kClips / "colors.mp4", std::ios::binary);
        std::string whole((std::istreambuf_iterator<char>(in)), {});
        // Keeps the first 200 bytes of the clip, which is too little to open as media, so the
        // table below expects the same code as for garbage.
        ASSERT_TRUE(files::writeAtomically(cut, whole.substr(0, 200)));
    }

    struct Case {
        const char* name;
        net::URL url;
        int64_t code;
    };
    // The codes follow the stage that fails: the file cannot be opened, its bytes are no media,
    // the download fails, or the scheme is not supported. A 404 and a refused connection share one
    // code, since both are failed downloads.
    const Case cases[] = {
        {"missing file", fileURL(AppHome::temporary() / "nothing.mp4"), kMediaErrorCannotOpen},
        {"a folder", fileURL(AppHome::temporary()), kMediaErrorCannotOpen},
        {"garbage bytes", fileURL(garbage), kMediaErrorNotMedia},
        {"an empty file", fileURL(empty), kMediaErrorNotMedia},
        {"a clip cut short", fileURL(cut), kMediaErrorNotMedia},
        {"404", server.url("/missing.mp4"), kMediaErrorDownloadFailed},
        {"no server", *net::URL::parse("http://127.0.0.1:1/clip.mp4"), kMediaErrorDownloadFailed},
        {"another scheme", *net::URL::parse("ftp://127.0.0.1/clip.mp4"), kMediaErrorUnsupportedURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = readyItem(c.url);
        ASSERT_EQ(item->status(), PlayerItemStatus::Failed);
        // Fatal, because the lines below dereference the optional.
        ASSERT_TRUE(item->error());
        EXPECT_EQ(item->error()->domain, kMediaErrorDomain);
        EXPECT_EQ(item->error()->code, c.code) << item->error()->localizedDescription();
        EXPECT_FALSE(item->error()->localizedDescription().empty());
        auto player = Player::create(item);
        player->play();
        // Starts as true so that only a completion with false ends the wait; one that reports
        // true, or never comes, runs into the timeout.
        bool seeked = true;
        player->seekToTime(1, [&](bool finished) { seeked = finished; });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return !seeked; }, 5));
        EXPECT_FALSE(player->currentFrame());
        EXPECT_EQ(player->currentTime(), 0);
    }
}

TEST(Player, HttpItemDownloadsThroughTheNetworkAndPlays) {
    Clock::useVirtual();
    ClipServer server;
    auto item = readyItem(server.url("/colors.mp4"));
    ASSERT_EQ(item->status(), PlayerItemStatus::ReadyToPlay)
        << (item->error() ? item->error()->localizedDescription() : "");
    EXPECT_NEAR(item->duration(), 4.0, 0.05);
    // A ready item may still be downloading. The wait ends when the first range reaches the
    // duration exactly, as it does for a file that is loaded whole.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            auto ranges = item->loadedTimeRanges();
            return !ranges.empty() && ranges[0].end() == item->duration();
        },
        10));
    auto player = Player::create(item);
    player->play();
    Clock::advance(2.25);
    EXPECT_TRUE(shows(player->currentFrame(), kSeconds[2]));
    // Asked through the item this time, which takes the time from the player that plays it.
    EXPECT_NEAR(item->currentTime(), 2.25, 1e-9);
}

TEST(Player, ADownloadThatBreaksHalfWayFailsTheItemWhereItStood) {
    Clock::useVirtual();
    ClipServer server;
    auto item = readyItem(server.url("/broken.mp4"));
    ASSERT_EQ(item->status(), PlayerItemStatus::ReadyToPlay) << "the header came whole";
    auto player = Player::create(item);
    player->play();
    // Playing on reaches the missing half of the 6 s clip.
    for (int i = 0; i < 60 && item->status() == PlayerItemStatus::ReadyToPlay; ++i) {
        Clock::advance(0.1);
        // The picture is not looked at. On virtual time the call waits for the decoder to reach
        // this moment, which keeps decoding in step with the clock until the missing bytes are
        // met.
        player->currentFrame();
        // Turns of the loop that do not move the clock: the failure arrives on the main queue.
        RunLoop::main().runOnce(0.01);
        RunLoop::main().runOnce(0.01);
    }
    ASSERT_EQ(item->status(), PlayerItemStatus::Failed);
    EXPECT_EQ(item->error()->code, kMediaErrorDownloadFailed);
    EXPECT_TRUE(item->error()->userInfo.count(kUnderlyingErrorKey));
    const double stoodAt = player->currentTime();
    // Half the bytes need not be half the time, so the bounds lie wide around 3 s.
    EXPECT_GT(stoodAt, 1.0);
    EXPECT_LT(stoodAt, 5.0);
    // A failed item no longer moves with the clock; the time must stay exactly where it was.
    Clock::advance(1);
    EXPECT_EQ(player->currentTime(), stoodAt);
}

// An output that keeps what it was given.
struct Heard {
    // Guards `samples`: the decoding queue appends to them while the main thread polls size().
    std::mutex mutex;
    std::vector<int16_t> samples;
    size_t size() {
        std::lock_guard lock(mutex);
        return samples.size();
    }
};

// The player's side owns the stream, while the samples live in the shared Heard, so the test can
// read them whatever becomes of the stream.
class Recorder : public AudioStream {
  public:
    explicit Recorder(std::shared_ptr<Heard> into) : into_(std::move(into)) {}
    void write(const int16_t* samples, size_t frames) override {
        std::lock_guard lock(into_->mutex);
        // A frame is a left and a right sample side by side, so 100 frames append 200 values.
        into_->samples.insert(into_->samples.end(), samples, samples + frames * 2);
    }
    // Keeps everything, so that a player emptying its output does not take away what the test
    // measures.
    void clear() override {}
    // Reports that nothing is waiting, so a full queue can never be what holds the writer back
    // here.
    double queuedSeconds() const override { return 0; }

  private:
    std::shared_ptr<Heard> into_;
};

TEST(Player, SoundGoesToTheInstalledOutputOnTheRealClockScaledByVolume) {
    // Once a test put the process on virtual time it stays there, and this wait would not end.
    if (Clock::isVirtual()) GTEST_SKIP() << "needs the real clock: run it in its own process";
    auto heard = std::make_shared<Heard>();
    // Each stream the factory makes records into the same `heard`. The output is set for the
    // process, which is why it is taken out again below.
    setAudioOutput([heard] { return std::make_unique<Recorder>(heard); });
    auto item = readyItem(fileURL(kClips / "colors.mp4"));
    auto player = Player::create(item);
    // Set before play(), so that no sample is written at full volume.
    player->setVolume(0.5);
    player->play();
    // The sound is written from the decoding queue: nothing wakes the main loop for it.
    const double start = Clock::now();
    // 2 * 44100 values are one second of stereo sound. The 20 s limit is real time, as this test
    // runs on the real clock.
    while (heard->size() <= 2 * 44100 && Clock::now() - start < 20)
        RunLoop::main().runOnce(0.02);
    player->pause();
    const double played = player->currentTime();
    setAudioOutput(nullptr);
    ASSERT_GT(heard->size(), 2u * 44100) << "a second of sound written";
    // Values to seconds: 132300 / 2 / 44100 is 1.5 s, which is allowed once at least 0.5 s were
    // played.
    EXPECT_LE(double(heard->size()) / 2 / 44100, played + 1.0)
        << "written only a little ahead of the clock";
    auto peakOf = [](const std::vector<int16_t>& samples) {
        int peak = 0;
        // Widened to int first, since the magnitude of -32768 does not fit in 16 bits.
        for (int16_t s : samples)
            peak = std::max(peak, std::abs(int(s)));
        return peak;
    };
    // The clip's own sound, decoded straight.
    Error error;
    auto decoder = detail::Decoder::open(detail::fileSource(kClips / "colors.mp4", &error), &error);
    ASSERT_TRUE(decoder);
    std::vector<detail::Picture> pictures;
    std::vector<detail::AudioChunk> chunks;
    // The work happens in the condition: each step appends what it decoded, and the loop ends on
    // the first result other than Progress.
    while (decoder->step(pictures, &chunks) == detail::Decoder::Step::Progress) {
    }
    std::vector<int16_t> raw;
    for (auto& c : chunks)
        raw.insert(raw.end(), c.samples.begin(), c.samples.end());
    // Without this a silent clip would pass the next check, with 0 compared to 0.
    ASSERT_GT(peakOf(raw), 3000);
    // Peaks are compared because only the beginning of the clip was recorded. The tolerance is a
    // twentieth of the raw peak: for 8000, between 3600 and 4400.
    EXPECT_NEAR(peakOf(heard->samples), peakOf(raw) / 2, peakOf(raw) / 20) << "half volume";

    AudioSession& session = AudioSession::shared();
    // This expects the default, so nothing in the process may have set a category before; the
    // session is shared.
    EXPECT_EQ(session.category(), kAudioSessionCategorySoloAmbient);
    EXPECT_TRUE(session.setCategory(kAudioSessionCategoryAmbient, nullptr));
    EXPECT_EQ(session.category(), kAudioSessionCategoryAmbient);
    // Cleared so that the domain checked below can only come from the refused call. An unknown
    // category fills in the error and leaves the current one in place.
    error = Error();
    EXPECT_FALSE(session.setCategory("loud", &error));
    EXPECT_EQ(error.domain, "AudioSessionErrorDomain");
    EXPECT_EQ(session.category(), kAudioSessionCategoryAmbient);
    EXPECT_GE(session.outputVolume(), 0);
    EXPECT_LE(session.outputVolume(), 1);
}

TEST(MediaDecoder, DecodesEveryFrameOfTheClipInOrderFromMemory) {
    std::ifstream in(kClips / "colors.mp4", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_LT(bytes.size(), 32u * 1024) << "a clip of a few kilobytes";
    Error error;
    auto decoder = detail::Decoder::open(detail::memorySource(Data::fromString(bytes)), &error);
    ASSERT_TRUE(decoder) << error.localizedDescription();
    std::vector<detail::Picture> pictures;
    std::vector<detail::AudioChunk> audio;
    while (decoder->step(pictures, &audio) == detail::Decoder::Step::Progress) {
    }
    // 4 seconds at 30 pictures a second. This must hold before the loop, whose index picks the
    // colour: i / 30 runs from 0 to 3 for pictures 0 to 119 and would leave kSeconds at 120.
    ASSERT_EQ(pictures.size(), 120u);
    // The pictures come as decoded; each converts to the ARGB of its second's colour.
    detail::PictureConverter converter;
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_NEAR(pictures[i].time, double(i) / 30, 1e-6);
        EXPECT_EQ(pictures[i].width, 320);
        EXPECT_EQ(pictures[i].height, 568);
        VideoFrame f = converter.convert(pictures[i]);
        EXPECT_EQ(f.time, pictures[i].time);
        EXPECT_EQ(f.width, 320);
        // Rows are packed, 4 bytes a pixel with no padding after them.
        EXPECT_EQ(f.stride, 320 * 4);
        EXPECT_TRUE(shows(f, kSeconds[i / 30])) << "frame " << i;
    }
    EXPECT_FALSE(converter.convert(detail::Picture{})) << "nothing to convert";
    size_t samples = 0;
    for (auto& chunk : audio)
        samples += chunk.samples.size() / 2;
    // Half the values are frames, at 44100 a second. The margin leaves room for sound that runs a
    // little past the pictures.
    EXPECT_NEAR(double(samples) / 44100, 4.0, 0.1);
}

// A WAV file of `seconds` of a 440 Hz tone: 16-bit mono PCM at 22050 Hz.
std::string toneWAV(double seconds) {
    // The fraction of a frame is cut off: 1.5 s gives 33075 frames, which are 66150 bytes.
    const uint32_t rate = 22050, frames = uint32_t(seconds * rate), bytes = frames * 2;
    std::string out;
    // Writes the lowest `size` bytes of the value, least significant first, as WAV requires on any
    // machine: 22050 is 0x5622 and becomes 22 56 00 00.
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            out.push_back(char((value >> (8 * i)) & 0xFF));
    };
    out += "RIFF";
    // The RIFF size leaves out the 8 bytes up to and including itself: 44 header bytes less 8 are
    // 36, plus the sound.
    put(36 + bytes, 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(rate, 4);
    // Bytes a second, then bytes a frame and bits a sample; the three must agree with 16-bit mono.
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    out += "data";
    put(bytes, 4);
    // A negative sample is sign-extended when widened, so the mask keeps its low 16 bits: -1 is
    // written as FF FF.
    for (uint32_t i = 0; i < frames; ++i)
        put(uint32_t(int16_t(8000 * std::sin(2 * M_PI * 440 * i / rate))) & 0xFFFF, 2);
    return out;
}

TEST(MediaDecoder, DecodesASoundInAContainerOtherThanMP4) {
    Error error;
    auto decoder =
        detail::Decoder::open(detail::memorySource(Data::fromString(toneWAV(1.5))), &error);
    ASSERT_TRUE(decoder) << error.localizedDescription();
    std::vector<detail::Picture> pictures;
    std::vector<detail::AudioChunk> audio;
    while (decoder->step(pictures, &audio) == detail::Decoder::Step::Progress) {
    }
    EXPECT_TRUE(pictures.empty());
    size_t samples = 0;
    for (auto& chunk : audio)
        samples += chunk.samples.size() / 2;
    // The decoder gives out 44.1 kHz stereo whatever the source, so the 33075 mono frames come
    // back as about 66150 frames, still 1.5 s.
    EXPECT_NEAR(double(samples) / 44100, 1.5, 0.05);
}

// MPEG-1 Layer III frames at 44.1 kHz and 128 kbit/s, silent: `stereo` frames, then `mono`.
std::string mp3Frames(int stereo, int mono) {
    std::string out;
    for (int i = 0; i < stereo + mono; ++i) {
        // 144 * 128000 / 44100 is 417.96, and a frame without the padding bit has 417 bytes.
        // Everything after the 4 header bytes is zero, so the frame carries no coded sound.
        std::string frame(417, '\0');
        frame[0] = char(0xFF);
        frame[1] = char(0xFB);
        frame[2] = char(0x90);
        // The top two bits are the channel mode: 00 is stereo, 11 is mono. The other header bytes
        // are the same in both kinds, so only the channels change midway.
        frame[3] = char(i < stereo ? 0x00 : 0xC0);
        out += frame;
    }
    return out;
}

// A stream may change its sound mid-way (a damaged one any way at all): each frame is converted
// as it is, where one converter made for the first frame read a second channel the mono frames
// do not have.
TEST(MediaDecoder, ASoundThatChangesItsChannelsMidwayIsConvertedFrameByFrame) {
    Error error;
    auto decoder =
        detail::Decoder::open(detail::memorySource(Data::fromString(mp3Frames(20, 20))), &error);
    ASSERT_TRUE(decoder) << error.localizedDescription();
    std::vector<detail::Picture> pictures;
    std::vector<detail::AudioChunk> audio;
    while (decoder->step(pictures, &audio) == detail::Decoder::Step::Progress) {
    }
    size_t samples = 0;
    for (auto& chunk : audio)
        samples += chunk.samples.size() / 2;
    // Each frame holds 1152 samples a channel, so 40 of them last about 1.045 s. Losing the 20
    // mono frames would leave about 0.52 s, far outside the margin.
    EXPECT_NEAR(double(samples) / 44100, 40 * 1152 / 44100.0, 0.1);
}

}  // namespace
}  // namespace platform::media
