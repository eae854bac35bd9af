#include "platform/net/CookieStorage.h"

#include <gtest/gtest.h>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"

namespace platform::net {
namespace {

URL cookieURL(const std::string& text) {
    return *URL::parse(text);
}

class CookieJarTest : public ::testing::Test {
  protected:
    void SetUp() override { jar.removeAll(); }
    void TearDown() override { jar.removeAll(); }
    // Sets each text as the answer of `from` would, then reads what `to` is sent.
    std::string after(const std::string& from,
                      std::initializer_list<const char*> texts,
                      const std::string& to,
                      bool forScript = false) {
        for (const char* text : texts)
            jar.setCookieFromHeader(cookieURL(from), text);
        return jar.cookieHeaderForURL(cookieURL(to), forScript);
    }
    CookieStorage& jar = CookieStorage::shared();
};

TEST_F(CookieJarTest, DomainsPathsAndTheSecureFlagChooseWhereACookieGoes) {
    struct Case {
        const char* from;
        const char* text;
        const char* to;
        const char* sent;
    };
    const Case cases[] = {
        // Host-only without Domain; Domain reaches subdomains, and must cover the host.
        {"http://ads.example/", "a=1", "http://ads.example/x", "a=1"},
        {"http://ads.example/", "a=1", "http://cdn.ads.example/", ""},
        {"http://ads.example/", "a=1; Domain=.ads.example", "http://cdn.ads.example/", "a=1"},
        {"http://cdn.ads.example/", "a=1; Domain=ads.example", "http://ads.example/", "a=1"},
        {"http://ads.example/", "a=1; Domain=other.example", "http://other.example/", ""},
        {"http://10.0.0.1/", "a=1; Domain=0.0.1", "http://10.0.0.1/", ""},
        // Ports do not matter.
        {"http://ads.example:8000/", "a=1", "http://ads.example:9000/", "a=1"},
        // The default path is the request's folder; Path names one.
        {"http://ads.example/dir/page", "a=1", "http://ads.example/dir/more", "a=1"},
        {"http://ads.example/dir/page", "a=1", "http://ads.example/other", ""},
        {"http://ads.example/dir/page", "a=1", "http://ads.example/directory", ""},
        {"http://ads.example/", "a=1; Path=/dir", "http://ads.example/dir", "a=1"},
        {"http://ads.example/", "a=1; Path=relative", "http://ads.example/x", "a=1"},
        // Secure: set and sent over https only (and loopback, a secure context).
        {"http://ads.example/", "a=1; Secure", "https://ads.example/", ""},
        {"https://ads.example/", "a=1; Secure", "http://ads.example/", ""},
        {"https://ads.example/", "a=1; Secure", "https://ads.example/", "a=1"},
        {"http://127.0.0.1:5/", "a=1; Secure", "http://127.0.0.1:6/", "a=1"},
        // Only http(s) keeps or is sent cookies.
        {"file:///x", "a=1", "file:///x", ""},
        // A value without a name; attributes' case and spaces do not matter.
        {"http://ads.example/", "solo", "http://ads.example/", "solo"},
        {"http://ads.example/", " a = b c ;  PATH = / ; max-AGE=60", "http://ads.example/",
         "a=b c"},
        {"http://ads.example/", "=", "http://ads.example/", ""},
        {"http://ads.example/", "a=\x01", "http://ads.example/", ""},
    };
    for (const Case& c : cases) {
        jar.removeAll();
        EXPECT_EQ(after(c.from, {c.text}, c.to), c.sent) << c.from << " " << c.text << " " << c.to;
    }
}

// A Domain that is a public suffix would reach every site under it: refused, or host-only when
// the host is that suffix itself, as browsers treat it.
TEST_F(CookieJarTest, APublicSuffixIsNoCookieDomain) {
    struct Case {
        const char* from;
        const char* text;
        const char* to;
        const char* sent;
    };
    const Case cases[] = {
        {"http://ads.example.com/", "a=1; Domain=com", "http://bank.com/", ""},
        {"http://ads.example.com/", "a=1; Domain=.COM", "http://ads.example.com/", ""},
        {"http://ads.example.co.uk/", "a=1; Domain=co.uk", "http://bank.co.uk/", ""},
        {"http://me.github.io/", "a=1; Domain=github.io", "http://you.github.io/", ""},
        {"http://a.foo.ck/", "a=1; Domain=foo.ck", "http://b.foo.ck/", ""},  // *.ck
        // Below a suffix a site names itself and its hosts.
        {"http://www.example.co.uk/", "a=1; Domain=example.co.uk", "http://cdn.example.co.uk/",
         "a=1"},
        {"http://me.github.io/", "a=1; Domain=me.github.io", "http://x.me.github.io/", "a=1"},
        {"http://x.www.ck/", "a=1; Domain=www.ck", "http://y.www.ck/", "a=1"},  // !www.ck
        // A host that is itself a suffix keeps the cookie for itself alone.
        {"http://github.io/", "a=1; Domain=github.io", "http://github.io/", "a=1"},
        {"http://github.io/", "a=1; Domain=.github.io", "http://me.github.io/", ""},
        {"http://co.uk/", "a=1; Domain=co.uk", "http://co.uk/", "a=1"},
        {"http://localhost/", "a=1; Domain=localhost", "http://localhost/", "a=1"},
        {"http://localhost/", "a=1; Domain=localhost", "http://ads.localhost/", ""},
    };
    for (const Case& c : cases) {
        jar.removeAll();
        EXPECT_EQ(after(c.from, {c.text}, c.to), c.sent) << c.from << " " << c.text << " " << c.to;
    }
    // Script is held to the same rule.
    jar.removeAll();
    EXPECT_FALSE(
        jar.setCookieFromHeader(cookieURL("http://ads.example.com/"), "s=1; domain=com", true));
    EXPECT_TRUE(jar.cookies().empty());
}

// Such cookies kept in the file from before are not sent after a relaunch; the others are.
TEST_F(CookieJarTest, APublicSuffixCookieKeptInTheFileIsDropped) {
    const std::string later = std::to_string(Clock::wallNow() + 3600);
    // Fields: domain, host-only, path, secure, HttpOnly, expiry, creation, name, value.
    std::string text;
    for (const char* cookie : {"com\t0\tplanted", "example.com\t0\tkept", "com\t1\town"}) {
        const std::string fields = cookie;
        const size_t last = fields.rfind('\t');
        text += fields.substr(0, last) + "\t/\t0\t0\t" + later + "\t1\tn\t" +
                fields.substr(last + 1) + "\n";
    }
    jar.flush();
    ASSERT_TRUE(
        files::writeAtomically(AppHome::home() / "Library" / "Cookies" / "Cookies.txt", text));
    jar.reload();
    EXPECT_EQ(jar.cookieHeaderForURL(cookieURL("http://ads.example.com/")), "n=kept");
    EXPECT_EQ(jar.cookieHeaderForURL(cookieURL("http://com/")), "n=own");
}

TEST_F(CookieJarTest, ExpiryReplacementOrderAndHttpOnly) {
    const std::string site = "http://ads.example/deep/page";
    // Longer paths first, then older first; a replaced cookie is the newest.
    EXPECT_EQ(after(site, {"a=1; Path=/", "b=2; Path=/deep", "c=3; Path=/", "a=4; Path=/"}, site),
              "b=2; c=3; a=4");
    // Max-Age 0 or an Expires in the past removes; Max-Age wins over Expires.
    EXPECT_EQ(
        after(site,
              {"b=; Path=/deep; Max-Age=0", "c=; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT",
               "d=5; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Max-Age=60"},
              site),
        "a=4; d=5");
    // HttpOnly: kept from an answer, never read, set or replaced by script.
    jar.setCookieFromHeader(cookieURL(site), "h=server; Path=/; HttpOnly");
    EXPECT_FALSE(jar.setCookieFromHeader(cookieURL(site), "h=script; Path=/", true));
    EXPECT_FALSE(jar.setCookieFromHeader(cookieURL(site), "s=1; Path=/; HttpOnly", true));
    EXPECT_EQ(jar.cookieHeaderForURL(cookieURL(site), true), "a=4; d=5");
    EXPECT_EQ(jar.cookieHeaderForURL(cookieURL(site)), "a=4; d=5; h=server");
    // An insecure answer does not replace a secure cookie.
    jar.setCookieFromHeader(cookieURL("https://ads.example/"), "sec=1; Path=/; Secure");
    EXPECT_FALSE(jar.setCookieFromHeader(cookieURL("http://ads.example/"), "sec=2; Path=/"));
}

TEST_F(CookieJarTest, ADomainKeepsAtMost180CookiesTheOldestGoingFirst) {
    const URL site = cookieURL("http://ads.example/");
    for (int i = 0; i < 200; ++i)
        jar.setCookieFromHeader(site, "c" + std::to_string(i) + "=v");
    const auto kept = jar.cookiesForURL(site);
    ASSERT_EQ(kept.size(), 180u);
    EXPECT_EQ(kept.front().name, "c20");
    EXPECT_FALSE(jar.setCookieFromHeader(site, "big=" + std::string(4100, 'x')));
}

TEST_F(CookieJarTest, PersistentCookiesSurviveARelaunchAndSessionCookiesDoNot) {
    const URL site = cookieURL("http://ads.example/");
    jar.setCookieFromHeader(site, "kept=1; Max-Age=3600");
    jar.setCookieFromHeader(site, "session=2");
    jar.setCookieFromHeader(site, "hidden=3; Max-Age=3600; HttpOnly; Path=/");
    jar.flush();
    jar.reload();
    EXPECT_EQ(jar.cookieHeaderForURL(site), "kept=1; hidden=3");
    EXPECT_EQ(jar.cookieHeaderForURL(site, true), "kept=1");
}

TEST(CookieDate, ReadsTheDatesServersWrite) {
    EXPECT_EQ(parseCookieDate("Wed, 21 Oct 2015 07:28:00 GMT"), 1445412480.0);
    EXPECT_EQ(parseCookieDate("Wednesday, 21-Oct-15 07:28:00 GMT"), 1445412480.0);
    EXPECT_EQ(parseCookieDate("Wed Oct 21 07:28:00 2015"), 1445412480.0);
    EXPECT_EQ(parseCookieDate("Thu, 01 Jan 1970 00:00:01 GMT"), 1.0);
    EXPECT_EQ(parseCookieDate("21 Oct 2015"), std::nullopt);                // no time
    EXPECT_EQ(parseCookieDate("Wed, 32 Oct 2015 07:28:00"), std::nullopt);  // no such day
    EXPECT_EQ(parseCookieDate("Wed, 21 Oct 1600 07:28:00"), std::nullopt);
    EXPECT_EQ(parseCookieDate(""), std::nullopt);
}

}  // namespace
}  // namespace platform::net
