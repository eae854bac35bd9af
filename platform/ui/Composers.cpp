/*
 * Builds the compose screen from a list of header fields and a body, and turns what was typed into
 * a mailto: address or an outbox file. The text in fields_ and body_ is what send() reads; the
 * views are filled from it when they load, and their EditingChanged actions write the user's
 * typing back. Both composers finish the same way: send() or cancel() picks a result, finishWith()
 * asks finish() whether this is the first ending, and then the delegate is told. Because the
 * stored text exists without the views, a composer can be filled in and sent before its screen has
 * loaded.
 */
#include "platform/ui/Composers.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

// POSIX leaves this declaration to the program; handToMailer passes it on so that the mailer runs
// with this process's environment.
extern char** environ;

namespace platform::ui {
namespace {

// loadView places the rows with these numbers and ComposeBackground draws the lines with them, so
// a change moves both together.
constexpr double kBarHeight = 64;
constexpr double kRowHeight = 44;
constexpr double kLabelWidth = 64;
constexpr double kMargin = 12;

const Color kComposerTint = Color::fromRGB255(0, 122, 255);
const Color kComposerLine = Color::fromRGB255(200, 199, 204);

// The body: several lines of text, wrapped at the field's width, the caret after the last.
class BodyField : public TextField {
  public:
    using TextField::TextField;
    // The caret is a "|" appended to the text, not a separate drawing: "Hi" in focus is drawn as
    // "Hi|", and an empty body in focus as "|" without the placeholder.
    void draw(render::Canvas& canvas, const Rect& rect) override {
        const Rect inner = rect.insetBy(kMargin, 8);
        const bool empty = text().empty();
        std::string shown = empty ? placeholder() : text();
        if (isFirstResponder()) shown = (empty ? std::string() : shown) + "|";
        if (shown.empty()) return;
        render::TextOptions options;
        options.lineBreak = render::LineBreak::WordWrap;
        canvas.drawText(
            shown, inner, font(),
            empty && !isFirstResponder() ? Color::fromRGB255(199, 199, 205) : textColor(), options);
    }
};

// The bar at the top and the hairlines under each header row.
class ComposeBackground : public View {
  public:
    // Set by loadView to the number of header fields; at 0 only the bar and its line are drawn.
    size_t rows = 0;
    void draw(render::Canvas& canvas, const Rect& rect) override {
        canvas.fillRect(rect, Color::white());
        canvas.fillRect(Rect(0, 0, rect.width(), kBarHeight), Color::fromRGB255(247, 247, 247));
        canvas.fillRect(Rect(0, kBarHeight - 0.5, rect.width(), 0.5), kComposerLine);
        // Counts from 1 because each line lies at the bottom of its row: the first is at 64 + 44 -
        // 0.5 = 107.5.
        for (size_t i = 1; i <= rows; ++i)
            canvas.fillRect(
                Rect(kMargin, kBarHeight + i * kRowHeight - 0.5, rect.width() - kMargin, 0.5),
                kComposerLine);
    }
};

// A header value on one line.
std::string headerValue(std::string text) {
    // A line break left in a value would start another header line, or end the header block early.
    // The replacement is byte for byte, so "\r\n" becomes two spaces; no byte of a multi-byte
    // UTF-8 character equals either one.
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const auto& item : items) {
        // The test is on the output, not the index, so empty items at the front add no separator:
        // {"", "a"} gives "a".
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

// Writes one message to a file of its own and returns nullopt on success, or the error for the
// delegate on failure.
std::optional<Error> writeToOutbox(const char* kind,
                                   const char* extension,
                                   const std::string& content) {
    // Shared by both composers for the life of the process; it keeps apart two messages written in
    // the same millisecond, as the process id keeps apart two running programs.
    static std::atomic<uint64_t> sequence{0};
    char name[128];
    // The milliseconds are padded to 13 digits so that names of one kind sort by time: a first
    // mail at 1.5 seconds from process 42 is "mail-0000000001500-42-1.eml".
    std::snprintf(name, sizeof name, "%s-%013lld-%d-%llu.%s", kind,
                  static_cast<long long>(Clock::wallNow() * 1000), static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(++sequence), extension);
    const auto path = outboxFolder() / name;
    std::error_code ignored;
    // A failure here needs no handling of its own: without the folder the write below fails and
    // reports it.
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (files::writeAtomically(path, content)) {
        platform::log("Message written to the outbox: " + path.string());
        return std::nullopt;
    }
    return Error::withDescription(kComposeErrorDomain, kComposeErrorSendFailed,
                                  "The message could not be written to " + path.string());
}

bool mailerOnPath() {
    const char* path = std::getenv("PATH");
    // Takes one folder off the front per pass. An unset PATH counts as empty and gives false; for
    // "/a::/b" the passes see "/a", an empty entry that is skipped, and "/b".
    for (std::string_view dirs = path ? path : ""; !dirs.empty();) {
        const size_t colon = dirs.find(':');
        // Without a colon the count is npos, which takes the whole rest as the last folder.
        const std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (!dir.empty() && ::access((dir + "/xdg-email").c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Hands a mailto: address to the desktop's mailer without waiting for it.
bool handToMailer(const std::string& mailto) {
    // The argument list must end with a null pointer. The casts are there because posix_spawnp
    // takes non-const pointers; mailto outlives the call, so its c_str() stays valid.
    std::vector<char*> argv = {const_cast<char*>("xdg-email"), const_cast<char*>("--utf8"),
                               const_cast<char*>(mailto.c_str()), nullptr};
    pid_t pid = 0;
    // Nonzero means that the mailer could not be started, and send() then turns to the outbox.
    // What the mailer does after it has started is not reported back.
    if (posix_spawnp(&pid, "xdg-email", nullptr, nullptr, argv.data(), environ) != 0) return false;
    platform::log("Mail handed to the desktop's mailer");
    // An ended child stays a zombie until someone waits for it. A detached thread does so, holding
    // just a copy of the pid, and the main thread is not blocked.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

std::string escapedForMailto(std::string_view text) {
    return percentEscape(text);
}

}  // namespace

std::filesystem::path outboxFolder() {
    return AppHome::deviceRoot() / "outbox";
}

std::vector<std::string> recipientsFromLine(const std::string& line) {
    std::vector<std::string> recipients;
    size_t start = 0;
    // The bound includes line.size() so that the piece after the last comma is handled too. "ann,
    // ,bob" gives the pieces "ann", " " and "bob"; the blank one has no first character to keep
    // and is dropped, and start becomes 10, past the size of 9.
    while (start <= line.size()) {
        size_t comma = line.find(',', start);
        if (comma == std::string::npos) comma = line.size();
        std::string item = line.substr(start, comma - start);
        const size_t first = item.find_first_not_of(" \t");
        const size_t last = item.find_last_not_of(" \t");
        if (first != std::string::npos) recipients.push_back(item.substr(first, last - first + 1));
        start = comma + 1;
    }
    return recipients;
}

ComposeViewController::ComposeViewController(std::string title,
                                             std::vector<Field> fields,
                                             std::string sendTitle)
    : title_(std::move(title)), sendTitle_(std::move(sendTitle)), fields_(std::move(fields)) {}

std::string ComposeViewController::textOfField(const std::string& name) const {
    for (const auto& field : fields_)
        if (field.name == name) return field.text;
    return {};
}

void ComposeViewController::setFieldText(const std::string& name, std::string text) {
    for (auto& field : fields_)
        if (field.name == name) {
            // The stored text changes first and the view copies it, so before loading the value
            // simply waits in fields_ for loadView. A name that matches no field changes nothing.
            field.text = std::move(text);
            if (field.view) field.view->setText(field.text);
        }
}

void ComposeViewController::setBodyText(std::string body) {
    body_ = std::move(body);
    if (bodyView_) bodyView_->setText(body_);
}

// The gate that makes the delegate call happen once: the first call returns true, later ones
// false.
bool ComposeViewController::finish() {
    if (finished_) return false;
    // Set before the keyboard focus is given up, so anything that runs in response already sees
    // the composer as finished.
    finished_ = true;
    auto window = isViewLoaded() ? view()->window() : nullptr;
    // Gives up focus in whichever text field of the window has it; the cast yields null when the
    // first responder is something else or there is none.
    if (auto field =
            window ? std::dynamic_pointer_cast<TextField>(window->firstResponder()) : nullptr)
        field->resignFirstResponder();
    return true;
}

void ComposeViewController::loadView() {
    const auto bounds = Screen::main().bounds();
    auto root = std::make_shared<ComposeBackground>();
    root->setFrame(bounds);
    root->rows = fields_.size();
    // The actions and delegates below hold the controller weakly: bodyView_ is a member, so a
    // strong reference in its action would be a cycle that keeps both alive. shared_from_this()
    // needs the controller to be owned by a shared_ptr by the time its view loads.
    std::weak_ptr<ComposeViewController> weak =
        std::static_pointer_cast<ComposeViewController>(shared_from_this());

    auto title = std::make_shared<Label>(Rect(80, 20, bounds.width() - 160, 44));
    title->setText(title_);
    title->setFont(render::Font::system(17, true));
    title->setTextAlignment(TextAlignment::Center);
    root->addSubview(title);
    // Makes one bar button. The action takes the controller as a parameter instead of capturing
    // it, and does nothing once the controller is gone.
    auto button = [&](const std::string& text, double x, bool bold, auto action) {
        auto b = std::make_shared<Button>(Rect(x, 20, 64, 44));
        b->setName(text);
        b->setTitle(text, ControlState::Normal);
        b->setTitleColor(kComposerTint, ControlState::Normal);
        b->setTitleFont(render::Font::system(17, bold));
        b->addTarget(
            [weak, action](Control&, ControlEvent) {
                if (auto self = weak.lock()) action(*self);
            },
            ControlEvent::TouchUpInside);
        root->addSubview(b);
    };
    button("取消", 8, false, [](ComposeViewController& self) { self.cancel(); });
    // 72 is the 64 wide button plus 8 to the edge: on a 320 wide screen it spans 248 to 312.
    button(sendTitle_, bounds.width() - 72, true, [](ComposeViewController& self) { self.send(); });

    double y = kBarHeight;
    for (auto& field : fields_) {
        auto label = std::make_shared<Label>(Rect(kMargin, y, kLabelWidth, kRowHeight));
        label->setText(field.label);
        label->setFont(render::Font::system(15));
        label->setTextColor(Color::fromRGB255(142, 142, 147));
        root->addSubview(label);
        auto text = std::make_shared<TextField>(
            Rect(kMargin + kLabelWidth, y, bounds.width() - 2 * kMargin - kLabelWidth, kRowHeight));
        text->setName(field.name);
        text->setFont(render::Font::system(15));
        text->setText(field.text);
        text->setDelegate(weak);
        // Copied so that the action can find its field by name without holding a reference into
        // fields_.
        const std::string name = field.name;
        text->addTarget(
            [weak, name](Control& control, ControlEvent) {
                auto self = weak.lock();
                if (!self) return;
                for (auto& f : self->fields_)
                    if (f.name == name) f.text = static_cast<TextField&>(control).text();
            },
            ControlEvent::EditingChanged);
        // From here on setFieldText reaches the view, and the return key can find the field's
        // place in the list.
        field.view = text;
        root->addSubview(text);
        y += kRowHeight;
    }
    // The body takes the height that is left: on a 480 high screen four header fields end at 64 +
    // 4 * 44 = 240, leaving 240.
    bodyView_ = std::make_shared<BodyField>(Rect(0, y, bounds.width(), bounds.height() - y));
    bodyView_->setName("Body");
    bodyView_->setFont(render::Font::system(15));
    bodyView_->setText(body_);
    bodyView_->setDelegate(weak);
    bodyView_->addTarget(
        [weak](Control& control, ControlEvent) {
            if (auto self = weak.lock()) self->body_ = static_cast<TextField&>(control).text();
        },
        ControlEvent::EditingChanged);
    root->addSubview(bodyView_);
    setView(root);
}

// Handles the return key itself and answers false in every case.
bool ComposeViewController::textFieldShouldReturn(TextField& field) {
    if (&field == bodyView_.get()) {
        // Goes through setBodyText so that body_ and the view change together; the new line is
        // added at the end, where the caret is drawn.
        setBodyText(body_ + "\n");
        return false;
    }
    // Return moves on to the next field, the body after the last.
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].view.get() == &field) {
            // In the mail composer, return in "To" (0) goes to "Cc" (1), and in "Subject" (3), the
            // last, to the body.
            if (i + 1 < fields_.size() && fields_[i + 1].view)
                fields_[i + 1].view->becomeFirstResponder();
            else if (bodyView_)
                bodyView_->becomeFirstResponder();
        }
    return false;
}

// ---- Mail ----

MailComposeViewController::MailComposeViewController()
    : ComposeViewController("新邮件",
                            {{"To", "收件人：", {}, nullptr},
                             {"Cc", "抄送：", {}, nullptr},
                             {"Bcc", "密送：", {}, nullptr},
                             {"Subject", "主题：", {}, nullptr}}) {}

void MailComposeViewController::setToRecipients(const std::vector<std::string>& recipients) {
    setFieldText("To", joined(recipients, ", "));
}

void MailComposeViewController::setCcRecipients(const std::vector<std::string>& recipients) {
    setFieldText("Cc", joined(recipients, ", "));
}

void MailComposeViewController::setBccRecipients(const std::vector<std::string>& recipients) {
    setFieldText("Bcc", joined(recipients, ", "));
}

void MailComposeViewController::setSubject(std::string subject) {
    setFieldText("Subject", std::move(subject));
}

void MailComposeViewController::setMessageBodyIsHTML(std::string body, bool isHTML) {
    // send() reads this when it writes the Content-Type line of an outbox file.
    bodyIsHTML_ = isHTML;
    setBodyText(std::move(body));
}

std::vector<std::string> MailComposeViewController::toRecipients() const {
    // Parsed from the field's text at each call, so the user's edits are included; no separate
    // list is kept.
    return recipientsFromLine(textOfField("To"));
}

std::vector<std::string> MailComposeViewController::ccRecipients() const {
    return recipientsFromLine(textOfField("Cc"));
}

std::vector<std::string> MailComposeViewController::bccRecipients() const {
    return recipientsFromLine(textOfField("Bcc"));
}

void MailComposeViewController::send() {
    // Checked before any work: finishWith() would also refuse a second ending, but only after the
    // message had gone out again.
    if (isFinished()) return;
    if (mailerOnPath()) {
        std::string mailto = "mailto:";
        const auto to = toRecipients();
        // The commas between recipients stay outside the escaping, so they act as separators in
        // the address.
        for (size_t i = 0; i < to.size(); ++i)
            mailto += (i ? "," : "") + escapedForMailto(to[i]);
        std::string query;
        // Leaves out empty values and starts the query with "?" at the first one present, then
        // uses "&". With no cc or bcc, the subject gets the "?" and the body the "&".
        auto add = [&](const char* key, const std::string& value) {
            if (value.empty()) return;
            query += (query.empty() ? "?" : "&") + std::string(key) + "=" + escapedForMailto(value);
        };
        add("cc", joined(ccRecipients(), ","));
        add("bcc", joined(bccRecipients(), ","));
        add("subject", headerValue(subject()));
        // The body skips headerValue because its line breaks have to survive.
        add("body", body());
        if (handToMailer(mailto + query)) {
            finishWith(MailComposeResult::Sent, std::nullopt);
            return;
        }
        platform::log("xdg-email did not start; the mail goes to the outbox");
    }
    // Reached when no mailer was found or it did not start. "To:" and "Subject:" are written even
    // when empty, "Cc:" and "Bcc:" only when they have recipients.
    std::string content = "To: " + headerValue(joined(toRecipients(), ", ")) + "\n";
    if (const auto cc = ccRecipients(); !cc.empty())
        content += "Cc: " + headerValue(joined(cc, ", ")) + "\n";
    if (const auto bcc = bccRecipients(); !bcc.empty())
        content += "Bcc: " + headerValue(joined(bcc, ", ")) + "\n";
    content += "Subject: " + headerValue(subject()) + "\n";
    // The second line break makes the empty line that ends the header block; the body follows
    // unchanged.
    content += std::string("Content-Type: text/") + (bodyIsHTML_ ? "html" : "plain") +
               "; charset=utf-8\n\n" + body();
    const auto error = writeToOutbox("mail", "eml", content);
    finishWith(error ? MailComposeResult::Failed : MailComposeResult::Sent, error);
}

void MailComposeViewController::cancel() {
    if (isFinished()) return;
    finishWith(MailComposeResult::Cancelled, std::nullopt);
}

void MailComposeViewController::finishWith(MailComposeResult result,
                                           const std::optional<Error>& error) {
    if (!finish()) return;
    // Holds the controller through the call, since the delegate may drop the last other reference
    // to it while dismissing.
    auto self = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    if (auto delegate = mailComposeDelegate())
        delegate->mailComposeControllerDidFinishWithResultError(*self, result, error);
}

// ---- Text messages ----

MessageComposeViewController::MessageComposeViewController()
    : ComposeViewController("新信息",
                            {{"To", "收件人：", {}, nullptr}, {"Subject", "主题：", {}, nullptr}}) {
}

void MessageComposeViewController::setRecipients(const std::vector<std::string>& recipients) {
    setFieldText("To", joined(recipients, ", "));
}

void MessageComposeViewController::setSubject(std::string subject) {
    setFieldText("Subject", std::move(subject));
}

void MessageComposeViewController::setBody(std::string body) {
    setBodyText(std::move(body));
}

std::vector<std::string> MessageComposeViewController::recipients() const {
    return recipientsFromLine(textOfField("To"));
}

void MessageComposeViewController::send() {
    if (isFinished()) return;
    std::string content = "To: " + headerValue(joined(recipients(), ", ")) + "\n";
    // Unlike in a mail file, an empty subject is left out; "To:" is written regardless.
    if (!subject().empty()) content += "Subject: " + headerValue(subject()) + "\n";
    content += "\n" + body();
    const auto error = writeToOutbox("message", "sms", content);
    // This delegate receives just the result, so the error's description is not passed on.
    finishWith(error ? MessageComposeResult::Failed : MessageComposeResult::Sent);
}

void MessageComposeViewController::cancel() {
    if (isFinished()) return;
    finishWith(MessageComposeResult::Cancelled);
}

void MessageComposeViewController::finishWith(MessageComposeResult result) {
    // As for mail, a second ending stops here, and self below keeps the controller alive while the
    // delegate runs.
    if (!finish()) return;
    auto self = std::static_pointer_cast<MessageComposeViewController>(shared_from_this());
    if (auto delegate = messageComposeDelegate())
        delegate->messageComposeViewControllerDidFinishWithResult(*self, result);
}

}  // namespace platform::ui
