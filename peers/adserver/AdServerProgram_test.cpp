// The qen-adserver program, started as a child process the way a person or a script runs it.

#include <signal.h>
#include <sys/wait.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/net/TrustStore.h"
#include "platform/testing/ChildProcess.h"

namespace peers {
namespace {

// The program as a child with its standard output on a pipe; killed when dropped.
struct ServerProcess : platform::testing::ChildProcess {
    // QEN_ADSERVER_PROGRAM has to be defined by the build as the program's path.
    explicit ServerProcess(const std::vector<std::string>& arguments)
        : ChildProcess(QEN_ADSERVER_PROGRAM, arguments) {}
};

// Each nextLine() takes one line of the child's output, so every request below is followed by
// reading its log line; leaving one unread would shift all later comparisons.
TEST(AdServerProgram, PrintsThePortLogsRequestsAndServesTheRoot) {
    const auto root = platform::AppHome::temporary() / "root";
    std::filesystem::create_directories(root);
    ASSERT_TRUE(platform::files::writeAtomically(root / "creative.html", "<b>hi</b>"));

    // With port 0 the system picks a free port, which is known only from the first line printed,
    // so that line is read before a client is made.
    ServerProcess server({"--port", "0", "--root", root.string()});
    const std::string line = server.nextLine();
    const std::string prefix = "listening on 127.0.0.1:";
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const int port = std::stoi(line.substr(prefix.size()));
    ASSERT_GT(port, 0);

    httplib::Client client("127.0.0.1", port);
    auto page = client.Get("/creative.html?x=1");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<b>hi</b>");
    // The log keeps the query, although the file was found by the path alone.
    EXPECT_EQ(server.nextLine(), "GET /creative.html?x=1");
    auto missing = client.Get("/missing");
    // The result is true once an answer arrived, whatever its status, so a 404 passes here and is
    // checked next.
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(server.nextLine(), "GET /missing");

    // The default routes.
    auto report = client.Post("/adpage/gen_204?x=1", "", "text/plain");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, 204);
    EXPECT_EQ(server.nextLine(), "POST /adpage/gen_204?x=1");
    auto token =
        client.Post("/oauth2/v3/token", "client_id=a&grant_type=refresh_token&refresh_token=r",
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(token);
    EXPECT_EQ(token->status, 200);
    // "at-1-r" is the first token issued, for the refresh token "r".
    EXPECT_EQ(token->body,
              R"({"access_token": "at-1-r", "token_type": "Bearer", "expires_in": 3600})");
    EXPECT_EQ(server.nextLine(), "POST /oauth2/v3/token");

    EXPECT_EQ(server.stopWith(SIGTERM), 0);
}

TEST(AdServerProgram, WrongArgumentsAreRefused) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    // Status 2 goes with a command line that is wrong in itself: a missing value, a port above
    // 65535, trailing letters, an unknown option, or --authority without --https. Status 1 goes
    // with a well-formed one that names a file or folder that does not exist.
    const Case cases[] = {
        {{"--port"}, 2},
        {{"--port", "70000"}, 2},
        {{"--port", "12x"}, 2},
        {{"--colour", "red"}, 2},
        {{"--port", "0", "--root", "/nonexistent/folder"}, 1},
        {{"--port", "0", "--authority", "/tmp"}, 2},
        {{"--port", "0", "--catalogue", "/nonexistent/catalogue.json"}, 1},
    };
    for (const auto& c : cases) {
        std::string command = QEN_ADSERVER_PROGRAM;
        // The single quotes keep the shell from splitting an argument, so no argument in the table
        // may contain one.
        for (const auto& a : c.arguments)
            command += " '" + a + "'";
        command += " >/dev/null 2>&1";
        // system() waits for the program, so a case that it accepted would start serving and block
        // the test here. The result is a wait status, not the exit code, hence the two macros.
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << command;
    }
}

TEST(AdServerProgram, ServesTheCatalogueOverHTTPSFromTheAuthorityItKeeps) {
    const auto authority = platform::AppHome::temporary() / "authority";
    ServerProcess server({"--port", "0", "--https", "--authority", authority.string(), "--root",
                          QEN_ADSERVER_DIR "/site", "--catalogue",
                          QEN_ADSERVER_DIR "/catalogue.json"});
    const std::string line = server.nextLine();
    const std::string prefix = "listening on 127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const int port = std::stoi(line.substr(prefix.size()));

    // The authority is kept in its folder and the device trusts it.
    const std::string authorityPem =
        platform::files::readText(authority / "authority.pem").value_or("missing");
    // The fallback "missing" makes an unreadable file fail here; an empty string would be found in
    // any text.
    EXPECT_NE(platform::net::deviceTrustAnchorsPem().find(authorityPem), std::string::npos);

    httplib::SSLClient client("127.0.0.1", port);
    // With verification on, the requests succeed only if the server's certificate chains to the
    // authority in this file.
    client.set_ca_cert_path((authority / "authority.pem").c_str());
    client.enable_server_certificate_verification(true);
    auto page = client.Get("/hads/static/sdk/native/sdk-core-v40.html");
    ASSERT_TRUE(page) << httplib::to_string(page.error());
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("sdk-core.js"), std::string::npos);
    EXPECT_EQ(server.nextLine(), "GET /hads/static/sdk/native/sdk-core-v40.html");
    auto ad = client.Get("/hads/ad?slotname=qen-main-interstitial");
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->status, 200);
    EXPECT_EQ(ad->get_header_value("x-hsdk-orientation"), "portrait");
    EXPECT_EQ(server.nextLine(), "GET /hads/ad?slotname=qen-main-interstitial");
    // The first server is stopped before another one uses the same authority folder.
    EXPECT_EQ(server.stopWith(SIGTERM), 0);

    // Run again, it serves with the same authority.
    ServerProcess again({"--port", "0", "--https", "--authority", authority.string()});
    // Waiting for this line lets start-up finish, so an authority replaced on the second run would
    // show in the comparison below.
    ASSERT_EQ(again.nextLine().rfind(prefix, 0), 0u);
    EXPECT_EQ(platform::files::readText(authority / "authority.pem"), authorityPem);
    EXPECT_EQ(again.stopWith(SIGTERM), 0);
}

}  // namespace
}  // namespace peers
