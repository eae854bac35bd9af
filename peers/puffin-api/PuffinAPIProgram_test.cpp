// The qen-puffin-api program, started as a child process the way a person or a script runs it.

#include <signal.h>
#include <sys/wait.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "peers/puffin-api/PuffinAPIServer.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/testing/ChildProcess.h"

namespace peers {
namespace {

// The program as a child with its standard output on a pipe; killed when dropped.
struct ServerProcess : platform::testing::ChildProcess {
    explicit ServerProcess(const std::vector<std::string>& arguments)
        : ChildProcess(QEN_PUFFIN_API_PROGRAM, arguments) {}
};

TEST(PuffinAPIProgram, ServesHttpsWithItsOwnCertificateAndChecksSignatures) {
    const auto certificate = platform::AppHome::temporary() / "api-cert.pem";
    ServerProcess server(
        {"--port", "0", "--write-cert", certificate.string(), "--app", "app-1", "sig-1"});
    const std::string line = server.nextLine();
    const std::string prefix = "listening on https://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    ASSERT_GT(std::stoi(line.substr(prefix.size())), 0);

    // The written certificate is the one to trust: verification on, host checked against the
    // address the program announced (a name would need a name service).
    httplib::Client client(line.substr(std::string("listening on ").size()));
    client.set_connection_timeout(10, 0);
    client.set_ca_cert_path(certificate.c_str());
    client.enable_server_certificate_verification(true);
    const std::string body = "{\"app\":\"app-1\"}";
    httplib::Headers headers = {
        {"X-Puffin-App", "app-1"},
        {"X-Puffin-Signature", puffinAPISignature("POST", "/api/session", "sig-1", body)}};
    auto good = client.Post("/api/session", headers, body, "application/json");
    ASSERT_TRUE(good) << httplib::to_string(good.error());
    EXPECT_EQ(good->status, 200);
    EXPECT_EQ(server.nextLine(), "POST /api/session signature ok");
    auto bad = client.Post("/api/session", body, "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 401);
    EXPECT_EQ(server.nextLine(), "POST /api/session signature bad");

    EXPECT_EQ(server.stopWith(SIGTERM), 0);
}

TEST(PuffinAPIProgram, ServesTheCatalogsAdsAndFillsOnlyTheAdsItWasToldTo) {
    const auto certificate = platform::AppHome::temporary() / "api-cert.pem";
    ServerProcess server({"--port", "0", "--write-cert", certificate.string(),
                          "--accept-bad-signatures", "--catalog", "--rewarded-fills", "1",
                          "--interstitial-fills", "2"});
    const std::string assets = server.nextLine();
    const std::string assetsPrefix = "assets on http://127.0.0.1:";
    ASSERT_EQ(assets.rfind(assetsPrefix, 0), 0u) << assets;
    const std::string line = server.nextLine();
    const std::string prefix = "listening on https://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;

    httplib::Client client(line.substr(std::string("listening on ").size()));
    client.set_connection_timeout(10, 0);
    client.set_ca_cert_path(certificate.c_str());
    client.enable_server_certificate_verification(true);
    // The first rewarded video is the catalog's web-template ad, on the asset server; every
    // later one has no fill.
    auto first = client.Post("/webview/v2/reward/get", "{}", "application/json");
    ASSERT_TRUE(first) << httplib::to_string(first.error());
    EXPECT_EQ(first->status, 200);
    const std::string assetBase = assets.substr(std::string("assets on ").size());
    // Its clip is the advertised app's ad clip; its end screen announces the game's reward.
    EXPECT_NE(first->body.find(assetBase + "/clips/puffin-quest.mp4"), std::string::npos)
        << first->body;
    const auto reply = platform::json::parse(first->body);
    ASSERT_TRUE(reply) << first->body;
    std::map<std::string, std::string> params;
    const platform::Value* webview = reply->find("webview");
    const platform::Value* elements = webview ? webview->find("elements") : nullptr;
    if (elements && elements->array())
        for (const auto& element : *elements->array())
            if (const auto* param = element.find("param"), *value = element.find("value");
                param && value && value->isString())
                params[param->asString()] = value->asString();
    EXPECT_EQ(params["{% reward_amount %}"], "10000");
    EXPECT_EQ(params["{% reward_currency %}"], "买房代金券");
    for (int i = 0; i < 2; ++i) {
        auto later = client.Post("/webview/v2/reward/get", "{}", "application/json");
        ASSERT_TRUE(later);
        EXPECT_EQ(later->status, 404);
        EXPECT_NE(later->body.find("404"), std::string::npos) << later->body;
    }
    // Interstitials are counted apart: two are the catalog's native video ad, then none.
    for (const int status : {200, 200, 404, 404}) {
        auto interstitial = client.Post("/webview/v2/interstitial/get", "{}", "application/json");
        ASSERT_TRUE(interstitial);
        EXPECT_EQ(interstitial->status, status);
        if (status == 200) {
            EXPECT_NE(interstitial->body.find("\"native\""), std::string::npos)
                << interstitial->body;
            // An interstitial grants nothing: its end screen announces no reward.
            EXPECT_EQ(interstitial->body.find("post-video-reward-toaster"), std::string::npos)
                << interstitial->body;
        }
    }
    // The asset server serves the clip the ad names.
    httplib::Client files(assetBase);
    auto clip = files.Get("/clips/puffin-quest.mp4");
    ASSERT_TRUE(clip) << httplib::to_string(clip.error());
    EXPECT_EQ(clip->status, 200);
    EXPECT_EQ(clip->body,
              platform::files::readText(std::string(QEN_AD_CLIPS_DIR) + "/puffin-quest.mp4"));

    EXPECT_EQ(server.stopWith(SIGTERM), 0);
}

TEST(PuffinAPIProgram, WrongArgumentsAreRefused) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{"--port"}, 2},
        {{"--port", "70000"}, 2},
        {{"--app", "only-id"}, 2},
        {{"--cert", "/tmp/x.pem"}, 2},  // a certificate needs its key
        {{"--colour", "red"}, 2},
        {{"--rewarded-fills", "1"}, 2},  // only with --catalog
        {{"--catalog", "--rewarded-fills", "-1"}, 2},
        {{"--interstitial-fills", "1"}, 2},  // only with --catalog
        {{"--catalog", "--interstitial-fills", "x"}, 2},
        {{"--port", "0", "--cert", "/nonexistent/c.pem", "--key", "/nonexistent/k.pem"}, 1},
    };
    for (const auto& c : cases) {
        std::string command = QEN_PUFFIN_API_PROGRAM;
        for (const auto& a : c.arguments)
            command += " '" + a + "'";
        command += " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << command;
    }
}

}  // namespace
}  // namespace peers
