// View controllers loaded from a storyboard: outlets and actions by name, segues, unwinds and
// the appearance calls around presentations.

#include "platform/ui/ViewController.h"

#include <gtest/gtest.h>

#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace platform::ui {
namespace {

// Three scenes: "main" presents "second" by code or by its button, "second" presents "third"
// by a button, and "third" unwinds to main's backFromThird: by a button or by code.
constexpr const char* kStoryboard = R"json({
  "initialScene": "main",
  "scenes": [
    {
      "id": "main",
      "class": "TestMainController",
      "view": {
        "type": "view",
        "backgroundColor": "#ffffff",
        "subviews": [
          {"type": "label", "frame": [10, 30, 200, 20], "outlet": "lcash", "text": "3000",
           "font": {"family": "Noto Sans CJK SC", "size": 18}, "textColor": [255, 0, 0]},
          {"type": "button", "frame": [10, 60, 100, 40], "outlet": "bbuy",
           "titles": {"normal": "买"}, "actions": {"touchUpInside": "buyGoods:"}},
          {"type": "button", "frame": [10, 110, 100, 40], "outlet": "bsecond",
           "actions": {"touchUpInside": "buttonSound:"}, "segue": "toSecondByButton"},
          {"type": "textField", "frame": [10, 160, 100, 30], "outlet": "nbr",
           "keyboardType": "numberPad", "placeholder": "0", "delegate": "owner"},
          {"type": "view", "frame": [0, 200, 320, 100], "name": "panel", "hidden": true,
           "subviews": [
             {"type": "label", "frame": [0, 0, 100, 20], "tag": 7, "text": "inner"}
           ]}
        ]
      },
      "segues": [
        {"id": "toSecond", "kind": "modal", "destination": "second"},
        {"id": "toSecondByButton", "kind": "show", "destination": "second"}
      ]
    },
    {
      "id": "second",
      "class": "TestSecondController",
      "view": {
        "type": "view",
        "subviews": [
          {"type": "button", "frame": [0, 0, 100, 40], "outlet": "bthird", "segue": "toThird"}
        ]
      },
      "segues": [{"id": "toThird", "kind": "modal", "destination": "third"}]
    },
    {
      "id": "third",
      "class": "TestThirdController",
      "view": {
        "type": "view",
        "subviews": [
          {"type": "button", "frame": [0, 0, 100, 40], "outlet": "bback", "segue": "backToMain"}
        ]
      },
      "segues": [{"id": "backToMain", "kind": "unwind", "action": "backFromThird:"}]
    }
  ]
})json";

// One list takes the entries of all recorders, so a test can check the order of calls across
// controllers and not just within one. The static outlives a single test, which is why showMain
// and the tests without it clear the list before the part they compare.
std::vector<std::string>& calls() {
    static std::vector<std::string> list;
    return list;
}

// The tests compare pointers to this object, not its contents: the same shared_ptr has to arrive
// at the end of a chain of segues.
struct Model {
    int cash = 0;
};

// Records its appearance calls as "<name>.<call>".
class ViewControllerRecorder : public ViewController {
  public:
    // The name is the prefix of the recorded entries. Several plain recorders can therefore stand
    // side by side in a test, such as "other", "loose" and "another", without a class of their
    // own.
    explicit ViewControllerRecorder(std::string name) : name_(std::move(name)) {}
    void record(const std::string& what) { calls().push_back(name_ + "." + what); }
    void viewDidLoad() override { record("viewDidLoad"); }
    // The appearance overrides drop the animated flag and do not call the base class, so an
    // animated and a plain presentation leave the same entries in the list.
    void viewWillAppear(bool) override { record("viewWillAppear"); }
    void viewDidAppear(bool) override { record("viewDidAppear"); }
    void viewWillDisappear(bool) override { record("viewWillDisappear"); }
    void viewDidDisappear(bool) override { record("viewDidDisappear"); }

  private:
    std::string name_;
};

// Binds the names used by scene "main" to its members in the constructor, because the outlets and
// actions are looked up by name when the scene is loaded. It is a TextFieldDelegate so that it can
// be the "owner" that the scene names as the delegate of the field "nbr".
class TestMainController : public ViewControllerRecorder, public TextFieldDelegate {
  public:
    TestMainController() : ViewControllerRecorder("main") {
        bindOutlet("lcash", &lcash);
        bindOutlet("bbuy", &bbuy);
        bindOutlet("bsecond", &bsecond);
        bindOutlet("nbr", &nbr);
        // The sender is kept as a raw pointer and serves for an identity check; the list does not
        // keep the button alive.
        bindAction("buyGoods:", [this](runtime::Object* sender) { buySenders.push_back(sender); });
        bindAction("buttonSound:", [this](runtime::Object*) { record("buttonSound:"); });
        // An unwind action gets the segue as its sender, not the button that was tapped. The cast
        // gives null for any other sender, and the entry then ends in "?", which makes the
        // comparison in the unwind test fail.
        bindAction("backFromThird:", [this](runtime::Object* sender) {
            auto segue = dynamic_cast<StoryboardSegue*>(sender);
            record("backFromThird: " + (segue ? segue->identifier() : std::string("?")));
        });
    }
    std::string className() const override { return "TestMainController"; }

    // Runs before the destination loads its view, so the model is already in place at the
    // destination's viewDidLoad. The suffix " from bsecond" appears when the sender is the button
    // itself; performSegueWithIdentifier called with main as the sender leaves it out.
    void prepareForSegue(StoryboardSegue& segue, runtime::Object* sender) override {
        record("prepareForSegue " + segue.identifier() +
               (sender == bsecond.lock().get() ? " from bsecond" : ""));
        segue.destination()->setValueForKey("mdata", model);
    }
    void viewDidAppear(bool animated) override {
        ViewControllerRecorder::viewDidAppear(animated);
        // The exchange empties onDidAppear before the action runs. An action that leads to another
        // viewDidAppear is thus not run twice, and one that sets a new onDidAppear does not have
        // it wiped afterwards.
        if (auto action = std::exchange(onDidAppear, nullptr)) action();
    }
    // Asked for a segue that a button starts. A segue performed by code skips it, as the list
    // expected after performSegueWithIdentifier("toSecond") shows: it has no "shouldPerform"
    // entry.
    bool shouldPerformSegueWithIdentifier(const std::string& identifier,
                                          runtime::Object*) override {
        record("shouldPerform " + identifier);
        return allowSegues;
    }

    // The outlets are weak because the view tree owns the views; lock them before use.
    std::weak_ptr<Label> lcash;
    std::weak_ptr<Button> bbuy;
    std::weak_ptr<Button> bsecond;
    std::weak_ptr<TextField> nbr;
    std::vector<runtime::Object*> buySenders;
    std::shared_ptr<Model> model = std::make_shared<Model>(Model{4200});
    bool allowSegues = true;
    std::function<void()> onDidAppear;  // runs once, at the next viewDidAppear
};

// The middle link of the chain: the key "mdata" receives the model from main, and prepareForSegue
// passes the same pointer on to the third controller.
class TestSecondController : public ViewControllerRecorder {
  public:
    TestSecondController() : ViewControllerRecorder("second") {
        bindOutlet("bthird", &bthird);
        // Makes the member settable through setValueForKey. The name must match the key used by
        // the presenter, since an unknown key ends the program.
        bindValue("mdata", &mdata);
    }
    std::string className() const override { return "TestSecondController"; }
    void prepareForSegue(StoryboardSegue& segue, runtime::Object*) override {
        record("prepareForSegue " + segue.identifier());
        segue.destination()->setValueForKey("mdata", mdata);
    }

    std::weak_ptr<Button> bthird;
    std::shared_ptr<Model> mdata;
};

class TestThirdController : public ViewControllerRecorder {
  public:
    TestThirdController() : ViewControllerRecorder("third") {
        bindOutlet("bback", &bback);
        bindValue("mdata", &mdata);
    }
    std::string className() const override { return "TestThirdController"; }
    void prepareForSegue(StoryboardSegue& segue, runtime::Object*) override {
        // For an unwind the destination is a controller that already exists. Recording its class
        // shows which one was found: main, two levels up, and not second, which presented this
        // one.
        record("prepareForSegue " + segue.identifier() + " to " + segue.destination()->className());
    }

    std::weak_ptr<Button> bback;
    std::shared_ptr<Model> mdata;
};

// A controller whose outlet "lcash" wants a button, but the scene has a label there.
class WrongOutletController : public ViewController {
  public:
    // This is the one name the class binds, and it binds no action. The same class therefore also
    // serves the cases of an unbound outlet "lcahs" and an unbound action "buy:".
    WrongOutletController() { bindOutlet("lcash", &lcash); }
    std::weak_ptr<Button> lcash;
};

// Taps through the window, so the touch has to find the view as a finger would; a view outside the
// window or covered by another one is not reached. The centre is in the view's own coordinates and
// must be converted: for "bbuy" with the frame [10, 60, 100, 40] it is (50, 20), which becomes
// (60, 80) when the scene's view lies at the window's origin.
void tapView(Window& window, View& view) {
    window.tap(view.convertPointToView(view.bounds().center(), nullptr));
}

bool settle() {
    // Lets pending main-queue turns (the did-calls of a transition) run.
    int turns = 0;
    // The condition counts how often it is asked and holds at the fourth time. More than one turn
    // is needed because a did-call may itself start a presentation whose own did-calls come later
    // still. The 2.0 limits the wait.
    return RunLoop::main().runUntil([&] { return ++turns > 3; }, 2.0);
}

// Gives each test a bundle with the storyboard above and the registered controller classes. The
// window and main are members because showMain uses fatal assertions, which GoogleTest allows only
// in functions that return void.
class ViewControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // With this style GoogleTest starts the test program again for a death test instead of
        // just forking, which suits a process that may have threads. The child runs SetUp again,
        // so everything a death test needs has to be set up here or in the test itself.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        auto bundle = AppHome::temporary() / "bundle";
        // The name before ".storyboard.json" is the one that Storyboard::named("Test") asks for. A
        // failed write is fatal, so the test body does not run without its storyboard.
        ASSERT_TRUE(files::writeAtomically(bundle / "Test.storyboard.json", kStoryboard));
        setBundleDirectory(bundle);
        // Scenes give their class as a string, so the names must be registered before a scene is
        // instantiated. The factory makes a new object at each call, which gives every showMain a
        // fresh main controller.
        runtime::registerClass("TestMainController",
                               [] { return std::make_shared<TestMainController>(); });
        runtime::registerClass("TestSecondController",
                               [] { return std::make_shared<TestSecondController>(); });
        runtime::registerClass("TestThirdController",
                               [] { return std::make_shared<TestThirdController>(); });
        runtime::registerClass("WrongOutletController",
                               [] { return std::make_shared<WrongOutletController>(); });
    }

    // Loads the storyboard and shows its first scene in a key window.
    void showMain() {
        auto storyboard = Storyboard::named("Test");
        ASSERT_TRUE(storyboard);
        // A second call in the same test replaces main and the window, as the loop of the unwind
        // test relies on.
        main = std::dynamic_pointer_cast<TestMainController>(
            storyboard->instantiateInitialViewController());
        ASSERT_TRUE(main);
        window = std::make_shared<Window>();
        window->setRootViewController(main);
        window->makeKeyAndVisible();
        // The turns must run before the list is cleared; otherwise late entries from the first
        // showing would land in the list that the test compares.
        settle();
        calls().clear();
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<TestMainController> main;
};

TEST_F(ViewControllerTest, LoadingTheSceneConnectsOutletsAndActionsByName) {
    showMain();
    EXPECT_EQ(main->storyboard()->name(), "Test");
    auto lcash = main->lcash.lock();
    ASSERT_TRUE(lcash);
    EXPECT_EQ(lcash->text(), "3000");
    EXPECT_EQ(lcash->font().size, 18);
    EXPECT_EQ(lcash->textColor(), Color::fromRGB255(255, 0, 0));
    EXPECT_EQ(main->view()->viewNamed("lcash"), lcash);  // an outlet names its view
    EXPECT_EQ(main->nbr.lock()->keyboardType(), KeyboardType::NumberPad);
    // Compares the delegate with the controller itself: "owner" stands for the controller that the
    // scene is loaded for.
    EXPECT_EQ(main->nbr.lock()->delegate(), main);  // "delegate": "owner"
    auto panel = main->view()->viewNamed("panel");
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->viewWithTag(7)->frame(), Rect(0, 0, 100, 20));

    // The views belong to the tree: the outlets are weak.
    auto bbuy = main->bbuy.lock();
    ASSERT_TRUE(bbuy);
    EXPECT_EQ(bbuy->currentTitle(), "买");
    // "bbuy" has an action but no segue, so the tap reaches buyGoods: and presents nothing.
    tapView(*window, *bbuy);
    ASSERT_EQ(main->buySenders.size(), 1u);
    EXPECT_EQ(main->buySenders[0], bbuy.get());
}

TEST_F(ViewControllerTest, PresentingBySegueHandsTheModelOverAndCallsInOrder) {
    showMain();
    main->performSegueWithIdentifier("toSecond", main.get());
    // The "did" calls wait for a later turn.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"main.prepareForSegue toSecond", "second.viewDidLoad",
                                        "main.viewWillDisappear", "second.viewWillAppear"}));
    // The link between the two controllers and the new view's place in the window are there within
    // the call that presents; just the did-calls wait.
    auto second = std::dynamic_pointer_cast<TestSecondController>(main->presentedViewController());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->presentingViewController(), main);
    EXPECT_EQ(second->mdata, main->model);  // the same object, not a copy
    EXPECT_EQ(second->view()->window(), window);

    settle();
    // The controller that comes on screen hears its did-call before the one that leaves. The
    // dismissal below keeps this rule with the roles swapped: main.viewDidAppear, then
    // second.viewDidDisappear.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"main.prepareForSegue toSecond", "second.viewDidLoad",
                                        "main.viewWillDisappear", "second.viewWillAppear",
                                        "second.viewDidAppear", "main.viewDidDisappear"}));
    EXPECT_EQ(main->view()->window(), nullptr);  // covered views leave the window

    calls().clear();
    bool completed = false;
    // The completion writes into the same list, which fixes its place after both did-calls. It
    // holds a reference to a local, so the turns have to run before the test returns.
    second->dismissViewController(true, [&] {
        completed = true;
        calls().push_back("completion");
    });
    // The dismissal undoes the link and puts main's view back at once, while the completion and
    // the did-calls are still pending.
    EXPECT_EQ(main->presentedViewController(), nullptr);
    EXPECT_EQ(main->view()->window(), window);
    EXPECT_FALSE(completed);
    settle();
    EXPECT_EQ(calls(), (std::vector<std::string>{"second.viewWillDisappear", "main.viewWillAppear",
                                                 "main.viewDidAppear", "second.viewDidDisappear",
                                                 "completion"}));
    EXPECT_EQ(second->view()->window(), nullptr);
    EXPECT_EQ(window->subviews().front(), main->view());
}

TEST_F(ViewControllerTest, AButtonSegueAsksFirstAndNamesItsSender) {
    showMain();
    main->allowSegues = false;
    tapView(*window, *main->bsecond.lock());
    // The button's own action comes before the question about its segue. A refusal stops there: no
    // prepareForSegue, and nothing is presented.
    EXPECT_EQ(calls(), (std::vector<std::string>{"main.buttonSound:",
                                                 "main.shouldPerform toSecondByButton"}));
    EXPECT_EQ(main->presentedViewController(), nullptr);

    calls().clear();
    main->allowSegues = true;
    tapView(*window, *main->bsecond.lock());
    settle();
    // Guards the index below. Entries 0 and 1 are the action and the question, as in the refused
    // tap, so the preparation is entry 2.
    ASSERT_GE(calls().size(), 3u);
    EXPECT_EQ(calls()[2], "main.prepareForSegue toSecondByButton from bsecond");
    EXPECT_TRUE(std::dynamic_pointer_cast<TestSecondController>(main->presentedViewController()));
}

// The unwind is started once by a tap and once by code, and both must give the same list. The
// button's question leaves no trace here, since just TestMainController records shouldPerform.
TEST_F(ViewControllerTest, UnwindingTwoLevelsUpRunsTheActionAndDismissesBoth) {
    for (bool byButton : {true, false}) {
        SCOPED_TRACE(byButton ? "unwind by button" : "unwind by identifier");
        showMain();
        main->performSegueWithIdentifier("toSecond", main.get());
        settle();
        auto second =
            std::dynamic_pointer_cast<TestSecondController>(main->presentedViewController());
        // The tap can reach this button because second's view is in the window by now; without the
        // turns before it, the presentation would still be under way.
        tapView(*window, *second->bthird.lock());
        settle();
        auto third =
            std::dynamic_pointer_cast<TestThirdController>(second->presentedViewController());
        ASSERT_TRUE(third);
        // The pointer has passed through two segues, main to second and second to third, and is
        // still the object main holds.
        EXPECT_EQ(third->mdata, main->model);

        calls().clear();
        if (byButton) {
            tapView(*window, *third->bback.lock());
        } else {
            third->performSegueWithIdentifier("backToMain", third.get());
        }
        settle();
        // second was covered and hears nothing; main hears the action before it shows again.
        EXPECT_EQ(calls(),
                  (std::vector<std::string>{
                      "third.prepareForSegue backToMain to TestMainController",
                      "main.backFromThird: backToMain", "third.viewWillDisappear",
                      "main.viewWillAppear", "main.viewDidAppear", "third.viewDidDisappear"}));
        EXPECT_EQ(main->presentedViewController(), nullptr);
        // The controller in between must be released from the chain as well, although its view was
        // not on screen when the unwind began.
        EXPECT_EQ(second->presentingViewController(), nullptr);
        EXPECT_EQ(window->subviews(), std::vector<std::shared_ptr<View>>{main->view()});
    }
}

TEST_F(ViewControllerTest, ThePresenterMayPresentAgainWhenItReappears) {
    // The first run: the story unwinds and the main screen opens the next screen from its
    // viewDidAppear.
    showMain();
    main->performSegueWithIdentifier("toSecond", main.get());
    settle();
    auto second = main->presentedViewController();
    auto next = std::make_shared<ViewControllerRecorder>("next");
    // Runs inside main's viewDidAppear, while the dismissal of second has not finished: second has
    // yet to hear its viewDidDisappear. The references it captures stay valid because the turns
    // run before the test ends.
    main->onDidAppear = [&] { main->presentViewController(next, true); };
    second->dismissViewController(true);
    settle();
    EXPECT_EQ(main->presentedViewController(), next);
    EXPECT_EQ(window->subviews(), std::vector<std::shared_ptr<View>>{next->view()});
    // Just the last four entries are compared. They show the overlap: next.viewWillAppear comes
    // before second.viewDidDisappear, because the new presentation starts between the two
    // did-calls of the dismissal, and its own did-calls follow on a later turn.
    auto tail = std::vector<std::string>(calls().end() - 4, calls().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"next.viewWillAppear", "second.viewDidDisappear",
                                              "next.viewDidAppear", "main.viewDidDisappear"}));
}

TEST_F(ViewControllerTest, PresentingTwiceOrOffScreenDoesNothing) {
    showMain();
    auto other = std::make_shared<ViewControllerRecorder>("other");
    auto loose = std::make_shared<ViewControllerRecorder>("loose");
    loose->presentViewController(other, false);  // its view is in no window
    EXPECT_EQ(loose->presentedViewController(), nullptr);

    // The refused attempt above must leave "other" free, so that it can be presented here from a
    // controller that is on screen.
    main->presentViewController(other, false);
    main->presentViewController(std::make_shared<ViewControllerRecorder>("another"), false);
    EXPECT_EQ(main->presentedViewController(), other);
    settle();
    // The refusal comes before the view is loaded: the rejected controller does not even hear
    // viewDidLoad.
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "another.viewDidLoad"), 0);
}

TEST_F(ViewControllerTest, MismatchesWithTheClassFailLoudly) {
    struct Case {
        const char* name;
        const char* storyboard;
        const char* message;
    } cases[] = {
        {"an outlet of another view type",
         R"({"initialScene": "s", "scenes": [{"id": "s", "class": "WrongOutletController",
             "view": {"type": "view", "subviews": [
               {"type": "label", "frame": [0, 0, 1, 1], "outlet": "lcash"}]}}]})",
         "outlet \"lcash\" wants a platform::ui::Button but the view is a Label"},
        {"an outlet the class does not bind",
         R"({"initialScene": "s", "scenes": [{"id": "s", "class": "WrongOutletController",
             "view": {"type": "view", "subviews": [
               {"type": "label", "frame": [0, 0, 1, 1], "outlet": "lcahs"}]}}]})",
         "no outlet named \"lcahs\""},
        {"an action the class does not bind",
         R"({"initialScene": "s", "scenes": [{"id": "s", "class": "WrongOutletController",
             "view": {"type": "view", "subviews": [
               {"type": "button", "frame": [0, 0, 1, 1],
                "actions": {"touchUpInside": "buy:"}}]}}]})",
         "no action named \"buy:\""},
        {"a class nobody registered",
         R"({"initialScene": "s", "scenes": [{"id": "s", "class": "NoSuchController",
             "view": {"type": "view"}}]})",
         "no class named NoSuchController"},
    };
    // These storyboards are well formed, so fromJSON accepts them. The mismatch with the class
    // shows when the controller is made or its view is loaded, and the death statement covers both
    // steps.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        auto storyboard = Storyboard::fromJSON(c.storyboard, "Broken", &error);
        ASSERT_TRUE(storyboard) << error.localizedDescription();
        EXPECT_DEATH(storyboard->instantiateInitialViewController()->view(), c.message);
    }
    // The two checks below need a controller loaded from a scene. The cases above use the JSON
    // given with them and not the bundle's storyboard.
    showMain();
    EXPECT_DEATH(main->performSegueWithIdentifier("nowhere", nullptr),
                 "no segue with the identifier \"nowhere\"");
    // Main hands "mdata" to others but binds no such key itself, so the lookup on main fails
    // whatever value is given.
    EXPECT_DEATH(main->setValueForKey("mdata", 5), "has no value for the key \"mdata\"");
}

TEST_F(ViewControllerTest, MalformedStoryboardsAreRefusedWithThePlace) {
    // Wraps a view, and segues if given, into a storyboard with the single scene "s". That is why
    // the expected places start with "scenes[0]", and why a segue to "t" has no scene to go to.
    auto scene = [](const std::string& view, const std::string& segues = "[]") {
        return R"({"initialScene": "s", "scenes": [{"id": "s", "view": )" + view +
               R"(, "segues": )" + segues + "}]}";
    };
    // Strings and not character pointers as in the test above, because the JSON is put together at
    // run time by the helper.
    struct Case {
        std::string json;
        std::string message;
    } cases[] = {
        {"[1, 2", "not JSON"},
        {R"({"initialScene": "x", "scenes": []})", "initialScene: no scene \"x\""},
        {scene(R"({"type": "view", "colour": "#fff"})"),
         "scenes[0].view.colour: unknown key for a view"},
        {scene(R"({"type": "label", "enabled": true})"),
         "scenes[0].view.enabled: unknown key for a label"},
        {scene(R"({"type": "slider"})"), "scenes[0].view.type: expected one of"},
        {scene(R"({"type": "view", "subviews": [{"type": "view"}]})"),
         "scenes[0].view.subviews[0]: a subview needs a \"frame\""},
        {scene(R"({"type": "view", "backgroundColor": "#12345"})"),
         "scenes[0].view.backgroundColor: expected"},
        {scene(R"({"type": "label", "font": {"family": "X"}})"),
         "scenes[0].view.font: a font needs a size"},
        {scene(R"({"type": "button", "titles": {"pressed": "x"}})"),
         "scenes[0].view.titles.pressed: expected one of"},
        {scene(R"({"type": "button", "actions": {"tap": "x:"}})"),
         "scenes[0].view.actions.tap: expected one of"},
        {scene(R"({"type": "button", "segue": "go"})"),
         "scenes[0].view.segue: the scene has no segue \"go\""},
        {scene(R"({"type": "view"})", R"([{"id": "go", "kind": "modal", "destination": "t"}])"),
         "scene s, segue go: no scene \"t\""},
        {scene(R"({"type": "view"})", R"([{"id": "back", "kind": "unwind"}])"),
         "an unwind segue has an \"action\""},
        {scene(R"({"type": "view"})", R"([{"id": "go", "kind": "push", "destination": "s"}])"),
         "segues[0].kind: expected modal, show or unwind"},
    };
    for (const auto& c : cases) {
        Error error;
        EXPECT_FALSE(Storyboard::fromJSON(c.json, "Broken", &error)) << c.json;
        // A plain substring search, so the brackets in "scenes[0]" stand for themselves;
        // EXPECT_DEATH in the test above takes its message as a pattern. Several messages give
        // just the beginning of the text.
        EXPECT_NE(error.localizedDescription().find(c.message), std::string::npos)
            << error.localizedDescription() << "\nwanted: " << c.message;
    }
    EXPECT_FALSE(Storyboard::named("Missing"));
}

// The controllers on screen hear the interface's turns and their window's new size, bottom
// first; a presented view has the window's size when it hears that it appears; whether a
// controller can present now is what presenting would find.
TEST_F(ViewControllerTest, ControllersOnScreenHearTurnsAndNewWindowSizes) {
    struct Turning : ViewControllerRecorder {
        using ViewControllerRecorder::ViewControllerRecorder;
        // Taken during the call, since a look at the view afterwards could not tell whether the
        // size was set before or after viewWillAppear.
        Size sizeAtWillAppear;
        void viewWillAppear(bool animated) override {
            ViewControllerRecorder::viewWillAppear(animated);
            sizeAtWillAppear = view()->bounds().size;
        }
        // Reads the orientation at the time of the call, so an entry such as "didRotateFrom1To3"
        // also proves that the interface has already turned when the controller hears of it.
        void didRotateFromInterfaceOrientation(int64_t from) override {
            record("didRotateFrom" + std::to_string(from) + "To" +
                   std::to_string(device::statusBarOrientation()));
        }
        void viewWillTransitionToSize(Size size) override {
            record("willTransitionTo" + std::to_string(static_cast<int>(size.width)));
        }
    };
    auto root = std::make_shared<Turning>("root");
    auto top = std::make_shared<Turning>("top");
    auto held = std::make_shared<Window>(Rect(0, 0, 568, 320));
    held->setRootViewController(root);
    EXPECT_FALSE(root->canPresentViewController());  // not on screen yet
    held->makeKeyAndVisible();
    EXPECT_TRUE(root->canPresentViewController());
    // Loads the view early with a size unlike the window's, so that 568 by 320 in viewWillAppear
    // can come just from the presentation.
    top->view()->setFrame(Rect(0, 0, 10, 10));
    root->presentViewController(top, false);
    EXPECT_FALSE(root->canPresentViewController());  // presenting
    EXPECT_EQ(top->sizeAtWillAppear, (Size{568, 320}));
    settle();
    calls().clear();

    device::turnDevice(3);
    device::turnDevice(3);  // no turn of the interface
    held->setFrame(Rect(0, 0, 400, 320));
    held->setFrame(Rect(10, 0, 400, 320));  // the same size
    // Four changes give two rounds of calls: the repeated turn to 3 and the move by 10 at the same
    // size are silent. Root is covered by top and still hears both, ahead of top.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"root.didRotateFrom1To3", "top.didRotateFrom1To3",
                                        "root.willTransitionTo400", "top.willTransitionTo400"}));
    // The orientation belongs to the process and not to this window. It goes back to 1, where the
    // next test expects to start.
    device::turnDevice(1);
}

// The interface follows the device only where the key window's top-most controller lets it; a
// presentation or dismissal that leaves on top a controller refusing the interface's orientation
// turns it; a window that turns with the interface takes the screen as it is held.
TEST_F(ViewControllerTest, TheInterfaceTurnsOnlyWhereTheTopControllerLetsIt) {
    // Bit n of the mask stands for orientation n: 2 takes just 1 (portrait), 6 takes 1 and 2, 24
    // takes 3 and 4, and 30 takes 1 to 4. The members can be changed while the controller is on
    // screen, which the test uses for autorotates.
    struct Oriented : ViewControllerRecorder {
        Oriented(std::string name, uint64_t mask, bool autorotates = true)
            : ViewControllerRecorder(std::move(name)), mask(mask), autorotates(autorotates) {}
        uint64_t supportedInterfaceOrientations() const override { return mask; }
        bool shouldAutorotate() const override { return autorotates; }
        void didRotateFromInterfaceOrientation(int64_t from) override {
            record("didRotateFrom" + std::to_string(from) + "To" +
                   std::to_string(device::statusBarOrientation()));
        }
        uint64_t mask;
        bool autorotates;
    };
    auto root = std::make_shared<Oriented>("root", 30);
    // This local hides the fixture's window; the test builds its own hierarchy and does not call
    // showMain.
    auto window = std::make_shared<Window>();
    window->setTurnsWithInterface(true);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto orientation = [] { return device::statusBarOrientation(); };

    auto portrait = std::make_shared<Oriented>("portrait", 2);
    root->presentViewController(portrait, false);
    settle();
    calls().clear();
    device::turnDevice(3);  // refused by the portrait controller
    EXPECT_EQ(orientation(), 1);
    EXPECT_EQ(device::deviceOrientation(), 3);
    // Asking for the turn does not override the mask: the device is at 3, the mask 2 takes 1
    // alone, and the interface stays.
    ViewController::attemptRotationToDeviceOrientation();
    EXPECT_EQ(orientation(), 1);
    // Once the portrait controller goes, the root is held as the device is, in a landscape
    // window.
    portrait->dismissViewController(false);
    EXPECT_EQ(orientation(), 3);
    EXPECT_EQ(window->frame(), Rect(0, 0, 568, 320));
    settle();
    EXPECT_EQ(root->view()->bounds().size, (Size{568, 320}));
    // The turn falls between the two will-calls. Just root hears it, and by its viewWillAppear the
    // interface is already at 3.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"portrait.viewWillDisappear", "root.didRotateFrom1To3",
                                        "root.viewWillAppear", "root.viewDidAppear",
                                        "portrait.viewDidDisappear"}));

    // A controller that does not turn by itself keeps the interface until asked to try.
    auto fixed = std::make_shared<Oriented>("fixed", 30, false);
    root->presentViewController(fixed, false);
    settle();
    device::turnDevice(4);
    EXPECT_EQ(orientation(), 3);
    ViewController::attemptRotationToDeviceOrientation();
    EXPECT_EQ(orientation(), 3);
    // Changing the answer turns nothing by itself; the interface moves to 4 when the attempt on
    // the next line asks again.
    fixed->autorotates = true;
    ViewController::attemptRotationToDeviceOrientation();
    EXPECT_EQ(orientation(), 4);
    fixed->dismissViewController(false);
    settle();

    // Presenting a controller that refuses the interface's orientation turns the interface before
    // the presented view takes the window: to the device's orientation when it takes that, else
    // to the first of portrait, landscape right, landscape left, upside down that it takes.
    struct Case {
        int64_t held;
        int64_t from;  // the interface's orientation before
        uint64_t mask;
        int64_t turned;
    };
    // The first case: held at 4, interface at 3, mask 6 takes neither, so portrait, first in the
    // order, gives 1. In the second the device's 2 is taken and wins over portrait. In the last,
    // mask 26 (2 + 8 + 16) already takes the interface's 1, so it stays there although the mask
    // would take the device's 4 too.
    for (const Case& c : {Case{4, 3, 6, 1}, Case{2, 3, 6, 2}, Case{1, 1, 24, 3}, Case{1, 2, 16, 4},
                          Case{3, 1, 4, 2}, Case{4, 1, 26, 1}}) {
        SCOPED_TRACE("held " + std::to_string(c.held) + ", mask " + std::to_string(c.mask));
        // The order matters: root is on top and takes any of the four orientations, so turning the
        // device moves the interface along. The interface is then set apart from it; the other way
        // round, c.from would be lost.
        device::turnDevice(c.held);
        device::turnInterface(c.from);
        auto presented = std::make_shared<Oriented>("presented", c.mask);
        root->presentViewController(presented, false);
        EXPECT_EQ(orientation(), c.turned);
        const bool landscape = c.turned >= 3;
        // Checked before any turn of the queue runs: the presented view must have the turned
        // window's size by the time the presenting call returns.
        EXPECT_EQ(presented->view()->bounds().size,
                  landscape ? (Size{568, 320}) : (Size{320, 568}));
        settle();
        presented->dismissViewController(false);
        settle();
        // In the first case the interface is at 1, which root would take as well, yet it goes to
        // the device's 4 once root is on top.
        EXPECT_EQ(orientation(), c.held);  // the root follows the device again
    }
    // Brings the process-wide orientation back to 1 for the tests that follow, and shows that the
    // window returns to its upright size with it.
    device::turnDevice(1);
    EXPECT_EQ(window->frame(), Rect(0, 0, 320, 568));
}

}  // namespace
}  // namespace platform::ui
