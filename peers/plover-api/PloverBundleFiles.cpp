// The bundle files the Plover peer serves, written with libzip.

#include <zip.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "peers/adclips/AdClip.h"
#include "peers/plover-api/PloverAPIServer.h"

namespace peers {

namespace {

// The end card: the advertised app's icon, name and Chinese tagline, and the four actions the
// SDK's end-card view understands, as links on its "plover://actions/" scheme, each labelled in
// Chinese. It paints its own opaque light background over the whole view, and each action is a
// light button (the link itself, so a tap anywhere on it counts), so its dark text reads over
// whatever lies behind the ad. The close button is the last, in the middle of the view (160,
// 448 in a 320-point-wide view). Its style is in its head, as an end card's first look must
// not wait for another file: the view may draw it before a sheet would have arrived.
const char* const kEndCardPage = R"(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Plover Racers</title>
<style>
body { margin: 0; background-color: #e6e0d2; color: #1a1a1a; font-family: sans-serif; }
#card { height: 180px; padding: 40px 16px 0; background-color: #f0a020; color: #ffffff; text-align: center; }
#logo { display: block; width: 64px; height: 64px; margin: 0 auto; border-radius: 14px; }
#title { margin: 16px 0 0; font-size: 22px; font-weight: bold; }
#tagline { margin: 6px 0 0; font-size: 15px; }
.action { display: block; width: 240px; height: 48px; margin: 12px 0 0 40px; border-radius: 24px; background-color: #ffffff; color: #1a1a1a; text-align: center; text-decoration: none; font-weight: bold; }
.action div { padding-top: 14px; }
#download { margin-top: 24px; }
</style>
<script src="js/endcard.js"></script>
</head>
<body>
<div id="card">
<img id="logo" src="img/logo.png" alt="Plover Racers">
<p id="title">Plover Racers</p>
<p id="tagline">极速赛车，一触即发！</p>
</div>
<a id="download" class="action" href="plover://actions/download"><div>立即安装</div></a>
<a id="replay" class="action" href="plover://actions/replay"><div>再看一遍</div></a>
<a id="privacy" class="action" href="plover://actions/privacy"><div>隐私政策</div></a>
<a id="close" class="action" href="plover://actions/close"><div>关闭</div></a>
</body>
</html>
)";

const char* const kEndCardScript = R"(// Marks the page as ready for the SDK's checks.
document.addEventListener("DOMContentLoaded", function () {
  window.ploverEndCardReady = true;
});
)";

struct Entry {
    std::string name;
    std::string bytes;
};

bool writeZip(const std::filesystem::path& path,
              const std::vector<Entry>& entries,
              std::string* error) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        if (error) *error = "cannot create " + path.string();
        return false;
    }
    for (const Entry& entry : entries) {
        zip_source_t* source =
            zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        if (!source || zip_file_add(archive, entry.name.c_str(), source,
                                    ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            if (source) zip_source_free(source);
            if (error) *error = "cannot add " + entry.name + ": " + zip_strerror(archive);
            zip_discard(archive);
            return false;
        }
    }
    if (zip_close(archive) != 0) {
        if (error) *error = "cannot write " + path.string() + ": " + zip_strerror(archive);
        zip_discard(archive);
        return false;
    }
    return true;
}

// The advertised app's icon, as its clip shows it, at twice the 64 points the page gives it.
std::string ploverEndCardLogo() {
    const AdClipApp* app = adClipApp(kPloverAppClip);
    return app ? adClipIconPNG(*app, 128).toString() : std::string();
}

std::vector<Entry> endCardEntries() {
    return {{"index.html", kEndCardPage},
            {"js/endcard.js", kEndCardScript},
            {"img/logo.png", ploverEndCardLogo()}};
}

}  // namespace

bool writePloverBundleFiles(const std::filesystem::path& folder, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);

    if (!writeZip(folder / "endcard.zip", endCardEntries(), error)) return false;

    auto traversal = endCardEntries();
    traversal.push_back({"../escaped.txt", "written outside the bundle\n"});
    if (!writeZip(folder / "traversal.zip", traversal, error)) return false;

    auto absolute = endCardEntries();
    absolute.push_back({"/tmp/plover-absolute-escaped.txt", "written outside the bundle\n"});
    if (!writeZip(folder / "absolute.zip", absolute, error)) return false;

    // A few megabytes: pictures that do not compress and script text that does.
    auto large = endCardEntries();
    std::mt19937 random(20261211);
    for (int i = 0; i < 6; ++i) {
        std::string picture(512 * 1024, '\0');
        for (char& c : picture)
            c = static_cast<char>(random() & 0xff);
        large.push_back({"img/frame-" + std::to_string(i) + ".jpg", std::move(picture)});
    }
    std::string script;
    while (script.size() < 1024 * 1024)
        script += "function step" + std::to_string(script.size()) + "(t) { return Math.sin(t) * " +
                  std::to_string(script.size() % 97) + "; }\n";
    large.push_back({"js/animation.js", std::move(script)});
    if (!writeZip(folder / "large.zip", large, error)) return false;

    // An archive of no entries: its end record alone (libzip writes no file for it).
    std::ofstream empty(folder / "empty.zip", std::ios::binary | std::ios::trunc);
    empty << std::string("PK\x05\x06", 4) << std::string(18, '\0');
    if (!empty.good()) {
        if (error) *error = "cannot write empty.zip";
        return false;
    }

    std::ofstream bad(folder / "bad.zip", std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 64; ++i)
        bad << "PK this is no zip archive, only a text that starts like one\n";
    if (!bad.good()) {
        if (error) *error = "cannot write bad.zip";
        return false;
    }
    return true;
}

}  // namespace peers
