// A page's script drawing into a canvas: the 2-D context's calls in any order with any values
// (sizes, paths, transforms, styles, dashes, shadows, fonts, texts, pictures of other canvases,
// pixels written and read), as a creative's script makes them. Every call returns within the
// context's bounds, pixels read back have the size asked, and the page's canvas memory comes
// back to nothing when its canvases go.
//
// Input: a program of one byte a call, each followed by the bytes its arguments take (numbers
// picked from a table of awkward values or made of the input's bytes; texts up to a length).

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/web/canvas/CanvasRenderingContext2D.h"

namespace {

using platform::web::canvas::CanvasMemory;
using platform::web::canvas::CanvasRenderingContext2D;
using platform::web::canvas::FillRule;
using platform::web::canvas::Gradient;
using platform::web::canvas::Matrix;

// Aborting is what makes libFuzzer report the input as a crash and keep it.
[[noreturn]] void canvasFuzzFinding(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// A cursor over the input that never reads past its end: once the bytes run out, byte() returns 0,
// so a call cut short still gets all its arguments, as zeros.
class Program {
  public:
    Program(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // The first byte chooses the form. 0 to 15 index the table, 16 to 127 become the whole numbers
    // -48 to 63 (64 gives 0), and 128 or more is followed by eight bytes of raw bits. Any double
    // can come out, NaN and the infinities included, so callers that need an int or a finite value
    // must check for themselves.
    double number() {
        static const double kAwkward[] = {0,
                                          1,
                                          -1,
                                          0.5,
                                          10,
                                          100,
                                          -100,
                                          1e6,
                                          -1e9,
                                          1e300,
                                          std::numeric_limits<double>::infinity(),
                                          std::nan(""),
                                          M_PI,
                                          2 * M_PI,
                                          1e-9,
                                          4096};
        const uint8_t b = byte();
        if (b < 16) return kAwkward[b];
        if (b < 128) return double(b) - 64;
        // Eight bytes as a double, any bits.
        uint64_t bits = 0;
        // The first byte read ends up highest: 3F F0 and six zero bytes make 1.0.
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | byte();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // At most 47 bytes, fewer when the input ends first. They are taken as they come, so a text
    // may hold zero bytes or be invalid UTF-8.
    std::string text() {
        const size_t n = byte() % 48;
        std::string out;
        for (size_t i = 0; i < n && !done(); ++i)
            out += char(byte());
        return out;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// One table serves colours, composite modes, line styles, fonts, alignments and pattern repeats
// alike, so a setter is often handed a word meant for another and has to cope with it.
const char* const kWords[] = {"red",
                              "rgba(0,0,0,0.5)",
                              "#abc",
                              "nonsense",
                              "source-over",
                              "destination-out",
                              "copy",
                              "xor",
                              "multiply",
                              "round",
                              "bevel",
                              "square",
                              "center",
                              "end",
                              "top",
                              "middle",
                              "bold 20px serif",
                              "1000000px a",
                              "italic 3em monospace",
                              "repeat-x",
                              "no-repeat",
                              "1px",
                              "-2em",
                              "low"};

// A number as a small int (the C++ conversion of a double past int's range is undefined).
int smallInt(double v, int modulus) {
    // fmod keeps the sign and stays strictly inside the modulus: 4096 with 100 gives 96, and
    // -250.5 with 200 gives -50. NaN and the infinities give 0.
    return std::isfinite(v) ? int(std::fmod(v, modulus)) : 0;
}

// A byte below 24 picks from the table. A larger one is used up, and the free text then takes its
// length from the next byte.
std::string word(Program& p) {
    const uint8_t b = p.byte();
    if (b < sizeof kWords / sizeof kWords[0]) return kWords[b];
    return p.text();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::fuzz::prepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Declared outside the block below so that it outlives both canvases and its count can be read
    // once they are destroyed.
    auto memory = std::make_shared<CanvasMemory>();
    {
        Program p(data, size);
        std::array<std::unique_ptr<CanvasRenderingContext2D>, 2> canvases;
        // Both canvases draw on the same memory count, and each can serve as the picture or
        // pattern source of the other.
        canvases[0] = std::make_unique<CanvasRenderingContext2D>(memory, 64, 48);
        canvases[1] = std::make_unique<CanvasRenderingContext2D>(memory, 16, 16);
        std::vector<uint8_t> pixels;
        // The cap on steps bounds a run's time however long the input is.
        for (int step = 0; step < 256 && !p.done(); ++step) {
            const uint8_t op = p.byte();
            // The low bit picks the canvas and the other seven pick the call: 57 is canvas 1 and
            // case 28, which draws canvas 0 onto it. Renumbering the cases or changing the 40
            // gives saved inputs a different meaning.
            CanvasRenderingContext2D& c = *canvases[op & 1];
            auto n = [&] { return p.number(); };
            switch ((op >> 1) % 40) {
                case 0: {
                    // Sizes mostly small, sometimes past the bounds.
                    const uint8_t b = p.byte();
                    // With the top bit set the width comes from a number and may be negative or as
                    // large as 1048575 either way; otherwise it is 0 to 95. The height is always 0
                    // to 95, so empty canvases occur too.
                    const int w = b & 0x80 ? smallInt(p.number(), 1 << 20) : b % 96;
                    c.setSize(w, p.byte() % 96);
                    break;
                }
                case 1:
                    // Nothing pairs saves with restores: a program may restore with nothing saved,
                    // or save at every one of its steps.
                    c.save();
                    break;
                case 2:
                    c.restore();
                    break;
                case 3:
                    c.translate(n(), n());
                    break;
                case 4:
                    c.rotate(n());
                    break;
                case 5:
                    c.scale(n(), n());
                    break;
                case 6:
                    // The six numbers need not make an invertible matrix; six zero bytes make one
                    // of all zeros. Later drawing and hit tests then run under it.
                    c.transform(n(), n(), n(), n(), n(), n());
                    break;
                case 7:
                    c.setTransform(n(), n(), n(), n(), n(), n());
                    break;
                case 8:
                    c.beginPath();
                    break;
                case 9:
                    c.path().moveTo(n(), n());
                    break;
                case 10:
                    c.path().lineTo(n(), n());
                    break;
                case 11:
                    c.path().quadraticCurveTo(n(), n(), n(), n());
                    break;
                case 12:
                    c.path().bezierCurveTo(n(), n(), n(), n(), n(), n());
                    break;
                case 13:
                    c.path().arcTo(n(), n(), n(), n(), n());
                    break;
                case 14:
                    c.path().arc(n(), n(), n(), n(), n(), p.byte() & 1);
                    break;
                case 15:
                    c.path().ellipse(n(), n(), n(), n(), n(), n(), n(), p.byte() & 1);
                    break;
                case 16: {
                    // The radii are read before the call, so their bytes come ahead of the
                    // rectangle's whatever order the compiler evaluates arguments in.
                    double radii[8];
                    for (double& r : radii)
                        r = n();
                    c.path().roundRect(n(), n(), n(), n(), radii);
                    break;
                }
                case 17:
                    c.path().closePath();
                    break;
                case 18:
                    c.fill(p.byte() & 1 ? FillRule::EvenOdd : FillRule::NonZero);
                    break;
                case 19:
                    c.stroke();
                    break;
                case 20:
                    c.clip(p.byte() & 1 ? FillRule::EvenOdd : FillRule::NonZero);
                    break;
                case 21:
                    // The answers are dropped; what is tested is that both calls return for any
                    // point and path.
                    c.isPointInPath(n(), n(), FillRule::NonZero);
                    c.isPointInStroke(n(), n());
                    break;
                case 22:
                    c.fillRect(n(), n(), n(), n());
                    break;
                case 23:
                    c.strokeRect(n(), n(), n(), n());
                    break;
                case 24:
                    c.clearRect(n(), n(), n(), n());
                    break;
                case 25:
                    if (p.byte() & 1)
                        c.setFillColor(word(p));
                    else
                        c.setStrokeColor(word(p));
                    break;
                case 26: {
                    Gradient g;
                    // The remainder keeps the cast within the values 0 to 2.
                    g.kind = Gradient::Kind(p.byte() % 3);
                    for (double& v : g.p)
                        v = n();
                    // Up to four stops, added in input order and not sorted by offset. A finite
                    // number folds into 0 up to but not including 1: 0.5 stays 0.5 and -100 gives
                    // 0.
                    const int stops = p.byte() % 5;
                    for (int i = 0; i < stops; ++i)
                        g.stops.push_back(
                            {std::fmod(std::abs(n()), 1.0), {p.byte(), p.byte(), p.byte(), 1}});
                    // A gradient with a non-finite coordinate is not set, as a browser refuses to
                    // create one. Its bytes have been read by then, so the next step starts at the
                    // same place either way.
                    bool finite = true;
                    for (double v : g.p)
                        finite = finite && std::isfinite(v);
                    if (finite) c.setFillGradient(g);
                    break;
                }
                case 27: {
                    // Flipping the low bit gives the canvas that is not being drawn on.
                    CanvasRenderingContext2D& other = *canvases[(op & 1) ^ 1];
                    // Without a snapshot the arguments are never read, so their bytes become the
                    // next steps of the program.
                    if (auto source = other.snapshot())
                        c.setStrokePattern(*source, word(p), Matrix{n(), n(), n(), n(), n(), n()});
                    break;
                }
                case 28: {
                    CanvasRenderingContext2D& other = *canvases[(op & 1) ^ 1];
                    // The eight numbers are the source and destination rectangles, so either may
                    // be empty, negative in size or far outside its canvas.
                    if (auto source = other.snapshot())
                        c.drawImage(*source, n(), n(), n(), n(), n(), n(), n(), n());
                    break;
                }
                case 29:
                    // Numbers outside 0 to 1 and words that name no composite mode are passed on
                    // as they are; the context has to deal with them.
                    c.setGlobalAlpha(n());
                    c.setGlobalCompositeOperation(word(p));
                    break;
                case 30:
                    c.setLineWidth(n());
                    c.setLineCap(word(p));
                    c.setLineJoin(word(p));
                    c.setMiterLimit(n());
                    break;
                case 31: {
                    std::vector<double> dashes(p.byte() % 8);
                    for (double& d : dashes)
                        d = n();
                    // One byte value in 256 swaps the short list for 100000 dashes of 0.01, 1000
                    // units in all, so that stroking meets a pattern with a huge number of pieces.
                    if (p.byte() == 255) dashes.assign(100000, 0.01);
                    c.setLineDash(dashes);
                    c.setLineDashOffset(n());
                    break;
                }
                case 32:
                    c.setShadowColor(word(p));
                    c.setShadowBlur(n());
                    c.setShadowOffsetX(n());
                    c.setShadowOffsetY(n());
                    break;
                case 33:
                    c.setFont(word(p));
                    c.setTextAlign(word(p));
                    c.setTextBaseline(word(p));
                    c.setLetterSpacing(word(p));
                    break;
                case 34: {
                    const std::string t = p.text();
                    // Filling goes without a maximum width and stroking with one, so both forms of
                    // the argument are used.
                    if (p.byte() & 1)
                        c.fillText(t, n(), n(), std::nullopt);
                    else
                        c.strokeText(t, n(), n(), n());
                    break;
                }
                case 35: {
                    // The check below rejects an infinite width as well as NaN.
                    const auto m = c.measureText(p.text());
                    // Negative letter spacing can make a width negative, as in a browser; never
                    // NaN.
                    if (!std::isfinite(m.width)) canvasFuzzFinding("a text measured as no number");
                    break;
                }
                // Sides are 1 to 32, never 0.
                case 36: {
                    const int w = 1 + p.byte() % 32, h = 1 + p.byte() % 32;
                    // The corner lies from -99 to 99 each way, so the area read may be partly or
                    // wholly off the canvas.
                    const int x = smallInt(p.number(), 100), y = smallInt(p.number(), 100);
                    // Four bytes a pixel, sized for the whole area asked: 32 by 32 takes 4096. The
                    // buffer must cover the parts that fall off the canvas too.
                    pixels.assign(size_t(w) * size_t(h) * 4, 0xEE);
                    c.getImageData(x, y, w, h, pixels.data());
                    break;
                }
                case 37: {
                    const int w = 1 + p.byte() % 32, h = 1 + p.byte() % 32;
                    // Pixels the input is too short to supply are filled with zeros, so the buffer
                    // always matches w and h.
                    std::vector<uint8_t> in(size_t(w) * size_t(h) * 4);
                    for (auto& b : in)
                        b = p.byte();
                    const int dx = smallInt(p.number(), 200), dy = smallInt(p.number(), 200);
                    // The part of the picture to be written may start before it and have a
                    // negative width or height, each value lying from -49 to 49.
                    const int x = smallInt(p.number(), 50), y = smallInt(p.number(), 50);
                    const int dw = smallInt(p.number(), 50), dh = smallInt(p.number(), 50);
                    c.putImageData(in.data(), w, h, dx, dy, x, y, dw, dh);
                    break;
                }
                case 38:
                    // rfind with position 0 tests only the start of the string. The prefix is
                    // required at any canvas size and any quality number, NaN included.
                    if (c.toDataURL(p.byte() & 1 ? "image/jpeg" : "image/png", n())
                            .rfind("data:", 0) != 0)
                        canvasFuzzFinding("a data URL that is not one");
                    break;
                case 39:
                    c.reset();
                    break;
            }
            // Checked after every step, so a finding names the call that just ran. Only the canvas
            // it acted on can have gained points.
            if (c.path().pointCount() > platform::web::canvas::CanvasPath::kMaxPoints)
                canvasFuzzFinding("a path past its bound");
            // The limit is on the total for both canvases, not on each.
            if (memory->pixels > CanvasMemory::kMaxPixels)
                canvasFuzzFinding("canvases holding more pixels than a page may");
        }
    }
    // Both canvases are gone by here, so anything left was counted when taken and not when
    // released.
    if (memory->pixels != 0) canvasFuzzFinding("canvas memory not given back");
    return 0;
}
