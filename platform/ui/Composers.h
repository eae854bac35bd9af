#pragma once
// The system's mail and message composers: screens an app presents (modally, as any view
// controller) so the user can write a mail or a text message, with the recipients, subject and
// body the app filled in, and send it or cancel. The screen has a bar with "取消" (cancel) on the
// left and "发送" (send) on the right (buttons named by those titles, so the headless runner and
// tests tap them by title), one line per header field and the body below; a tap on a field
// edits it and the keyboard types into it (return moves to the next field; in the body it
// starts a new line). Recipients are written on one line, separated by commas.
//
// Where a message goes: a mail is handed to the desktop's mailer, `xdg-email` found on the PATH
// (given one mailto: address, so nothing of the message can pass for one of its options),
// without waiting for it; without one, and for every text message, it is written to the device
// root's outbox (outboxFolder()), one file per message, which the tests and the person at the
// machine read. A message file is a header block ("To:", "Cc:", "Bcc:", "Subject:" for mail,
// "Content-Type:"; "To:" and "Subject:" for a text message), an empty line and the body; the
// header values are kept on their line (line breaks become spaces).
//
// Contract (main thread only):
//  - send() and cancel() (what the buttons do) tell the delegate once, synchronously, with the
//    result: Sent, Failed (with an error) when the message could not be handed on, Cancelled.
//    Dismissing the composer is the presenter's work, as with any presented controller. After
//    the one call the buttons do nothing more.
//  - The delegate is held weakly.
//  - The setters may be used before or after the view loads; the getters answer what the user
//    has written since.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

// The folder messages are written to when no mailer takes them: <device root>/outbox.
std::filesystem::path outboxFolder();

// Errors of a composer's send.
inline constexpr const char* kComposeErrorDomain = "platform.ui.compose";
inline constexpr int64_t kComposeErrorSendFailed = 1;

// The screen both composers share: its header fields, body and buttons.
class ComposeViewController : public ViewController, public TextFieldDelegate {
  public:
    // The field's text, or an empty one when it has none.
    std::string textOfField(const std::string& name) const;
    const std::string& body() const { return body_; }
    bool isFinished() const { return finished_; }

    virtual void send() = 0;
    virtual void cancel() = 0;

    void loadView() override;
    bool textFieldShouldReturn(TextField& field) override;

  protected:
    struct Field {
        std::string name;   // also the field view's name
        std::string label;  // drawn before it
        std::string text;
        std::shared_ptr<TextField> view;
    };
    // `sendTitle` names the right-hand button ("发送" for the composers).
    ComposeViewController(std::string title,
                          std::vector<Field> fields,
                          std::string sendTitle = "发送");
    void setFieldText(const std::string& name, std::string text);
    void setBodyText(std::string body);
    // Marks the composer finished; false when it already was.
    bool finish();

  private:
    std::string title_;
    std::string sendTitle_;
    std::vector<Field> fields_;
    std::string body_;
    std::shared_ptr<TextField> bodyView_;
    bool finished_ = false;
};

// Splits a recipients line at commas, each recipient without surrounding blanks; empty ones
// are dropped.
std::vector<std::string> recipientsFromLine(const std::string& line);

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeViewController;

class MailComposeViewControllerDelegate {
  public:
    virtual ~MailComposeViewControllerDelegate() = default;
    virtual void mailComposeControllerDidFinishWithResultError(
        MailComposeViewController& /*controller*/,
        MailComposeResult /*result*/,
        const std::optional<Error>& /*error*/) {}
};

class MailComposeViewController : public ComposeViewController {
  public:
    MailComposeViewController();
    std::string className() const override { return "MailComposeViewController"; }

    // Mail can always leave: through the desktop's mailer, else the outbox.
    static bool canSendMail() { return true; }

    std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const {
        return mailComposeDelegate_.lock();
    }
    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate) {
        mailComposeDelegate_ = std::move(delegate);
    }

    void setToRecipients(const std::vector<std::string>& recipients);
    void setCcRecipients(const std::vector<std::string>& recipients);
    void setBccRecipients(const std::vector<std::string>& recipients);
    void setSubject(std::string subject);
    void setMessageBodyIsHTML(std::string body, bool isHTML);
    std::vector<std::string> toRecipients() const;
    std::vector<std::string> ccRecipients() const;
    std::vector<std::string> bccRecipients() const;
    std::string subject() const { return textOfField("Subject"); }
    bool isBodyHTML() const { return bodyIsHTML_; }

    void send() override;
    void cancel() override;

  private:
    void finishWith(MailComposeResult result, const std::optional<Error>& error);
    std::weak_ptr<MailComposeViewControllerDelegate> mailComposeDelegate_;
    bool bodyIsHTML_ = false;
};

enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2 };

class MessageComposeViewController;

class MessageComposeViewControllerDelegate {
  public:
    virtual ~MessageComposeViewControllerDelegate() = default;
    virtual void messageComposeViewControllerDidFinishWithResult(
        MessageComposeViewController& /*controller*/,
        MessageComposeResult /*result*/) {}
};

class MessageComposeViewController : public ComposeViewController {
  public:
    MessageComposeViewController();
    std::string className() const override { return "MessageComposeViewController"; }

    // Text messages always go to the outbox.
    static bool canSendText() { return true; }

    std::shared_ptr<MessageComposeViewControllerDelegate> messageComposeDelegate() const {
        return messageComposeDelegate_.lock();
    }
    void setMessageComposeDelegate(std::weak_ptr<MessageComposeViewControllerDelegate> delegate) {
        messageComposeDelegate_ = std::move(delegate);
    }

    void setRecipients(const std::vector<std::string>& recipients);
    void setSubject(std::string subject);
    void setBody(std::string body);
    std::vector<std::string> recipients() const;
    std::string subject() const { return textOfField("Subject"); }

    void send() override;
    void cancel() override;

  private:
    void finishWith(MessageComposeResult result);
    std::weak_ptr<MessageComposeViewControllerDelegate> messageComposeDelegate_;
};

}  // namespace platform::ui
