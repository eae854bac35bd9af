#include "platform/web/Page.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/web/Engine.h"
#include "platform/web/HTMLParser.h"
#include "platform/web/ScriptValues.h"
#include "platform/web/style/StyleComputer.h"

namespace platform::web {

namespace {

// The pages whose scripts may still call into them, by id.
std::unordered_map<uint64_t, void*>& livePages() {
    static std::unordered_map<uint64_t, void*> pages;
    return pages;
}
uint64_t& lastPageId() {
    static uint64_t id = 0;
    return id;
}

// A document that is a video (a link to a clip): shown as a page of that video alone, filling
// the view on black and playing at once; a tap pauses and plays it again.
bool isVideoDocument(const net::HTTPURLResponse& response) {
    return response.MIMEType().rfind("video/", 0) == 0 &&
           (!response.isHTTP() || response.statusCode() < 400);
}

std::string videoDocument(const net::URL& url) {
    std::string src;
    for (char c : url.absoluteString()) {
        switch (c) {
            case '&':
                src += "&amp;";
                break;
            case '"':
                src += "&quot;";
                break;
            case '<':
                src += "&lt;";
                break;
            case '>':
                src += "&gt;";
                break;
            default:
                src += c;
        }
    }
    return "<html style=\"height:100%\"><body style=\"margin:0;height:100%;"
           "background-color:#000000\"><video autoplay src=\"" +
           src +
           "\" style=\"display:block;width:100%;height:100%\" "
           "onclick=\"if (this.paused) this.play(); else this.pause();\"></video></body></html>";
}

}  // namespace

dom::Node* buildNode(const HTMLNode& node, dom::Document& document, uint32_t& nextId) {
    const uint32_t id = nextId++;
    if (node.kind == HTMLNode::Kind::Text)
        return document.createNode(id, dom::Node::Type::Text, node.text);
    if (node.kind == HTMLNode::Kind::Comment)
        return document.createNode(id, dom::Node::Type::Comment, node.text);
    dom::Node* made = document.createNode(id, dom::Node::Type::Element, node.name);
    for (const auto& [name, value] : node.attributes)
        document.setAttribute(made, name, value);
    for (const auto& child : node.children)
        document.insertBefore(made, buildNode(*child, document, nextId), nullptr);
    return made;
}

JSValueRef nodeItem(JSContextRef ctx, dom::Node& node, JSValueRef children) {
    JSValueRef idValue = engine().JSValueMakeNumber(ctx, node.id());
    if (node.isText()) {
        JSValueRef items[] = {idValue, makeString(ctx, node.data())};
        return makeArray(ctx, 2, items);
    }
    if (!node.isElement()) {
        JSValueRef items[] = {idValue, engine().JSValueMakeNull(ctx), makeString(ctx, node.data())};
        return makeArray(ctx, 3, items);
    }
    JSObjectRef attrs = engine().JSObjectMake(ctx, nullptr, nullptr);
    if (!attrs) return nullptr;
    engine().JSObjectSetPrototype(ctx, attrs, engine().JSValueMakeNull(ctx));
    for (const auto& [name, value] : node.attributes())
        setProperty(ctx, attrs, name.c_str(), makeString(ctx, value));
    JSValueRef items[] = {idValue, makeString(ctx, node.localName()), attrs, children};
    return makeArray(ctx, children ? 4 : 3, items);
}

namespace {

// The item of `node` with its children's, all the way down.
JSValueRef treeValue(JSContextRef ctx, dom::Node& node) {
    if (ScriptTurn::expired()) return nullptr;
    if (!node.isElement()) return nodeItem(ctx, node, nullptr);
    // On the stack, where the collector sees them, while the rest is made.
    KeptValues kids(ctx);
    for (dom::Node* child = node.firstChild(); child; child = child->nextSibling()) {
        JSValueRef value = treeValue(ctx, *child);
        if (!value) return nullptr;
        kids.add(value);
    }
    JSObjectRef children = kids.array();
    return children ? nodeItem(ctx, node, children) : nullptr;
}

}  // namespace

JSObjectRef treeList(JSContextRef ctx,
                     const std::vector<std::unique_ptr<HTMLNode>>& nodes,
                     dom::Document& document,
                     uint32_t& nextId) {
    std::vector<dom::Node*> made;
    for (const auto& node : nodes)
        made.push_back(buildNode(*node, document, nextId));
    KeptValues trees(ctx);
    for (dom::Node* node : made) {
        JSValueRef value = node ? treeValue(ctx, *node) : nullptr;
        if (!value) return nullptr;
        trees.add(value);
    }
    return trees.array();
}

PageViewport PageViewport::of(const WebView* view) {
    const ui::Size size = view ? view->bounds().size : ui::Size();
    return {size.width > 0 ? size.width : 320, size.height > 0 ? size.height : 480};
}

WebView::Page::Page(WebView* view, Entry entry, net::URL url)
    : view(view), entry(std::move(entry)), documentURL(std::move(url)), id(++lastPageId()) {
    livePages().emplace(id, this);
}

namespace {
constexpr unsigned kBridgeIndexBits = 16;
uintptr_t bridgePrivate(JSObjectRef function) {
    return reinterpret_cast<uintptr_t>(engine().JSObjectGetPrivate(function));
}
}  // namespace

WebView::Page* WebView::Page::from(JSObjectRef function) {
    // A function made ahead belongs to no page yet, and is called on the maker's thread: the
    // main thread's table of pages is not read there.
    const uint64_t id = pageIdOf(function);
    return id == 0 ? nullptr : withId(id);
}

uint64_t WebView::Page::pageIdOf(JSObjectRef function) {
    return static_cast<uint64_t>(bridgePrivate(function) >> kBridgeIndexBits);
}

size_t WebView::Page::bridgeIndexOf(JSObjectRef function) {
    return static_cast<size_t>(bridgePrivate(function) & ((uintptr_t(1) << kBridgeIndexBits) - 1));
}

WebView::Page* WebView::Page::withId(uint64_t id) {
    auto it = livePages().find(id);
    return it == livePages().end() ? nullptr : static_cast<Page*>(it->second);
}

void* WebView::Page::bridgeData(uint64_t pageId, size_t index) {
    static_assert(sizeof(uintptr_t) == 8, "a page's id and a bridge index share the pointer");
    return reinterpret_cast<void*>(static_cast<uintptr_t>(pageId << kBridgeIndexBits | index));
}

void WebView::Page::close() {
    view = nullptr;
    livePages().erase(id);
    while (!videos.empty())
        dropVideo(videos.begin()->first);
    queuedLoads.clear();
    refusedLoads.clear();
    auto running = std::move(loaders);
    loaders.clear();
    for (auto& [raw, load] : running)
        load.loader->cancel();
    for (auto& [id, frame] : frames)
        frame->close();
    frames.clear();
    for (auto& [id, timer] : timers)
        timer->invalidate();
    timers.clear();
    if (resumeTimers) resumeTimers->invalidate();
    resumeTimers.reset();
    if (budgetWait) budgetWait->invalidate();
    budgetWait.reset();
    waitingTimers.clear();
    waitingTimerIds.clear();
    for (auto& [id, timer] : requestTimeouts)
        timer->invalidate();
    requestTimeouts.clear();
    if (drawingHoldTimer) drawingHoldTimer->invalidate();
    drawingHoldTimer.reset();
    wakeForDelayedMotion(std::nullopt);
    if (ctx) {
        for (auto& [source, function] : ownerFunctions)
            engine().JSValueUnprotect(ctx, function);
        ownerFunctions.clear();
        engine().JSGlobalContextRelease(ctx);
        ctx = nullptr;
    }
    if (group) {
        engine().JSContextGroupRelease(group);
        group = nullptr;
    }
}

JSValueRef WebView::Page::evaluate(const std::string& script,
                                   const std::string& sourceURL,
                                   std::optional<std::string>* error) {
    if (!ctx) return nullptr;
    Turn turn(*this);
    JSStringRef source = makeJSString(script);
    JSStringRef url = engine().JSStringCreateWithUTF8CString(sourceURL.c_str());
    JSValueRef exception = nullptr;
    JSValueRef result = engine().JSEvaluateScript(ctx, source, nullptr, url, 1, &exception);
    engine().JSStringRelease(source);
    engine().JSStringRelease(url);
    if (exception) {
        reportException(exception);
        if (error) *error = toString(ctx, exception);
        return nullptr;
    }
    return result;
}

JSObjectRef WebView::Page::ownerFunction(const std::string& source) {
    if (!ctx) return nullptr;
    if (auto kept = ownerFunctions.find(source); kept != ownerFunctions.end()) return kept->second;
    if (ownerFunctions.size() >= kMostOwnerFunctions) return nullptr;
    JSValueRef value = evaluate(source, "");
    if (!ctx || !value || !engine().JSValueIsObject(ctx, value)) return nullptr;
    JSObjectRef function = engine().JSValueToObject(ctx, value, nullptr);
    if (!function || !engine().JSObjectIsFunction(ctx, function)) return nullptr;
    engine().JSValueProtect(ctx, function);
    ownerFunctions.emplace(source, function);
    return function;
}

void WebView::Page::reportException(JSValueRef exception) {
    logException(ctx, exception);
}

JSValueRef WebView::Page::callDom(const char* name, std::initializer_list<JSValueRef> list) {
    if (!ctx) return nullptr;
    Turn turn(*this);
    // On the stack, where the collector sees them.
    JSValueRef args[5] = {};
    size_t count = 0;
    for (JSValueRef v : list) {
        if (count < 5) args[count++] = v;
    }
    JSObjectRef global = engine().JSContextGetGlobalObject(ctx);
    JSObjectRef domObject = objectValue(ctx, getProperty(ctx, global, "__dom"));
    JSObjectRef fn = objectValue(ctx, getProperty(ctx, domObject, name));
    if (!domObject || !fn) return nullptr;
    JSValueRef exception = nullptr;
    JSValueRef result =
        engine().JSObjectCallAsFunction(ctx, fn, domObject, count, args, &exception);
    if (exception) {
        reportException(exception);
        return nullptr;
    }
    return result;
}

void WebView::Page::start() {
    auto self = shared_from_this();
    if (entry.html) {
        Queue::main()->async([self] {
            if (self->view) self->run(*self->entry.html);
        });
        return;
    }
    if (entry.request.url.scheme() == "about") {
        Queue::main()->async([self] {
            if (self->view) self->run("");
        });
        return;
    }
    if (entry.fromPage && entry.request.url.scheme() == "file" &&
        !isInLocalFolder(entry.request.url)) {
        // A page may not open the device's files: it fails as a missing file.
        const std::string url = entry.request.url.absoluteString();
        logRefusedLoad(url);
        Queue::main()->async([self, url] {
            if (self->view)
                self->view->pageDidFail(*self,
                                        net::makeURLError(net::kURLErrorFileDoesNotExist, url));
        });
        return;
    }
    net::URLRequest request = entry.request;
    if (!request.valueForHeader("User-Agent")) request.setValueForHeader("User-Agent", userAgent());
    std::weak_ptr<Page> weak = self;
    load(
        request,
        [weak](const std::optional<net::HTTPURLResponse>& response, const Data& data,
               const std::optional<Error>& error) {
            auto page = weak.lock();
            if (!page || !page->view) return;
            if (error) {
                page->view->pageDidFail(*page, *error);
                return;
            }
            if (response) page->documentURL = response->url();
            page->response = response;
            if (response && isVideoDocument(*response)) {
                // A frame does not play a video document: it would take the screen's decoder
                // for a box an ad rarely means to show.
                page->run(page->isFrame() ? "" : videoDocument(page->documentURL));
                return;
            }
            page->run(std::string(reinterpret_cast<const char*>(data.data()), data.size()));
        },
        nullptr,
        // A video is played as it arrives, by its own load: the document's stops at the
        // answer's head.
        isVideoDocument);
}

// Seconds of parsing after which the page's scripts start in a later turn of the run loop.
constexpr double kLongParse = 0.05;

void WebView::Page::run(const std::string& html) {
    makeContext();
    if (isFrame()) takeFrameMargins();
    bool quirks = false;
    // Parsing takes the page's share of the thread as its scripts do: after a long parse the
    // first script waits for a later turn instead of adding its own limit to it.
    const double parseBegan = Clock::now();
    auto tree = parseHTMLDocument(html, &quirks);
    document.setQuirksMode(quirks);
    // The script's objects for the parsed nodes are made as it reaches them (__dom.load).
    if (dom::Node* root = buildNode(*tree, document, nextNodeId))
        document.insertBefore(&document.root(), root, nullptr);
    const double parsing = Clock::now() - parseBegan;
    budget->charge(parsing);
    makeStyle();
    if (parent.expired()) holdDrawingForHeadSheets();
    // One turn starts the document: the view's size, its visibility (a view in no window shows
    // a hidden page from the start), its pictures, videos and frames; it answers the scripts.
    JSObjectRef list = nullptr;
    if (ctx && view) {
        const PageViewport viewport = this->viewport();
        list =
            objectValue(ctx, callDom("load", {engine().JSValueMakeNumber(ctx, viewport.width),
                                              engine().JSValueMakeNumber(ctx, viewport.height),
                                              engine().JSValueMakeBoolean(ctx, !view->window())}));
    }
    // The frames' navigations may have closed the page.
    if (!ctx) return;
    for (unsigned i = 0, count = lengthOf(ctx, list, kMostListed); i < count; ++i) {
        JSObjectRef item = objectValue(ctx, elementAt(ctx, list, i));
        if (!item) continue;
        JSValueRef src = elementAt(ctx, item, 0);
        std::optional<std::string> source;
        if (src && !engine().JSValueIsNull(ctx, src)) source = toString(ctx, src);
        scripts.emplace_back(source, toString(ctx, elementAt(ctx, item, 1)));
    }
    // After a long parse the thread comes back before the first script, as a browser's parser
    // yields: the parse and a script's limit never add up in one turn.
    if (parsing > kLongParse) {
        std::weak_ptr<Page> weak = shared_from_this();
        Queue::main()->async([weak] {
            if (auto page = weak.lock(); page && page->ctx) page->runScripts();
        });
        return;
    }
    runScripts();
}

void WebView::Page::runScripts() {
    while (ctx && nextScript < scripts.size()) {
        // A script runs after the style sheets before it have arrived, as in a browser.
        if (style && style->sheetsPending()) {
            std::weak_ptr<Page> weak = shared_from_this();
            style->whenSheetsLoaded([weak] {
                Queue::main()->async([weak] {
                    if (auto page = weak.lock(); page && page->ctx) page->runScripts();
                });
            });
            return;
        }
        // Past the page's share of the thread the next script waits as its timers do: a run of
        // scripts that each reach the limit holds the thread for one limit at a time, not all.
        if (waitForBudget(&Page::runScripts)) return;
        auto [src, text] = scripts[nextScript++];
        if (src) {
            fetch(*src, [src = *src](Page& p, std::optional<Data> body, bool refused) {
                if (body) {
                    p.evaluate(
                        std::string(reinterpret_cast<const char*>(body->data()), body->size()),
                        src);
                } else if (!refused) {
                    platform::log("WebView console error: failed to load script " + src);
                }
                p.runScripts();
            });
            return;
        }
        evaluate(text, documentURL.absoluteString());
    }
    if (!ctx || finished) return;
    finished = true;
    // After the navigations the scripts queued have been offered.
    std::weak_ptr<Page> weak = shared_from_this();
    Queue::main()->async([weak] {
        auto page = weak.lock();
        if (!page || !page->ctx) return;
        page->callDom("contentLoaded");
        // The load event waits for the style sheets in flight.
        if (page->style && page->style->sheetsPending()) {
            page->style->whenSheetsLoaded([weak] {
                Queue::main()->async([weak] {
                    if (auto p = weak.lock(); p && p->ctx) p->layOutForLoad();
                });
            });
        } else {
            page->layOutForLoad();
        }
    });
}

bool WebView::Page::waitForBudget(void (Page::*next)()) {
    if (budget->availableAt() <= Clock::now()) return false;
    afterBudget(&Page::budgetWait, next);
    return true;
}

void WebView::Page::afterBudget(std::shared_ptr<Timer> Page::*slot, void (Page::*next)()) {
    std::weak_ptr<Page> weak = shared_from_this();
    this->*slot = Timer::scheduled(std::max(0.0, budget->availableAt() - Clock::now()), false,
                                   [weak, slot, next](Timer&) {
                                       auto page = weak.lock();
                                       if (!page || !page->ctx) return;
                                       (page.get()->*slot).reset();
                                       (page.get()->*next)();
                                   });
}

void WebView::Page::layOutForLoad() {
    if (waitForBudget(&Page::layOutForLoad)) return;
    // The document styled and laid out with its sheets: the pictures its styles name start
    // loading, and the load event waits for them too. The layout is the page's use of the
    // thread as its scripts are.
    const double began = Clock::now();
    laidOut();
    if (!ctx) return;
    budget->charge(Clock::now() - began);
    fireLoadEvent();
}

void WebView::Page::fireLoadEvent() {
    if (waitForBudget(&Page::fireLoadEvent)) return;
    // false: the load event waits for pictures, and loadFinished follows it.
    JSValueRef fired = callDom("loaded");
    if (fired && !engine().JSValueIsUndefined(ctx, fired) &&
        !engine().JSValueToBoolean(ctx, fired)) {
        loadAwaitsPictures = true;
        return;
    }
    loadEventFired = true;
    stylePicturesAwaited.clear();
    if (view) view->pageDidFinish(*this);
}

void WebView::Page::makeStyle() {
    std::weak_ptr<Page> weak = shared_from_this();
    style = std::make_unique<PageStyle>(
        document, baseURL().absoluteString(),
        [weak](const std::string& url, SheetCORS cors,
               std::function<void(std::optional<FetchedSheet>)> done) {
            if (auto page = weak.lock()) page->fetchSheet(url, cors, std::move(done));
        },
        [](const std::string& ref, const std::string& base) -> std::optional<std::string> {
            auto baseURL = net::URL::parse(base);
            if (!baseURL) return std::nullopt;
            auto url = net::URL::resolve(ref, *baseURL);
            if (!url) return std::nullopt;
            return url->absoluteString();
        });
    style->computer().setHost(&host);
    layout = std::make_unique<layout::PageLayout>(document, style->computer(), host);
    // A change may start transitions and animations: the next frame restyles and sees.
    style->setMutationListener([this](const dom::Mutation& mutation) {
        if (layout) layout->mutated(mutation);
        requestFrame();
    });
    // The script hears the size in the document's first turn (run).
    if (view) styleViewport();
}

PageViewport WebView::Page::styleViewport() {
    const PageViewport viewport = this->viewport();
    style->setViewport(viewport.width, viewport.height, PageViewport::kDevicePixelRatio);
    return viewport;
}

// The view's size reaches media queries and viewport units, and the page's script.
void WebView::Page::updateViewport() {
    if (!style || !view) return;
    const PageViewport viewport = styleViewport();
    if (ctx)
        callDom("viewport", {engine().JSValueMakeNumber(ctx, viewport.width),
                             engine().JSValueMakeNumber(ctx, viewport.height)});
}

// An accepted frame navigation: the frame's document loads and runs in a page of its own.
void WebView::Page::loadFrame(double id, net::URLRequest request) {
    const std::string& scheme = request.url.scheme();
    if (!view || (scheme != "http" && scheme != "https" && scheme != "about")) return;
    auto old = frames.find(id);
    if (depth >= kMaxFrameDepth || (old == frames.end() && framesInView() >= kMaxFrames)) {
        platform::log("WebView console error: too many frames, not loading " +
                      request.url.absoluteString());
        return;
    }
    if (old != frames.end()) old->second->close();
    request.setValueForHeader("Referer", documentURL.absoluteString());
    auto frame = std::make_shared<Page>(view, Entry{request, std::nullopt}, request.url);
    frame->parent = shared_from_this();
    frame->frameId = id;
    frame->depth = depth + 1;
    frame->budget = budget;
    frames[id] = frame;
    frame->start();
}

// The styled document laid out in the view (restyled and laid out again only after a
// change), or null before the document is built.
layout::PageLayout* WebView::Page::laidOut(bool forScript) {
    if (!style || !layout) return nullptr;
    auto& computer = style->computer();
    // A script's question ends with its turn rather than finish a long restyle or layout.
    const std::function<bool()> turnOver = [] { return ScriptTurn::expired(); };
    const bool restyled = computer.updateStyle(forScript ? turnOver : nullptr);
    if (computer.animations().wantsFrame()) requestFrame();
    if (!restyled) return nullptr;
    const PageViewport viewport = this->viewport();
    layout->setViewport(float(viewport.width), float(viewport.height));
    style::StyleDamage damage;
    if (forScript) {
        damage = layout->update(turnOver);
        if (layout->needsLayout()) return nullptr;
    } else {
        damage = layout->update();
    }
    // A restyle that changed painting only may still name new background pictures.
    const bool changed = damage != style::StyleDamage::None;
    if (isFrame()) {
        layout->setPageScroll(frameScroll);
    } else if (view) {
        const ui::Point scroll = view->scrollView()->contentOffset();
        layout->setPageScroll({float(scroll.x), float(scroll.y)});
    }
    if (changed) loadStylePictures();
    if (!frames.empty()) sizeFrames();
    if (changed) loadFonts();
    // Laid out again, or snapped otherwise: the snap containers rest at their snap positions
    // in the new geometry.
    if (damage >= style::StyleDamage::Snap && layout->root()) resnapScrollContainers();
    return layout.get();
}

void WebView::Page::holdDrawingForHeadSheets() {
    style->blockRenderingOnHeadSheets();
    if (!style->renderBlocked()) {
        drawingReleased = true;
        return;
    }
    std::weak_ptr<Page> weak = shared_from_this();
    drawingHoldTimer = Timer::scheduled(kStyleSheetsHoldDrawing, false, [weak](Timer&) {
        if (auto page = weak.lock()) page->drawingReleased = true;
    });
}

bool WebView::Page::holdsBackDrawing() {
    if (drawingReleased) return false;
    if (style && style->renderBlocked()) return true;
    drawingReleased = true;
    if (drawingHoldTimer) drawingHoldTimer->invalidate();
    drawingHoldTimer.reset();
    return false;
}

std::optional<PictureSource> WebView::Page::pictureSource(const dom::Node& img) const {
    const PageViewport viewport = this->viewport();
    const style::MediaEnvironment environment{viewport.width, viewport.height,
                                              PageViewport::kDevicePixelRatio};
    auto source = choosePictureSource(img, environment);
    if (source) {
        // An empty or blank URL is no picture, as an empty src is.
        const auto first = source->url.find_first_not_of(" \t\n\r\f");
        if (first == std::string::npos) source->url.clear();
    }
    return source;
}

std::string WebView::Page::resolvedURL(const std::string& text) const {
    auto url = net::URL::resolve(text, baseURL());
    return url ? url->absoluteString() : std::string();
}

void WebView::Page::markScriptObject(uint32_t id) {
    if (id >= scriptObjects.size()) scriptObjects.resize(id + 1);
    scriptObjects[id] = true;
}

void WebView::Page::releaseNode(uint32_t id) {
    dom::Node* released = document.node(id);
    if (!released || released->isConnected()) return;
    // A stack, not recursion: a subtree of any depth.
    std::vector<dom::Node*> gone{released};
    while (!gone.empty()) {
        dom::Node* n = gone.back();
        gone.pop_back();
        for (dom::Node* child = n->firstChild(); child; child = child->nextSibling())
            if (!hasScriptObject(child->id())) gone.push_back(child);
        if (n->id() < scriptObjects.size()) scriptObjects[n->id()] = false;
        document.release(n->id());
    }
}

dom::Node* WebView::Page::node(double id) {
    if (id == 0) return &document.root();
    if (!(id > 0 && id <= double(UINT32_MAX))) return nullptr;
    return document.node(static_cast<uint32_t>(id));
}

}  // namespace platform::web
