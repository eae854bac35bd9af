#pragma once
// Plays a demo script the way scripts/play does headless: the qen program on the virtual clock,
// from a first run, against the daily-gift server and the ad server serving a catalogue of
// peers/adserver. The ad server stays up after the run, for what it heard to be read.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "peers/gift/GiftConfig.h"
#include "peers/gift/GiftServer.h"
#include "platform/foundation/AppHome.h"
#include "platform/testing/TestSupport.h"

namespace qendemo {

struct DemoScriptRun {
    std::unique_ptr<hrntest::HTTPSAdServer> ads;
    platform::testing::ProgramRun run;
    std::filesystem::path shots;  // the script's "shot NAME" pictures, NAME.png
};

// `catalogue` is a file of peers/adserver; `environment` is put before the program's command
// ("NAME=value ..."). Failures to start a server are test failures, with `run.status` left -1.
inline DemoScriptRun runDemoScript(const std::string& catalogue,
                                   const std::string& script,
                                   const std::string& environment = "") {
    DemoScriptRun result;
    result.run.status = -1;
    auto config = peers::GiftConfig::readFile(QEN_GIFT_EXAMPLE_CONFIG);
    EXPECT_TRUE(config);
    if (!config) return result;
    peers::GiftServer gift(*config);
    const int port = gift.start(0);
    EXPECT_GT(port, 0);
    std::string error;
    auto ads = peers::AdCatalogue::load(hrntest::adServerFolder() / catalogue, &error);
    EXPECT_TRUE(ads) << error;
    if (port <= 0 || !ads) return result;
    result.ads = std::make_unique<hrntest::HTTPSAdServer>(std::move(*ads));
    EXPECT_GT(result.ads->port, 0);

    const std::filesystem::path tmp = platform::AppHome::temporary();
    result.shots = tmp / "shots";
    result.run = platform::testing::runProgram(
        "QEN_GIFT_HOST=127.0.0.1 QEN_GIFT_PORT=" + std::to_string(port) + " " + environment + " " +
        QEN_EXECUTABLE + " --headless --virtual-time --bundle " + QEN_BUNDLE_DIR + " --home " +
        (tmp / "home").string() + " --script " + script + " --shots " + result.shots.string() +
        " 2>&1");
    return result;
}

// How many of the ad server's requests on `path` have `part` in their query.
inline size_t heard(const peers::AdServer& server,
                    const std::string& path,
                    const std::string& part) {
    size_t count = 0;
    for (const auto& request : server.requests(path))
        if (part.empty() || (request.query && request.query->find(part) != std::string::npos))
            ++count;
    return count;
}

}  // namespace qendemo
