// The qen-gift-server program, started as a child process the way a person or a script runs it.

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "peers/gift/GiftConfig.h"
#include "peers/gift/GiftTestClient.h"
#include "platform/foundation/Files.h"
#include "platform/testing/ChildProcess.h"

namespace peers {
namespace {

using testing::freshPlayerRequest;
using testing::giftRequestBytes;
using testing::GiftTestClient;
using testing::splitGiftReply;

// The port in "listening on 127.0.0.1:PORT", or 0 when the line is anything else.
int listeningPort(const std::string& line) {
    const std::string prefix = "listening on 127.0.0.1:";
    // With position 0, rfind tries a match at the start of the line and nowhere else, so this is a
    // prefix test. A line that stops after the colon also gives 0, which keeps an empty string
    // from std::stoi, where it would throw.
    if (line.rfind(prefix, 0) != 0 || line.size() == prefix.size()) return 0;
    const std::string digits = line.substr(prefix.size());
    // Digits only, five at most: std::stoi below can then neither throw nor overflow.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5) return 0;
    return std::stoi(digits);
}

// The program as a child with its standard output and error on pipes; killed when dropped.
struct ServerProcess : platform::testing::ChildProcess {
    explicit ServerProcess(const std::vector<std::string>& arguments)
        : ChildProcess(QEN_GIFT_SERVER_PROGRAM, arguments, platform::testing::ChildErrors::Pipe) {}
};

TEST(GiftServerProgram, PortZeroPrintsThePortAndServesTheConfig) {
    const std::filesystem::path config =
        std::filesystem::path(std::getenv("QEN_HOME")) / "gift.json";
    // The expected first field is the fixed time plus one day: 1600000000 + 86400 = 1600086400.
    // The JSON true and the array come back as text, "1" and a comma-separated list.
    ASSERT_TRUE(platform::files::writeAtomically(
        config, R"({"now": 1600000000, "nowOffsetDays": 1, "castTitle": "公告",
                    "dailyGifts": [2, 2, 2, 2, 2, 2, 2, 2, 2, 2], "adsAllowed": true})"));
    ServerProcess server({"--port", "0", "--config", config.string()});
    ASSERT_TRUE(server.running());

    // The program prints this line after start() has succeeded, so the port takes connections as
    // soon as the line is read.
    const std::string line = server.nextLine();
    const int port = listeningPort(line);
    ASSERT_GT(port, 0) << line;

    GiftTestClient client(port);
    ASSERT_TRUE(client.connected());
    client.send(giftRequestBytes(freshPlayerRequest("u")));
    auto outcome = client.readUntilClose();
    ASSERT_TRUE(outcome.closed);
    auto parts = splitGiftReply(outcome.reply);
    ASSERT_EQ(parts.size(), 32u);
    EXPECT_EQ(parts[0], "1600086400");
    EXPECT_EQ(parts[3], "1");
    EXPECT_EQ(parts[7], "公告");
    EXPECT_EQ(parts[21], "2,2,2,2,2,2,2,2,2,2");
    EXPECT_EQ(parts[31], "");

    // main() blocks SIGTERM and takes it with sigwait, then stops the server and returns 0.
    // Unblocked, the signal would kill the process instead.
    EXPECT_EQ(server.stopWith(SIGTERM), 0);
}

TEST(GiftServerProgram, TheExampleConfigServes) {
    ServerProcess server({"--port", "0", "--config", QEN_GIFT_EXAMPLE_CONFIG});
    const std::string line = server.nextLine();
    const int port = listeningPort(line);
    ASSERT_GT(port, 0) << line;
    GiftTestClient client(port);
    client.send(giftRequestBytes(freshPlayerRequest("u")));
    auto parts = splitGiftReply(client.readUntilClose().reply);
    ASSERT_EQ(parts.size(), 32u);
    EXPECT_EQ(parts[21], "1,2,3,4,5,6,7,8,9,10");
    // SIGINT is in the same blocked set and has to lead to the same orderly exit.
    EXPECT_EQ(server.stopWith(SIGINT), 0);
}

TEST(GiftServerProgram, BadArgumentsExitWithAMessage) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    };
    // Status 2 comes from usage(): a port above 65535, an option without its value, an unknown
    // option. Status 1 means the arguments were well formed but the config could not be read or
    // the address not bound. Names ending in .invalid are reserved and do not resolve.
    const Case cases[] = {
        {{"--config", "/nonexistent/gift.json"}, 1, "/nonexistent/gift.json"},
        {{"--port", "70000"}, 2, "usage:"},
        {{"--port"}, 2, "usage:"},
        {{"--verbose", "1"}, 2, "usage:"},
        {{"--port", "0", "--host", "no-such-host.invalid"}, 1, "no-such-host.invalid"},
    };
    for (const Case& c : cases) {
        ServerProcess server(c.arguments);
        EXPECT_NE(server.errorLine().find(c.message), std::string::npos) << c.arguments[0];
        EXPECT_EQ(server.waitForExit(), c.status) << c.arguments[0];
    }
}

}  // namespace
}  // namespace peers
