// The game's storyboard and cell nibs, loaded from the built bundle with the platform's loader:
// every scene makes its controller class, every outlet that the screens' code reads is connected
// to a view of the right kind, every action the screens handle is sent by some control, the
// segues lead where the screens expect and come back through their unwind actions, and the
// cells load under their reuse identifiers.
//
// The outlet and action lists are written from the game's screens, not read from the JSON, so a
// control that the storyboard forgets, misnames or makes of the wrong kind fails here. Stand-in
// controllers and cells bind exactly those names, as the real classes do.
//
// Set QEN_SNAPSHOT_DIR to also write every scene and cell as a PNG file there, to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

using namespace platform;
using namespace platform::ui;
namespace fs = std::filesystem;

// Each kind has a slot map in OutletSlots and a case in bind, connected and kindName; a new kind
// needs all four. Panel means a bare View, not one of its subclasses.
enum class Kind { Label, Button, TextField, ImageView, Panel, Table };

// Words for the failure messages only; nothing is looked up by them.
const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Label:
            return "label";
        case Kind::Button:
            return "button";
        case Kind::TextField:
            return "text field";
        case Kind::ImageView:
            return "image view";
        case Kind::Panel:
            return "plain view";
        case Kind::Table:
            return "table view";
    }
    return "?";
}

using Outlets = std::vector<std::pair<std::string, Kind>>;

// Appends without clearing, so a list is built up by one call per kind.
void add(Outlets& list, Kind kind, const std::vector<std::string>& names) {
    for (const auto& name : names)
        list.emplace_back(name, kind);
}

// Counts from 1. The suffix serves action names, which end in a colon: numberedStoryboard("mslot",
// 5, ":") gives mslot1: to mslot5:.
std::vector<std::string> numberedStoryboard(const std::string& prefix,
                                            int last,
                                            const std::string& suffix = "") {
    std::vector<std::string> names;
    for (int i = 1; i <= last; ++i)
        names.push_back(prefix + std::to_string(i) + suffix);
    return names;
}

// Keeps the order given and does not remove repeats, so a name listed twice would be bound and
// checked twice.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> lists) {
    std::vector<std::string> all;
    for (const auto& list : lists)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

// The board that the main screen and the tutorial's mock-up share.
Outlets boardOutlets() {
    // A name added to this list becomes required in both the main and the help scene.
    Outlets o;
    add(o, Kind::Label,
        joined({{"thouseprice", "tdate", "tcash", "tdeposit", "thealth", "treputation", "twstatus"},
                numberedStoryboard("tmslot", 5),
                numberedStoryboard("twslot", 5),
                numberedStoryboard("tnwslot", 5),
                {"dialogbuy_note", "dialogsell_note", "dialogevent_note", "dialogdiary_note",
                 "dialoghospital_note", "dialogagent_note"}}));
    add(o, Kind::Button,
        joined({numberedStoryboard("bmslot", 5),
                numberedStoryboard("bwslot", 5),
                numberedStoryboard("market", 3),
                {"bbank", "bhospital", "bagent", "bhouseseller", "bhelp", "brecord", "bnewgame",
                 "dialogdiary_moregame", "dialoghospital_ok", "dialogagent_ok"}}));
    add(o, Kind::TextField, {"dialogbuy_nbr", "dialogsell_nbr", "dialogagent_nbr"});
    add(o, Kind::ImageView, {"dialogbuy_nameimg", "dialogsell_nameimg"});
    add(o, Kind::Panel,
        {"dialogfunc", "dialogbuy", "dialogsell", "dialogevent", "dialogdiary", "dialogbank",
         "dialoghospital", "dialogagent"});
    return o;
}

Outlets mainOutlets() {
    // Starts from the shared board and adds what only the main screen has: its start, end, gift,
    // hint, advertisement and voucher dialogs.
    Outlets o = boardOutlets();
    add(o, Kind::Label,
        joined(
            {{"dialogstart_voucher", "dialogstart_startcash", "dialogend_note", "dialogcast_title",
              "dialogcast_content", "dialogmoretime_note", "dialogmoretime_noteleft",
              "dialogmoretime_note1", "dialogmoretime_note2", "dialoghint_timeleft",
              "dialoghint_note", "dialogaskhint_note", "dialogaskhint_notev", "dialogaskcrazy_note",
              "dialogbuyv_title", "dialogbuyv_videonote"},
             numberedStoryboard("dialoggift_g", 10)}));
    add(o, Kind::Button,
        {"dialogstart_addvoucher", "dialogstart_addstartcash", "dialogstart_video",
         "dialogstart_sound", "dialogstart_hint", "dialogstart_crazy", "dialogend_sound",
         "dialogmoretime_ok", "dialogbuyv_video", "dialogad_btntolink"});
    add(o, Kind::ImageView,
        joined({{"dialogbuyv_note", "dialogbuyv_note1", "dialogad_content"},
                numberedStoryboard("dialoggift_d", 10)}));
    add(o, Kind::Panel,
        {"dialogstart", "dialogend", "dialoggift", "dialogcast", "dialogmoretime", "dialoghint",
         "dialogaskhint", "dialogaskcrazy", "dialogbuyv", "activityindicator", "dialogad"});
    return o;
}

Outlets helpOutlets() {
    // The tutorial needs the complete board, dialogs included, plus its two picture views and the
    // button to the next step.
    Outlets o = boardOutlets();
    add(o, Kind::ImageView, {"helpimg_top", "helpimg_bottom"});
    add(o, Kind::Button, {"bnextstep"});
    return o;
}

// The main screen's unwind targets: bound by the controller, reached by other scenes' segues.
const std::vector<std::string> kUnwindActions = {
    "backFromGameStory:", "backFromRecord:", "backFromHelp:", "backFromHouseSeller:"};

struct SceneSpec {
    std::string identifier;
    std::string className;
    Outlets outlets;
    std::vector<std::string> actions;  // each sent by some control of the scene
    // Bound like the actions, but no control of this scene has to send them; they arrive from
    // other scenes' segues.
    std::vector<std::string> unwindTargets;
    // Set where the scene's root view is itself the table, which then has no outlet and is checked
    // through the root.
    bool tableViewIsRoot = false;
};

// Built on the first call and kept until the program ends. Controllers and class factories hold
// references to its entries, so the list must not be rebuilt or changed after that.
const std::vector<SceneSpec>& scenes() {
    static const std::vector<SceneSpec> list = {
        {"main", "QenMainViewController", mainOutlets(),
         joined({{"changeMarket1:", "changeMarket2:", "changeMarket3:"},
                 numberedStoryboard("mslot", 5, ":"),
                 numberedStoryboard("wslot", 5, ":"),
                 {"dialogbuy_ok:",
                  "dialogbuy_cancel:",
                  "dialogsell_ok:",
                  "dialogsell_cancel:",
                  "bBank:",
                  "dialogbank_save:",
                  "dialogbank_get:",
                  "dialogbank_leave:",
                  "bHospital:",
                  "dialoghospital_ok:",
                  "dialoghospital_cancel:",
                  "bAgent:",
                  "dialogagent_ok:",
                  "dialogagent_cancel:",
                  "bHouseSeller:",
                  "bHelp:",
                  "bRecrod:",
                  "bsound:",
                  "bVideo:",
                  "newGame:",
                  "dialogstart_ok:",
                  "dialogstart_cancel:",
                  "dialogstart_incdown:",
                  "dialogstart_inc:",
                  "dialogstart_decdown:",
                  "dialogstart_dec:",
                  "getVoucher:",
                  "dialogend_ok:",
                  "dialogend_cancel:",
                  "dialoggift_close:",
                  "dialogcast_ok:",
                  "dialogcast_close:",
                  "dialogevent_cancel:",
                  "dialogevent_moregame:",
                  "dialogmoretime_ok:",
                  "dialogmoretime_close:",
                  "dialogmoretime_addvoucher:",
                  "dialogmoretime_hide:",
                  "dialogmoretime_show:",
                  "dialoghint_close:",
                  "bHint:",
                  "dialogaskhint_ok:",
                  "dialogaskhint_cancel:",
                  "bCrazy:",
                  "dialogaskcrazy_ok:",
                  "dialogaskcrazy_cancel:",
                  "dialogbuyv_v10:",
                  "dialogbuyv_v140:",
                  "dialogbuyv_v800:",
                  "dialogbuyv_v1500:",
                  "dialogbuyv_video:",
                  "dialogbuyv_close:",
                  "clickFakead:",
                  "dismissFakead:"}}),
         kUnwindActions},
        {"gamestory",
         "QenGameStoryViewController",
         {{"text", Kind::Label}, {"bnext", Kind::Button}, {"bstart", Kind::Button}},
         {"bnext:", "bstart:"},
         {}},
        {"help", "QenHelpViewController", helpOutlets(), {"bNextStep:", "bExitHelp:"}, {}},
        {"record",
         "QenRecordViewController",
         {{"tableview_record", Kind::Table},
          {"dialogsuccess", Kind::Panel},
          {"dialogsuccess_succimg", Kind::ImageView},
          {"dialogsuccess_note", Kind::Label},
          {"bleaveRecord", Kind::Button}},
         {"dialogsuccess_friend:", "dialogsuccess_timeline:", "dialogsuccess_close:",
          "dialogsuccess_moregame:", "leaveRecord:"},
         {}},
        {"houseseller",
         "QenHouseSellerViewController",
         {{"dialogbuy", Kind::Panel},
          {"dialogbuy_text", Kind::Label},
          {"dialognote", Kind::Panel},
          {"dialognote_text", Kind::Label},
          {"bbuyhouse", Kind::Button},
          {"bbuycancel", Kind::Button},
          {"dialogresult", Kind::Panel},
          {"dialogresult_text", Kind::Label},
          {"dialogresult_succimg", Kind::ImageView},
          {"tableview_house", Kind::Table},
          {"money", Kind::Label},
          {"dialogaskshare", Kind::Panel},
          {"dialogaskshare_text", Kind::Label},
          {"dialogshare_sharegift", Kind::Label},
          {"dialogaskjudge", Kind::Panel},
          {"dialogaskjude_text", Kind::Label},
          {"dialogjudge_judgegift", Kind::Label}},
         {"buyHouse:", "leaveHouseseller:", "dialogbuy_ok:", "dialogbuy_cancel:",
          "dialognote_cancel:", "dialogresult_cancel:", "dialogresult_friend:",
          "dialogresult_timeline:", "dialogresult_moregame:", "dialogaskshare_friend:",
          "dialogaskshare_timeline:", "dialogaskshare_cancel:", "dialogaskjudge_ok:",
          "dialogaskjudge_no:"},
         {}},
        {"houselist", "QenHouseListTableViewController", {}, {}, {}, true},
    };
    return list;
}

// Holds one weak slot per outlet, of the outlet's kind, so that the loader refuses a view of
// another kind as it would for the real class.
class OutletSlots {
  public:
    // labels_[name] creates an empty slot and hands its address to the owner, to be filled when
    // the loader connects the outlet. Map entries stay put when others are added, so earlier
    // addresses remain good; a vector would move them. For the same reason the object must not be
    // copied or moved once it is bound.
    void bind(OutletOwner& owner, const Outlets& outlets) {
        for (const auto& [name, kind] : outlets) {
            switch (kind) {
                case Kind::Label:
                    owner.bindOutlet(name, &labels_[name]);
                    break;
                case Kind::Button:
                    owner.bindOutlet(name, &buttons_[name]);
                    break;
                case Kind::TextField:
                    owner.bindOutlet(name, &fields_[name]);
                    break;
                case Kind::ImageView:
                    owner.bindOutlet(name, &images_[name]);
                    break;
                case Kind::Panel:
                    owner.bindOutlet(name, &views_[name]);
                    break;
                case Kind::Table:
                    owner.bindOutlet(name, &tables_[name]);
                    break;
            }
        }
    }

    // Gives null in three cases that the caller cannot tell apart: the name was never bound under
    // this kind, the loader connected nothing, or the view has since been destroyed.
    std::shared_ptr<View> connected(const std::string& name, Kind kind) const {
        switch (kind) {
            case Kind::Label:
                return lock(labels_, name);
            case Kind::Button:
                return lock(buttons_, name);
            case Kind::TextField:
                return lock(fields_, name);
            case Kind::ImageView:
                return lock(images_, name);
            case Kind::Panel:
                return lock(views_, name);
            case Kind::Table:
                return lock(tables_, name);
        }
        return nullptr;
    }

  private:
    template <typename T>
    static std::shared_ptr<View> lock(const std::map<std::string, std::weak_ptr<T>>& slots,
                                      const std::string& name) {
        // find rather than [], which is not available on a const map and would add an empty slot
        // for each unknown name.
        auto it = slots.find(name);
        return it == slots.end() ? nullptr : it->second.lock();
    }

    // The slots are weak, so an outlet does not keep its view alive; the view tree does. A test
    // must hold the controller or cell for as long as it reads them.
    std::map<std::string, std::weak_ptr<Label>> labels_;
    std::map<std::string, std::weak_ptr<Button>> buttons_;
    std::map<std::string, std::weak_ptr<TextField>> fields_;
    std::map<std::string, std::weak_ptr<ImageView>> images_;
    std::map<std::string, std::weak_ptr<View>> views_;
    std::map<std::string, std::weak_ptr<TableView>> tables_;
};

// What the stand-ins heard: "<action>" for control actions, "<action> <segue>" for unwinds.
std::vector<std::string>& heard() {
    static std::vector<std::string> list;
    return list;
}

// One class plays every scene's controller, told apart by its spec. It is also a data source and
// delegate because the storyboard's tables are connected to their controllers in these roles,
// which the scene test checks.
class StandInController : public ViewController,
                          public TableViewDataSource,
                          public TableViewDelegate {
  public:
    // All names are bound in the constructor, so they are in place before the loader has the
    // object to connect anything to.
    explicit StandInController(const SceneSpec& spec) : spec_(spec) {
        slots.bind(*this, spec.outlets);
        for (const auto& action : spec.actions) {
            // action is captured by value: the handler stays bound long after the constructor,
            // which got the name from its spec, has returned.
            bindAction(action, [action](runtime::Object*) { heard().push_back(action); });
        }
        for (const auto& action : spec.unwindTargets) {
            bindAction(action, [action](runtime::Object* sender) {
                // An unwind arrives with its segue as the sender, so the entry can name it, as in
                // "backFromHelp: backfromhelp". Any other sender is noted as "?", which matches no
                // expected entry.
                auto* segue = dynamic_cast<StoryboardSegue*>(sender);
                heard().push_back(action + " " + (segue ? segue->identifier() : "?"));
            });
        }
    }
    // Reports the name from the spec, so a test can tell which of the registered classes the
    // loader made.
    std::string className() const override { return spec_.className; }

    // No rows, so the tables stay empty; the cell method below only completes the interface. The
    // real cells are tested from their nibs.
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t) override { return 0; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&,
                                                                  const IndexPath&) override {
        return std::make_shared<TableViewCell>();
    }

    OutletSlots slots;

  private:
    // A reference into the static list from scenes(), so a spec built on the stack must not be
    // passed in.
    const SceneSpec& spec_;
};

// The counterpart of SceneSpec for a cell. nib is the file's name without .nib.json, and
// reuseIdentifier must be the one written in the nib.
struct CellSpec {
    std::string nib;
    std::string className;
    std::string reuseIdentifier;
    Outlets outlets;
};

const std::vector<CellSpec>& cells() {
    static const std::vector<CellSpec> list = {
        {"RecordCell",
         "QenRecordTableViewCell",
         "recordcell",
         {{"housename", Kind::Label},
          {"firstdate", Kind::Label},
          {"succnbr", Kind::Label},
          {"background", Kind::ImageView}}},
        {"Housecell",
         "QenHouseSellerTableViewCell",
         "housecell",
         {{"houseimg", Kind::ImageView},
          {"housename", Kind::Label},
          {"houseprice", Kind::Label},
          {"housedes", Kind::Label},
          {"firstbuygift_title", Kind::Label},
          {"firstbuygift", Kind::Label},
          {"selimg", Kind::ImageView}}},
    };
    return list;
}

// Plays both cell classes. It binds its outlets in the constructor as the controllers do and notes
// whether the loader woke it.
class StandInCell : public TableViewCell {
  public:
    explicit StandInCell(const CellSpec& spec) : spec_(spec) { slots.bind(*this, spec.outlets); }
    std::string className() const override { return spec_.className; }
    // The flag lets a test see that the loader made this call on the finished cell, where a real
    // class would do its setting up.
    void awakeFromNib() override { awoken = true; }

    OutletSlots slots;
    bool awoken = false;

  private:
    const CellSpec& spec_;
};

// Visits the given view first and then its children, depth first, so the root itself is counted
// too.
void forEachView(const std::shared_ptr<View>& view,
                 const std::function<void(const std::shared_ptr<View>&)>& visit) {
    visit(view);
    for (const auto& child : view->subviews())
        forEachView(child, visit);
}

// Many views have no name; for these the class name is the best hint in a failure message.
std::string describe(const View& view) {
    return view.name().empty() ? view.className() : view.name();
}

// Runs the main loop until the condition is checked a fourth time, when turns reaches 4. Work that
// a tap or a segue puts on the loop thus gets a few turns before the test looks at the result.
void settle() {
    int turns = 0;
    RunLoop::main().runUntil([&] { return ++turns > 3; }, 2.0);
}

// Where a developer asked for pictures to look at, else nowhere.
std::optional<fs::path> snapshotDirectory() {
    const char* dir = std::getenv("QEN_SNAPSHOT_DIR");
    // An empty variable counts as unset. Otherwise the folder is made with its parents, and one
    // that exists already is no error.
    if (!dir || !*dir) return std::nullopt;
    fs::create_directories(dir);
    return fs::path(dir);
}

// Each test starts with a freshly loaded storyboard and an empty heard() list. Tests that tap must
// call showMain() first, because that is where the window is made.
class StoryboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes first, since the storyboard, nibs and pictures are all looked up in this folder.
        setBundleDirectory(QEN_BUNDLE_DIR);
        // The classes are registered before any scene is instantiated, as the loader finds them by
        // name. The lambdas capture a reference to the list entry, not to a local copy, so they
        // may run long after SetUp has returned.
        for (const auto& spec : scenes()) {
            runtime::registerClass(spec.className,
                                   [&spec] { return std::make_shared<StandInController>(spec); });
        }
        for (const auto& spec : cells()) {
            runtime::registerClass(spec.className,
                                   [&spec] { return std::make_shared<StandInCell>(spec); });
        }
        heard().clear();
        storyboard = Storyboard::named("Main");
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may use storyboard
        // without checking it.
        ASSERT_TRUE(storyboard) << "Main.storyboard.json is missing or malformed";
    }

    // The cast gives null both when the scene does not exist and when the loader made some other
    // class, so each caller that checks asserts on the result.
    std::shared_ptr<StandInController> instantiate(const std::string& identifier) {
        return std::dynamic_pointer_cast<StandInController>(
            storyboard->instantiateViewControllerWithIdentifier(identifier));
    }

    // The main scene in a key window, as at launch.
    std::shared_ptr<StandInController> showMain() {
        auto main = std::dynamic_pointer_cast<StandInController>(
            storyboard->instantiateInitialViewController());
        // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
        // recorded here and the caller asserts on the null.
        EXPECT_TRUE(main);
        if (!main) return nullptr;
        // Kept in the fixture, not in a local, so that the window outlives this function and tap()
        // can use it.
        window = std::make_shared<Window>();
        window->setRootViewController(main);
        window->makeKeyAndVisible();
        settle();
        return main;
    }

    // The centre is converted from the view's own coordinates to the window's and tapped there.
    // Which control gets the touch is then up to the window, as with a finger, and not given by
    // the test.
    void tap(const std::shared_ptr<View>& view) {
        window->tap(view->convertPointToView(view->bounds().center(), nullptr));
    }

    std::shared_ptr<Storyboard> storyboard;
    std::shared_ptr<Window> window;
};

TEST_F(StoryboardTest, EveryScenePutsItsControlsWhereItsClassExpectsThem) {
    for (const auto& spec : scenes()) {
        SCOPED_TRACE("scene " + spec.identifier);
        // Made before the scene is loaded, so that it catches what the loader logs on the way; it
        // is read near the end of this pass.
        LogCapture log;
        auto controller = instantiate(spec.identifier);
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->className(), spec.className);
        auto root = controller->view();
        ASSERT_TRUE(root);
        EXPECT_EQ(root->frame(), Rect(0, 0, 320, 568)) << "the scene fills the screen";

        // A missing outlet is recorded and skipped, so one run lists all that are missing from a
        // scene.
        for (const auto& [name, kind] : spec.outlets) {
            auto view = controller->slots.connected(name, kind);
            if (!view) {
                ADD_FAILURE() << "outlet " << name << " (" << kindName(kind)
                              << ") is not connected";
                continue;
            }
            // A Panel slot holds a plain View pointer and so takes any subclass, such as a label.
            // The other kinds are settled by their slot's type; here typeid on the reference
            // compares the real class and accepts only View itself.
            if (kind == Kind::Panel) {
                const View& panel = *view;
                EXPECT_EQ(typeid(panel), typeid(View)) << name << " is a " << view->className();
            }
            // Scripts find controls by their outlet's name.
            EXPECT_EQ(view->name(), name);
            // A search from the root must come back to this very view. If it finds another, a
            // second view carries the name.
            EXPECT_EQ(root->viewNamed(name), view) << "another view is also named " << name;
        }

        // Every action the class handles is sent by some control, and no name is used twice.
        std::set<std::string> sent;
        std::map<std::string, int> names;
        // One walk serves both checks: names are counted for every view, actions are gathered only
        // from those that are controls.
        forEachView(root, [&](const std::shared_ptr<View>& view) {
            if (!view->name().empty()) ++names[view->name()];
            auto control = std::dynamic_pointer_cast<Control>(view);
            if (!control) return;
            // It does not matter which of these touch events sends an action, so one tied to
            // pressing down counts the same as one tied to lifting the finger.
            for (ControlEvent event : {ControlEvent::TouchDown, ControlEvent::TouchUpInside,
                                       ControlEvent::TouchUpOutside, ControlEvent::TouchCancel}) {
                for (const auto& action : control->actionsForEvent(event))
                    sent.insert(action);
            }
        });
        // This works one way: an action in the spec that nothing sends is reported, while a
        // control that sends an action outside the spec is not.
        for (const auto& action : spec.actions)
            EXPECT_TRUE(sent.count(action)) << "no control sends " << action;
        for (const auto& [name, count] : names)
            EXPECT_EQ(count, 1) << "views named " << name;
        // No control here sends these, so it is only checked that the controller answers to them;
        // the journey test below makes them arrive.
        for (const auto& action : spec.unwindTargets)
            EXPECT_TRUE(controller->hasAction(action));

        // Frames stay on screen: each view lies within its superview.
        forEachView(root, [&](const std::shared_ptr<View>& view) {
            for (const auto& child : view->subviews()) {
                // Frame and bounds are both in the parent's coordinates. The right and bottom
                // edges get 0.01 of slack for rounding: x 10 and width 310 in a parent of 320 just
                // fits, while width 311 fails.
                Rect f = child->frame();
                Rect b = view->bounds();
                EXPECT_TRUE(f.origin.x >= b.origin.x && f.origin.y >= b.origin.y &&
                            f.origin.x + f.size.width <= b.origin.x + b.size.width + 0.01 &&
                            f.origin.y + f.size.height <= b.origin.y + b.size.height + 0.01)
                    << describe(*child) << " sticks out of " << describe(*view);
            }
        });

        // The dialogs wait hidden until the screen's code opens them.
        for (const auto& [name, kind] : spec.outlets) {
            // The help scene is left out because its panels belong to a mock-up of the board and
            // are not held to starting hidden.
            if (kind != Kind::Panel || spec.identifier == "help") continue;
            auto view = controller->slots.connected(name, kind);
            EXPECT_TRUE(view && view->isHidden()) << name << " shows at start";
        }
        // The text has to match the loader's log message; if that wording changes, this check
        // passes without testing anything.
        EXPECT_FALSE(log.contains("no picture named"))
            << "a picture the storyboard names is missing";

        if (spec.tableViewIsRoot) {
            auto table = std::dynamic_pointer_cast<TableView>(root);
            ASSERT_TRUE(table);
            EXPECT_EQ(table->dataSource(), controller);
            // No cell has been handed out yet, so the table has to make one from the prototype
            // stored in the scene.
            auto cell = table->dequeueReusableCellWithIdentifier("houselistcell");
            ASSERT_TRUE(cell) << "no storyboard cell houselistcell";
            EXPECT_EQ(cell->reuseIdentifier(), "houselistcell");
        }
        for (const auto& [name, kind] : spec.outlets) {
            // The same check for tables that are outlets within a scene, which need the controller
            // as delegate as well as data source.
            if (kind != Kind::Table) continue;
            auto table =
                std::dynamic_pointer_cast<TableView>(controller->slots.connected(name, kind));
            ASSERT_TRUE(table);
            EXPECT_EQ(table->dataSource(), controller) << name;
            EXPECT_EQ(table->delegate(), controller) << name;
        }
    }
}

// One main screen serves all journeys in turn, so each must end with nothing presented or the next
// one starts from the wrong screen. Together they try each way out that is listed, by button and
// by code.
TEST_F(StoryboardTest, ScreensOpenFromTheMainScreenAndComeBackThroughTheirUnwinds) {
    struct Journey {
        std::string open;  // a segue performed by code, or the name of a button to tap
        bool byCode;
        std::string opensClass;
        std::string openAction;  // what the tapped button sends besides its segue
        std::string reveal;      // a hidden view to show before leaving (a dialog, a button)
        std::string leave;       // the control tapped, or the segue performed, to go back
        bool leaveByCode;
        std::string heardOnMain;  // the main screen's unwind action and the segue's identifier
    };
    // Read the bhelp row as: tap bhelp, hear "bHelp:", find the help controller presented, reveal
    // nothing, tap bExitHelp, and hear "backFromHelp: backfromhelp" on the main screen.
    const std::vector<Journey> journeys = {
        {"startgamestory", true, "QenGameStoryViewController", "", "bstart", "bstart", false,
         "backFromGameStory: backfromgamestory"},
        {"starthelp", true, "QenHelpViewController", "", "", "bExitHelp", false,
         "backFromHelp: backfromhelp"},
        {"bhelp", false, "QenHelpViewController", "bHelp:", "", "bExitHelp", false,
         "backFromHelp: backfromhelp"},
        {"brecord", false, "QenRecordViewController", "bRecrod:", "", "bleaveRecord", false,
         "backFromRecord: backfromrecord"},
        {"bhouseseller", false, "QenHouseSellerViewController", "bHouseSeller:", "", "bbuycancel",
         false, "backFromHouseSeller: backfromhouseseller"},
        {"bhouseseller", false, "QenHouseSellerViewController", "bHouseSeller:", "dialogaskjudge",
         "dialogaskjudge_ok", false, "backFromHouseSeller: backfromhouseseller"},
        {"bhouseseller", false, "QenHouseSellerViewController", "bHouseSeller:", "dialogaskjudge",
         "dialogaskjudge_no", false, "backFromHouseSeller: backfromhouseseller"},
        {"bhouseseller", false, "QenHouseSellerViewController", "bHouseSeller:", "",
         "backfromhouseseller", true, "backFromHouseSeller: backfromhouseseller"},
    };
    auto main = showMain();
    ASSERT_TRUE(main);
    for (const auto& j : journeys) {
        SCOPED_TRACE(j.open + " then " + j.leave);
        heard().clear();
        if (j.byCode) {
            main->performSegueWithIdentifier(j.open, main.get());
        } else {
            auto button = main->view()->viewNamed(j.open);
            ASSERT_TRUE(button);
            tap(button);
        }
        settle();
        // Null when nothing was presented, so a segue that fails to open its scene stops the test
        // here.
        auto shown = std::dynamic_pointer_cast<StandInController>(main->presentedViewController());
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->className(), j.opensClass);
        if (!j.openAction.empty()) {
            // The whole list is compared, so the tap must send this one action and nothing else.
            // Journeys with an empty openAction skip the check.
            EXPECT_EQ(heard(), std::vector<std::string>{j.openAction});
        }
        // Emptied again so that what is heard on leaving is not mixed with what was heard on
        // opening.
        heard().clear();
        // The way out may sit in a view that starts hidden, such as dialogaskjudge, and the tap
        // goes to a point on the window, so that view is shown first.
        if (!j.reveal.empty()) {
            auto hidden = shown->view()->viewNamed(j.reveal);
            ASSERT_TRUE(hidden);
            hidden->setHidden(false);
        }
        if (j.leaveByCode) {
            shown->performSegueWithIdentifier(j.leave, shown.get());
        } else {
            auto control = shown->view()->viewNamed(j.leave);
            ASSERT_TRUE(control);
            tap(control);
        }
        settle();
        ASSERT_FALSE(heard().empty());
        // Only the last entry counts, because the control that leaves may send an action of its
        // own before the unwind reaches the main screen.
        EXPECT_EQ(heard().back(), j.heardOnMain);
        // Hearing the unwind action is not enough: the segue must also have taken the scene away.
        EXPECT_FALSE(main->presentedViewController()) << "still showing " << shown->className();
    }
}

TEST_F(StoryboardTest, CellNibsLoadAsTheirCellClassesUnderTheirReuseIdentifiers) {
    for (const auto& spec : cells()) {
        SCOPED_TRACE("nib " + spec.nib);
        LogCapture log;
        auto nib = Nib::named(spec.nib);
        ASSERT_TRUE(nib) << spec.nib << ".nib.json is missing or malformed";
        // Null if the nib is empty or its top view was made as another class, which also happens
        // when the class name in the nib differs from the registered one.
        auto cell = std::dynamic_pointer_cast<StandInCell>(nib->instantiate());
        ASSERT_TRUE(cell) << "the nib's top view is not a " << spec.className;
        EXPECT_TRUE(cell->awoken);
        EXPECT_EQ(cell->reuseIdentifier(), spec.reuseIdentifier);
        // The cells must not draw a selection of their own when a row is tapped.
        EXPECT_EQ(cell->selectionStyle(), TableViewCellSelectionStyle::None);
        for (const auto& [name, kind] : spec.outlets) {
            auto view = cell->slots.connected(name, kind);
            ASSERT_TRUE(view) << "outlet " << name << " (" << kindName(kind)
                              << ") is not connected";
            // The outlet must be a view inside this cell, not one that was made by the nib and
            // left outside it.
            EXPECT_TRUE(view->isDescendantOfView(cell.get())) << name;
            Rect f = view->frame();
            EXPECT_TRUE(f.origin.x >= 0 && f.origin.y >= 0 &&
                        f.origin.x + f.size.width <= cell->frame().size.width + 0.01 &&
                        f.origin.y + f.size.height <= cell->frame().size.height + 0.01)
                << name << " sticks out of the cell";
        }
        EXPECT_FALSE(log.contains("no picture named"));

        // A table hands the nib's cells out under the identifier the screens dequeue with.
        TableView table(Rect(0, 0, 320, 400));
        table.registerNib(nib, spec.reuseIdentifier);
        // The table has no cell to reuse yet, so it must build one from the registered nib. The
        // last check makes sure that this is a new cell and not the one instantiated above.
        auto dequeued = table.dequeueReusableCellWithIdentifier(spec.reuseIdentifier);
        ASSERT_TRUE(std::dynamic_pointer_cast<StandInCell>(dequeued));
        EXPECT_NE(dequeued, cell);
    }
}

// The assertions come first and always run; the pictures for a developer are written only after
// them and check nothing further.
TEST_F(StoryboardTest, TheMainScreenDrawsItsBoardOnScreen) {
    auto main = showMain();
    ASSERT_TRUE(main);
    fs::path png = AppHome::temporary() / "main.png";
    ASSERT_TRUE(window->snapshotPNG(png));
    // A coarse floor: a blank or nearly blank screen compresses to far less than a full board with
    // its pictures.
    EXPECT_GT(fs::file_size(png), 10000u);

    // Drawn a second time into memory, because single pixels are needed here and the file above
    // would have to be decoded first.
    render::Bitmap bitmap = snapshot(*window);
    // Bitmaps have two pixels to the point, hence the factor: point 160, 362 is pixel 320, 724.
    const Color background = bitmap.pixelAt(2 * 160, 2 * 362);  // between the sections
    // Each market and warehouse slot shows its goods' picture over the board.
    for (const char* name : {"bmslot1", "bmslot5", "bwslot1", "bwslot5"}) {
        auto slot = main->view()->viewNamed(name);
        ASSERT_TRUE(slot);
        // The slot's centre in window coordinates, doubled to pixels below: point 50, 200 is read
        // at 100, 400. The check asks only that something other than the background is there, not
        // which picture.
        Point c = slot->convertPointToView(slot->bounds().center(), nullptr);
        EXPECT_NE(bitmap.pixelAt(static_cast<int>(2 * c.x), static_cast<int>(2 * c.y)), background)
            << name;
    }

    // Without QEN_SNAPSHOT_DIR the test ends here.
    if (auto dir = snapshotDirectory()) {
        // Overwriting lets the same folder be used run after run; the default would be an error on
        // the second run.
        fs::copy_file(png, *dir / "main.png", fs::copy_options::overwrite_existing);
        for (const auto& spec : scenes()) {
            // A fresh controller for each scene, so that nothing done to the main screen above
            // shows in its picture.
            auto controller = instantiate(spec.identifier);
            auto view = controller->view();
            // Show the dialogs one at a time too, so that each can be looked at.
            snapshot(*view).writePNG(*dir / (spec.identifier + ".png"));
            for (const auto& [name, kind] : spec.outlets) {
                // Each remaining panel gets a picture of its own, named after scene and outlet,
                // such as main-dialogbuy.png.
                if (kind != Kind::Panel || name == "dialogfunc") continue;
                auto panel = controller->slots.connected(name, kind);
                // The old state is put back after the picture, so the next one shows its own
                // dialog and not this one as well.
                bool wasHidden = panel->isHidden();
                panel->setHidden(false);
                snapshot(*view).writePNG(*dir / (spec.identifier + "-" + name + ".png"));
                panel->setHidden(wasHidden);
            }
        }
        for (const auto& spec : cells()) {
            auto cell = Nib::named(spec.nib)->instantiate();
            // This cell is in no table or window, so it is told to lay itself out before it is
            // drawn.
            cell->layoutIfNeeded();
            snapshot(*cell).writePNG(*dir / (spec.nib + ".png"));
        }
    }
}

}  // namespace
