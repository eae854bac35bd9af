#include "platform/ui/Bundle.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/foundation/PropertyList.h"

#include "platform/ui/View.h"

namespace platform::ui {

namespace {

std::filesystem::path& overrideDirectory() {
    static std::filesystem::path directory;
    return directory;
}

// Pictures by name, shared while anything holds them. A picture nothing shows any more (a
// finished tutorial's full-screen pages, 843 KB each) is let go, and decoded again if it is named
// again: the cache never holds a screen's pictures past the screen.
std::map<std::string, std::weak_ptr<const render::Image>>& imageCache() {
    static std::map<std::string, std::weak_ptr<const render::Image>> cache;
    return cache;
}

}  // namespace

void setBundleDirectory(const std::filesystem::path& directory) {
    assertMainThread("setBundleDirectory");
    overrideDirectory() = directory;
    imageCache().clear();
}

std::filesystem::path bundleDirectory() {
    if (!overrideDirectory().empty()) return overrideDirectory();
    if (const char* env = std::getenv("QEN_BUNDLE_DIR"); env && *env) return env;
    // The running executable's folder does not change while it runs: looked up once.
    static const auto& beside = *new std::filesystem::path([] {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::filesystem::path("resources") : exe.parent_path() / "resources";
    }());
    return beside;
}

const Dictionary& infoDictionary() {
    static std::mutex mutex;
    static auto& read =
        *new std::map<std::filesystem::path, Dictionary>();  // read from any thread, to the end
    const std::filesystem::path folder = bundleDirectory();
    std::lock_guard lock(mutex);
    auto it = read.find(folder);
    if (it == read.end()) {
        std::optional<Value> value = plist::readFile(folder / "Info.plist");
        it =
            read.emplace(folder, value && value->dictionary() ? *value->dictionary() : Dictionary{})
                .first;
    }
    return it->second;
}

ImageRef imageNamed(const std::string& name) {
    assertMainThread("imageNamed");
    if (name.empty()) return nullptr;
    auto& cache = imageCache();
    if (auto it = cache.find(name); it != cache.end()) {
        if (ImageRef held = it->second.lock()) return held;
    }
    std::filesystem::path file = bundleDirectory() / name;
    if (!std::filesystem::path(name).has_extension()) file += ".png";
    auto image = render::Image::fromFile(file, render::Image::kPictureScale);
    if (!image) return nullptr;
    auto ref = std::make_shared<const render::Image>(std::move(*image));
    std::erase_if(cache, [](const auto& entry) { return entry.second.expired(); });
    cache[name] = ref;
    return ref;
}

}  // namespace platform::ui
