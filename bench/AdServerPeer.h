#pragma once
// The ad server peer for the banner benchmarks: its site, a catalogue serving the test banner
// for every unit (with the MRAID script paths the SDK-core page hands over), over HTTPS from a
// local certificate authority in the device's trust store, with kept-alive connections. Made
// once per process: the SDK reads the server's URL once.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "peers/adserver/AdServer.h"
#include "peers/adserver/LocalAuthority.h"
#include "platform/net/TrustStore.h"

namespace bench {

struct AdServerPeer {
    AdServerPeer()
        : authority(peers::LocalAuthority::make()), server(authority.issueServerIdentity()) {
        platform::net::addDeviceTrustAnchor(authority.certificatePem());
        server.setFileRoot(std::filesystem::path(QEN_ADSERVER_DIR) / "site");
        const std::string mraid = "{server}/hads/static/mad/sdk/native/mraid/v2/";
        std::string error;
        auto catalogue = peers::AdCatalogue::parse(
            R"({"constants": {"mraid_banner_path": ")" + mraid +
                R"(mraid_app_banner.js", "mraid_interstitial_path": ")" + mraid +
                R"(mraid_app_interstitial.js", "mraid_expanded_banner_path": ")" + mraid +
                R"(mraid_app_expanded_banner.js", "as_domains": "127.0.0.1,localhost"},
               "units": {"*": {"creative": "hads/creatives/banner.html"}}})",
            &error);
        if (catalogue) server.serveCatalogue(*catalogue);
        server.start(0);
        setenv("QEN_AD_SERVER_URL", server.baseURL().c_str(), 1);
    }
    static AdServerPeer& shared() {
        static AdServerPeer* peer = new AdServerPeer();  // lives as long as the process
        return *peer;
    }
    std::string adURL(const std::string& unit) const {
        return server.URLString("/hads/ad?slotname=" + unit);
    }

    peers::LocalAuthority authority;
    peers::AdServer server;
};

}  // namespace bench
