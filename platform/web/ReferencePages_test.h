#pragma once
// What the layout and motion reference suites share: the folder's lists (known failures,
// recorded scores), a loopback server of the folder, and the scoring of a web view's boxes and
// drawing against the browser's (NAME.boxes.json, NAME.png at 320 x 568, scale 2).
//
// The bar: 95 % of boxes within 2 px and every box within 6 px, 97 % of pixels within 32
// levels a channel. The bar lets a lost picture pass (a 64 x 64 icon is 2.3 % of the
// viewport), so every page also keeps its own score (scores.txt): it fails when fewer boxes are
// within 2 px than recorded or more pixels are off than recorded, beyond a small tolerance.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/render/Canvas.h"
#include "platform/render/Image.h"
#include "platform/web/WebView.h"

namespace platform::web::reference {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::string trimmed(const std::string& s) {
    const size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// known-failures.txt of `folder`: `page | reason` a line.
inline std::map<std::string, std::string> knownFailures(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::istringstream in(readFile(folder / "known-failures.txt"));
    for (std::string line; std::getline(in, line);) {
        if (trimmed(line).empty() || line[0] == '#') continue;
        const size_t bar = line.find('|');
        out[trimmed(line.substr(0, bar))] =
            bar == std::string::npos ? std::string() : trimmed(line.substr(bar + 1));
    }
    return out;
}

// A page's score: its boxes and the device pixels of the viewport (640 x 1136).
struct PageScore {
    size_t boxes = 0, within2 = 0, within6 = 0;
    size_t pixels = 0, pixelsClose = 0;
    std::vector<std::string> worst;  // the boxes off by more than 2 px

    size_t pixelsOff() const { return pixels - pixelsClose; }
    bool holdsTheBar() const {
        return within2 >= 0.95 * double(boxes) && within6 == boxes &&
               pixelsClose >= 0.97 * double(pixels);
    }
};

// scores.txt: `page within2/boxes pixelsOff` a line, as recorded.
struct RecordedScore {
    size_t within2 = 0, boxes = 0, pixelsOff = 0;
};

inline std::map<std::string, RecordedScore> recordedScores(const std::string& text) {
    std::map<std::string, RecordedScore> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (trimmed(line).empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string page;
        RecordedScore score;
        char slash = 0;
        // A line that does not read leaves its page unrecorded, which fails.
        if (fields >> page >> score.within2 >> slash >> score.boxes >> score.pixelsOff &&
            slash == '/')
            out[page] = score;
    }
    return out;
}

// Writes the page's line into `folder`/scores.txt (under `header`), under a lock on the
// folder: the pages may run in parallel processes.
inline void recordScore(const fs::path& folder,
                        const std::string& header,
                        const std::string& page,
                        const PageScore& score) {
    const fs::path file = folder / "scores.txt";
    const int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    ::flock(lock, LOCK_EX);
    auto scores = recordedScores(readFile(file));
    scores[page] = {score.within2, score.boxes, score.pixelsOff()};
    std::ostringstream out;
    out << header;
    for (const auto& [name, s] : scores)
        out << name << " " << s.within2 << "/" << s.boxes << " " << s.pixelsOff << "\n";
    const fs::path temporary = file.string() + ".new";
    std::ofstream(temporary, std::ios::binary) << out.str();
    fs::rename(temporary, file);
    ::flock(lock, LOCK_UN);
    ::close(lock);
}

// How far a page's pixels may fall below its record. The drawing is the same from run to run on
// one machine (two runs of every page count the same pixels), so this only lets a glyph edge
// that an unrelated change moves by a fraction of a pixel pass: 400 device pixels is a 10 x 10
// px square, under a third of one 18 x 18 px star of a rating (1,296 device pixels) and a
// fiftieth of a 74 x 74 px picture (21,904). Boxes are counted whole: none may be lost.
constexpr size_t kPixelTolerance = 400;

// "" when the page scores at least its record, or the reason it does not.
inline std::string belowRecord(const PageScore& score, const RecordedScore& recorded) {
    std::ostringstream out;
    if (score.boxes != recorded.boxes)
        out << "it has " << score.boxes << " boxes, " << recorded.boxes << " recorded; ";
    if (score.within2 < recorded.within2)
        out << score.within2 << " boxes within 2 px, " << recorded.within2 << " recorded; ";
    if (score.pixelsOff() > recorded.pixelsOff + kPixelTolerance)
        out << score.pixelsOff() << " pixels off, " << recorded.pixelsOff << " recorded (+"
            << kPixelTolerance << " allowed); ";
    return out.str();
}

// The view drawn at scale 1 into the reference viewport, as bytes: two drawings compare equal
// when nothing on the page moved or arrived between them.
inline std::string drawingBytes(WebView& view) {
    render::Bitmap bitmap(ui::Size{320, 568}, 1);
    {
        render::Canvas canvas(bitmap);
        ui::renderView(view, canvas);
    }
    return std::string(reinterpret_cast<const char*>(bitmap.data()),
                       size_t(bitmap.stride()) * bitmap.pixelHeight());
}

// Holds a page (or a page at a moment) to its recorded score, and says when it now scores
// better, so that the record can be raised.
inline void expectRecorded(const std::string& name,
                           const PageScore& score,
                           const std::map<std::string, RecordedScore>& recorded,
                           const std::string& report) {
    const auto it = recorded.find(name);
    ASSERT_NE(it, recorded.end()) << name << " has no score in scores.txt: record it with "
                                  << "QEN_LAYOUT_REFERENCE_RECORD=1";
    EXPECT_EQ(belowRecord(score, it->second), "") << "below its recorded score (scores.txt)\n"
                                                  << report;
    if (score.within2 > it->second.within2 ||
        score.pixelsOff() + kPixelTolerance < it->second.pixelsOff)
        std::cout << name << " scores better than recorded: QEN_LAYOUT_REFERENCE_RECORD=1 "
                  << "records it" << std::endl;
}

inline std::string describe(const std::string& page, const PageScore& score) {
    std::ostringstream report;
    report << page << ": boxes within 2 px " << score.within2 << "/" << score.boxes
           << ", within 6 px " << score.within6 << "/" << score.boxes << ", pixels "
           << int(1000.0 * score.pixelsClose / std::max<size_t>(score.pixels, 1)) / 10.0 << " % ("
           << score.pixelsOff() << " off)";
    for (size_t i = 0; i < score.worst.size() && i < 12; ++i)
        report << "\n  " << score.worst[i];
    return report.str();
}

// Serves `folder` over loopback HTTP.
class PageServer {
  public:
    // `replaced`: paths answered with other bytes (a picture taken away) instead of the file.
    explicit PageServer(const fs::path& folder, std::map<std::string, std::string> replaced = {})
        : replaced_(std::move(replaced)) {
        server_.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                auto it = replaced_.find(req.path);
                if (it == replaced_.end()) return httplib::Server::HandlerResponse::Unhandled;
                res.set_content(it->second, "image/png");
                return httplib::Server::HandlerResponse::Handled;
            });
        server_.set_mount_point("/", folder.string());
        server_.set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Connection", "close");
            ++answered_;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PageServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }

    // The requests answered so far.
    int answered() const { return answered_; }

  private:
    std::map<std::string, std::string> replaced_;
    std::atomic<int> answered_{0};
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

class LoadWatcher : public WebViewDelegate {
  public:
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void didFailLoadWithError(WebView&, const Error&) override { ++failed; }
    int finished = 0;
    int failed = 0;
};

// Scores the view's boxes (as the page's script reads getBoundingClientRect) against the
// browser's `boxesFile`.
inline void scoreBoxes(WebView& view, const fs::path& boxesFile, PageScore& score) {
    const auto expected = nlohmann::json::parse(readFile(boxesFile), nullptr, false);
    ASSERT_FALSE(expected.is_discarded()) << boxesFile << " does not parse";
    const std::string script =
        "JSON.stringify([document.documentElement].concat(Array.prototype.slice.call("
        "document.documentElement.querySelectorAll('*'))).filter(function (el) {"
        "  for (var n = el; n; n = n.parentNode) if (n.localName === 'head') return false;"
        "  return true; }).map(function (el) { var r = el.getBoundingClientRect();"
        "  return [el.localName, r.x, r.y, r.width, r.height]; }))";
    const auto actual =
        nlohmann::json::parse(view.stringByEvaluatingJavaScriptFromString(script), nullptr, false);
    ASSERT_TRUE(actual.is_array()) << "the page's script could not read its boxes";

    const auto& elements = expected["elements"];
    for (size_t i = 0; i < elements.size(); ++i) {
        const auto& element = elements[i];
        ++score.boxes;
        const std::string name =
            element["tag"].get<std::string>() + "[" + std::to_string(i) + "]" +
            (element.contains("id") ? "#" + element["id"].get<std::string>() : "");
        if (i >= actual.size() || actual[i][0] != element["tag"]) {
            score.worst.push_back(name + ": not in the view's document");
            continue;
        }
        double off = 0;
        for (int k = 0; k < 4; ++k)
            off = std::max(
                off, std::abs(actual[i][k + 1].get<double>() - element["box"][k].get<double>()));
        score.within2 += off <= 2;
        score.within6 += off <= 6;
        if (off > 2) {
            std::ostringstream line;
            line << name << ": " << actual[i][1] << "," << actual[i][2] << " " << actual[i][3]
                 << "x" << actual[i][4] << " (browser: " << element["box"][0] << ","
                 << element["box"][1] << " " << element["box"][2] << "x" << element["box"][3]
                 << ")";
            score.worst.push_back(line.str());
        }
    }
}

// Scores the view's drawing at scale 2, over white as the browser's canvas is, against the
// browser's picture `pngFile`. QEN_LAYOUT_REFERENCE_DIFF=DIR writes the drawing and its
// differing pixels there as `name`.view.png and `name`.diff.png.
inline void scorePixels(WebView& view,
                        const fs::path& pngFile,
                        const std::string& name,
                        PageScore& score) {
    render::Bitmap drawn(ui::Size{320, 568}, 2);
    {
        render::Canvas canvas(drawn);
        canvas.fillRect(ui::Rect(0, 0, 320, 568), render::Color::white());
        ui::renderView(view, canvas);
    }
    const std::string png = readFile(pngFile);
    auto picture = render::Image::fromData(Data(png.data(), png.size()), 2);
    ASSERT_TRUE(picture) << pngFile << " does not decode";
    render::Bitmap browser(ui::Size{320, 568}, 2);
    {
        render::Canvas canvas(browser);
        canvas.drawImage(*picture, ui::Rect(0, 0, 320, 568));
    }
    render::Bitmap difference(ui::Size{320, 568}, 2);
    const bool writeDiff = std::getenv("QEN_LAYOUT_REFERENCE_DIFF") != nullptr;
    {
        render::Canvas canvas(difference);
        for (int y = 0; y < drawn.pixelHeight(); ++y) {
            for (int x = 0; x < drawn.pixelWidth(); ++x) {
                const auto a = drawn.pixelAt(x, y), b = browser.pixelAt(x, y);
                const double most = std::max({std::abs(a.red - b.red), std::abs(a.green - b.green),
                                              std::abs(a.blue - b.blue)});
                ++score.pixels;
                const bool close = most * 255 <= 32;
                score.pixelsClose += close;
                if (writeDiff && !close)
                    canvas.fillRect(ui::Rect(x / 2.0, y / 2.0, 0.5, 0.5),
                                    render::Color::fromRGB255(255, 0, 0));
            }
        }
    }
    if (writeDiff) {
        const fs::path dir = std::getenv("QEN_LAYOUT_REFERENCE_DIFF");
        fs::create_directories(dir);
        drawn.writePNG((dir / (name + ".view.png")).string());
        difference.writePNG((dir / (name + ".diff.png")).string());
    }
}

// Whether QEN_LAYOUT_REFERENCE_RECORD=1 asks the scores to be recorded instead of held.
inline bool recording() {
    const char* record = std::getenv("QEN_LAYOUT_REFERENCE_RECORD");
    return record && std::string(record) == "1";
}

// A test name of a page's name.
inline std::string testName(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace platform::web::reference
