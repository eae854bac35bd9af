/*
 * Drives a real server over loopback HTTP with httplib clients and checks both ends of the
 * exchange: the answer the client gets and the request the server recorded. The fixture starts the
 * server on a free port before each test body, and the test then installs scripts, handlers, files
 * or a catalogue on the running server, so routes take effect after start too. Delays count on the
 * virtual clock, so a test ends one by advancing that clock or by stopping the server. The form
 * parser is static and is tested without a server.
 */
#include "peers/adserver/AdServer.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"

namespace peers {
namespace {

// GoogleTest builds a new fixture for each test, so scripts and recorded requests never carry over
// and the counts below start from zero.
class AdServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server's delays read the clock: every test runs on the virtual one, which a test
        // of the process chooses for the rest of it.
        platform::Clock::useVirtual();
        // Port 0 asks for a free port. A fatal failure here makes GoogleTest skip the test body,
        // so no test talks to a server that did not start.
        ASSERT_GT(server_.start(0), 0);
    }

    // Reads the bound port, so it must be called after start. The 10 second read timeout turns a
    // missing answer into a failed result instead of a hung test.
    httplib::Client client() {
        httplib::Client c("127.0.0.1", server_.port());
        c.set_read_timeout(10, 0);
        return c;
    }

    AdServer server_;
};

TEST_F(AdServerTest, RecordsEveryRequestWithItsParts) {
    auto c = client();
    auto get = c.Get("/pagead/ping?a=1&b=%20x", {{"X-Test", "yes"}, {"User-Agent", "qen-test"}});
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 404);  // nothing scripted
    auto post = c.Post("/report", "k=v&w=2", "application/x-www-form-urlencoded");
    ASSERT_TRUE(post);

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/pagead/ping");
    // The query is kept as it was sent: "%20" is not unescaped.
    EXPECT_EQ(requests[0].query, "a=1&b=%20x");
    // Sent as "X-Test" and asked for as "x-test": header lookup ignores case.
    EXPECT_EQ(requests[0].header("x-test"), "yes");
    EXPECT_EQ(requests[0].header("user-agent"), "qen-test");
    EXPECT_EQ(requests[0].header("X-Absent"), std::nullopt);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, "/report");
    // A target without "?" has no query at all, which differs from an empty one.
    EXPECT_EQ(requests[1].query, std::nullopt);
    EXPECT_EQ(requests[1].body, "k=v&w=2");
    // Both lookups by path leave the query out of the comparison, so "/pagead/ping" finds the
    // request sent with "?a=1&b=%20x".
    EXPECT_EQ(server_.requestCount("/report"), 1u);
    EXPECT_EQ(server_.requests("/pagead/ping").size(), 1u);

    server_.clearRequests();
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AdServerTest, ScriptedAnswersByPath) {
    AdServerResponse created;
    created.status = 201;
    created.body = "{\"ok\":1}";
    created.contentType = "application/json";
    created.headers = {{"X-Hsdk-Test", "7"}, {"Cache-Control", "max-age=60"}};
    server_.serve("/json", created);
    server_.serve("/moved", AdServerResponse::redirectTo("/json", 301));

    auto c = client();
    auto json = c.Get("/json?ignored=1");  // scripts match the path alone
    ASSERT_TRUE(json);
    EXPECT_EQ(json->status, 201);
    EXPECT_EQ(json->body, "{\"ok\":1}");
    EXPECT_EQ(json->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(json->get_header_value("X-Hsdk-Test"), "7");
    EXPECT_EQ(json->get_header_value("Cache-Control"), "max-age=60");

    // An httplib client does not follow redirects unless told to, so the 301 itself is seen here
    // and not the answer of "/json".
    auto moved = c.Get("/moved");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 301);
    EXPECT_EQ(moved->get_header_value("Location"), "/json");

    // An empty list of answers leaves the path as if it had never been scripted, hence the 404
    // below.
    server_.serveInTurn("/json", {});  // script removed
    auto gone = c.Get("/json");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
}

TEST_F(AdServerTest, FailsTheGivenNumberOfTimesThenAnswers) {
    AdServerResponse ok;
    ok.body = "pong";
    server_.failThenServe("/ping", 2, ok);
    auto c = client();
    std::vector<int> statuses;
    // Two requests more than the failures asked for: the third shows the switch to the answer, the
    // fourth that the answer stays.
    for (int i = 0; i < 4; ++i) {
        auto r = c.Get("/ping");
        ASSERT_TRUE(r);
        statuses.push_back(r->status);
    }
    EXPECT_EQ(statuses, (std::vector<int>{500, 500, 200, 200}));

    server_.serveInTurn("/seq", {AdServerResponse::failure(503), AdServerResponse::failure(404)});
    EXPECT_EQ(c.Get("/seq")->status, 503);
    EXPECT_EQ(c.Get("/seq")->status, 404);
    EXPECT_EQ(c.Get("/seq")->status, 404);  // the last answer repeats
}

TEST_F(AdServerTest, DelaysRunOnTheVirtualClock) {
    platform::Clock::useVirtual();
    AdServerResponse slow;
    slow.body = "late";
    slow.delay = 30;
    server_.serve("/slow", slow);

    // Get blocks until the answer comes, so it runs on its own thread while this one moves the
    // clock. The client is made inside the task and is not shared between threads.
    auto answer = std::async(std::launch::async, [this] {
        auto c = client();
        auto r = c.Get("/slow");
        return r ? r->body : std::string("no answer");
    });
    // Recorded on arrival, before the delay.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls on the steady clock, since the virtual one stands still here. The request must have
    // arrived before the clock is advanced, or the delay would be counted from a later moment and
    // the 29 + 1 below would not add up.
    while (server_.requestCount("/slow") == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(server_.requestCount("/slow"), 1u);
    // 100 real milliseconds pass without an answer while virtual time has not moved, so the delay
    // does not depend on real time.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    platform::Clock::advance(29);
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // 29 + 1 reaches the delay of 30 exactly: the answer is due at the limit, not after it.
    platform::Clock::advance(1);
    EXPECT_EQ(answer.get(), "late");
}

TEST_F(AdServerTest, StopReleasesAnAnswerStillWaiting) {
    platform::Clock::useVirtual();
    AdServerResponse never;
    // Far more than any test advances the clock, so the delay cannot run out by itself.
    never.delay = 1e9;
    server_.serve("/hang", never);
    auto answer = std::async(std::launch::async, [this] {
        auto c = client();
        return static_cast<bool>(c.Get("/hang"));
    });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Stopping before the request arrives would prove nothing, so wait until the server holds it.
    while (server_.requestCount("/hang") == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto before = std::chrono::steady_clock::now();
    server_.stop();
    // The bound of 3 seconds lies well under the client's read timeout of 10, so a stop that only
    // returned once the client gave up would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    // Only the end of the request matters: whether the client got an answer or a closed connection
    // is left open.
    answer.wait();
}

TEST_F(AdServerTest, ServesFilesUnderTheRootOnly) {
    const auto root = platform::AppHome::temporary() / "site";
    std::filesystem::create_directories(root / "creatives");
    ASSERT_TRUE(platform::files::writeAtomically(root / "creatives" / "ad.html", "<p>ad</p>"));
    // Lies beside the root, not in it. "/creatives/../../secret.txt" climbs from creatives to
    // site, then to the folder above, where this file is.
    ASSERT_TRUE(platform::files::writeAtomically(root.parent_path() / "secret.txt", "secret"));
    server_.setFileRoot(root);

    auto c = client();
    auto page = c.Get("/creatives/ad.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<p>ad</p>");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");

    for (const char* path : {"/creatives/../../secret.txt", "/../secret.txt", "/creatives",
                             "/creatives/missing.html", "/"}) {
        auto r = c.Get(path);
        ASSERT_TRUE(r) << path;
        // Status and body are checked apart, so the file's text sent under an error status would
        // fail as well. The folders "/creatives" and "/" must not answer 200 either.
        EXPECT_NE(r->status, 200) << path;
        EXPECT_NE(r->body, "secret") << path;
    }

    // A script wins over a file.
    AdServerResponse scripted;
    scripted.body = "scripted";
    server_.serve("/creatives/ad.html", scripted);
    EXPECT_EQ(c.Get("/creatives/ad.html")->body, "scripted");
}

TEST_F(AdServerTest, AHandlerAnswersEachRequestItself) {
    // Scripted first with a 500, so that the 200 below can only come from the handler taking its
    // place.
    server_.serve("/echo", AdServerResponse::failure(500));
    server_.serveWith("/echo", [](const AdServerRequest& request) {
        AdServerResponse response;
        // The POST below has no query, so value_or is needed to give its header a value.
        response.headers.emplace_back("X-Hsdk-Echo", request.query.value_or("none"));
        response.body = request.method + " " + request.body;
        return response;
    });
    auto c = client();
    auto get = c.Get("/echo?k=1");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);  // the handler replaced the script
    EXPECT_EQ(get->get_header_value("X-Hsdk-Echo"), "k=1");
    EXPECT_EQ(get->body, "GET ");
    auto post = c.Post("/echo", "abc", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->body, "POST abc");
    // Requests answered by a handler are recorded like the others.
    EXPECT_EQ(server_.requestCount("/echo"), 2u);
}

TEST_F(AdServerTest, TheTokenEndpointGrantsRefreshTokenFormsOnly) {
    // The 30 comes back as "expires_in" in the granted answers.
    server_.serveOAuth2TokenEndpoint(kAdServerOAuth2TokenPath, 30);
    const std::string form = "application/x-www-form-urlencoded";
    struct Case {
        std::string method;
        std::string body;
        int status;
        std::string answer;
    };
    // The order matters, because the number in the token counts the grants: "at-1-", then "at-2-".
    // In the first case "1%2Fr%22t" is unescaped to 1/r"t, and its quote is then escaped again for
    // JSON. The second shows that field order is free and an extra "scope" does no harm. The
    // refusals are a wrong grant type, a missing refresh token, a missing client id and a GET
    // without a form.
    const std::vector<Case> cases = {
        {"POST", "client_id=app&grant_type=refresh_token&refresh_token=1%2Fr%22t", 200,
         R"({"access_token": "at-1-1/r\"t", "token_type": "Bearer", "expires_in": 30})"},
        {"POST", "grant_type=refresh_token&refresh_token=r&client_id=app&scope=x", 200,
         R"({"access_token": "at-2-r", "token_type": "Bearer", "expires_in": 30})"},
        {"POST", "client_id=app&grant_type=password&refresh_token=r", 400,
         R"({"error": "unsupported_grant_type"})"},
        {"POST", "client_id=app&grant_type=refresh_token", 400, R"({"error": "invalid_request"})"},
        {"POST", "grant_type=refresh_token&refresh_token=r", 400,
         R"({"error": "invalid_request"})"},
        {"GET", "", 400, R"({"error": "invalid_request"})"},
    };
    auto c = client();
    for (const auto& test : cases) {
        auto result = test.method == "GET" ? c.Get(kAdServerOAuth2TokenPath)
                                           : c.Post(kAdServerOAuth2TokenPath, test.body, form);
        ASSERT_TRUE(result) << test.body;
        EXPECT_EQ(result->status, test.status) << test.body;
        EXPECT_EQ(result->body, test.answer) << test.body;
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json") << test.body;
    }
}

TEST_F(AdServerTest, TheBadAdReportEndpointTakesPostedReportsOnly) {
    server_.serveBadAdReports();
    struct Case {
        std::string method;
        std::string body;
        int status;
    };
    // Only a JSON object whose "debugHeader" is a string gets 200: the number 7, text that is not
    // JSON and an empty body get 400. A GET is refused by its method, with 405.
    const std::vector<Case> cases = {
        {"POST", "{\n  \"debugHeader\" : \"creative 4001\"\n}", 200},
        {"POST", R"({"debugHeader": 7})", 400},
        {"POST", "not json", 400},
        {"POST", "", 400},
        {"GET", "", 405},
    };
    auto c = client();
    for (const auto& test : cases) {
        auto result = test.method == "GET"
                          ? c.Get(kBadAdReportPath)
                          : c.Post(kBadAdReportPath, test.body, "application/json");
        ASSERT_TRUE(result) << test.body;
        EXPECT_EQ(result->status, test.status) << test.body;
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json") << test.body;
    }
    // Every posted report is read back as sent, whatever its answer; the GET is none.
    const auto reports = server_.badAdReports();
    ASSERT_EQ(reports.size(), 4u);
    // The body is compared whole, line breaks and spacing included, so the report is stored as
    // text and not written anew from the parsed JSON.
    EXPECT_EQ(reports[0].body, cases[0].body);
    EXPECT_EQ(reports[0].header("Content-Type"), std::optional<std::string>("application/json"));
    EXPECT_EQ(reports[2].body, "not json");
    // Four posts and the GET: the plain request record also holds what badAdReports leaves out.
    EXPECT_EQ(server_.requestCount(kBadAdReportPath), 5u);
}

TEST_F(AdServerTest, AMediationUnitIsAnsweredWithItsJSONAndPingsAreRecorded) {
    std::string error;
    // "{server}" is filled in by the server when it answers, while "@gw_adnetid@" must reach the
    // client untouched.
    auto catalogue = AdCatalogue::parse(R"({"units": {"video": {"mediation": {
        "ad_type": "interstitial",
        "ad_networks": [{"id": "1", "adapters": ["A"],
                         "fill_urls": ["{server}/hads/mediation/fill?n=@gw_adnetid@"]}]}}}})",
                                        &error);
    ASSERT_TRUE(catalogue) << error;
    // "mediation" must be an object, so an array makes the whole parse fail.
    EXPECT_FALSE(AdCatalogue::parse(R"({"units": {"u": {"mediation": [1]}}})", &error));
    server_.serveCatalogue(*catalogue);
    auto c = client();
    auto answer = c.Get("/hads/ad?slotname=video");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("x-hsdk-mediation"), "1");
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
    // The search includes both JSON quotes, so the URL must match from its first to its last
    // character.
    EXPECT_NE(answer->body.find("\"" + server_.baseURL() + "/hads/mediation/fill?n=@gw_adnetid@\""),
              std::string::npos)
        << answer->body;

    for (const char* ping : {"/clk?a=1", "/hads/mediation/reward?r=2", "/elsewhere"}) {
        auto response = c.Get(ping);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, std::string(ping) == "/elsewhere" ? 404 : 204) << ping;
    }
    auto pings = server_.mediationPings();
    // The ad request and "/elsewhere" were received too but are not pings, so two remain, in order
    // of arrival.
    ASSERT_EQ(pings.size(), 2u);
    EXPECT_EQ(pings[0].path, "/clk");
    EXPECT_EQ(pings[0].query, "a=1");
    EXPECT_EQ(pings[1].path, "/hads/mediation/reward");
}

TEST(AdServerForm, FieldsAreSplitAndUnescaped) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // The empty piece between "&&" is dropped, "c" without "=" gets an empty value, "%2F%3D"
    // becomes "/=", and "%zz", which is no hex escape, stays as written.
    EXPECT_EQ(AdServer::formFields("a=1&b=%2F%3D&&c&d=%zz"),
              (Fields{{"a", "1"}, {"b", "/="}, {"c", ""}, {"d", "%zz"}}));
    EXPECT_EQ(AdServer::formFields(""), Fields{});
}

}  // namespace
}  // namespace peers
