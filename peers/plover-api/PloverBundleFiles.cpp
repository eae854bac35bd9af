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
// Chinese. It paints its own opaque light background over the whole
// view, and each action is a light button (the link itself, so a tap anywhere on it counts), so
// its dark text reads over whatever lies behind the ad. The close button is the last, in the
// middle of the view (160, 448 in a 320-point-wide view).
const char* const kEndCardPage = R"(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Plover Racers</title>
<link rel="stylesheet" href="style.css">
<script src="js/endcard.js"></script>
</head>
<body style="margin: 0; background-color: #e6e0d2">
<div id="card" style="background-color: #f0a020; height: 220px">
<img id="logo" src="img/logo.png" width="64" height="64" style="margin-left: 128px; margin-top: 40px">
<p id="title" style="margin-top: 16px; margin-bottom: 0; text-align: center; font-size: 22px; font-weight: bold">Plover Racers</p>
<p id="tagline" style="margin-top: 6px; text-align: center; font-size: 15px">极速赛车，一触即发！</p>
</div>
<a id="download" href="plover://actions/download" style="display: block; background-color: #ffffff; width: 240px; height: 48px; margin-left: 40px; margin-top: 24px"><div style="text-align: center; padding-top: 14px">立即安装</div></a>
<a id="replay" href="plover://actions/replay" style="display: block; background-color: #ffffff; width: 240px; height: 48px; margin-left: 40px; margin-top: 12px"><div style="text-align: center; padding-top: 14px">再看一遍</div></a>
<a id="privacy" href="plover://actions/privacy" style="display: block; background-color: #ffffff; width: 240px; height: 48px; margin-left: 40px; margin-top: 12px"><div style="text-align: center; padding-top: 14px">隐私政策</div></a>
<a id="close" href="plover://actions/close" style="display: block; background-color: #ffffff; width: 240px; height: 48px; margin-left: 40px; margin-top: 12px"><div style="text-align: center; padding-top: 14px">关闭</div></a>
</body>
</html>
)";

const char* const kEndCardScript = R"(// Marks the page as ready for the SDK's checks.
document.addEventListener("DOMContentLoaded", function () {
  window.ploverEndCardReady = true;
});
)";

const char* const kEndCardStyle =
    "body { margin: 0; color: #ffffff; font-family: sans-serif; }\n#card { padding: 0 16px; }\n"
    "a { color: #1a1a1a; text-decoration: none; font-weight: bold; }\n";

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
            {"style.css", kEndCardStyle},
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
