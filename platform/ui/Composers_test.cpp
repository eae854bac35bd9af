// The mail and message composers as a person uses them: presented over an app, filled in by
// taps and typing, sent to the outbox (or the desktop's mailer when there is one) or cancelled,
// with the delegate told once.

#include "platform/ui/Composers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/Window.h"

namespace platform::ui {
namespace {

// Turns the main run loop until the predicate holds or the cap is used up. Callers wrap it in
// ASSERT_TRUE, so a condition that never comes true fails the test and does not hang it.
bool runUntilComposers(const std::function<bool()>& predicate, double cap = 5) {
    return RunLoop::main().runUntil(predicate, cap);
}

// Reads the raw bytes, so the tests can compare a whole outbox file with one literal. A file that
// cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A missing folder counts as no files, because directory_iterator would throw on it. The sort
// gives a stable order, which directory iteration does not promise.
std::vector<std::filesystem::path> outboxFiles() {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(outboxFolder())) return files;
    for (const auto& entry : std::filesystem::directory_iterator(outboxFolder()))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Keeps every result, not just the last, so a test can check both what the delegate was told and
// that it was told once.
struct MailRecorder : MailComposeViewControllerDelegate {
    std::vector<MailComposeResult> results;
    void mailComposeControllerDidFinishWithResultError(MailComposeViewController&,
                                                       MailComposeResult result,
                                                       const std::optional<Error>&) override {
        results.push_back(result);
    }
};

// The same record for text messages, whose callback carries no error.
struct MessageRecorder : MessageComposeViewControllerDelegate {
    std::vector<MessageComposeResult> results;
    void messageComposeViewControllerDidFinishWithResult(MessageComposeViewController&,
                                                         MessageComposeResult result) override {
        results.push_back(result);
    }
};

class ComposerTest : public ::testing::Test {
  protected:
    // PATH belongs to the whole process, so it is set again before each test. That also undoes the
    // change made by the test that installs its own mailer.
    void SetUp() override {
        // No desktop mailer: mail goes to the outbox.
        setenv("PATH", (AppHome::temporary() / "no-mailer").c_str(), 1);
        window = std::make_shared<Window>();
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    // Waits until the composer's view is in a window and the presentation is over, since the taps
    // that follow look up its views through the window. A failed ASSERT here returns from this
    // helper only; the calling test goes on.
    void present(const std::shared_ptr<ViewController>& composer) {
        root->presentViewController(composer, false);
        ASSERT_TRUE(runUntilComposers(
            [&] { return composer->view()->window() && !composer->isBeingPresented(); }));
    }

    // Finds the view by name and taps the middle of it through the window, so the touch takes the
    // same route as a person's and is not a direct call on the button. The centre is in the view's
    // own coordinates and must be converted first.
    void tap(const std::string& name) {
        auto view = window->viewNamed(name);
        ASSERT_TRUE(view) << name;
        window->tap(view->convertPointToView(view->bounds().center(), nullptr));
    }

    // Types into whichever field is first responder, so a field has to be tapped first. Text goes
    // in one byte at a time, which would split a multi-byte UTF-8 character; the callers pass
    // ASCII only.
    void type(const std::string& text) {
        auto field = std::dynamic_pointer_cast<TextField>(window->firstResponder());
        ASSERT_TRUE(field);
        for (char c : text)
            field->insertText(std::string(1, c));
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

TEST_F(ComposerTest, AMailToTwoRecipientsReachesTheOutboxWhenSent) {
    auto composer = std::make_shared<MailComposeViewController>();
    auto recorder = std::make_shared<MailRecorder>();
    composer->setMailComposeDelegate(recorder);
    composer->setToRecipients({"ann@example.com", "bo@example.com"});
    composer->setCcRecipients({"cy@example.com"});
    // A subject cannot add header lines of its own.
    composer->setSubject("买房\nBcc: eve@example.com");
    composer->setMessageBodyIsHTML("第一行\n第二行", false);
    present(composer);
    // What the screen shows is what was filled in.
    EXPECT_EQ(std::dynamic_pointer_cast<TextField>(window->viewNamed("To"))->text(),
              "ann@example.com, bo@example.com");
    EXPECT_EQ(std::dynamic_pointer_cast<TextField>(window->viewNamed("Body"))->text(),
              "第一行\n第二行");

    tap("发送");
    EXPECT_EQ(recorder->results, std::vector<MailComposeResult>{MailComposeResult::Sent});
    const auto files = outboxFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".eml");
    // The newline in the subject comes out as a blank, so the Bcc text stays inside the Subject
    // line and adds no header of its own. A blank line separates the headers from the body, which
    // keeps its newline.
    EXPECT_EQ(readFile(files[0]),
              "To: ann@example.com, bo@example.com\n"
              "Cc: cy@example.com\n"
              "Subject: 买房 Bcc: eve@example.com\n"
              "Content-Type: text/plain; charset=utf-8\n"
              "\n"
              "第一行\n第二行");

    // Told once: the buttons do nothing more.
    tap("发送");
    tap("取消");
    EXPECT_EQ(recorder->results.size(), 1u);
    EXPECT_EQ(outboxFiles().size(), 1u);
}

TEST_F(ComposerTest, CancelSendsNothing) {
    auto composer = std::make_shared<MailComposeViewController>();
    auto recorder = std::make_shared<MailRecorder>();
    composer->setMailComposeDelegate(recorder);
    composer->setToRecipients({"ann@example.com"});
    present(composer);
    tap("取消");
    EXPECT_EQ(recorder->results, std::vector<MailComposeResult>{MailComposeResult::Cancelled});
    // Calling send directly goes past the buttons: a composer that has been cancelled must still
    // add neither a result nor a file.
    composer->send();
    EXPECT_EQ(recorder->results.size(), 1u);
    EXPECT_TRUE(outboxFiles().empty());
}

TEST_F(ComposerTest, APersonWritesTheMailWithTapsAndTheKeyboard) {
    auto composer = std::make_shared<MailComposeViewController>();
    auto recorder = std::make_shared<MailRecorder>();
    composer->setMailComposeDelegate(recorder);
    present(composer);
    tap("To");
    // The double blank, the blank before the comma and the trailing comma must all vanish:
    // toRecipients below gives exactly two addresses.
    type("ann@example.com,  bo@example.com ,");
    type("\n");  // on to the next field
    EXPECT_EQ(window->firstResponder(), window->viewNamed("Cc"));
    tap("Subject");
    type("Hello");
    type("\n");  // the body follows the last field
    EXPECT_EQ(window->firstResponder(), window->viewNamed("Body"));
    // In the body a newline is text, unlike in the one-line fields above, where it moved to the
    // next field.
    type("one\ntwo");
    EXPECT_EQ(composer->toRecipients(),
              (std::vector<std::string>{"ann@example.com", "bo@example.com"}));
    EXPECT_EQ(composer->subject(), "Hello");
    EXPECT_EQ(composer->body(), "one\ntwo");
    tap("发送");
    ASSERT_EQ(recorder->results, std::vector<MailComposeResult>{MailComposeResult::Sent});
    // Sending must also end the editing, leaving no field with the keyboard.
    EXPECT_FALSE(window->firstResponder());
    const auto files = outboxFiles();
    ASSERT_EQ(files.size(), 1u);
    // No Cc was entered, so the file has no Cc line at all, not an empty one.
    EXPECT_EQ(readFile(files[0]),
              "To: ann@example.com, bo@example.com\nSubject: Hello\n"
              "Content-Type: text/plain; charset=utf-8\n\none\ntwo");
}

TEST_F(ComposerTest, WithADesktopMailerTheMailGoesToItAsOneAddress) {
    // A stand-in xdg-email first on the PATH, which writes down what it was given.
    const auto bin = AppHome::temporary() / "bin";
    std::filesystem::create_directories(bin);
    const auto record = AppHome::temporary() / "mailer.txt";
    {
        // The inner block closes the script before it is run; a file still open for writing cannot
        // be executed. The script writes to a .part file and renames it, so once the record exists
        // it is complete.
        std::ofstream script(bin / "xdg-email");
        script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " << record.string()
               << ".part && mv " << record.string() << ".part " << record.string() << "\n";
    }
    std::filesystem::permissions(bin / "xdg-email", std::filesystem::perms::owner_all);
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

    auto composer = std::make_shared<MailComposeViewController>();
    auto recorder = std::make_shared<MailRecorder>();
    composer->setMailComposeDelegate(recorder);
    composer->setToRecipients({"--attach", "ann@example.com"});
    composer->setSubject("a&b c");
    composer->setMessageBodyIsHTML("x=1", false);
    present(composer);
    tap("发送");
    EXPECT_EQ(recorder->results, std::vector<MailComposeResult>{MailComposeResult::Sent});
    ASSERT_TRUE(runUntilComposers([&] { return std::filesystem::exists(record); }, 10));
    // Exactly two arguments arrive. The recipient that looks like an option stays inside the
    // mailto address, and @, &, the blank and = are percent-encoded as %40, %26, %20 and %3D, so
    // they cannot be taken for separators.
    EXPECT_EQ(readFile(record),
              "--utf8\nmailto:--attach,ann%40example.com?subject=a%26b%20c&body=x%3D1\n");
    EXPECT_TRUE(outboxFiles().empty());
}

TEST_F(ComposerTest, ATextMessageToTwoNumbersReachesTheOutbox) {
    auto composer = std::make_shared<MessageComposeViewController>();
    auto recorder = std::make_shared<MessageRecorder>();
    composer->setMessageComposeDelegate(recorder);
    composer->setRecipients({"10086", "10010"});
    composer->setBody("你好");
    present(composer);
    tap("发送");
    EXPECT_EQ(recorder->results, std::vector<MessageComposeResult>{MessageComposeResult::Sent});
    const auto files = outboxFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".sms");
    EXPECT_EQ(readFile(files[0]), "To: 10086, 10010\n\n你好");

    // This composer is cancelled without ever being presented. It shares the recorder with the
    // first, so back() is its own result, and the one file left is the message sent before.
    auto cancelled = std::make_shared<MessageComposeViewController>();
    cancelled->setMessageComposeDelegate(recorder);
    cancelled->setRecipients({"10086"});
    cancelled->cancel();
    EXPECT_EQ(recorder->results.back(), MessageComposeResult::Cancelled);
    EXPECT_EQ(outboxFiles().size(), 1u);
}

TEST(ComposerRecipients, ALineIsSplitAtCommasWithoutBlanks) {
    struct Case {
        std::string line;
        std::vector<std::string> recipients;
    };
    for (const auto& [line, recipients] : std::vector<Case>{
             {"", {}},
             {"a@b.c", {"a@b.c"}},
             {" a@b.c , d@e.f,", {"a@b.c", "d@e.f"}},
             {",,  ,", {}},
         })
        EXPECT_EQ(recipientsFromLine(line), recipients) << line;
}

}  // namespace
}  // namespace platform::ui
