/*
 * Tests the server over real HTTPS connections, then the bundle archives the build wrote, then the
 * standalone program. The fixture gives each server test its own instance on a free port, with a
 * self-signed certificate that its clients do not verify. The archive tests open the zip files
 * directly and need no server. The program tests start a child process, read its port from the
 * first output line and verify its certificate through the file it was told to write. Calls that
 * are meant to block run in std::async, so the test can advance the clock or stop the server
 * meanwhile.
 */
#include "peers/plover-api/PloverAPIServer.h"

#include <signal.h>
#include <unistd.h>
#include <zip.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "peers/puffin-api/TestCertificate.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PropertyList.h"
#include "platform/security/Digest.h"
#include "platform/testing/ChildProcess.h"

extern char** environ;

namespace peers {
namespace {

using platform::Dictionary;
using platform::Value;

// A missing file reads as an empty string, so callers compare against content that cannot be
// empty.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class PloverAPIServerTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test talks to a server that did
    // not bind.
    void SetUp() override { ASSERT_GT(server_.start(0), 0); }

    // Makes a new connection per call, so a dropped or stalled one does not affect the next
    // request, and async calls share no client. The port is read here, so the server must have
    // started.
    std::unique_ptr<httplib::SSLClient> client() {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", server_.port());
        // The certificate is self-signed and in no trust store, so verification would fail the
        // handshake.
        c->enable_server_certificate_verification(false);
        c->set_read_timeout(10, 0);
        c->set_connection_timeout(10, 0);
        return c;
    }

    // Must stay declared before server_: members are initialized in order, and server_ takes its
    // PEM texts from this one.
    TestCertificate certificate_ = TestCertificate::selfSigned();
    PloverAPIServer server_{certificate_.pem(), certificate_.privateKeyPem(),
                            QEN_PLOVER_BUNDLES_DIR};
};

TEST_F(PloverAPIServerTest, TheAPIPathsAnswerAndEveryRequestIsRecorded) {
    struct Case {
        const char* path;
        const char* method;
        int status;
    };
    // The order matters, because the checks below index the log by it: entry 2 is the "/requestAd"
    // POST. The 404 rows show that unknown paths are logged too.
    const Case cases[] = {
        {"/api/v3/config", "POST", 200},    {"/api/v3/new", "GET", 200},
        {"/api/v3/requestAd", "POST", 200}, {"/api/v3/requestStreamingAd", "POST", 200},
        {"/api/v3/reportAd", "POST", 200},  {"/api/v3/sessionEnd", "POST", 200},
        {"/api/v3/unknown", "POST", 404},   {"/tpat/postroll_view?ts=1", "GET", 200},
        {"/cta/campaign-1", "GET", 200},    {"/elsewhere", "GET", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto http = client();
        auto reply = std::string(c.method) == "GET"
                         ? http->Get(c.path)
                         : http->Post(c.path, "{\"a\":1}", "application/json");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
    }
    // Read before the extra "/config" request below, which would make the log one longer than the
    // table.
    const auto recorded = server_.requests();
    ASSERT_EQ(recorded.size(), std::size(cases));
    EXPECT_EQ(recorded[2].method, "POST");
    EXPECT_EQ(recorded[2].body, "{\"a\":1}");
    EXPECT_EQ(server_.requestsUnder("/tpat/").size(), 1u);
    // The query is recorded apart from the path, so the prefix search works on
    // "/tpat/postroll_view" and "ts" is read from "ts=1".
    EXPECT_EQ(server_.requestsUnder("/tpat/")[0].queryValue("ts"), "1");

    // The configuration carries the keys the SDK reads, and no refresh unless scripted.
    auto config = platform::json::parse(client()->Post("/api/v3/config", "", "text/plain")->body);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->find("connection")->asString(), "wifi");
    // find() gives a null pointer for an absent key, which is what tells it from a key with an
    // empty value.
    EXPECT_EQ(config->find("updateDelay"), nullptr);
}

TEST_F(PloverAPIServerTest, AnAdReplyPointsAtBundlesTheServerServes) {
    auto reply = client()->Post("/api/v3/requestAd", "{}", "application/json");
    ASSERT_TRUE(reply);
    auto ad = platform::json::parse(reply->body);
    ASSERT_TRUE(ad && ad->isDictionary());
    for (const char* key :
         {"campaign", "app_id", "url", "postBundle", "expiry", "md5", "showClose", "countdown",
          "callToActionUrl", "callToActionDest", "tpat", "cta_overlay"})
        EXPECT_NE(ad->find(key), nullptr) << key;
    // The two-second tolerance covers the cut to whole seconds and the time between the server's
    // reading of the clock and this one.
    EXPECT_NEAR(static_cast<double>(ad->find("expiry")->asInteger()),
                platform::Clock::wallNow() + 3600, 2);

    // The end card it names is served, and matches the reply's md5.
    const std::string endCard = ad->find("postBundle")->asString();
    // rfind() from position 0 can match only at the start, which makes it a prefix test. It must
    // hold before the base is cut off to leave "/bundles/endcard.zip".
    ASSERT_EQ(endCard.rfind(server_.baseURL(), 0), 0u);
    auto zip = client()->Get(endCard.substr(server_.baseURL().size()));
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->status, 200);
    EXPECT_EQ(zip->get_header_value("Content-Type"), "application/zip");
    // The default spec has an end card, so the digest is the zip's and not the clip's.
    EXPECT_EQ(platform::security::md5Hex(zip->body), ad->find("md5")->asString());

    // Specs change what the reply holds.
    PloverAdSpec spec;
    // These go straight through adReply() with no request. A digest given in the spec is used as
    // it is, without reading a file.
    spec.campaign = "other";
    spec.endCard = std::nullopt;
    spec.withoutExpiry = true;
    spec.md5 = "00000000000000000000000000000000";
    const Value other = server_.adReply(spec);
    EXPECT_EQ(other.find("postBundle"), nullptr);
    EXPECT_EQ(other.find("expiry"), nullptr);
    EXPECT_EQ(other.find("md5")->asString(), "00000000000000000000000000000000");
    EXPECT_EQ(other.find("campaign")->asString(), "other");
}

TEST_F(PloverAPIServerTest, ScriptedFailures) {
    server_.failThenServe("/api/v3/config", 2, PloverAPIReply::json(Dictionary{{"optIn", true}}));
    // The script holds three replies, 500, 500 and 200; the fourth request shows that the last one
    // repeats.
    for (int expected : {500, 500, 200, 200}) {
        auto reply = client()->Post("/api/v3/config", "", "text/plain");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, expected);
    }

    // A dropped connection gives no answer.
    server_.serve("/api/v3/requestAd", PloverAPIReply::dropped());
    auto dropped = client()->Post("/api/v3/requestAd", "{}", "application/json");
    // The headers may arrive before the connection closes, so the client may report either an
    // error or a reply without a body. Both count as dropped.
    EXPECT_TRUE(!dropped || dropped->body.empty());

    // A delay waits for the clock: on the virtual clock until the test advances it.
    platform::Clock::useVirtual();
    server_.serve("/api/v3/new", PloverAPIReply::delayed(30));
    // Runs on another thread, because the call blocks until this one advances the clock.
    auto late = std::async(std::launch::async, [&] { return client()->Get("/api/v3/new"); });
    // Waits in real time while the virtual clock stands still. It also lets the request arrive
    // first: the deadline is arrival plus 30, so a request arriving after the advance would need
    // another 30.
    EXPECT_EQ(late.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // Exactly 30 is enough, since the server waits only while the clock is below the deadline.
    platform::Clock::advance(30);
    auto answer = late.get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

TEST_F(PloverAPIServerTest, AStalledBundleSendsItsFirstBytesAndHoldsTheRest) {
    // A zero delay with the default answer: the real file is served, and only the stall set on the
    // next line alters it.
    PloverAPIReply stalled = PloverAPIReply::delayed(0);
    stalled.stallAfterBytes = 1000;
    server_.serve("/bundles/large.zip", stalled);
    auto pending = std::async(std::launch::async, [&] {
        auto c = client();
        // Longer than the fixture's 10 seconds, so the client does not give up on the silent
        // connection while the checks run.
        c->set_read_timeout(60, 0);
        return c->Get("/bundles/large.zip");
    });
    // Bounds the polling in real time, so a server that sends nothing fails the check below and
    // does not hang the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server_.bundleBytesSent() < 1000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Exact, because the provider cuts its first write at the stall offset: the smaller of the
    // file size and 1000.
    EXPECT_EQ(server_.bundleBytesSent(), 1000u);
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Has to come before get(): the provider holds the connection until the server stops, and
    // get() would otherwise sit out the client's timeout.
    server_.stop();
    auto result = pending.get();
    // The client may report an error or hand over the part it received. The full file is over 3
    // MiB, so fewer than 2000 bytes proves it was cut.
    EXPECT_TRUE(!result || result->body.size() < 2000);
}

// What the build wrote: the end card holds its page, the unsafe ones hold their escaping entry.
TEST(PloverBundleFiles, TheArchivesHoldWhatTheirNamesSay) {
    // Lists an archive's entry names. An archive that does not open gives an empty list, the same
    // as one with no entries.
    auto names = [](const std::string& file) {
        std::vector<std::string> list;
        int error = 0;
        zip_t* archive = zip_open((std::string(QEN_PLOVER_BUNDLES_DIR) + "/" + file).c_str(),
                                  ZIP_RDONLY, &error);
        if (!archive) return list;
        for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
            list.push_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
        // Closes without writing anything back. The names were copied into strings before this, as
        // libzip's pointers end with the archive.
        zip_discard(archive);
        return list;
    };
    auto holds = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    EXPECT_TRUE(holds(names("endcard.zip"), "index.html"));
    EXPECT_TRUE(holds(names("endcard.zip"), "img/logo.png"));
    EXPECT_TRUE(holds(names("traversal.zip"), "../escaped.txt"));
    EXPECT_TRUE(holds(names("absolute.zip"), "/tmp/plover-absolute-escaped.txt"));
    // A missing file would pass this too; the search for its text further down shows that the file
    // exists.
    EXPECT_TRUE(names("bad.zip").empty());
    // More than 3145728 bytes, which leaves the stall test plenty of file to hold back.
    EXPECT_GT(std::filesystem::file_size(std::string(QEN_PLOVER_BUNDLES_DIR) + "/large.zip"),
              3u * 1024 * 1024);
    EXPECT_NE(fileText(std::string(QEN_PLOVER_BUNDLES_DIR) + "/bad.zip").find("no zip"),
              std::string::npos);
    // The advertised app's clip sits beside the tests' clip.
    EXPECT_GT(std::filesystem::file_size(std::string(QEN_PLOVER_BUNDLES_DIR) + "/" +
                                         peers::kPloverAppClip),
              10000u);
}

// The end card speaks the players' language: the app's Chinese tagline and four labelled
// buttons, none left in English.
TEST(PloverBundleFiles, TheEndCardsButtonsAreLabelledInChinese) {
    int error = 0;
    zip_t* archive = zip_open((std::string(QEN_PLOVER_BUNDLES_DIR) + "/endcard.zip").c_str(),
                              ZIP_RDONLY, &error);
    ASSERT_TRUE(archive);
    std::string page;
    // If the page cannot be opened, the text stays empty and the assertion after the archive is
    // closed reports it.
    if (zip_file_t* file = zip_fopen(archive, "index.html", 0)) {
        char buffer[4096];
        // zip_fread() gives 0 at the end and -1 on an error, and both end the loop.
        for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;)
            page.append(buffer, static_cast<size_t>(n));
        zip_fclose(file);
    }
    // Comes before the assertion, which returns from the test when it fails and would leave the
    // archive open.
    zip_discard(archive);
    ASSERT_FALSE(page.empty());
    for (const char* label : {"立即安装", "再看一遍", "隐私政策", "关闭", "极速赛车，一触即发！"})
        EXPECT_NE(page.find(label), std::string::npos) << label;
    // The angle brackets limit a match to an element's whole text, so a word such as "Close"
    // inside an identifier or script does not fail the check.
    for (const char* english : {"Install", "Watch again", ">Privacy<", ">Close<"})
        EXPECT_EQ(page.find(english), std::string::npos) << english;
    // Its look is in the page itself, so the view never draws it unstyled while another file
    // is on its way: a style in its head, no style sheet to fetch.
    EXPECT_NE(page.find("<style>"), std::string::npos);
    // Also fails when the page has no "font-family", since npos is not below any position.
    EXPECT_LT(page.find("font-family"), page.find("</head>"));
    EXPECT_EQ(page.find("stylesheet"), std::string::npos);
}

// The program, started as a person runs it, serves until it is told to stop; its ads carry
// the play delay it was given.
TEST(PloverAPIProgram, ServesUntilSignalled) {
    // The program writes its certificate here, and the client then trusts exactly that file.
    const auto certFile = platform::AppHome::temporary() / "plover-peer.pem";
    platform::testing::ChildProcess program(
        QEN_PLOVER_API_PROGRAM,
        {"--port", "0", "--write-cert", certFile.string(), "--play-delay", "20"});
    const std::string listening = program.nextLine(20);
    ASSERT_EQ(listening.rfind("listening on https://127.0.0.1:", 0), 0u) << listening;
    const int port = std::stoi(listening.substr(listening.rfind(':') + 1));

    httplib::SSLClient http("127.0.0.1", port);
    http.set_ca_cert_path(certFile.c_str());
    // Unlike the fixture's client, this one verifies, so the handshake also proves that the
    // written certificate is the one being served.
    http.enable_server_certificate_verification(true);
    auto reply = http.Post("/api/v3/requestAd", "{}", "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    auto ad = platform::json::parse(reply->body);
    ASSERT_TRUE(ad && ad->find("delay")) << reply->body;
    EXPECT_EQ(ad->find("delay")->asInteger(), 20);
    // Output lines are read in order, so this one has to be taken before the bundle request's line
    // can be checked below.
    EXPECT_EQ(program.nextLine(20), "POST /api/v3/requestAd");
    // Its ads play the advertised app's clip, count its seconds down from the first on (well
    // within the four-second clip) and show the close button after three seconds.
    ASSERT_TRUE(ad->find("url") && ad->find("countdown") && ad->find("showClose")) << reply->body;
    const std::string clip = ad->find("url")->asString();
    EXPECT_EQ(clip.substr(clip.rfind('/') + 1), peers::kPloverAppClip);
    // Not the 5 that PloverAdSpec starts with, so this shows the program sets its own value.
    EXPECT_EQ(ad->find("countdown")->asInteger(), 1);
    EXPECT_EQ(ad->find("showClose")->asReal(), 3);
    auto served = http.Get("/bundles/" + std::string(peers::kPloverAppClip));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    // Compares every byte with the file on disk, so a truncated transfer fails as well.
    EXPECT_EQ(served->body,
              fileText(std::string(QEN_PLOVER_BUNDLES_DIR) + "/" + peers::kPloverAppClip));
    EXPECT_EQ(program.nextLine(20), "GET /bundles/" + std::string(peers::kPloverAppClip));

    // Exits normally, with status 0.
    EXPECT_EQ(program.stopWith(SIGTERM), 0);
}

// Told to pause after two ads, the program answers two ads, then one sleep of the pause given
// and no ad, then ads again.
TEST(PloverAPIProgram, RunsOutOfAdsForAPauseAfterTheNumberGiven) {
    const auto certFile = platform::AppHome::temporary() / "plover-peer-pause.pem";
    platform::testing::ChildProcess program(
        QEN_PLOVER_API_PROGRAM,
        {"--port", "0", "--write-cert", certFile.string(), "--pause-after", "2", "--pause", "40"});
    const std::string listening = program.nextLine(20);
    ASSERT_EQ(listening.rfind("listening on https://127.0.0.1:", 0), 0u) << listening;
    const int port = std::stoi(listening.substr(listening.rfind(':') + 1));

    httplib::SSLClient http("127.0.0.1", port);
    http.set_ca_cert_path(certFile.c_str());
    http.enable_server_certificate_verification(true);
    // Requests follow one another without waiting, so the pause is counted in answers: the third
    // carries the sleep value, and the fourth is an ad again although 40 seconds have not gone by.
    for (const bool adExpected : {true, true, false, true, true}) {
        auto reply = http.Post("/api/v3/requestAd", "{}", "application/json");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        auto answer = platform::json::parse(reply->body);
        ASSERT_TRUE(answer && answer->isDictionary()) << reply->body;
        // The status is 200 with or without an ad, so the "campaign" key is what tells them apart.
        EXPECT_EQ(answer->find("campaign") != nullptr, adExpected) << reply->body;
        if (adExpected) {
            EXPECT_EQ(answer->find("sleep"), nullptr) << reply->body;
        } else {
            ASSERT_TRUE(answer->find("sleep")) << reply->body;
            EXPECT_EQ(answer->find("sleep")->asInteger(), 40);
        }
    }
    EXPECT_EQ(program.stopWith(SIGTERM), 0);
}

// Wrong pause arguments are refused with status 2.
TEST(PloverAPIProgram, RefusesWrongPauseArguments) {
    // A negative number, a word and an empty argument, each tried with both options, make six runs
    // of the program.
    for (const char* value : {"-1", "two", ""}) {
        for (const char* option : {"--pause-after", "--pause"}) {
            platform::testing::ChildProcess program(QEN_PLOVER_API_PROGRAM,
                                                    {"--port", "0", option, value});
            // Waits for the program to end by itself; no signal is sent, so one that accepted the
            // value and began serving would not give status 2.
            EXPECT_EQ(program.waitForExit(), 2) << option << " " << value;
        }
    }
}

}  // namespace
}  // namespace peers
