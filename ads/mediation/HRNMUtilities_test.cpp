#include "ads/mediation/HRNMUtilities.h"

#include <gtest/gtest.h>

#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNClickTrackerCollection.h"
#include "ads/foundation/HRNURLAdditions.h"
#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "ads/pipeline/HRNRequest.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"

namespace {

std::string expand(const std::string& urlTemplate,
                   bool refresh = false,
                   std::optional<std::string> qdata = "q",
                   std::optional<std::string> fillStatus = std::nullopt) {
    auto url = HRNMUtilities::mediationURLFrom(urlTemplate, "unit", refresh, "alloc", "net-7",
                                               qdata, "sess", "12", "1,3", "20,30", fillStatus);
    return url ? url->absoluteString() : "(none)";
}

TEST(HRNMUtilities, MacrosExpand) {
    const std::string sdk = HRNRequest::sdkVersion();
    struct Case {
        std::string urlTemplate;
        std::string expected;
    };
    const Case cases[] = {
        {"https://h/p?l=@gw_adlocid@&q=@gw_qdata@&n=@gw_adnetid@&a=@gw_allocid@",
         "https://h/p?l=unit&q=q&n=net-7&a=alloc"},
        {"https://h/p?v=@gw_sdkver@&s=@gw_sessid@&n=@gw_seqnum@&d=@gw_devid@",
         "https://h/p?v=" + sdk + "&s=sess&n=12&d="},
        {"https://h/p?aec=@gw_aec@&adt=@gw_adt@&st=@gw_adnetstatus@&r=@gw_adnetrefresh@",
         "https://h/p?aec=1,3&adt=20,30&st=&r=0"},
        // "@@" pairs are no macro quotes and stay.
        {"https://h/p?x=@@gw_qdata@@&y=@@@gw_qdata@", "https://h/p?x=@@gw_qdata@@&y=@@q"},
        {"https://h/p?z=@gw_unknown@", "https://h/p?z=@gw_unknown@"},
        {"", "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expand(c.urlTemplate), c.expected) << c.urlTemplate;
    EXPECT_EQ(expand("https://h/?r=@gw_adnetrefresh@", true), "https://h/?r=1");
    EXPECT_EQ(expand("https://h/?st=@gw_adnetstatus@", false, "q", "2"), "https://h/?st=2");
    // A value that is not given leaves its macro.
    auto url = HRNMUtilities::mediationURLFrom("https://h/?n=@gw_adnetid@", "u", false,
                                               std::nullopt, std::nullopt, "", "s", "1",
                                               std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "https://h/?n=@gw_adnetid@");
}

// A value goes in as the server wrote it, its "%XX" escapes included (a qdata the server
// encoded for the URL must not be encoded twice); only what would cut the value short or make
// the text no URL is escaped.
TEST(HRNMUtilities, ValuesKeepTheirEscapesAndOnlyWhatBreaksTheURLIsEscaped) {
    struct Case {
        std::string value;
        std::string inURL;
    };
    const Case cases[] = {
        // Encoded by the server: as it is.
        {"a%2Cb%26c%3Dd%2540", "a%2Cb%26c%3Dd%2540"},
        {"k=v,w;x/y:z@~!$'()*+", "k=v,w;x/y:z@~!$'()*+"},
        // Raw: "&", "#", spaces, characters outside ASCII and those no URL holds.
        {"a&b=c #d", "a%26b=c%20%23d"},
        {"数据", "%E6%95%B0%E6%8D%AE"},
        {"x|{y}<z>\\\"^`", "x%7C%7By%7D%3Cz%3E%5C%22%5E%60"},
        {"tab\tnl\n", "tab%09nl%0A"},
        // A "%" that starts no escape.
        {"50%", "50%25"},
        {"%zz%4", "%25zz%254"},
        // Mixed: the encoded part stays, the raw part is escaped.
        {"k%3Dv&w x", "k%3Dv%26w%20x"},
        // "$" and "\" are taken literally, not as the replacement's group references.
        {"$1$2\\", "$1$2%5C"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expand("https://h/p?q=@gw_qdata@&n=@gw_adnetid@", false, c.value),
                  "https://h/p?q=" + c.inURL + "&n=net-7")
            << c.value;
}

class HRNMediationPingTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::Clock::useVirtual(); }

    hrntest::HTTPSAdServer ads_;
};

TEST_F(HRNMediationPingTest, EachTemplateIsPingedOnceWithItsMacrosExpanded) {
    auto collection = HRNClickTrackerCollection::sharedInstance();
    const std::string base = ads_.server.baseURL();
    collection->trackMediationURLsFromTemplates(
        platform::Array{base + "/hads/mediation/fill?q=@gw_qdata@&n=@gw_seqnum@", 7,
                        base + "/hads/mediation/fill?q=@gw_qdata@&n=@gw_seqnum@&a=@gw_allocid@"},
        HRNMDefaultNoFillURLTemplate(), "net", "alloc-1", "k%3Dv%2C&w #x", "unit", false,
        std::nullopt, std::nullopt, std::nullopt);
    // No list: the default template; an empty list: nothing at all.
    collection->trackMediationURLsFromTemplates(std::nullopt, HRNMDefaultNoFillURLTemplate(),
                                                std::nullopt, std::nullopt, std::nullopt, "unit",
                                                false, "1", "2", std::nullopt);
    collection->trackMediationURLsFromTemplates(platform::Array{}, HRNMDefaultNoFillURLTemplate(),
                                                std::nullopt, std::nullopt, std::nullopt, "unit",
                                                false, "1", "2", std::nullopt);
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return ads_.server.mediationPings().size() >= 3; }, 20));
    platform::RunLoop::main().runUntil([] { return false; }, 0.3);
    auto pings = ads_.server.mediationPings();
    ASSERT_EQ(pings.size(), 3u);
    std::vector<std::string> paths;
    std::map<std::string, std::string> firstQuery, secondQuery, noFill;
    for (const auto& ping : pings) {
        auto url = platform::net::URL::parse("https://h/?" + ping.query.value_or(""));
        ASSERT_TRUE(url);
        auto query = hrn_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url, false);
        std::map<std::string, std::string> texts;
        for (const auto& [key, value] : query)
            texts[key] = value.asString();
        if (ping.path == "/nofill")
            noFill = texts;
        else if (texts.count("a"))
            secondQuery = texts;
        else
            firstQuery = texts;
    }
    // The qdata arrives whole: its own escapes once, its "&", "#" and space escaped.
    EXPECT_EQ(firstQuery["q"], "k=v,&w #x");
    EXPECT_EQ(secondQuery["q"], "k=v,&w #x");
    for (const auto& ping : pings) {
        if (ping.path != "/nofill") {
            EXPECT_NE(ping.query.value_or("").find("q=k%3Dv%2C%26w%20%23x&"), std::string::npos)
                << ping.query.value_or("");
        }
    }
    EXPECT_EQ(secondQuery["a"], "alloc-1");
    // The sequence number is the application's count of ad requests, taken once per URL.
    EXPECT_EQ(firstQuery["n"], HRNApplication::sharedInstance()->nextSequenceNumberAsString());
    EXPECT_EQ(secondQuery["n"], firstQuery["n"]);
    EXPECT_EQ(noFill["ad_loc"], "unit");
    EXPECT_EQ(noFill["qdata"], "") << "no qdata counts as empty";
    EXPECT_EQ(noFill["aec"], "2");
    EXPECT_EQ(noFill["adt"], "1");
    EXPECT_EQ(noFill["session_id"], HRNApplication::sharedInstance()->currentSession().uniqueID());
    EXPECT_EQ(noFill["js"], HRNRequest::sdkVersion());
}

}  // namespace
