// A page's web fonts: its faces found in its style, loaded when its text needs them, under
// its loads' rules, and added to its own font set (layout/WebFonts.h).
#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <cmath>
#include <fstream>
#include <set>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/web/Engine.h"
#include "platform/web/Page.h"
#include "platform/web/ScriptValues.h"
#include "platform/web/layout/Box.h"
#include "platform/web/style/StyleComputer.h"

namespace platform::web {

namespace {

// Only ASCII letters are folded; the other bytes of a UTF-8 name pass through unchanged.
// loadFontFamily() and fontFamilyReady() compare against this form, so their callers must pass a
// name already lowered this way.
std::string lowerFamily(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = char(g_ascii_tolower(c));
    return out;
}

// What tells two faces apart: their family and sources.
std::string faceKey(const style::FontFaceDescriptors& face) {
    // Weight range, slant and stretch range are part of the key as well, so the regular and bold
    // faces of one family get entries of their own. A source's format and the face's display are
    // not: two faces that differ only there share one entry, and the first one met is kept.
    std::string key = lowerFamily(face.family);
    for (const auto& source : face.sources) {
        key += '\n';
        // The prefix keeps an installed name apart from a URL spelled the same.
        key += source.local ? "local:" : "url:";
        key += source.url;
    }
    key += '\n' + std::to_string(face.weightMin) + ' ' + std::to_string(face.weightMax) +
           (face.italic ? " i " : " n ") + std::to_string(face.stretchMin) + ' ' +
           std::to_string(face.stretchMax);
    return key;
}

// The bytes of an installed face by its full or PostScript name (local()), within the web
// fonts' size bound.
std::optional<std::string> installedFace(const std::string& name) {
    std::optional<std::string> found;
    // The full name is asked for first, and the PostScript name only if that gave no usable file.
    for (const char* element : {FC_FULLNAME, FC_POSTSCRIPT_NAME}) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, element, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
        FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        FcChar8* file = nullptr;
        if (fonts && fonts->nfont > 0 &&
            FcPatternGetString(fonts->fonts[0], FC_FILE, 0, &file) == FcResultMatch) {
            std::ifstream in(reinterpret_cast<const char*>(file), std::ios::binary);
            std::string bytes;
            // Room for one byte past the bound tells a file that just fits from one that is too
            // large: a file of exactly the bound reads that many bytes and is kept, while a longer
            // one fills the extra byte and is dropped without being read to its end.
            bytes.resize(layout::kMaxWebFontBytes + 1);
            in.read(bytes.data(), std::streamsize(bytes.size()));
            bytes.resize(size_t(in.gcount()));
            if (bytes.size() <= layout::kMaxWebFontBytes) found = std::move(bytes);
        }
        // The file name points into this set, so the set is freed only after the file has been
        // read.
        if (fonts) FcFontSetDestroy(fonts);
        if (found) break;
    }
    return found;
}

// How long text may wait for a face before the face is no longer swapped in (font-display).
double swapPeriod(style::FontDisplay display) {
    switch (display) {
        // Seconds, compared with the time since the face's load started.
        case style::FontDisplay::Optional:
            return 0.1;
        case style::FontDisplay::Fallback:
            return 3;
        default:
            // Infinity: no elapsed time is greater, so faces with the other display values are
            // swapped in however late they come.
            return HUGE_VAL;
    }
}

}  // namespace

// Takes the style's faces into fontFaces, walks the box tree for the family names in use and
// starts the loads of those families. It needs a finished layout, since a face is loaded only when
// some box names its family. Calling it again is cheap: faces already started are passed over by
// their state.
void WebView::Page::loadFonts() {
    if (!style || !layout || !layout->root()) return;
    style::StyleComputer& computer = style->computer();
    const auto& faces = computer.fontFaces();
    if (faces.empty() && fontFaces.empty()) return;  // most pages: nothing to do
    // The faces are keyed again only when the style's set changed. Entries are not removed here,
    // and try_emplace leaves one that exists as it is, so a face that is loading or done keeps its
    // state and is not fetched twice.
    if (computer.fontFacesVersion() != fontFacesVersion) {
        fontFacesVersion = computer.fontFacesVersion();
        for (const auto& face : faces) {
            // Faces added by script count towards this bound too.
            if (fontFaces.size() >= layout::kMaxWebFaces * 4) break;
            fontFaces.try_emplace(faceKey(face), FontFaceLoad{face});
        }
    }
    // The families the boxes' styles name (each list once).
    std::set<std::string> used;
    // Boxes that share one family list share its pointer, so a thousand boxes with the same
    // inherited list cost one walk of its names.
    std::set<const void*> seen;
    // An explicit stack, so that a deeply nested tree does not use up the call stack.
    std::vector<const layout::Box*> boxes{layout->root()};
    while (!boxes.empty()) {
        const layout::Box* box = boxes.back();
        boxes.pop_back();
        const auto& families = box->style->inherited.fontFamily;
        if (families && seen.insert(families.get()).second) {
            for (const auto& f : *families)
                used.insert(lowerFamily(f.name));
        }
        for (const auto& child : box->children)
            boxes.push_back(child.get());
    }
    for (const std::string& family : used)
        loadFontFamily(family);
}

// Starts every face of the family not yet asked for, whatever its weight or slant, and tells
// whether there was one. The family must be in lowerFamily() form.
bool WebView::Page::loadFontFamily(const std::string& family) {
    bool started = false;
    // The keys are gathered first and looked up again one by one, so the loop does not hold an
    // iterator into the map while loadFontSource() runs.
    std::vector<std::string> keys;
    for (auto& [key, load] : fontFaces) {
        if (load.state == FontFaceLoad::State::Unloaded && lowerFamily(load.face.family) == family)
            keys.push_back(key);
    }
    for (const std::string& key : keys) {
        auto it = fontFaces.find(key);
        if (it == fontFaces.end()) continue;
        // Set before loadFontSource(), which may finish the face within the call: setting it
        // afterwards would overwrite Loaded or Failed with Loading.
        it->second.state = FontFaceLoad::State::Loading;
        // The swap period counts from here over all the face's sources together; moving on to the
        // next source does not restart it.
        it->second.started = Clock::now();
        started = true;
        loadFontSource(key);
    }
    return started;
}

// Tries the face's sources in order from nextSource until one is added or a fetch is under way. A
// fetch that fails calls this again, and when no source is left the face has failed.
void WebView::Page::loadFontSource(const std::string& key) {
    auto it = fontFaces.find(key);
    if (it == fontFaces.end()) return;
    FontFaceLoad& load = it->second;
    while (load.nextSource < load.face.sources.size()) {
        // The index moves on before the source is tried, so a later call takes the following one.
        // With a missing local face and two URLs, the first call passes the local one and fetches
        // the first URL, leaving nextSource at 2; if that fails, the next call fetches the second,
        // and a third call finds nothing left.
        const style::FontFaceSource source = load.face.sources[load.nextSource++];
        if (source.local) {
            // For a local source, url holds the installed face's name. No fetch is needed, so the
            // face is done before this call returns.
            if (auto bytes = installedFace(source.url)) {
                if (!fonts) fonts = std::make_unique<layout::FontSet>();
                if (fonts->add(load.face, *bytes)) {
                    fontFaceDone(key, true);
                    return;
                }
            }
            continue;
        }
        // A format that cannot be used is passed over before anything is downloaded.
        if (!style::isSupportedFontFormat(source.format)) continue;
        fetch(
            source.url,
            [key, url = source.url](Page& page, std::optional<Data> body, bool refused) {
                // The answer comes with the key alone, so the entry is looked up anew and the
                // answer dropped if it is gone.
                auto found = page.fontFaces.find(key);
                if (found == page.fontFaces.end()) return;
                if (body) {
                    if (!page.fonts) page.fonts = std::make_unique<layout::FontSet>();
                    std::string why;
                    const std::string_view bytes(reinterpret_cast<const char*>(body->data()),
                                                 body->size());
                    // An Optional face whose bytes come after 0.3 seconds is late, as 0.3 is more
                    // than 0.1. The test below then skips add(), yet the face still counts as
                    // loaded.
                    const bool late = Clock::now() - found->second.started >
                                      swapPeriod(found->second.face.display);
                    // A face that came after its swap period is not swapped in.
                    if (late || page.fonts->add(found->second.face, bytes, &why)) {
                        page.fontFaceDone(key, true);
                        return;
                    }
                    platform::log("WebView console error: failed to decode downloaded font " + url +
                                  " (" + why + ")");
                } else if (!refused) {
                    platform::log("WebView console error: failed to load font " + url);
                }
                // Reached when the body was missing, refused or could not be decoded: the next
                // source gets its turn.
                page.loadFontSource(key);
            },
            net::RequestLimits{int64_t(layout::kMaxWebFontBytes), 60});
        // One source is fetched at a time; the callback carries on from here.
        return;
    }
    fontFaceDone(key, false);
}

// The one place where a load ends: it records the outcome, has the layout measure again after a
// success, and queues the news for the script. After a failure the layout is left alone, since no
// font was added.
void WebView::Page::fontFaceDone(const std::string& key, bool loaded) {
    auto it = fontFaces.find(key);
    if (it == fontFaces.end()) return;
    it->second.state = loaded ? FontFaceLoad::State::Loaded : FontFaceLoad::State::Failed;
    // The page's text is measured again in its new font.
    if (loaded && layout) layout->fontsChanged();
    // The script hears at a later turn (a face may be done within a layout a script asked
    // for, or within its own call), as a promise settles.
    std::weak_ptr<Page> weak = shared_from_this();
    // The weak pointer lets the page go before the turn comes, and its context is checked again
    // then. The id is copied now, so the entry is not needed later.
    Queue::main()->async([weak, id = it->second.scriptId, loaded] {
        auto p = weak.lock();
        if (!p || !p->ctx) return;
        p->callDom("fontFaceDone", {engine().JSValueMakeNumber(p->ctx, id),
                                    engine().JSValueMakeBoolean(p->ctx, loaded)});
    });
}

// Faces still unloaded do not count, so one that no text needs does not keep this true.
bool WebView::Page::fontsLoading() const {
    for (const auto& [key, load] : fontFaces) {
        if (load.state == FontFaceLoad::State::Loading) return true;
    }
    return false;
}

// True once nothing more is to come for the family: its faces have each loaded or failed, or it
// has none here. An unloaded face makes it false even before its load starts.
bool WebView::Page::fontFamilyReady(const std::string& family) const {
    for (const auto& [key, load] : fontFaces) {
        if (lowerFamily(load.face.family) == family &&
            (load.state == FontFaceLoad::State::Loading ||
             load.state == FontFaceLoad::State::Unloaded))
            return false;
    }
    return true;
}

void WebView::Page::addScriptFontFace(double id, const style::FontFaceDescriptors& face) {
    if (fontFaces.size() >= layout::kMaxWebFaces * 4) return;
    // The id keeps a script's face apart from a style face, or another script's face, with the
    // same descriptors. An id of 7 ends the key with "script:7.000000", as to_string writes a
    // double.
    std::string key = faceKey(face) + "\nscript:" + std::to_string(id);
    auto [it, added] = fontFaces.try_emplace(key, FontFaceLoad{face});
    it->second.scriptId = id;
    // A repeated call for the same id leaves a load that is under way or done alone.
    if (it->second.state != FontFaceLoad::State::Unloaded) return;
    // Unlike a style's face, this one is loaded at once, whether or not any text names its family.
    it->second.state = FontFaceLoad::State::Loading;
    it->second.started = Clock::now();
    loadFontSource(key);
}

// The bytes are already here, so the face is decoded within this call and no source or swap period
// comes into it. The script still hears the outcome at a later turn, through fontFaceDone().
void WebView::Page::addScriptFontBytes(double id,
                                       const style::FontFaceDescriptors& face,
                                       const Data& bytes) {
    if (fontFaces.size() >= layout::kMaxWebFaces * 4) return;
    std::string key = faceKey(face) + "\nscript:" + std::to_string(id);
    auto [it, added] = fontFaces.try_emplace(key, FontFaceLoad{face});
    it->second.scriptId = id;
    it->second.state = FontFaceLoad::State::Loading;
    if (!fonts) fonts = std::make_unique<layout::FontSet>();
    std::string why;
    const bool ok = fonts->add(
        face, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why);
    if (!ok) platform::log("WebView console error: failed to decode font data (" + why + ")");
    fontFaceDone(key, ok);
}

}  // namespace platform::web
