/*
 * Keeps one process-wide table of classes and frameworks found by name, with one mutex over all of
 * it. Lookups copy out what they find (a Class, a std::any or a shared_ptr) before the lock goes,
 * so a later registration cannot change what a caller already holds. Questions about protocols and
 * operations climb the superclass chain through walkChain, while classNamed and createInstance
 * look at the named class alone. An absence mark moves a framework aside and blocks its name until
 * the marks are reset.
 */
#include "platform/runtime/Runtime.h"

#include <mutex>

#include "platform/foundation/StateResets.h"
#include "platform/runtime/RuntimeReset.h"

namespace platform::runtime {
namespace {

struct Table {
    std::mutex mutex;
    // The transparent std::less<> lets find and contains take a string_view without building a
    // std::string first.
    std::map<std::string, Class, std::less<>> classes;
    std::map<std::string, std::shared_ptr<const Framework>, std::less<>> frameworks;
    std::set<std::string, std::less<>> absentFrameworks;
    // What the absence marks took away, given back when a test ends them.
    std::map<std::string, std::shared_ptr<const Framework>, std::less<>> hiddenFrameworks;
};

Table& table() {
    static Table* t = new Table;  // never destroyed: lookups may run during exit
    return *t;
}

// Calls `visit` with the class and then each superclass until it answers true; answers
// whether one did. The caller holds the lock. A chain that loops or names an unknown class
// ends there.
template <typename Visit>
bool walkChain(const Table& t, std::string_view className, Visit visit) {
    std::set<std::string, std::less<>> seen;
    auto it = t.classes.find(className);
    // `seen` ends a loop: with A under B and B under A, the walk visits A, then B, then fails to
    // insert A again and stops. The visitor runs under a mutex that is not recursive, so it must
    // not call back into this table.
    while (it != t.classes.end() && seen.insert(it->first).second) {
        if (visit(it->second)) return true;
        if (it->second.superclass.empty()) break;
        it = t.classes.find(it->second.superclass);
    }
    return false;
}

}  // namespace

void registerClass(const std::string& name,
                   Factory factory,
                   std::set<std::string, std::less<>> protocols) {
    registerClass(Class{name, std::move(factory), std::move(protocols), {}, {}, {}});
}

void registerClass(Class cls) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    std::string name = cls.name;
    // Replaces the whole entry: protocols and operations of an earlier class of that name are
    // dropped, not merged.
    t.classes[name] = std::move(cls);
}

std::optional<Class> classNamed(std::string_view name) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.classes.find(name);
    if (it == t.classes.end()) return std::nullopt;
    return it->second;
}

bool conformsTo(std::string_view className, std::string_view protocolName) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return walkChain(t, className,
                     [&](const Class& cls) { return cls.protocols.contains(protocolName); });
}

std::set<std::string, std::less<>> protocolsOf(std::string_view className) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    std::set<std::string, std::less<>> protocols;
    // Answering false each time keeps the walk going to the root, so the set gathers the whole
    // chain.
    walkChain(t, className, [&](const Class& cls) {
        protocols.insert(cls.protocols.begin(), cls.protocols.end());
        return false;
    });
    return protocols;
}

bool instancesRespondTo(std::string_view className, std::string_view operation) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return walkChain(t, className,
                     [&](const Class& cls) { return cls.instanceOperations.contains(operation); });
}

bool classRespondsTo(std::string_view className, std::string_view operation) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return walkChain(t, className,
                     [&](const Class& cls) { return cls.classOperations.contains(operation); });
}

namespace detail {
std::optional<std::any> classOperationValue(std::string_view className,
                                            std::string_view operation) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    std::optional<std::any> value;
    walkChain(t, className, [&](const Class& cls) {
        auto found = cls.classOperations.find(operation);
        if (found == cls.classOperations.end()) return false;
        // The nearest class wins even if its value has another type: classOperation<T> then gives
        // nullopt and does not try the superclass.
        value = found->second;
        return true;
    });
    return value;
}
}  // namespace detail

std::shared_ptr<Object> createInstance(std::string_view className) {
    // classNamed has released the lock by the time the factory runs, so a factory may itself
    // register or look up names without deadlock.
    std::optional<Class> cls = classNamed(className);
    if (!cls || !cls->factory) return nullptr;
    return cls->factory();
}

bool respondsTo(const Object& object, std::string_view operation) {
    return instancesRespondTo(object.className(), operation);
}

void registerFramework(const std::string& name,
                       std::map<std::string, std::any, std::less<>> symbols) {
    auto framework = std::make_shared<Framework>(Framework{name, std::move(symbols)});
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // Checked under the same lock that marks take. A registration refused here is dropped, not
    // kept for later.
    if (t.absentFrameworks.contains(name)) return;
    t.frameworks[name] = std::move(framework);
}

std::shared_ptr<const Framework> frameworkNamed(std::string_view name) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.frameworks.find(name);
    return it == t.frameworks.end() ? nullptr : it->second;
}

void markFrameworkAbsent(const std::string& name) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.absentFrameworks.insert(name);
    if (auto it = t.frameworks.find(name); it != t.frameworks.end()) {
        t.hiddenFrameworks.emplace(name, std::move(it->second));
        t.frameworks.erase(it);
    }
}

void resetRegistryForTesting() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.classes.clear();
    t.frameworks.clear();
    t.absentFrameworks.clear();
    // The hidden ones must go too, or the next reset of the marks would bring them back into an
    // emptied table.
    t.hiddenFrameworks.clear();
}

namespace {
// Absence marks are a test's device (tests mark what their device lacks): a test starts on one
// that lacks nothing, the frameworks they took away back in place. The names registered stay.
const StateReset kAbsentFrameworksReset{[] {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // What returns is the framework as it stood before the mark; emplace leaves alone an entry
    // already under that name.
    for (auto& [name, framework] : t.hiddenFrameworks)
        t.frameworks.emplace(name, std::move(framework));
    t.hiddenFrameworks.clear();
    t.absentFrameworks.clear();
}};
}  // namespace

}  // namespace platform::runtime
