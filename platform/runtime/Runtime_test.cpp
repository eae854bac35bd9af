/*
 * Checks the table through its public calls, from plain registration to inheritance and concurrent
 * use. A small sample library registers one class and one framework, and most tests call it and
 * then ask for those names, for names nobody registered and for values of the wrong type. The
 * fixture empties the table around each test, so a test has to register whatever it expects to
 * find.
 */
#include "platform/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/runtime/RuntimeReset.h"

namespace platform::runtime {
namespace {

// A small library of its own, registering its names the way every library does.
namespace sample {

class Banner : public Object {
  public:
    std::string className() const override { return "SampleBanner"; }
};

void registerClasses() {
    registerClass("SampleBanner", [] { return std::make_shared<Banner>(); },
                  {"SampleAdapter", "SampleDelegate"});
    // The values are wrapped in their exact types because any_cast matches the stored type only: a
    // bare lambda would be held as its own closure type, and symbol<std::function<int(int)>> would
    // give nullptr.
    registerFramework("SampleKit",
                      {{"SampleAnswer", std::function<int(int)>([](int x) { return x * 2; })},
                       {"SampleVersion", std::string("1.0")}});
}

}  // namespace sample

// Each test starts from an empty table, as the registrations and absence marks of one would
// otherwise be the next one's.
class Runtime : public ::testing::Test {
  protected:
    // Clearing before as well as after also covers names that other code in the same process
    // registered before this fixture ran.
    void SetUp() override { resetRegistryForTesting(); }
    void TearDown() override { resetRegistryForTesting(); }
};

TEST_F(Runtime, ClassRegisteredByALibraryIsFoundAndMakesObjects) {
    EXPECT_FALSE(classNamed("SampleBanner"));
    sample::registerClasses();

    auto cls = classNamed("SampleBanner");
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->name, "SampleBanner");
    auto object = cls->factory();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->className(), "SampleBanner");
    EXPECT_NE(std::dynamic_pointer_cast<sample::Banner>(object), nullptr);
    EXPECT_NE(cls->factory(), object) << "each call makes a new object";

    // Unknown and empty names give nullopt even when the table holds other classes.
    EXPECT_FALSE(classNamed("SampleInterstitial"));
    EXPECT_FALSE(classNamed(""));
}

TEST_F(Runtime, ConformanceNeedsBothTheClassAndTheProtocol) {
    sample::registerClasses();
    EXPECT_TRUE(conformsTo("SampleBanner", "SampleAdapter"));
    EXPECT_TRUE(conformsTo("SampleBanner", "SampleDelegate"));
    EXPECT_FALSE(conformsTo("SampleBanner", "SampleRenderer"));
    EXPECT_FALSE(conformsTo("Unknown", "SampleAdapter"));
}

TEST_F(Runtime, RegisteringANameAgainReplacesIt) {
    sample::registerClasses();
    // This factory exists but returns null, unlike a class with no factory. No protocols are
    // passed, so the conformance check below shows that the earlier set went with the old entry.
    registerClass("SampleBanner", [] { return nullptr; });
    auto cls = classNamed("SampleBanner");
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->factory(), nullptr);
    EXPECT_FALSE(conformsTo("SampleBanner", "SampleAdapter"));
}

TEST_F(Runtime, FrameworkSymbolsAreReadBackByType) {
    EXPECT_EQ(frameworkNamed("SampleKit"), nullptr);
    sample::registerClasses();
    auto kit = frameworkNamed("SampleKit");
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(kit->name, "SampleKit");

    auto answer = kit->symbol<std::function<int(int)>>("SampleAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ((*answer)(21), 42);
    ASSERT_NE(kit->symbol<std::string>("SampleVersion"), nullptr);
    EXPECT_EQ(*kit->symbol<std::string>("SampleVersion"), "1.0");

    // Asking for the wrong type and asking for a missing name both answer nullptr, so a caller
    // cannot tell them apart by the result.
    EXPECT_EQ(kit->symbol<int>("SampleVersion"), nullptr) << "wrong type";
    EXPECT_EQ(kit->symbol<std::string>("SampleMissing"), nullptr);
}

TEST_F(Runtime, AFrameworkMarkedAbsentStaysAbsent) {
    sample::registerClasses();
    // Taken before the mark, since afterwards the lookup gives nullptr. This shared_ptr keeps the
    // framework readable whatever happens to the table's entry.
    auto held = frameworkNamed("SampleKit");
    markFrameworkAbsent("SampleKit");
    EXPECT_EQ(frameworkNamed("SampleKit"), nullptr);
    sample::registerClasses();  // a later registration of every library
    EXPECT_EQ(frameworkNamed("SampleKit"), nullptr);
    ASSERT_NE(held, nullptr) << "a framework already loaded stays usable by its holder";
    EXPECT_NE(held->symbol<std::string>("SampleVersion"), nullptr);
    EXPECT_TRUE(classNamed("SampleBanner")) << "classes are untouched";
}

TEST_F(Runtime, RegistrationAndLookupFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value, as the loop goes on changing it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                const std::string name = "Class" + std::to_string(t) + "_" + std::to_string(i);
                // Class names are distinct across threads and rounds, 8 x 200 = 1600 in all, so no
                // thread replaces another's class and each must find its own at once.
                registerClass(name, [] { return nullptr; }, {"P" + std::to_string(t)});
                EXPECT_TRUE(classNamed(name));
                EXPECT_TRUE(conformsTo(name, "P" + std::to_string(t)));
                // The framework name is the same in all 200 rounds of a thread, so each round
                // replaces the one before and the last value left is 199.
                registerFramework("F" + std::to_string(t), {{"n", i}});
                EXPECT_NE(frameworkNamed("F" + std::to_string(t)), nullptr);
            }
        });
    }
    // The final checks need every thread finished; before that, class _199 might not be registered
    // yet.
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_TRUE(classNamed("Class" + std::to_string(t) + "_199"));
        EXPECT_EQ(*frameworkNamed("F" + std::to_string(t))->symbol<int>("n"), 199);
    }
}

// A base class and a subclass that adds nothing: what the subclass inherits is found through
// the base, and what the base lacks stays missing.
class SampleBase : public Object {
  public:
    std::string className() const override { return "SampleBase"; }
};

TEST_F(Runtime, SubclassesInheritProtocolsAndOperations) {
    // The fields go by position: name, factory, protocols, superclass, instance operations, class
    // operations.
    registerClass(Class{"SampleBase",
                        [] { return std::make_shared<SampleBase>(); },
                        {"SampleAdapter"},
                        "",
                        {"getBanner:"},
                        {{"version", std::function<std::string()>([] { return "2.1"; })}}});
    registerClass(Class{"SampleChild", nullptr, {"SampleDelegate"}, "SampleBase", {"present"}, {}});
    // SampleLoopA names a superclass that is not registered yet. That is allowed, since superclass
    // names are resolved at lookup and not at registration.
    registerClass(Class{"SampleLoopA", nullptr, {}, "SampleLoopB", {}, {}});
    registerClass(Class{"SampleLoopB", nullptr, {}, "SampleLoopA", {}, {}});

    EXPECT_TRUE(conformsTo("SampleChild", "SampleAdapter"));
    EXPECT_TRUE(conformsTo("SampleChild", "SampleDelegate"));
    // Inheritance goes upwards only: a base gains nothing from its subclass.
    EXPECT_FALSE(conformsTo("SampleBase", "SampleDelegate"));
    EXPECT_EQ(protocolsOf("SampleChild"),
              (std::set<std::string, std::less<>>{"SampleAdapter", "SampleDelegate"}));
    EXPECT_TRUE(protocolsOf("Unknown").empty());

    EXPECT_TRUE(instancesRespondTo("SampleChild", "getBanner:"));
    EXPECT_TRUE(instancesRespondTo("SampleChild", "present"));
    EXPECT_FALSE(instancesRespondTo("SampleBase", "present"));
    EXPECT_FALSE(instancesRespondTo("Unknown", "present"));
    EXPECT_TRUE(classRespondsTo("SampleChild", "version"));
    // Instance and class operations are separate sets, so an instance operation does not count as
    // a class operation.
    EXPECT_FALSE(classRespondsTo("SampleChild", "getBanner:"));
    // SampleChild has no "version" of its own, so the walk goes on to SampleBase; the second pair
    // of parentheses calls the function it got.
    EXPECT_EQ(classOperation<std::function<std::string()>>("SampleChild", "version").value()(),
              "2.1");
    EXPECT_FALSE(classOperation<int>("SampleChild", "version")) << "another type";

    EXPECT_FALSE(conformsTo("SampleLoopA", "SampleAdapter")) << "a looping chain ends";
    EXPECT_FALSE(instancesRespondTo("SampleLoopB", "present"));

    auto object = createInstance("SampleBase");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(respondsTo(*object, "getBanner:")) << "by the object's class name";
    // Factories are not inherited: SampleBase has one, yet its subclass still cannot be made by
    // name.
    EXPECT_EQ(createInstance("SampleChild"), nullptr) << "no factory";
    EXPECT_EQ(createInstance("Unknown"), nullptr);
}

}  // namespace
}  // namespace platform::runtime
