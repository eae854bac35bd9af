// Text fields: first responder per window, typing through the delegate's veto, and the
// editing events.

#include "platform/ui/TextField.h"

#include <gtest/gtest.h>

#include "platform/ui/Window.h"

namespace platform::ui {
namespace {

// Lets only digits in, like the game's number entries, and records what it hears.
class TextFieldDigitsOnly : public TextFieldDelegate {
  public:
    bool textFieldShouldBeginEditing(TextField&) override { return allowBegin; }
    void textFieldDidBeginEditing(TextField& field) override {
        calls.push_back("begin " + field.name());
    }
    void textFieldDidEndEditing(TextField& field) override {
        calls.push_back("end " + field.name());
    }
    bool textFieldShouldChangeCharactersInRangeReplacementString(
        TextField&,
        TextRange range,
        const std::string& replacement) override {
        // Recorded before the verdict, so refused edits appear in the list too.
        ranges.push_back(range);
        // A deletion passes, because an empty replacement holds no character outside the digits.
        return replacement.find_first_not_of("0123456789") == std::string::npos;
    }
    bool textFieldShouldReturn(TextField&) override {
        calls.push_back("return");
        return true;
    }

    bool allowBegin = true;
    std::vector<std::string> calls;
    std::vector<TextRange> ranges;
};

// A visible window with two fields that share one delegate. The default member initializers run
// before the constructor body, so the objects it wires together already exist.
struct Fixture {
    Fixture() {
        window->makeKeyAndVisible();
        for (auto& [field, name] : {std::pair{buy, "buy"}, std::pair{sell, "sell"}}) {
            field->setName(name);
            field->setDelegate(delegate);
            window->addSubview(field);
        }
    }
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<TextField> buy = std::make_shared<TextField>(Rect(10, 10, 100, 30));
    // The fields cover y from 10 to 40 and from 60 to 90, so taps at y 20 and 70 each hit one of
    // them.
    std::shared_ptr<TextField> sell = std::make_shared<TextField>(Rect(10, 60, 100, 30));
    // Held here because a field keeps only a weak pointer to its delegate.
    std::shared_ptr<TextFieldDigitsOnly> delegate = std::make_shared<TextFieldDigitsOnly>();
};

TEST(TextField, OneFirstResponderPerWindowAndTappingFocuses) {
    Fixture f;
    std::vector<std::string> events;
    f.buy->addTarget(
        [&](Control&, ControlEvent e) {
            events.push_back(e == ControlEvent::EditingDidBegin ? "didBegin" : "didEnd");
        },
        ControlEvent::EditingDidBegin | ControlEvent::EditingDidEnd);

    f.window->tap({20, 20});
    EXPECT_TRUE(f.buy->isFirstResponder());
    EXPECT_EQ(f.window->firstResponder(), f.buy);
    // Tapping the second field makes the first resign, which puts "end buy" before "begin sell" in
    // the calls.
    f.window->tap({20, 70});
    EXPECT_FALSE(f.buy->isFirstResponder());
    EXPECT_TRUE(f.sell->isFirstResponder());
    EXPECT_TRUE(f.sell->resignFirstResponder());
    EXPECT_EQ(f.window->firstResponder(), nullptr);
    EXPECT_EQ(f.delegate->calls,
              (std::vector<std::string>{"begin buy", "end buy", "begin sell", "end sell"}));
    // The target is on the first field alone, so the second field's editing adds no events.
    EXPECT_EQ(events, (std::vector<std::string>{"didBegin", "didEnd"}));

    f.delegate->allowBegin = false;
    EXPECT_FALSE(f.buy->becomeFirstResponder());
    EXPECT_EQ(f.window->firstResponder(), nullptr);

    // It can live on the stack because the missing window ends the call before shared_from_this is
    // reached.
    TextField loose(Rect(0, 0, 10, 10));  // in no window
    EXPECT_FALSE(loose.becomeFirstResponder());
}

TEST(TextField, TypingGoesThroughTheDelegate) {
    Fixture f;
    int changes = 0;
    f.buy->addTarget([&](Control&, ControlEvent) { ++changes; }, ControlEvent::EditingChanged);
    // Dropped before the delegate is asked, so it leaves no entry in the ranges checked below.
    f.buy->insertText("5");  // not editing: ignored
    EXPECT_EQ(f.buy->text(), "");
    ASSERT_TRUE(f.buy->becomeFirstResponder());

    for (const char* typed : {"1", "2", "a", "007"})
        f.buy->insertText(typed);
    EXPECT_EQ(f.buy->text(), "12007");  // "12a" is refused at the "a"; a pasted "007" goes in
    EXPECT_EQ(changes, 3);
    // The refused "a" leaves the text two characters long, so "007" is offered at {2, 0} again.
    EXPECT_EQ(f.delegate->ranges, (std::vector<TextRange>{{0, 0}, {1, 0}, {2, 0}, {2, 0}}));

    f.buy->deleteBackward();
    EXPECT_EQ(f.buy->text(), "1200");
    // Five characters were there, so the last one is at index 4.
    EXPECT_EQ(f.delegate->ranges.back(), (TextRange{4, 1}));

    f.buy->insertText("\n");  // the return key asks the delegate and enters nothing
    EXPECT_EQ(f.buy->text(), "1200");
    EXPECT_EQ(f.delegate->calls.back(), "return");
}

TEST(TextField, RangesCountCharactersNotBytes) {
    Fixture f;
    // An empty weak pointer takes the delegate away, and every edit is then accepted, including
    // characters that are not digits.
    f.sell->setDelegate({});
    ASSERT_TRUE(f.sell->becomeFirstResponder());
    f.sell->insertText("买房");
    f.sell->insertText("1");
    // The text is now seven bytes but three characters. The first deletion has range {2, 1} and
    // removes byte 6; the second has {1, 1} and removes bytes 3 to 5, one whole character.
    f.sell->deleteBackward();
    f.sell->deleteBackward();
    EXPECT_EQ(f.sell->text(), "买");
    f.sell->deleteBackward();
    // An empty text returns early; without that check the range would start at -1.
    f.sell->deleteBackward();  // nothing left to delete
    EXPECT_EQ(f.sell->text(), "");
}

}  // namespace
}  // namespace platform::ui
