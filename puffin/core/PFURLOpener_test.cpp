// The URL opener against the asset peer over HTTPS (its certificate in the device's trust
// store): redirect chains followed to the address the system opens, loops and dead ends
// refused, links outside the web handed straight to the system.

#include "puffin/core/PFURLOpener.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "peers/puffin-api/PuffinAssetServer.h"
#include "peers/puffin-api/TestCertificate.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/net/TrustStore.h"
#include "platform/ui/URLOpening.h"
#include "puffin/core/PFPlatformFrameworks.h"

namespace {

// Every outcome as "open <lastUrl>" or "fail <lastUrl>", with what the system had opened by
// then.
struct RecordingOpenerDelegate : PFUrlOpenerDelegate {
    std::vector<std::string> outcomes;
    size_t openedWhenTold = 0;
    bool offMain = false;
    void urlWillOpen(PFURLOpener& opener) override { add("open", opener); }
    void urlFailedToOpen(PFURLOpener& opener) override { add("fail", opener); }
    void add(const char* what, PFURLOpener& opener) {
        if (!platform::Queue::main()->isCurrent()) offMain = true;
        openedWhenTold = platform::ui::openedURLs().size();
        outcomes.push_back(std::string(what) + " " + opener.lastUrl().value_or("(null)"));
    }
};

class PFURLOpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        PFRegisterClasses();
        ASSERT_TRUE(platform::net::addDeviceTrustAnchor(certificate.pem()));
        ASSERT_GT(assets.start(0), 0);
        platform::ui::registerInstalledApplication("com.example.store", {"qenstore"});
    }
    std::string chain(int hops, const std::string& to) const {
        return assets.URLString("/redirect/" + std::to_string(hops) +
                                "?to=" + platform::percentEscape(to));
    }
    // Opens `url` and waits for the outcome; answers what open() answered.
    bool openAndWait(const std::optional<std::string>& url) {
        opener = PFURLOpener::openerWithDelegate(delegate);
        const bool answer = opener->open(url);
        EXPECT_TRUE(
            platform::RunLoop::main().runUntil([&] { return !delegate->outcomes.empty(); }, 20));
        return answer;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> all;
        for (const auto& request : assets.requests())
            all.push_back(request.path);
        return all;
    }

    peers::TestCertificate certificate = peers::TestCertificate::selfSigned();
    peers::PuffinAssetServer assets{certificate.pem(), certificate.privateKeyPem()};
    std::shared_ptr<RecordingOpenerDelegate> delegate = std::make_shared<RecordingOpenerDelegate>();
    std::shared_ptr<PFURLOpener> opener;
};

TEST_F(PFURLOpenerTest, AWebLinkIsFollowedToTheEndOfItsChainAndOnlyThatIsOpened) {
    const std::string landing = assets.URLString("/landing/game");
    struct Case {
        const char* what;
        std::string link;
        std::string opened;  // empty: nothing opened
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"no redirect", landing, landing, {"/landing/game"}},
        {"two hops", chain(2, landing), landing, {"/redirect/2", "/redirect/1", "/landing/game"}},
        {"five hops",
         chain(5, landing),
         landing,
         {"/redirect/5", "/redirect/4", "/redirect/3", "/redirect/2", "/redirect/1",
          "/landing/game"}},
        {"a final address with a query of its own",
         chain(2, landing + "?from=ad&x=1"),
         landing + "?from=ad&x=1",
         {"/redirect/2", "/redirect/1", "/landing/game"}},
        {"a final page that is missing still ends the chain",
         chain(1, assets.URLString("/landing-gone")),
         assets.URLString("/landing-gone"),
         {"/redirect/1", "/landing-gone"}},
        {"a chain into an app's scheme opens the app",
         chain(2, "qenstore://app/42"),
         "qenstore://app/42",
         {"/redirect/2", "/redirect/1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        assets.clearRequests();
        delegate->outcomes.clear();
        const size_t before = platform::ui::openedURLs().size();
        EXPECT_TRUE(openAndWait(c.link));
        EXPECT_EQ(delegate->outcomes, std::vector<std::string>{"open " + c.opened});
        EXPECT_EQ(paths(), c.paths);
        const auto opened = platform::ui::openedURLs();
        ASSERT_EQ(opened.size(), before + 1);
        EXPECT_EQ(opened.back(), c.opened);
        // The delegate hears of the open once the system has taken the address.
        EXPECT_EQ(delegate->openedWhenTold, before + 1);
        // Each hop is the first request again with the new address.
        ASSERT_TRUE(opener->originalRequest());
        EXPECT_EQ(opener->originalRequest()->url.absoluteString(), c.link);
        EXPECT_EQ(opener->originalRequest()->timeoutInterval, 30);
    }
    EXPECT_FALSE(delegate->offMain);
}

TEST_F(PFURLOpenerTest, ALoopADeadEndOrARefusedAddressIsAFailureAndNothingIsOpened) {
    struct Case {
        const char* what;
        std::string link;
        std::string last;  // the address reached when it failed
    };
    const Case cases[] = {
        {"a loop", assets.URLString("/loop/a"), assets.URLString("/loop/a")},
        {"a dead end", chain(2, assets.URLString("/drop/x")), assets.URLString("/drop/x")},
        {"an app nobody installed", chain(1, "nostore://app/42"), "nostore://app/42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delegate->outcomes.clear();
        const size_t before = platform::ui::openedURLs().size();
        EXPECT_TRUE(openAndWait(c.link));
        EXPECT_EQ(delegate->outcomes, std::vector<std::string>{"fail " + c.last});
        EXPECT_EQ(platform::ui::openedURLs().size(), before);
    }
    // The loop went round until the redirect limit, not for ever.
    EXPECT_GT(assets.requestCount("/loop/a"), 5u);
    EXPECT_LT(assets.requestCount("/loop/a") + assets.requestCount("/loop/b"), 25u);
}

TEST_F(PFURLOpenerTest, ALinkOutsideTheWebGoesStraightToTheSystem) {
    // Taken: told at once, inside open(), and no request goes out.
    const size_t before = platform::ui::openedURLs().size();
    opener = PFURLOpener::openerWithDelegate(delegate);
    EXPECT_TRUE(opener->open("qenstore://app/7"));
    EXPECT_EQ(delegate->outcomes, std::vector<std::string>{"open qenstore://app/7"});
    ASSERT_EQ(platform::ui::openedURLs().size(), before + 1);
    EXPECT_EQ(platform::ui::openedURLs().back(), "qenstore://app/7");
    EXPECT_EQ(platform::ui::takeInboxURLs("com.example.store"),
              std::vector<std::string>{"qenstore://app/7"});

    // Refused, or no link at all: a failure, at once.
    for (const std::optional<std::string>& link :
         {std::optional<std::string>("nostore://app/7"), std::optional<std::string>(),
          std::optional<std::string>("not a link")}) {
        SCOPED_TRACE(link.value_or("(null)"));
        delegate->outcomes.clear();
        opener = PFURLOpener::openerWithDelegate(delegate);
        EXPECT_FALSE(opener->open(link));
        EXPECT_EQ(delegate->outcomes, std::vector<std::string>{"fail " + link.value_or("(null)")});
    }
    EXPECT_EQ(platform::ui::openedURLs().size(), before + 1);
    EXPECT_TRUE(assets.requests().empty());
}

}  // namespace
