/*
 * Runs HTTP operations against loopback servers and checks their results, errors, state changes,
 * copies and archives. Most tests set a reply on the server, build a request with operation(),
 * whose blocks fill an OperationOutcome, and pass both to run(), which queues the operation and
 * turns the main run loop until the outcome is done. They then compare the outcome, the
 * operation's own properties and the requests the server recorded. The blocks keep a reference to
 * the outcome, so it must outlive them. Tests that deliver on a queue of their own can block on
 * the operation or a group instead.
 */
#include "puffin/networking/PFNHTTPRequestOperation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "peers/puffin-api/PuffinAPIServer.h"
#include "peers/puffin-api/PuffinAdCatalog.h"
#include "peers/puffin-api/PuffinAssetServer.h"
#include "peers/puffin-api/TestCertificate.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "puffin/core/PFPlatformFrameworks.h"

namespace {

using peers::PuffinAPIReply;
using peers::PuffinAPIServer;
using peers::TestCertificate;
using platform::Data;
using platform::Dictionary;
using platform::Value;

// In seconds, 86400. The expired certificate below uses it for offsets from the present: valid
// from 30 days ago until one day ago.
constexpr long kHTTPRequestOperationDay = 24 * 3600;

// An output stream that takes `capacity` bytes and then fails, as a full disk does.
class FailingStream : public PFNOutputStream {
  public:
    explicit FailingStream(size_t capacity) : capacity_(capacity) {}
    void open() override {}
    void close() override {}
    // Space is always reported, so a failure can come only out of write(), which is the path under
    // test.
    bool hasSpaceAvailable() const override { return true; }
    // Takes what still fits and returns that count, so a write can be partial. With a capacity of
    // 100, a first write of 4000 bytes returns 100 and the next one returns -1. The error is set
    // only on that refused write, not on the partial one before it.
    int64_t write(const uint8_t* bytes, size_t length) override {
        if (kept_.size() >= capacity_) {
            error_ = platform::Error::withDescription("NSPOSIXErrorDomain", 28, "No space left");
            return -1;
        }
        // The check above guarantees that kept_ is smaller than capacity_, so the unsigned
        // subtraction cannot wrap.
        const size_t n = std::min(length, capacity_ - kept_.size());
        kept_.append(bytes, n);
        return static_cast<int64_t>(n);
    }
    std::optional<platform::Error> streamError() const override { return error_; }

  private:
    size_t capacity_;
    Data kept_;
    std::optional<platform::Error> error_;
};

// What one operation reported.
struct OperationOutcome {
    // The blocks set this last, because run() stops waiting as soon as it is true and the test
    // then reads the other fields.
    bool done = false;
    bool succeeded = false;
    bool onMainThread = false;
    std::optional<Value> object;
    std::optional<platform::Error> error;
};

// A loopback API peer with its own certificate, and policies that trust it or not.
class PFNHTTPRequestOperationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Runs before the server starts and before a test builds its first operation.
        PFRegisterClasses();
        server_ = startServer(certificate_);
    }

    // Starts a server that presents the given certificate, and hands ownership to the caller. The
    // start is checked with EXPECT because ASSERT needs a function that returns void.
    std::unique_ptr<PuffinAPIServer> startServer(const TestCertificate& certificate) {
        auto server =
            std::make_unique<PuffinAPIServer>(certificate.pem(), certificate.privateKeyPem());
        EXPECT_GT(server->start(0), 0);
        server->setRejectBadSignatures(false);
        return server;
    }

    // The server's own certificate pinned: a self-signed certificate is no system authority,
    // so invalid certificates are allowed through to the pinned anchors.
    static std::shared_ptr<PFNSecurityPolicy> pinning(const TestCertificate& certificate) {
        auto policy = std::make_shared<PFNSecurityPolicy>();
        policy->setSSLPinningMode(PFNSSLPinningModeCertificate);
        policy->setAllowInvalidCertificates(true);
        policy->setPinnedCertificates(std::vector<Data>{certificate.der()});
        return policy;
    }

    // Builds a JSON POST but does not queue it, so a test can still change its serializer, policy,
    // stream or blocks. The policy pins the fixture's certificate, not the one of the server
    // passed in; a test that serves another certificate has to set its own policy. The outcome is
    // captured by reference.
    std::shared_ptr<PFNHTTPRequestOperation> operation(const PuffinAPIServer& server,
                                                       const std::string& path,
                                                       OperationOutcome& outcome) {
        platform::net::URLRequest request(*platform::net::URL::parse(server.URLString(path)));
        request.httpMethod = "POST";
        request.body = Data::fromString("{}");
        auto op = PFNHTTPRequestOperation::create(request);
        op->setResponseSerializer(PFNJSONResponseSerializer::serializer());
        op->setSecurityPolicy(pinning(certificate_));
        op->setCompletionBlockWithSuccessFailure(
            [&outcome](auto, const std::optional<Value>& object) {
                // Asked inside the block, since only there does the answer tell where the block
                // was delivered.
                outcome.onMainThread = platform::Queue::main()->isCurrent();
                outcome.succeeded = true;
                outcome.object = object;
                outcome.done = true;
            },
            [&outcome](auto, const platform::Error& error) {
                outcome.onMainThread = platform::Queue::main()->isCurrent();
                outcome.error = error;
                outcome.done = true;
            });
        return op;
    }

    // Queues the operation and turns the main run loop, without which blocks sent to the main
    // queue would not run. On a timeout the ASSERT leaves only this function; the calling test
    // goes on with an outcome that is not done.
    void run(const std::shared_ptr<PFNHTTPRequestOperation>& op, OperationOutcome& outcome) {
        queue_->addOperation(op);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return outcome.done; }, 20));
    }

    TestCertificate certificate_ = TestCertificate::selfSigned();
    // A pointer, because the server is created in SetUp(), after the certificate has been built.
    std::unique_ptr<PuffinAPIServer> server_;
    std::shared_ptr<platform::OperationQueue> queue_ = platform::OperationQueue::create();
};

TEST_F(PFNHTTPRequestOperationTest, AReplyIsParsedAndDeliveredOnTheMainQueue) {
    server_->serve("/api/config",
                   PuffinAPIReply::json(Dictionary{{"status", 200}, {"response", Dictionary{}}}));
    std::vector<std::string> notices;
    auto& center = platform::NotificationCenter::defaultCenter();
    OperationOutcome outcome;
    auto op = operation(*server_, "/api/config", outcome);
    // Used as the sender filter, so that notifications from other operations do not end up in the
    // list.
    const void* sender = op.get();
    // Both observers are added before the operation is queued; later, the start notification could
    // be missed.
    for (const auto& name :
         {PFNNetworkingOperationDidStartNotification, PFNNetworkingOperationDidFinishNotification})
        center.addObserver(name, sender,
                           [&](const platform::Notification& n) { notices.push_back(n.name); });
    std::vector<int64_t> progress;
    // Keeps the running total, so the last entry must equal the number of bytes read in the end.
    op->setDownloadProgressBlock([&](uint64_t, int64_t total, int64_t) {
        EXPECT_TRUE(platform::Queue::main()->isCurrent());
        progress.push_back(total);
    });
    run(op, outcome);

    EXPECT_TRUE(outcome.succeeded);
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_EQ(outcome.object, Value(Dictionary{{"status", 200}, {"response", Dictionary{}}}));
    EXPECT_EQ(op->state(), PFNOperationFinishedState);
    EXPECT_TRUE(op->isFinished());
    EXPECT_EQ(op->response()->statusCode(), 200);
    // "response" comes before "status" although the literal above lists them the other way round:
    // the text follows the order in which the server writes the keys.
    EXPECT_EQ(op->responseString(), R"({"response":{},"status":200})");
    EXPECT_EQ(op->responseStringEncoding(), 4u);
    // The finish notification may arrive after the success block, so the loop turns a little
    // longer. The result is not checked here because the comparison below would report a missing
    // notice.
    platform::RunLoop::main().runUntil([&] { return notices.size() >= 2; }, 5);
    EXPECT_EQ(notices, (std::vector<std::string>{PFNNetworkingOperationDidStartNotification,
                                                 PFNNetworkingOperationDidFinishNotification}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), op->totalBytesRead());
    EXPECT_EQ(op->totalBytesRead(), static_cast<int64_t>(op->responseData()->size()));
    // The peer got exactly the request.
    ASSERT_EQ(server_->requestCount("/api/config"), 1u);
    EXPECT_EQ(server_->requests("/api/config")[0].body, "{}");
    EXPECT_NE(op->description().find("state: isFinished"), std::string::npos);
}

// Covers three sources of failure: the check of status and content type, the JSON parser, and the
// transport. Each has its own error domain, and the operation keeps a serialization error only for
// the first two.
TEST_F(PFNHTTPRequestOperationTest, FailuresReachTheFailureBlockWithTheirError) {
    PuffinAPIReply html;
    html.contentType = "text/html";
    html.body = "<b>maintenance</b>";
    // The content type stays at its default, which the JSON serializer accepts, so this reply gets
    // as far as the parser and fails there.
    PuffinAPIReply broken;
    broken.body = "{nope";
    // Without a body there is nothing to parse, yet the wrong content type must still be an error.
    PuffinAPIReply emptyHtml = html;
    emptyHtml.body = "";
    struct Case {
        const char* name;
        PuffinAPIReply reply;
        std::string domain;
        int64_t code;
    };
    // The first reply holds valid JSON and fails on its status 500 alone. The two HTML replies
    // give the same code with and without a body. The last one shows the parser's own domain and
    // code passed on unchanged.
    const Case cases[] = {
        {"server error", PuffinAPIReply::json(Dictionary{{"code", 500}}, 500),
         PFNURLResponseSerializationErrorDomain, -1011},
        {"wrong content type", html, PFNURLResponseSerializationErrorDomain, -1016},
        {"wrong content type, empty body", emptyHtml, PFNURLResponseSerializationErrorDomain,
         -1016},
        {"not JSON", broken, "platform.json", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path gets a new reply on each pass, before a fresh operation is queued for it.
        server_->serve("/api/install", c.reply);
        OperationOutcome outcome;
        auto op = operation(*server_, "/api/install", outcome);
        run(op, outcome);
        EXPECT_FALSE(outcome.succeeded);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, c.domain);
        EXPECT_EQ(outcome.error->code, c.code);
        // The error handed to the block is the one the operation keeps.
        EXPECT_EQ(op->responseSerializationError(), outcome.error);
    }
    // A JSON string is JSON: only the shape checks of the API layer refuse it.
    OperationOutcome text;
    server_->serve("/api/install", PuffinAPIReply::json(Value("x")));
    auto op = operation(*server_, "/api/install", text);
    run(op, text);
    EXPECT_TRUE(text.succeeded);

    // A connection dropped mid-answer is a transport error; nothing is parsed.
    server_->serve("/api/install", PuffinAPIReply::dropped());
    OperationOutcome dropped;
    auto droppedOp = operation(*server_, "/api/install", dropped);
    run(droppedOp, dropped);
    ASSERT_TRUE(dropped.error);
    EXPECT_EQ(dropped.error->domain, platform::net::kURLErrorDomain);
    EXPECT_FALSE(droppedOp->responseObject());
    EXPECT_FALSE(droppedOp->responseSerializationError());
}

// Each case pairs a served certificate with a policy. A refused server must fail with the
// untrusted-certificate error and must not have recorded a request.
TEST_F(PFNHTTPRequestOperationTest, TheSecurityPolicyDecidesWhichServersAreReached) {
    const auto otherKey = TestCertificate::selfSigned();
    // A different certificate around the same key pair: its bytes differ from the fixture's, but
    // pinning the public key must still accept it.
    const auto sameKey = TestCertificate::selfSigned({.sameKeyAs = &certificate_});
    const auto expired = TestCertificate::selfSigned(
        {.notBefore = -30 * kHTTPRequestOperationDay, .notAfter = -kHTTPRequestOperationDay});
    // Names a host other than the one the tests connect to.
    const auto otherHost = TestCertificate::selfSigned(
        {.commonName = "other.example", .altNames = "DNS:other.example"});

    // Unlike pinning(), this compares public keys and turns off the validation of the certificate
    // chain.
    auto keyPinning = [&](const TestCertificate& pinned) {
        auto policy = std::make_shared<PFNSecurityPolicy>();
        policy->setSSLPinningMode(PFNSSLPinningModePublicKey);
        policy->setAllowInvalidCertificates(true);
        policy->setValidatesCertificateChain(false);
        policy->setPinnedCertificates(std::vector<Data>{pinned.der()});
        return policy;
    };
    struct Case {
        const char* name;
        const TestCertificate* served;
        std::shared_ptr<PFNSecurityPolicy> policy;
        bool reached;
    };
    // The last two rows pin exactly the certificate that is served, so the pin itself matches and
    // the refusal comes from the date or the host name. Allowing invalid certificates does not
    // lift either check. The "system's verdict" row pins nothing, so a self-signed certificate has
    // no authority behind it.
    const Case cases[] = {
        {"pinned certificate", &certificate_, pinning(certificate_), true},
        {"pinned public key", &sameKey, keyPinning(certificate_), true},
        {"the system's verdict on a self-signed server", &certificate_,
         PFNSecurityPolicy::defaultPolicy(), false},
        {"wrong certificate", &otherKey, pinning(certificate_), false},
        {"wrong public key", &otherKey, keyPinning(certificate_), false},
        {"expired certificate", &expired, pinning(expired), false},
        {"wrong host", &otherHost, pinning(otherHost), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server's certificate is fixed when it is built, so each case needs a new server; its
        // request count also starts from zero.
        auto server = startServer(*c.served);
        OperationOutcome outcome;
        auto op = operation(*server, "/api/session", outcome);
        // Replaces the policy that operation() set, and has to happen before the operation is
        // queued.
        op->setSecurityPolicy(c.policy);
        run(op, outcome);
        EXPECT_EQ(outcome.succeeded, c.reached);
        // Zero requests shows that the refusal comes during the handshake, before path or body has
        // been sent.
        EXPECT_EQ(server->requestCount("/api/session"), c.reached ? 1u : 0u);
        if (!c.reached) {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->code, platform::net::kURLErrorServerCertificateUntrusted);
        }
    }
}

TEST_F(PFNHTTPRequestOperationTest, AWriteFailureFailsTheOperationInsteadOfCuttingTheBody) {
    // The padding alone is 4096 bytes, far more than the 100 the failing stream takes, so the
    // write must break off in the middle of the body.
    PuffinAPIReply big =
        PuffinAPIReply::json(Dictionary{{"status", 200}, {"padding", std::string(4096, 'x')}});
    server_->serve("/api/track", big);
    OperationOutcome outcome;
    auto op = operation(*server_, "/api/track", outcome);
    op->setOutputStream(std::make_shared<FailingStream>(100));
    run(op, outcome);
    EXPECT_FALSE(outcome.succeeded);
    ASSERT_TRUE(outcome.error);
    // The stream's own error reaches the failure block, not a general one about the transfer.
    EXPECT_EQ(outcome.error->domain, "NSPOSIXErrorDomain");
    EXPECT_EQ(outcome.error->code, 28);
    EXPECT_EQ(op->state(), PFNOperationFinishedState);

    // Into a file the whole body arrives, and no data stays in memory.
    const auto file = platform::AppHome::temporary() / "reply.json";
    OperationOutcome toFile;
    auto fileOp = operation(*server_, "/api/track", toFile);
    // The body goes to the file and responseData() stays empty, so there would be nothing for the
    // JSON serializer to parse.
    fileOp->setResponseSerializer(PFNHTTPResponseSerializer::serializer());
    fileOp->setOutputStream(PFNOutputStream::outputStreamToFile(file));
    run(fileOp, toFile);
    EXPECT_TRUE(toFile.succeeded);
    EXPECT_FALSE(fileOp->responseData());
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, big.body);
}

TEST_F(PFNHTTPRequestOperationTest, CancelPauseAndResume) {
    // Cancelled before the queue starts it: it finishes with the cancellation error.
    OperationOutcome cancelled;
    auto op = operation(*server_, "/api/click", cancelled);
    op->cancel();
    // A second cancel changes nothing: one cancellation error is still the result.
    op->cancel();
    // A cancelled operation still has to be queued: it finishes and calls its failure block from
    // there.
    run(op, cancelled);
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(cancelled.error->code, platform::net::kURLErrorCancelled);
    // The error names the URL that was asked for, although no request was sent.
    EXPECT_EQ(cancelled.error->userInfo.at(platform::net::kFailingURLKey).asString(),
              server_->URLString("/api/click"));
    EXPECT_EQ(op->state(), PFNOperationFinishedState);
    op->cancel();  // finished: nothing happens
    EXPECT_EQ(server_->requestCount("/api/click"), 0u);

    // Paused while ready, it waits; resumed, it runs.
    OperationOutcome resumed;
    auto paused = operation(*server_, "/api/click", resumed);
    // This operation is never added to the queue: resume() starts it by itself.
    paused->pause();
    EXPECT_TRUE(paused->isPaused());
    // Nothing has been received yet, so the range starts at byte 0 and asks for the whole body.
    EXPECT_EQ(paused->request().valueForHeader("Range"), "bytes=0-");
    paused->resume();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return resumed.done; }, 20));
    EXPECT_TRUE(resumed.succeeded);
    // A finished operation no longer pauses.
    paused->pause();
    EXPECT_EQ(paused->state(), PFNOperationFinishedState);
}

// Checks the headers that pausing prepares for a later request; no second request is sent here.
TEST_F(PFNHTTPRequestOperationTest, PausingAFileDownloadAsksForTheRestOnly) {
    PuffinAPIReply tagged = PuffinAPIReply::json(Dictionary{{"status", 200}});
    tagged.headers.emplace_back("ETag", "\"v1\"");
    server_->serve("/api/video-prefetch", tagged);
    OperationOutcome outcome;
    auto op = operation(*server_, "/api/video-prefetch", outcome);
    op->setOutputStream(
        PFNOutputStream::outputStreamToFile(platform::AppHome::temporary() / "video.part"));
    run(op, outcome);
    // The operation has already finished, but pause() still rewrites its request with the number
    // of bytes received.
    op->pause();
    // The offset is the number of bytes already written. The body {"status":200} has 14 bytes, at
    // offsets 0 to 13, so the header reads "bytes=14-".
    EXPECT_EQ(op->request().valueForHeader("Range"),
              "bytes=" + std::to_string(tagged.body.size()) + "-");
    // With If-Range the server sends just the rest if the entity tag still matches, and the whole
    // body if the content has changed. Without it, parts of two versions could be joined in one
    // file.
    EXPECT_EQ(op->request().valueForHeader("If-Range"), "\"v1\"");
}

TEST_F(PFNHTTPRequestOperationTest, ANewSerializerSerializesAgainAndGroupsBracketTheBlocks) {
    OperationOutcome outcome;
    auto op = operation(*server_, "/api/session", outcome);
    auto group = std::make_shared<platform::Group>();
    auto queue = platform::Queue::serial("completions");
    op->setCompletionGroup(group);
    op->setCompletionQueue(queue);
    // Atomic because the block writes it on the completion queue while the test reads it on its
    // own thread.
    std::atomic<bool> ranOnQueue{false};
    // Replaces the blocks from operation(), so the outcome is never filled and run() would wait in
    // vain.
    op->setCompletionBlockWithSuccessFailure(
        [&](auto, const std::optional<Value>&) { ranOnQueue = queue->isCurrent(); }, nullptr);
    queue_->addOperation(op);
    // Blocking the main thread works here because the success block goes to the serial queue. A
    // finished operation does not mean that this block has run, which is why the group is waited
    // for next.
    op->waitUntilFinished();
    EXPECT_TRUE(group->wait(20));
    EXPECT_TRUE(ranOnQueue);
    // No reply was set for this path, so this is what the server answers by default.
    EXPECT_EQ(op->responseObject(), Value(Dictionary{{"status", 200}}));

    // Replacing the serializer on a finished operation drops the parsed object: the next read
    // gives the raw bytes, not the dictionary.
    op->setResponseSerializer(PFNHTTPResponseSerializer::serializer());
    EXPECT_EQ(op->responseObject(), Value(*op->responseData()));
}

TEST_F(PFNHTTPRequestOperationTest, ABatchReportsWhenEveryOperationsOwnBlockRan) {
    std::vector<std::string> order;
    // Sized once and not grown afterwards, because the operations' blocks hold references to its
    // elements.
    std::vector<OperationOutcome> outcomes(3);
    std::vector<std::shared_ptr<PFNURLConnectionOperation>> operations;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        auto op = operation(*server_, "/api/install", outcomes[i]);
        // The operation's own completion block (a success block comes later, after parsing).
        op->setCompletionBlock([&, i] { order.push_back("op" + std::to_string(i)); });
        operations.push_back(op);
    }
    std::vector<uint64_t> progress;
    std::optional<size_t> finishedWith;
    // Returns the given operations plus one more that reports the batch, hence four for three. All
    // four have to be queued; without the last one the completion block would not run.
    auto batch = PFNURLConnectionOperation::batchOfRequestOperationsProgressBlockCompletionBlock(
        operations,
        [&](uint64_t finished, uint64_t total) {
            EXPECT_EQ(total, 3u);
            progress.push_back(finished);
        },
        [&](const std::vector<std::shared_ptr<PFNURLConnectionOperation>>& ops) {
            order.push_back("batch");
            finishedWith = ops.size();
        });
    ASSERT_EQ(batch.size(), 4u);
    for (const auto& op : batch)
        queue_->addOperation(op);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return finishedWith.has_value(); }, 20));
    EXPECT_EQ(*finishedWith, 3u);
    ASSERT_EQ(order.size(), 4u);
    // The three operations may finish in any order, so only the position of the batch entry is
    // fixed.
    EXPECT_EQ(order.back(), "batch");
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress.back(), 3u);

    // An empty batch still reports, with nothing.
    std::optional<size_t> empty;
    // With no operations the result is just the reporting operation, and its block receives an
    // empty list.
    auto none = PFNURLConnectionOperation::batchOfRequestOperationsProgressBlockCompletionBlock(
        {}, nullptr, [&](const auto& ops) { empty = ops.size(); });
    ASSERT_EQ(none.size(), 1u);
    queue_->addOperation(none[0]);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return empty.has_value(); }, 5));
    EXPECT_EQ(*empty, 0u);
}

TEST_F(PFNHTTPRequestOperationTest, AnImageSerializerGivesTheAssetServersPicturesDecoded) {
    peers::PuffinAssetServer assets;
    ASSERT_GT(assets.start(0), 0);
    peers::PuffinAdCatalog::install(assets, QEN_TEST_CLIPS_DIR);
    // Like operation() and run() together, but for the asset server: it sets no security policy or
    // method, and returns the operation after it has finished. The outcome is again captured by
    // reference.
    auto fetch = [&](const std::string& path, std::shared_ptr<PFNHTTPResponseSerializer> serializer,
                     OperationOutcome& outcome) {
        auto op = PFNHTTPRequestOperation::create(
            platform::net::URLRequest(*platform::net::URL::parse(assets.URLString(path))));
        op->setResponseSerializer(std::move(serializer));
        op->setCompletionBlockWithSuccessFailure(
            [&outcome](auto, const std::optional<Value>& object) {
                outcome.succeeded = true;
                outcome.object = object;
                outcome.done = true;
            },
            [&outcome](auto, const platform::Error& error) {
                outcome.error = error;
                outcome.done = true;
            });
        run(op, outcome);
        return op;
    };
    // Packs a colour into 0xRRGGBB. Adding 0.5 before the cut to an integer rounds to the nearest
    // step: a green of 0.5 gives 127.5 + 0.5 = 128, so red 1, green 0.5, blue 0 becomes 0xFF8000.
    // Without it, a component slightly below its true step would come out one too low.
    auto rgb255 = [](platform::render::Color c) {
        return (uint32_t(c.red * 255 + 0.5) << 16) | (uint32_t(c.green * 255 + 0.5) << 8) |
               uint32_t(c.blue * 255 + 0.5);
    };
    // The ad's portrait picture and a more-apps icon, each its own colour, drawn at the main
    // screen's scale; the object is the body they came from.
    const struct {
        const char* path;
        int pixelWidth;
        // The icon files are numbered from 1 and the colour table from 0, so icon 2 goes with
        // index 1.
        uint32_t color;
    } pictures[] = {{"/images/ad-portrait.png", 320, peers::kAdPortraitColor},
                    {"/images/more-icon-2.png", 57, peers::kMoreAppsIconColors[1]}};
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.path);
        OperationOutcome outcome;
        auto op = fetch(picture.path, PFNImageResponseSerializer::serializer(), outcome);
        ASSERT_TRUE(outcome.succeeded);
        auto image = op->responseImage();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), picture.pixelWidth);
        EXPECT_EQ(image->scale(), 2);
        // Samples the middle of the picture, for the icon column 57 / 2 = 28. The size alone would
        // not show that the pixels were really decoded.
        EXPECT_EQ(rgb255(image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2)),
                  picture.color);
        EXPECT_EQ(outcome.object, Value(*op->responseData()));
    }

    // Through a compound that tries JSON first, the picture still comes decoded.
    OperationOutcome viaCompound;
    // The JSON serializer refuses the picture and the compound goes on to the next one.
    // responseImage() must work through the compound as well, not just with an image serializer
    // set directly.
    auto compound = fetch(
        "/images/app-icon.png",
        PFNCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
            {PFNJSONResponseSerializer::serializer(), PFNImageResponseSerializer::serializer()}),
        viaCompound);
    ASSERT_TRUE(viaCompound.succeeded);
    ASSERT_TRUE(compound->responseImage());
    EXPECT_EQ(rgb255(compound->responseImage()->pixelAt(57, 57)), peers::kInPlayIconColor);

    // A page is no picture: the failure block hears the content type, and there is no image.
    OperationOutcome page;
    auto pageOp =
        fetch("/templates/card/index.html", PFNImageResponseSerializer::serializer(), page);
    ASSERT_TRUE(page.error);
    EXPECT_EQ(page.error->code, -1016);
    EXPECT_FALSE(pageOp->responseImage());
    // A plain serializer answers the bytes and no image.
    OperationOutcome raw;
    auto rawOp = fetch("/images/ad-portrait.png", PFNHTTPResponseSerializer::serializer(), raw);
    ASSERT_TRUE(raw.succeeded);
    // Success alone does not imply an image: it also takes a serializer that decodes one.
    EXPECT_FALSE(rawOp->responseImage());
}

TEST_F(PFNHTTPRequestOperationTest, ACopyIsAFreshOperationWithTheSameRequestAndBlocks) {
    OperationOutcome first;
    auto op = operation(*server_, "/api/install", first);
    auto queue = platform::Queue::serial("copies");
    op->setCompletionQueue(queue);
    int progressCalls = 0;
    op->setDownloadProgressBlock([&](uint64_t, int64_t, int64_t) { ++progressCalls; });
    run(op, first);

    // Copied after the run, so that a response or finished state carried over by mistake would
    // show below.
    auto copy = op->copy();
    EXPECT_EQ(copy->state(), PFNOperationReadyState);
    EXPECT_EQ(copy->request().url.absoluteString(), op->request().url.absoluteString());
    EXPECT_EQ(copy->request().body, op->request().body);
    EXPECT_EQ(copy->completionQueue(), queue);
    EXPECT_FALSE(copy->response());
    // The copy has its own serializer of the same type, so a change to one does not reach the
    // other.
    EXPECT_NE(copy->responseSerializer(), op->responseSerializer());
    EXPECT_TRUE(std::dynamic_pointer_cast<PFNJSONResponseSerializer>(copy->responseSerializer()));
    EXPECT_EQ(copy->securityPolicy()->SSLPinningMode(), PFNSSLPinningModeNone);  // the default

    const int before = progressCalls;
    // The policy is not carried over by copy(), and the default one refuses the self-signed
    // server, so it has to be set again before queueing.
    copy->setSecurityPolicy(op->securityPolicy());
    queue_->addOperation(copy);
    // This blocks the main thread, and progress blocks are delivered on the main queue, so they
    // run only when the loop turns on the next line.
    copy->waitUntilFinished();
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return progressCalls > before; }, 10));
    // One request from the original and one from the copy.
    EXPECT_EQ(server_->requestCount("/api/install"), 2u);
}

}  // namespace

// Stands after the unnamed namespace has closed but can still use the fixture, because names from
// that namespace stay visible in the rest of the file.
TEST_F(PFNHTTPRequestOperationTest, AnArchivedOperationComesBackWithItsSerializerAndResults) {
    server_->serve("/api/config",
                   PuffinAPIReply::json(Dictionary{{"status", 200}, {"response", Dictionary{}}}));
    OperationOutcome outcome;
    auto op = operation(*server_, "/api/config", outcome);
    run(op, outcome);
    ASSERT_TRUE(outcome.succeeded);

    // Unlike the manager's archive test, this hands the dictionary straight back without turning
    // it into bytes, so that single entries can be spoiled or removed below.
    const Dictionary archive = op->encodeWithCoder();
    ASSERT_TRUE(archive.count("responseSerializer"));
    auto back = PFNHTTPRequestOperation::operationWithCoder(Value(archive));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->request().url.absoluteString(), op->request().url.absoluteString());
    EXPECT_TRUE(std::dynamic_pointer_cast<PFNJSONResponseSerializer>(back->responseSerializer()));
    EXPECT_EQ(back->responseData(), op->responseData());
    // Read back ready to run again, so nothing is serialized until it has run.
    EXPECT_FALSE(back->isFinished());
    // The bytes came back but the parsed object did not, because parsing belongs to a finished
    // run.
    EXPECT_FALSE(back->responseObject());

    // A serializer it cannot read leaves the default one; no request, no operation.
    Dictionary unreadable = archive;
    // A damaged serializer entry costs only the serializer: the operation is still built, but no
    // longer with the JSON one.
    unreadable["responseSerializer"] = Value("not an archive");
    auto plain = PFNHTTPRequestOperation::operationWithCoder(Value(unreadable));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(std::dynamic_pointer_cast<PFNJSONResponseSerializer>(plain->responseSerializer()));
    Dictionary noRequest = archive;
    // The request is the one entry tested here that cannot be replaced by a default, so without it
    // decoding gives null.
    noRequest.erase("request");
    EXPECT_FALSE(PFNHTTPRequestOperation::operationWithCoder(Value(noRequest)));
}
