/*
 * Starts the application around one window, from a storyboard name or from a root controller made
 * in code. The storyboard route finds the scene, makes the delegate through the runtime's class
 * registry and hands both to the root controller route, which does the launching. Classes made by
 * name must be registered before that, since the lookups happen during the call.
 */
#include "app/Launch.h"

#include <cstdio>
#include <cstdlib>

#include "adapters/AdapterClasses.h"
#include "ads/foundation/HRNRegisterClasses.h"
#include "app/QenAppDelegate.h"
#include "game/screens/GameClasses.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Runtime.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"
#include "puffin/core/PFPlatformFrameworks.h"

namespace qen::app {

void registerLibraryClasses() {
    HRNRegisterClasses();
    PFRegisterClasses();
    adapters::registerClasses();
    game::registerClasses();
    registerClasses();
}

using platform::ui::Application;
using platform::ui::ApplicationDelegate;
using platform::ui::Window;

const char* const kDelegateClassName = "QenAppDelegate";

std::shared_ptr<ApplicationDelegate> makeApplicationDelegate() {
    auto type = platform::runtime::classNamed(kDelegateClassName);
    if (!type) return std::make_shared<ApplicationDelegate>();
    auto delegate = std::dynamic_pointer_cast<ApplicationDelegate>(type->factory());
    // The cast gives null both for an object of another type and for a factory that returned
    // nothing, so either one ends here.
    if (!delegate) {
        std::fprintf(stderr, "qen: the class %s is not an application delegate\n",
                     kDelegateClassName);
        std::abort();
    }
    return delegate;
}

std::shared_ptr<Window> launchApplication(const std::string& storyboardName, std::string& error) {
    auto storyboard = platform::ui::Storyboard::named(storyboardName);
    if (!storyboard) {
        error = "no storyboard \"" + storyboardName + "\" in the bundle " +
                platform::ui::bundleDirectory().string();
        return nullptr;
    }
    // C++ does not fix which of these two arguments is evaluated first, so the controller's
    // construction and the delegate's must not depend on each other.
    return launchApplicationWithRootViewController(storyboard->instantiateInitialViewController(),
                                                   makeApplicationDelegate());
}

std::shared_ptr<Window> launchApplicationWithRootViewController(
    std::shared_ptr<platform::ui::ViewController> root,
    std::shared_ptr<ApplicationDelegate> delegate) {
    auto window = std::make_shared<Window>();
    window->setRootViewController(std::move(root));

    auto& center = platform::NotificationCenter::defaultCenter();
    auto& app = Application::shared();
    // The token exists only once addObserver returns, after the lambda is built. Sharing a holder
    // lets the lambda read the value stored later; a token captured by value would still be the
    // empty one.
    auto token = std::make_shared<platform::NotificationCenter::Token>();
    *token =
        center.addObserver(platform::ui::kApplicationDidFinishLaunchingNotification, &app,
                           [window, token](const platform::Notification&) {
                               auto shown = window;  // outlives the observer removed here
                               platform::NotificationCenter::defaultCenter().removeObserver(*token);
                               shown->makeKeyAndVisible();
                           });
    // The launch notification arrives during this call, so the observer must already be in place
    // or the window would stay hidden.
    app.launch(std::move(delegate));
    return window;
}

}  // namespace qen::app
