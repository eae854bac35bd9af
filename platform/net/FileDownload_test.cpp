#include "platform/net/FileDownload.h"

#include <gtest/gtest.h>

namespace platform::net {
namespace {

// A server's name never leads out of the download's folder, and never names the folder itself.
TEST(FileDownload, AServersNameBecomesABareFileName) {
    const struct {
        const char* given;
        const char* kept;
    } cases[] = {
        {"clip.mp4", "clip.mp4"},
        {"../../escaped.txt", "escaped.txt"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\win.ini", "win.ini"},
        {"a/b/", "download"},
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {"li\nne\x01.bin", "line.bin"},
        {"视频.mp4", "视频.mp4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeFileName(c.given), c.kept) << c.given;
    // Long names are cut to 255 bytes, never inside a character.
    std::string longName(254, 'a');
    longName += "视频";
    const std::string kept = safeFileName(longName);
    EXPECT_EQ(kept, std::string(254, 'a'));
}

TEST(FileDownload, TheSuggestedNameComesFromTheDispositionElseTheURL) {
    auto response = [](const char* url, const char* disposition) {
        HeaderFields headers;
        if (disposition) headers.set("Content-Disposition", disposition);
        return HTTPURLResponse(*URL::parse(url), 200, headers);
    };
    const struct {
        const char* url;
        const char* disposition;
        const char* name;
    } cases[] = {
        {"https://a.test/m/clip.mp4?x=1", nullptr, "clip.mp4"},
        {"https://a.test/m/a%20b.mp4", nullptr, "a b.mp4"},
        {"https://a.test/", nullptr, "download"},
        {"https://a.test/m/clip.mp4", "attachment; filename=\"big.bin\"", "big.bin"},
        {"https://a.test/m/clip.mp4", "attachment; filename=plain.bin", "plain.bin"},
        {"https://a.test/m/clip.mp4", "attachment; filename=\"../../x.sh\"", "x.sh"},
        {"https://a.test/m/clip.mp4", "attachment; filename*=UTF-8''%E8%A7%86.mp4; filename=v.mp4",
         "视.mp4"},
        {"https://a.test/m/%2e%2e%2f%2e%2e%2fup.mp4", nullptr, "up.mp4"},
        {"https://a.test/m/clip.mp4", "attachment; filename=\"\"", "clip.mp4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(suggestedFilename(response(c.url, c.disposition)), c.name) << c.url;
}

}  // namespace
}  // namespace platform::net
