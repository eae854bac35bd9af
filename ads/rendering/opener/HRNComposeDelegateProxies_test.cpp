// The composers an ad opens: their delegate proxies (the finish passed on to whoever still
// listens, or the composer closed by the proxy when nobody does, the proxy then gone), and the
// composers made from an ad's mailto: and sms: links, sent to the device's outbox.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ads/rendering/opener/HRNComposeURLs.h"
#include "ads/rendering/opener/HRNMailComposeDelegateProxy.h"
#include "ads/rendering/opener/HRNMessageComposeDelegateProxy.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/Window.h"

namespace {

using platform::ui::MailComposeResult;
using platform::ui::MailComposeViewController;
using platform::ui::MessageComposeResult;
using platform::ui::MessageComposeViewController;

// Runs the main run loop until `done` holds or the limit of 5 is used up, and reports which. Tests
// assert the result when they wait for something, and pass a condition that never holds when they
// want the loop to run for the whole limit.
bool spinComposeDelegateProxies(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, 5);
}

// One object stands in for both kinds of delegate and writes down each finish as class name and
// numeric result, such as "MailComposeViewController 2". It never closes the composer itself, so a
// composer that disappears was closed by something else.
struct Listener : platform::ui::MailComposeViewControllerDelegate,
                  platform::ui::MessageComposeViewControllerDelegate {
    std::vector<std::string> heard;
    void mailComposeControllerDidFinishWithResultError(
        MailComposeViewController& controller,
        MailComposeResult result,
        const std::optional<platform::Error>&) override {
        heard.push_back(controller.className() + " " + std::to_string(static_cast<int>(result)));
    }
    void messageComposeViewControllerDidFinishWithResult(MessageComposeViewController& controller,
                                                         MessageComposeResult result) override {
        heard.push_back(controller.className() + " " + std::to_string(static_cast<int>(result)));
    }
};

// Gives each test a visible window with a root controller that composers are presented from, and a
// listener that the test may drop.
class ComposeProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Replaces PATH for the whole process and does not put it back, so programs looked up by
        // name are afterwards sought only in this one folder under the temporary directory.
        setenv("PATH", (platform::AppHome::temporary() / "no-mailer").c_str(), 1);
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    // Waits until the composer's view is in a window and its presentation has ended, because `tap`
    // finds buttons through the window. A failed assertion here returns from this helper only; the
    // calling test carries on.
    void present(const std::shared_ptr<platform::ui::ViewController>& composer) {
        root->presentViewController(composer, false);
        ASSERT_TRUE(spinComposeDelegateProxies(
            [&] { return composer->view()->window() && !composer->isBeingPresented(); }));
    }

    // Looks the button up by name, then taps the window at the button's centre, converted out of
    // the button's own coordinates, instead of calling the button directly. The names used are the
    // Chinese labels for Send (发送) and Cancel (取消).
    void tap(const std::string& name) {
        auto view = window->viewNamed(name);
        ASSERT_TRUE(view) << name;
        window->tap(view->convertPointToView(view->bounds().center(), nullptr));
    }

    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

TEST_F(ComposeProxyTest, TheFinishIsPassedOnToTheListenerWhoClosesTheComposer) {
    auto composer = std::make_shared<MailComposeViewController>();
    std::weak_ptr<HRNMailComposeDelegateProxy> proxy;
    {
        // The block ends the test's own strong reference, so the weak pointer afterwards shows
        // whether the proxy survives without outside help.
        auto made = HRNMailComposeDelegateProxy::associatedDelegateProxyForController(composer);
        made->setMailComposeDelegate(listener);
        proxy = made;
    }
    // Only the composer's weak delegate points at it: it keeps itself.
    ASSERT_FALSE(proxy.expired());
    EXPECT_EQ(composer->mailComposeDelegate(), proxy.lock());
    EXPECT_EQ(proxy.lock()->mailComposeViewController(), composer);
    present(composer);
    tap("发送");
    EXPECT_EQ(listener->heard, std::vector<std::string>{"MailComposeViewController 2"});
    // The condition never holds, so the loop runs to its limit. That gives a mistaken dismissal by
    // the proxy time to happen before the next check, at the cost of a slow test.
    spinComposeDelegateProxies([] { return false; });
    EXPECT_EQ(root->presentedViewController(), composer);  // closing is the listener's

    // The listener closes it and stops the proxy, which is then gone.
    root->dismissViewController(false);
    // The temporary from `lock()` keeps the proxy alive through the call; it dies at the end of
    // the statement, so the weak pointer can be checked at once.
    proxy.lock()->stopProxying();
    EXPECT_TRUE(proxy.expired());
    EXPECT_FALSE(composer->mailComposeDelegate());
}

TEST_F(ComposeProxyTest, WithNobodyListeningTheProxyClosesTheComposerAndGoes) {
    auto mail = std::make_shared<MailComposeViewController>();
    std::weak_ptr<HRNMailComposeDelegateProxy> mailProxy =
        HRNMailComposeDelegateProxy::associatedDelegateProxyForController(mail);
    mailProxy.lock()->setMailComposeDelegate(listener);
    listener.reset();  // the listener (an opener) went away meanwhile
    present(mail);
    tap("取消");
    // The dismissal and the proxy's release are awaited one after the other; both conditions stay
    // true once reached, so the test does not depend on which comes first.
    ASSERT_TRUE(spinComposeDelegateProxies([&] { return !root->presentedViewController(); }));
    ASSERT_TRUE(spinComposeDelegateProxies([&] { return mailProxy.expired(); }));
    EXPECT_FALSE(mail->mailComposeDelegate());

    // This proxy is never given a listener, whereas the mail proxy above had one that went away.
    // Both cases must end with the composer closed and the proxy gone, here after Send instead of
    // Cancel.
    auto message = std::make_shared<MessageComposeViewController>();
    std::weak_ptr<HRNMessageComposeDelegateProxy> messageProxy =
        HRNMessageComposeDelegateProxy::associatedDelegateProxyForController(message);
    present(message);
    tap("发送");
    ASSERT_TRUE(spinComposeDelegateProxies([&] { return !root->presentedViewController(); }));
    ASSERT_TRUE(spinComposeDelegateProxies([&] { return messageProxy.expired(); }));
    EXPECT_FALSE(message->messageComposeDelegate());
}

TEST_F(ComposeProxyTest, TheMessageProxyPassesItsFinishOn) {
    auto composer = std::make_shared<MessageComposeViewController>();
    // Holding the proxy strongly keeps it readable after `stopProxying`, which is how the last two
    // checks can see that it dropped both its listener and its composer.
    auto proxy = HRNMessageComposeDelegateProxy::associatedDelegateProxyForController(composer);
    proxy->setMessageComposeDelegate(listener);
    present(composer);
    tap("取消");
    EXPECT_EQ(listener->heard, std::vector<std::string>{"MessageComposeViewController 0"});
    proxy->stopProxying();
    EXPECT_FALSE(proxy->messageComposeDelegate());
    EXPECT_FALSE(proxy->messageComposeViewController());
}

TEST_F(ComposeProxyTest, AttachingAnotherComposerReleasesTheFirst) {
    auto first = std::make_shared<MailComposeViewController>();
    auto second = std::make_shared<MailComposeViewController>();
    // The test keeps only a weak pointer, so each expiry check below tells whether the proxy still
    // holds itself after a change of composer.
    std::weak_ptr<HRNMailComposeDelegateProxy> proxy =
        HRNMailComposeDelegateProxy::associatedDelegateProxyForController(first);
    proxy.lock()->setMailComposeViewController(first);  // the same: nothing changes
    EXPECT_EQ(first->mailComposeDelegate(), proxy.lock());
    ASSERT_FALSE(proxy.expired());
    proxy.lock()->setMailComposeViewController(second);
    EXPECT_FALSE(first->mailComposeDelegate());
    EXPECT_EQ(second->mailComposeDelegate(), proxy.lock());
    ASSERT_FALSE(proxy.expired());
    // Attaching null works as a detach: the composer loses its delegate and the proxy, with
    // nothing left to serve, is released.
    proxy.lock()->setMailComposeViewController(nullptr);
    EXPECT_FALSE(second->mailComposeDelegate());
    EXPECT_TRUE(proxy.expired());
}

TEST(HRNComposeURLs, AMailtoLinkGivesItsDecodedRecipientsSubjectAndBody) {
    struct Case {
        std::string url;
        std::vector<std::string> to, cc, bcc;
        // Optional, so that a link without a subject or body is told apart from one whose text is
        // empty.
        std::optional<std::string> subject, body;
    };
    // The first row covers several rules at once: "%40" becomes "@", the space from "%20" before
    // "bo" is trimmed, "CC" and "Subject" match whatever their case, and "%0A" becomes a line
    // break in the body.
    for (const auto& c : std::vector<Case>{
             {"mailto:ann%40example.com,%20bo@example.com?CC=cy@example.com,dee@example.com"
              "&Subject=Hi%20there&body=a%0Ab",
              {"ann@example.com", "bo@example.com"},
              {"cy@example.com", "dee@example.com"},
              {},
              "Hi there",
              "a\nb"},
             {"mailto:ann@example.com", {"ann@example.com"}, {}, {}, std::nullopt, std::nullopt},
             // An escaped comma separates recipients too; a blank one is dropped.
             {"mailto:ann@example.com%2Cbo@example.com,?bcc=eve@example.com",
              {"ann@example.com", "bo@example.com"},
              {},
              {"eve@example.com"},
              std::nullopt,
              std::nullopt},
             {"mailto:?subject=x", {}, {}, {}, "x", std::nullopt},
         }) {
        auto url = platform::net::URL::parse(c.url);
        // Must stop the test on failure, since the URL is dereferenced just below.
        ASSERT_TRUE(url) << c.url;
        const auto mail = HRNMailCompositionFromURL(*url);
        EXPECT_EQ(mail.toRecipients, c.to) << c.url;
        EXPECT_EQ(mail.ccRecipients, c.cc) << c.url;
        EXPECT_EQ(mail.bccRecipients, c.bcc) << c.url;
        EXPECT_EQ(mail.subject, c.subject) << c.url;
        EXPECT_EQ(mail.body, c.body) << c.url;
    }
}

TEST(HRNComposeURLs, AnSmsLinkGivesItsNumbersAndBody) {
    auto message =
        HRNMessageCompositionFromURL(*platform::net::URL::parse("sms:10086,10010?body=hi"));
    EXPECT_EQ(message.recipients, (std::vector<std::string>{"10086", "10010"}));
    EXPECT_EQ(message.body, "hi");
    EXPECT_EQ(message.subject, std::nullopt);
    message = HRNMessageCompositionFromURL(*platform::net::URL::parse("sms:10086"));
    EXPECT_EQ(message.recipients, std::vector<std::string>{"10086"});
    EXPECT_EQ(message.body, std::nullopt);
}

// Reads each file in the outbox folder whole, as one string per file. A folder that does not exist
// yet counts as empty, since the directory iterator would throw on it. The iteration order is
// unspecified, so compare the full list only when at most one file is expected.
std::vector<std::string> outbox() {
    std::vector<std::string> texts;
    const auto folder = platform::ui::outboxFolder();
    if (!std::filesystem::exists(folder)) return texts;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        texts.push_back(text.str());
    }
    return texts;
}

// Takes links all the way from URL to composer to tap: a sent mail leaves one file, a cancelled
// message none. The outbox checks look at the whole folder, so they need it to be empty at the
// start.
TEST_F(ComposeProxyTest, AMailtoWithTwoRecipientsReachesTheOutbox) {
    auto composer = HRNMailComposerForURL(
        *platform::net::URL::parse(
            "mailto:ann%40example.com,bo@example.com?subject=%E4%B9%B0%E6%88%BF&body=Hi"),
        listener);
    present(composer);
    tap("发送");
    EXPECT_EQ(listener->heard, std::vector<std::string>{"MailComposeViewController 2"});
    EXPECT_EQ(outbox(), std::vector<std::string>{"To: ann@example.com, bo@example.com\n"
                                                 "Subject: 买房\n"
                                                 "Content-Type: text/plain; charset=utf-8\n\nHi"});

    auto cancelled =
        HRNMessageComposerForURL(*platform::net::URL::parse("sms:10086,10010?body=hi"), listener);
    EXPECT_EQ(cancelled->recipients(), (std::vector<std::string>{"10086", "10010"}));
    bool dismissed = false;
    // The mail composer is taken down, and its completion awaited, before the same root presents
    // the next one. Waiting also keeps `dismissed`, captured by reference, in scope until the
    // callback has run.
    root->dismissViewController(false, [&] { dismissed = true; });
    ASSERT_TRUE(spinComposeDelegateProxies([&] { return dismissed; }));
    present(cancelled);
    tap("取消");
    EXPECT_EQ(listener->heard.back(), "MessageComposeViewController 0");
    // Still just the mail sent earlier: cancelling wrote nothing.
    EXPECT_EQ(outbox().size(), 1u);

    // The listener's closing step, as an opener's: each proxy stops and lets its composer go.
    std::dynamic_pointer_cast<HRNMailComposeDelegateProxy>(composer->mailComposeDelegate())
        ->stopProxying();
    std::dynamic_pointer_cast<HRNMessageComposeDelegateProxy>(cancelled->messageComposeDelegate())
        ->stopProxying();
    // The composers are still held here, so an empty delegate means that the proxy let go, not
    // that the composer went away.
    EXPECT_FALSE(composer->mailComposeDelegate());
    EXPECT_FALSE(cancelled->messageComposeDelegate());
}

}  // namespace
