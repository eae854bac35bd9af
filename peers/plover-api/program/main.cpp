// qen-plover-api: the Plover network's API server as a program.
//
//   qen-plover-api [--port N] [--host ADDRESS] [--cert FILE --key FILE] [--write-cert FILE]
//                  [--bundles FOLDER] [--play-delay SECONDS] [--pause-after N]
//                  [--pause SECONDS]
//
// Serves HTTPS with the PEM certificate chain and key given, or with a self-signed certificate
// for localhost and 127.0.0.1 made at start (--write-cert saves it, for a client to trust).
// The bundle files come from FOLDER (by default the folder the build wrote them to). With
// --play-delay every ad tells the SDK to let that many seconds pass after it played before the
// next ad may play (the reply's "delay"; 0 by default). With --pause-after the server runs out
// of ads after answering N: the next ad request is told to sleep for --pause seconds (45 by
// default), and the requests after that get ads again. Its ads play the advertised app's clip
// ("plover-racers.mp4" of the folder, when there) with the seconds left counted down from the
// first second on and the close button after three seconds. Prints
// "listening on https://ADDRESS:PORT" once it accepts connections (port 0 picks a free port),
// then one line per request ("GET /api/v3/config"), and serves until SIGINT or SIGTERM.

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "peers/plover-api/PloverAPIServer.h"
#include "peers/puffin-api/TestCertificate.h"

namespace {

constexpr std::string_view kUsage =
    "usage: qen-plover-api [--port N] [--host ADDRESS] [--cert FILE --key FILE] "
    "[--write-cert FILE] [--bundles FOLDER] [--play-delay SECONDS] [--pause-after N] "
    "[--pause SECONDS]\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

// A whole number in [0, most], or -1.
long countArgument(const char* value, long most) {
    char* end = nullptr;
    const long number = std::strtol(value, &end, 10);
    if (*value == '\0' || *end != '\0' || number < 0 || number > most) return -1;
    return number;
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    long port = peers::kPloverAPIDefaultPort;
    std::string host = "127.0.0.1";
    std::string certFile, keyFile, writeCert;
    std::string bundles = QEN_PLOVER_BUNDLES_DIR;
    long playDelay = 0;
    long pauseAfter = -1;  // none
    long pause = 45;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            port = std::strtol(value, &end, 10);
            if (*value == '\0' || *end != '\0' || port < 0 || port > 65535) return usage();
        } else if (arg == "--host") {
            host = value;
        } else if (arg == "--cert") {
            certFile = value;
        } else if (arg == "--key") {
            keyFile = value;
        } else if (arg == "--write-cert") {
            writeCert = value;
        } else if (arg == "--bundles") {
            bundles = value;
        } else if (arg == "--play-delay") {
            playDelay = countArgument(value, 86400);
            if (playDelay < 0) return usage();
        } else if (arg == "--pause-after") {
            pauseAfter = countArgument(value, 1000000);
            if (pauseAfter < 0) return usage();
        } else if (arg == "--pause") {
            pause = countArgument(value, 86400);
            if (pause < 0) return usage();
        } else {
            return usage();
        }
    }
    if (certFile.empty() != keyFile.empty()) return usage();

    std::string chainPem, keyPem;
    if (!certFile.empty()) {
        auto chain = readFile(certFile);
        auto key = readFile(keyFile);
        if (!chain || !key) {
            std::cerr << "qen-plover-api: cannot read the certificate or the key\n";
            return 1;
        }
        chainPem = std::move(*chain);
        keyPem = std::move(*key);
    } else {
        const auto certificate = peers::TestCertificate::selfSigned();
        chainPem = certificate.pem();
        keyPem = certificate.privateKeyPem();
    }
    if (!writeCert.empty()) {
        std::ofstream out(writeCert, std::ios::binary | std::ios::trunc);
        out << chainPem;
        if (!out.good()) {
            std::cerr << "qen-plover-api: cannot write " << writeCert << "\n";
            return 1;
        }
    }

    // Block the stop signals before any thread starts, so that only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    peers::PloverAPIServer server(chainPem, keyPem, bundles);
    peers::PloverAdSpec ad;
    std::error_code missing;
    if (std::filesystem::is_regular_file(std::filesystem::path(bundles) / peers::kPloverAppClip,
                                         missing))
        ad.clip = peers::kPloverAppClip;
    ad.countdown = 1;
    ad.showClose = 3;
    ad.delay = playDelay > 0 ? static_cast<int>(playDelay) : 0;
    server.setDefaultAd(ad);
    if (pauseAfter >= 0) {
        // The ads, in turn, then one answer with no ad but a sleep, then ads again.
        std::vector<peers::PloverAPIReply> replies(static_cast<size_t>(pauseAfter),
                                                   peers::PloverAPIReply::delayed(0));
        replies.push_back(peers::PloverAPIReply::json(
            platform::Dictionary{{"sleep", static_cast<int64_t>(pause)}}));
        replies.push_back(peers::PloverAPIReply::delayed(0));
        server.serveInTurn(std::string(peers::kPloverAPIBasePath) + "/requestAd",
                           std::move(replies));
    }
    std::mutex out;
    server.setRequestObserver([&out](const peers::PloverAPIRequest& request) {
        std::lock_guard lock(out);
        std::cout << request.method << " " << request.path << std::endl;
    });
    const int bound = server.start(static_cast<uint16_t>(port), host);
    if (bound < 0) {
        std::cerr << "qen-plover-api: cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    {
        std::lock_guard lock(out);
        std::cout << "listening on https://" << host << ":" << bound << std::endl;
    }
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
