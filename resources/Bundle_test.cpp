// The built bundle holds every picture and sound that the game's code loads by name, each one a
// file that the platform can decode, and the voucher product list.
//
// The name lists here are written from the game's screens, not taken from the generator, so a
// picture that the generator forgets or misnames fails here.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The build must define QEN_BUNDLE_DIR as the folder of the finished bundle; each test in this
// file reads its files from below it.
const fs::path kBundle = QEN_BUNDLE_DIR;

// Both ends count: numbered("help", 6, 10) gives help6 to help10. The suffix follows the number,
// so numbered("ad", 1, 5, ".png") gives ad1.png to ad5.png. A first above last gives an empty
// list.
std::vector<std::string> numbered(const std::string& prefix,
                                  int first,
                                  int last,
                                  const std::string& suffix = "") {
    std::vector<std::string> names;
    for (int i = first; i <= last; ++i)
        names.push_back(prefix + std::to_string(i) + suffix);
    return names;
}

// Stems, not file names: each one must exist twice in the bundle, with _m and with _w after it.
const std::vector<std::string> kGoodsImages = {"btn_zjyd", "btn_slrj", "btn_dgy",  "btn_jknf",
                                               "btn_fdmj", "btn_hjss", "btn_spsj", "btn_gcqc"};

std::vector<std::string> goods(const std::string& suffix) {
    std::vector<std::string> names;
    for (const std::string& g : kGoodsImages)
        names.push_back(g + suffix);
    return names;
}

// Groups of pictures that take turns in one view, so they must have one size.
std::vector<std::vector<std::string>> pictureGroups() {
    auto houses = numbered("house", 1, 10);
    houses.push_back("housemask");  // shown in the house's place until it is bought
    // Both variants of the eight goods go into one group of sixteen, so an _m picture must match
    // the _w pictures in size too, not just the other _m ones.
    auto slots = goods("_m");
    for (const std::string& w : goods("_w"))
        slots.push_back(w);
    // A group of one name has nothing to be compared with; it is listed so that the tests for
    // presence, decoding and content reach it. The help pictures form two groups because steps 1
    // to 5 and 6 to 10 show in different views, so the halves may differ in size. No group may be
    // empty, since the size test takes its front().
    return {
        houses,
        numbered("success", 1, 10),
        {"a1.jpg"},
        numbered("bg_selected", 1, 3),
        slots,
        {"btn_ksyx", "btn_jsyx"},
        {"btn_video_valid", "btn_video_invalid"},
        {"btn_soundon", "btn_soundoff"},
        {"btn_hinton", "btn_hintoff"},
        {"btn_crazyon", "btn_crazyoff"},
        {"btn_buyvoucher_note", "btn_buyvoucher_note1"},
        {"bg_mrjl_jt.png"},
        numbered("ad", 1, 5, ".png"),
        numbered("help", 1, 5),
        numbered("help", 6, 10),
        numbered("background_recordcell", 1, 3),
        {"icon180.png"},
        {"LaunchImage"},
    };
}

// A name without an extension is looked up as a PNG.
fs::path pictureFile(const std::string& name) {
    // "a1.jpg" stays as it is and "house1" becomes house1.png. A dot anywhere inside a name would
    // count as an extension and stop the .png from being added.
    return kBundle / (fs::path(name).has_extension() ? name : name + ".png");
}

// Stems of .wav files. Both sound tests walk this list, so a name added here is checked for
// format, length and loudness and against all the others.
const std::vector<std::string> kSounds = {
    "button",       "changeplace", "dead",     "error",     "inccash",     "money",   "success",
    "success_mars", "timeup",      "eventbad", "eventgood", "eventhealth", "selgoods"};

// Binary mode keeps each byte as stored. A file that cannot be opened gives an empty string and no
// error, so callers have to check the size or the parsed result.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// PNG stores its numbers with the high byte first: 00 00 02 80 is 640. Each char goes through
// uint8_t because a signed char such as 0xd8 would widen to 0xffffffd8 and spoil the higher bits.
// The caller must make sure that four bytes exist from at.
uint32_t be32(const std::string& b, size_t at) {
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}
// RIFF stores the low byte first: 44 AC 00 00 is 0xAC44, or 44100.
uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8) |
           (uint32_t(uint8_t(b[at + 2])) << 16) | (uint32_t(uint8_t(b[at + 3])) << 24);
}
// The two bytes are promoted to int before they are joined, hence the outer cast back to 16 bits.
uint16_t le16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

// The zero defaults double as the answer for a picture that does not decode, so a real picture can
// never equal a failed one.
struct Size {
    int width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

// Decodes a picture; a zero size when it does not decode.
Size decodedSize(const fs::path& file, GdkPixbuf** keep = nullptr) {
    // GLib fills this in when loading fails, and the error then belongs to this function, which
    // frees it after quoting its message.
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
    if (!pixbuf) {
        // ADD_FAILURE records the problem and lets the function return, so a loop over many
        // pictures goes on and reports each one that is broken.
        ADD_FAILURE() << file << " does not decode: " << (error ? error->message : "?");
        if (error) g_error_free(error);
        return {};
    }
    // With keep, the reference passes to the caller, who must unref it. On the failure path above,
    // keep is not written at all, so callers start their pointer at nullptr and test it
    // afterwards.
    Size size{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
    if (keep)
        *keep = pixbuf;
    else
        g_object_unref(pixbuf);
    return size;
}

TEST(BundlePictures, EveryNamedPictureIsADecodableImageDrawnAtScaleTwo) {
    for (const auto& group : pictureGroups()) {
        for (const std::string& name : group) {
            SCOPED_TRACE(name);
            const fs::path file = pictureFile(name);
            ASSERT_TRUE(fs::is_regular_file(file)) << file << " is missing";
            // The raw bytes are read beside the decoded picture so that the file's type and its
            // stated size can be checked without relying on the decoder, which goes by content and
            // would accept a PNG named .jpg.
            const std::string bytes = readFile(file);
            if (file.extension() == ".jpg") {
                // A JPEG opens with FF D8 and the FF of its next marker, and closes with FF D9, so
                // a file cut short fails on its last two bytes. The length check comes first
                // because size() - 2 would wrap round on an empty file.
                ASSERT_GE(bytes.size(), 4u);
                EXPECT_EQ(bytes.substr(0, 3), "\xff\xd8\xff");
                EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xff\xd9");
            } else {
                // 33 bytes are the 8 of the signature plus the whole IHDR chunk: 4 length, 4 type,
                // 13 data, 4 checksum. This also covers the reads up to byte 23 below.
                ASSERT_GE(bytes.size(), 33u);
                EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
                // The chunk's length sits at 8 to 11, so its type starts at 12, the width at 16
                // and the height at 20.
                EXPECT_EQ(bytes.substr(12, 4), "IHDR");
            }
            const Size size = decodedSize(file);
            EXPECT_GT(size.width, 0);
            EXPECT_GT(size.height, 0);
            // Two pixels to the point: whole points only.
            EXPECT_EQ(size.width % 2, 0) << size.width;
            EXPECT_EQ(size.height % 2, 0) << size.height;
            if (file.extension() == ".png") {
                EXPECT_EQ(be32(bytes, 16), uint32_t(size.width));
                EXPECT_EQ(be32(bytes, 20), uint32_t(size.height));
            }
        }
    }
}

// Each picture is held against the first of its group. If that first one does not decode, its size
// is 0 x 0 and the others are reported as differing from it as well.
TEST(BundlePictures, PicturesThatTakeTurnsInOneViewHaveOneSize) {
    for (const auto& group : pictureGroups()) {
        const Size first = decodedSize(pictureFile(group.front()));
        for (const std::string& name : group)
            EXPECT_EQ(decodedSize(pictureFile(name)), first)
                << name << " differs in size from " << group.front();
    }
}

// Looks at every third pixel of every third row, about one in nine, which is enough to tell a
// drawn picture from an empty or single-coloured one.
TEST(BundlePictures, EveryPictureShowsSomething) {
    for (const auto& group : pictureGroups()) {
        for (const std::string& name : group) {
            SCOPED_TRACE(name);
            GdkPixbuf* pixbuf = nullptr;
            decodedSize(pictureFile(name), &pixbuf);
            ASSERT_NE(pixbuf, nullptr);
            const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
            const int n = gdk_pixbuf_get_n_channels(pixbuf);
            // Rows may be padded, so the next row starts stride bytes on, which can be more than w
            // * n.
            const int stride = gdk_pixbuf_get_rowstride(pixbuf);
            // The pointer reaches into the pixbuf's own memory and is good only until the unref
            // below.
            const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
            std::set<uint32_t> colours;
            int opaque = 0;
            for (int y = 0; y < h; y += 3)
                for (int x = 0; x < w; x += 3) {
                    const guchar* p = px + y * stride + x * n;
                    // With three channels there is no alpha, and p[3] would belong to the next
                    // pixel; n < 4 is tested first so that it is not read.
                    const bool visible = n < 4 || p[3] > 0;
                    opaque += visible;
                    // Packs red, green and blue into one number: 255, 128, 0 becomes 0xff8000.
                    // Alpha is left out, so one colour at several strengths counts once.
                    if (visible) colours.insert((p[0] << 16) | (p[1] << 8) | p[2]);
                }
            g_object_unref(pixbuf);
            EXPECT_GT(opaque, 0) << "fully transparent";
            EXPECT_GT(colours.size(), 8u) << "a flat picture";
        }
    }
}

// The tutorial's pictures show the board behind them, the tutorial's own copy of it (a game
// under way, with the red end-game button): each step lights the parts it explains, found where
// the storyboard has them, and dims the others; and the picture a step shows in (steps 1 to 5
// the top one, 6 to 10 the bottom one) leaves those parts of the board uncovered.
TEST(BundlePictures, TheTutorialsStepsLightPartsOfItsBoardThatTheirPictureLeavesVisible) {
    std::ifstream in(kBundle / "Main.storyboard.json");
    // A missing or malformed file makes parse throw, which gtest reports as a failure of this
    // test.
    const auto storyboard = nlohmann::json::parse(in);
    std::map<std::string, std::array<double, 4>> frames;  // in screen points
    std::map<std::string, std::array<double, 3>> colours;
    // A std::function rather than auto, because the lambda calls itself by name. It turns frames
    // relative to the parent into screen positions by adding the parent's origin: a view at 10, 20
    // inside one at 0, 300 is recorded at 10, 320.
    std::function<void(const nlohmann::json&, double, double)> collect =
        [&](const nlohmann::json& parent, double ox, double oy) {
            for (const auto& view : parent.value("subviews", nlohmann::json::array())) {
                auto frame = view.at("frame").get<std::array<double, 4>>();
                frame[0] += ox, frame[1] += oy;
                // Children are visited before the outlet check, so an unnamed container still
                // passes its offset down to the named views inside it.
                collect(view, frame[0], frame[1]);
                if (!view.contains("outlet")) continue;
                const std::string outlet = view.at("outlet");
                frames[outlet] = frame;
                const auto colour = view.value("backgroundColor", nlohmann::json());
                // Views without a colour, or with one that is not written as # and hex digits, get
                // no entry; the buttons tested below are asserted to have one.
                if (colour.is_string() && colour.get<std::string>().rfind('#', 0) == 0) {
                    // "#d8342a" splits into 0xd8, 0x34 and 0x2a, stored as fractions of 255: about
                    // 0.85, 0.20 and 0.16.
                    const auto hex = std::stoul(colour.get<std::string>().substr(1), nullptr, 16);
                    colours[outlet] = {((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0,
                                       (hex & 0xff) / 255.0};
                }
            }
        };
    for (const auto& scene : storyboard.at("scenes"))
        if (scene.at("id") == "help") collect(scene.at("view"), 0, 0);
    // Checked before use because frames[...] on a missing name would quietly insert a frame of
    // zeros, which overlaps nothing.
    ASSERT_TRUE(frames.count("helpimg_top") && frames.count("helpimg_bottom"));
    colours["bnewgame"] = {0xd8 / 255.0, 0x34 / 255.0, 0x2a / 255.0};  // its red end-game picture
    // Where the generator puts the board in a 300 x 180 picture: 0.27 of the screen, 12 points
    // from the left, centred up and down; 2 pixels a point.
    auto pixelOf = [](double x, double y) {
        // The 568-point screen shrinks to 153.36, leaving 13.32 above it. Screen point 40, 100
        // thus lands at (12 + 10.8) * 2 = 45 and (13.32 + 27) * 2 = 80 after rounding down.
        constexpr double scale = 0.27;
        const double top = (180 - 568 * scale) / 2;
        return std::pair{int((12 + x * scale) * 2), int((top + y * scale) * 2)};
    };
    // What each step explains, from the tutorial's order.
    const std::vector<std::vector<std::string>> explained = {
        {"bnewgame"},
        {"market1", "market2", "market3"},
        {"bbank"},
        {"bhospital", "bagent"},
        {"bhouseseller"},
        {"thouseprice", "tdate"},
        {"tcash", "tdeposit"},
        {"thealth", "treputation"},
        {"bmslot1", "bmslot5", "tmslot1", "tmslot5"},
        {"twstatus", "bwslot1", "bwslot2", "tnwslot1", "tnwslot2"},
    };
    // The buttons whose colour tells lit from dimmed.
    const std::vector<std::string> buttons = {"bnewgame",  "market2", "bbank",
                                              "bhospital", "bagent",  "bhouseseller"};
    // The comparisons are strict, so rectangles that only share an edge do not overlap: one that
    // ends at y 100 leaves a view that starts at y 100 uncovered.
    auto overlaps = [](const std::array<double, 4>& a, const std::array<double, 4>& b) {
        return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
    };
    for (size_t step = 0; step < explained.size(); ++step) {
        // step counts from 0 and the files from 1: step 4 is help5 in the top view, step 5 is
        // help6 in the bottom one.
        const auto file = kBundle / ("help" + std::to_string(step + 1) + ".png");
        const auto& picture = frames[step < 5 ? "helpimg_top" : "helpimg_bottom"];
        for (const auto& outlet : explained[step]) {
            ASSERT_TRUE(frames.count(outlet)) << outlet;
            EXPECT_FALSE(overlaps(frames[outlet], picture))
                << file << " covers " << outlet << ", which it explains";
        }
        GdkPixbuf* pixbuf = nullptr;
        ASSERT_GT(decodedSize(file, &pixbuf).width, 0) << file;
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        for (const auto& outlet : buttons) {
            ASSERT_TRUE(frames.count(outlet) && colours.count(outlet)) << outlet;
            const auto& f = frames[outlet];
            // Left of the middle, clear of the bar that stands for the button's title.
            const auto [px, py] = pixelOf(f[0] + f[2] * 0.12, f[1] + f[3] / 2);
            const guchar* p = pixels + py * stride + px * channels;
            const auto& c = colours[outlet];
            // Mean brightness from 0 to 1. For d8342a that is (216 + 52 + 42) / 3 / 255, about
            // 0.41, so the dimmed button must come out below about 0.24.
            const double shown = (p[0] + p[1] + p[2]) / 3.0 / 255, own = (c[0] + c[1] + c[2]) / 3;
            const bool lit = std::find(explained[step].begin(), explained[step].end(), outlet) !=
                             explained[step].end();
            if (lit) {
                // 0.06 allows about 15 of 255 levels on the mean. Red and green are checked one by
                // one as well, since a different colour can have the same mean.
                EXPECT_NEAR(shown, own, 0.06) << file << ": " << outlet << " should be lit";
                EXPECT_NEAR(p[0] / 255.0, c[0], 0.08) << file << ": " << outlet;
                EXPECT_NEAR(p[1] / 255.0, c[1], 0.08) << file << ": " << outlet;
            } else {
                EXPECT_LT(shown, own * 0.6) << file << ": " << outlet << " should be dimmed";
            }
        }
        g_object_unref(pixbuf);
    }
}

TEST(BundlePictures, TheLaunchPictureNamedByTheInfoListCoversTheScreen) {
    plist_t info = nullptr;
    const std::string xml = readFile(kBundle / "Info.plist");
    plist_from_xml(xml.data(), uint32_t(xml.size()), &info);
    ASSERT_NE(info, nullptr);
    // The item still belongs to info: it is not freed by itself and goes with plist_free(info).
    plist_t name = plist_dict_get_item(info, "UILaunchImageFile");
    ASSERT_NE(name, nullptr);
    char* text = nullptr;
    // This hands back a copy of the string, which the test has to free.
    plist_get_string_val(name, &text);
    ASSERT_NE(text, nullptr);
    // The phone's screen at 2 pixels a point.
    EXPECT_EQ(decodedSize(pictureFile(text)), (Size{640, 1136}));
    free(text);
    plist_free(info);
}

TEST(BundlePictures, ShareThumbnailIs180PixelsAndFitsTheMessengersLimit) {
    GdkPixbuf* pixbuf = nullptr;
    EXPECT_EQ(decodedSize(kBundle / "icon180.png", &pixbuf), (Size{180, 180}));
    ASSERT_NE(pixbuf, nullptr);
    // The share sends it as a JPEG at quality 0.6, and the messenger takes at most 32,768 bytes.
    gchar* buffer = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    // JPEG has no alpha, so a transparent icon is first laid over white; both checkerboard colours
    // are white, so the check size of 8 does not show. Without alpha, flat is a second reference
    // to the same pixbuf, which keeps the two unrefs below balanced.
    GdkPixbuf* flat = gdk_pixbuf_get_has_alpha(pixbuf)
                          ? gdk_pixbuf_composite_color_simple(pixbuf, 180, 180, GDK_INTERP_NEAREST,
                                                              255, 8, 0xffffff, 0xffffff)
                          : g_object_ref(pixbuf);
    // The encoder takes its quality as text from 0 to 100, so 0.6 becomes "60". The option list
    // ends at a null, cast so that it is passed as a pointer through the variable arguments.
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(flat, &buffer, &length, "jpeg", &error, "quality", "60",
                                          static_cast<char*>(nullptr)));
    EXPECT_LE(length, 32768u);
    g_free(buffer);
    g_object_unref(flat);
    g_object_unref(pixbuf);
}

struct Wav {
    uint16_t format = 0, channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0, byteRate = 0;
    std::string data;
};

// Reads a RIFF WAVE file chunk by chunk; fails the test on a malformed header.
Wav readWav(const fs::path& file) {
    Wav wav;
    const std::string b = readFile(file);
    // 44 bytes are the least a file with samples to come can have: 12 of RIFF header, 8 + 16 of
    // format chunk and 8 of data chunk header.
    if (b.size() < 44 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") {
        ADD_FAILURE() << file << " is no RIFF WAVE file";
        return wav;
    }
    // The RIFF size leaves out its own first 8 bytes: a file of 1044 bytes states 1036.
    EXPECT_EQ(le32(b, 4), b.size() - 8) << "RIFF size";
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = le32(b, at + 4);
        // A size that runs past the file makes every later offset meaningless, so the walk stops
        // here and keeps what it has read.
        if (at + 8 + size > b.size()) {
            ADD_FAILURE() << file << ": chunk " << id << " runs past the end";
            break;
        }
        if (id == "fmt ") {
            haveFormat = size >= 16;
            wav.format = le16(b, at + 8);
            wav.channels = le16(b, at + 10);
            wav.rate = le32(b, at + 12);
            wav.byteRate = le32(b, at + 16);
            wav.blockAlign = le16(b, at + 20);
            wav.bits = le16(b, at + 22);
        } else if (id == "data") {
            wav.data = b.substr(at + 8, size);
        }
        // Chunks are padded to an even length and the padding is not counted in size: a 5-byte
        // chunk takes 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    EXPECT_TRUE(haveFormat) << file << " has no format chunk";
    return wav;
}

TEST(BundleSounds, EveryGameSoundIsShortPlainPcmMono) {
    for (const std::string& name : kSounds) {
        SCOPED_TRACE(name);
        const fs::path file = kBundle / (name + ".wav");
        ASSERT_TRUE(fs::is_regular_file(file)) << file << " is missing";
        const Wav wav = readWav(file);
        EXPECT_EQ(wav.format, 1) << "PCM";
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.bits, 16);
        EXPECT_TRUE(wav.rate == 22050 || wav.rate == 44100) << wav.rate;
        // One channel of 16 bits is 2 bytes a sample, so at 22050 samples a second the byte rate
        // must be 44100.
        EXPECT_EQ(wav.blockAlign, 2);
        EXPECT_EQ(wav.byteRate, wav.rate * 2);
        ASSERT_EQ(wav.data.size() % 2, 0u);
        // 22050 bytes are 11025 samples, half a second at 22050. A rate of 0 is replaced by 1, so
        // a broken header fails the checks and does not divide by zero.
        const double seconds = double(wav.data.size()) / 2 / (wav.rate ? wav.rate : 1);
        EXPECT_GT(seconds, 0.03);
        EXPECT_LT(seconds, 3.0);
        // The int16_t cast restores the sign that le16 drops, and the step to int comes before abs
        // because 32768, the size of the lowest sample, does not fit in 16 bits. The limit of 8000
        // is about a quarter of full scale.
        int peak = 0;
        for (size_t i = 0; i + 1 < wav.data.size(); i += 2)
            peak = std::max(peak, std::abs(int(int16_t(le16(wav.data, i)))));
        EXPECT_GT(peak, 8000) << "too quiet to hear";
    }
}

// Only the samples are compared, not the headers. data keeps the order of kSounds, so one index
// serves both. Unreadable files all give empty data and would be reported as the same.
TEST(BundleSounds, TheThirteenSoundsAreAllDifferent) {
    std::vector<std::string> data;
    for (const std::string& name : kSounds)
        data.push_back(readWav(kBundle / (name + ".wav")).data);
    for (size_t i = 0; i < data.size(); ++i)
        for (size_t j = i + 1; j < data.size(); ++j)
            EXPECT_NE(data[i], data[j]) << kSounds[i] << " and " << kSounds[j] << " are the same";
}

TEST(BundleVoucherList, IsAnArrayOfFourDistinctProductIdentifiers) {
    const std::string xml = readFile(kBundle / "ListOfVoucher.plist");
    ASSERT_FALSE(xml.empty());
    plist_t root = nullptr;
    plist_from_xml(xml.data(), uint32_t(xml.size()), &root);
    ASSERT_NE(root, nullptr) << "does not parse";
    ASSERT_EQ(plist_get_node_type(root), PLIST_ARRAY);
    // Asserted exactly, because the loop below fetches items 0 to 3 without checking the count
    // again.
    ASSERT_EQ(plist_array_get_size(root), 4u);
    std::set<std::string> ids;
    for (uint32_t i = 0; i < 4; ++i) {
        plist_t item = plist_array_get_item(root, i);
        ASSERT_EQ(plist_get_node_type(item), PLIST_STRING);
        char* text = nullptr;
        plist_get_string_val(item, &text);
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 0u);
        // The set drops repeats, so it ends with four entries only if all four differ. It stores
        // its own copy, so text can be freed right after.
        ids.insert(text);
        free(text);
    }
    EXPECT_EQ(ids.size(), 4u) << "identifiers repeat";
    plist_free(root);
}

}  // namespace
