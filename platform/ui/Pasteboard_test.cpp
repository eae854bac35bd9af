/*
 * Exercises pasteboards through their public functions and real files: creation, replacement,
 * text, the persistence flag, damaged contents and writes from two processes. Several expectations
 * need a device root without earlier pasteboards, such as the absent "tern_data" and the final
 * count that starts from zero. State is often checked through a second handle, which shows that it
 * comes from the file and not from the object.
 */
#include "platform/ui/Pasteboard.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"

namespace platform::ui {
namespace {

TEST(Pasteboard, NamedPasteboardsAreMadeOnlyWhenAsked) {
    EXPECT_EQ(Pasteboard::pasteboardWithName("tern_data", false), nullptr);
    auto made = Pasteboard::pasteboardWithName("tern_data", true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), "tern_data");
    EXPECT_EQ(made->changeCount(), 0);
    EXPECT_EQ(made->dataForPasteboardType("content"), std::nullopt);
    EXPECT_NE(Pasteboard::pasteboardWithName("tern_data", false), nullptr);
    EXPECT_EQ(Pasteboard::pasteboardWithName("tern_file", false), nullptr);
    // Names with any characters are separate pasteboards.
    auto odd = Pasteboard::pasteboardWithName("../a/b c", true);
    ASSERT_NE(odd, nullptr);
    // This name holds slashes and dots; the write must land in its own file and leave "tern_data"
    // without content.
    odd->setDataForPasteboardType(Data::fromString("x"), "content");
    EXPECT_EQ(made->dataForPasteboardType("content"), std::nullopt);
}

TEST(Pasteboard, WritingReplacesEveryItemAndCountsTheChange) {
    auto board = Pasteboard::generalPasteboard();
    // The count is compared with its value before the writes, so this test does not depend on
    // where it starts.
    const int64_t before = board->changeCount();
    board->setDataForPasteboardType(Data::fromString("one"), "content");
    board->setDataForPasteboardType(Data::fromString("two"), "other");
    EXPECT_EQ(board->changeCount(), before + 2);
    EXPECT_EQ(board->dataForPasteboardType("content"), std::nullopt);  // replaced
    EXPECT_EQ(Pasteboard::generalPasteboard()->dataForPasteboardType("other"),
              Data::fromString("two"));
    // An empty Data is a stored value, distinct from the std::nullopt that a missing type gives.
    board->setDataForPasteboardType(Data(), "content");
    EXPECT_EQ(board->dataForPasteboardType("content"), Data());  // empty, yet there
}

// Text is an item of its own type; the general pasteboard's text also reaches the desktop's
// clipboard while one is installed, a named pasteboard's never does.
TEST(Pasteboard, TextOfTheGeneralPasteboardReachesTheSystemClipboard) {
    auto general = Pasteboard::generalPasteboard();
    auto named = Pasteboard::pasteboardWithName("qen_text", true);
    EXPECT_EQ(general->string(), std::nullopt);
    std::vector<std::string> clipboard;
    // The lambda refers to the local vector, so it has to be removed before the test returns;
    // setting nullptr below does that.
    setSystemClipboard([&](const std::string& text) { clipboard.push_back(text); });
    general->setString("广告 4001");
    named->setString("elsewhere");
    EXPECT_EQ(general->string(), std::optional<std::string>("广告 4001"));
    EXPECT_EQ(general->dataForPasteboardType(kPasteboardTypeText),
              std::optional<Data>(Data::fromString("广告 4001")));
    EXPECT_EQ(named->string(), std::optional<std::string>("elsewhere"));
    EXPECT_EQ(clipboard, std::vector<std::string>{"广告 4001"});
    // Bytes of another type are no text; without a clipboard the text stays on the device.
    general->setDataForPasteboardType(Data::fromString("x"), "content");
    EXPECT_EQ(general->string(), std::nullopt);
    setSystemClipboard(nullptr);
    general->setString("");
    // Empty text still makes a text item, so the result is an empty string and not std::nullopt.
    EXPECT_EQ(general->string(), std::optional<std::string>(""));
    // Still the one entry from the first setString: neither the named pasteboard nor the write
    // after the removal added another.
    EXPECT_EQ(clipboard.size(), 1u);
}

TEST(Pasteboard, PersistenceIsRecorded) {
    auto board = Pasteboard::pasteboardWithName("tern_file", true);
    EXPECT_FALSE(board->isPersistent());
    board->setPersistent(true);
    // The flag is read through a new handle opened without create, so it must have reached the
    // file.
    EXPECT_TRUE(Pasteboard::pasteboardWithName("tern_file", false)->isPersistent());
}

TEST(Pasteboard, ADamagedFileReadsAsAnEmptyPasteboard) {
    auto board = Pasteboard::generalPasteboard();
    board->setDataForPasteboardType(Data::fromString("one"), "content");
    auto file = AppHome::deviceRoot() / "pasteboards" / "general.plist";
    // Overwrites the property list behind the handle's back with bytes that are no property list.
    // The count then reads as 0, and the next write starts over from an empty state.
    ASSERT_TRUE(files::writeAtomically(file, std::string_view("garbage")));
    EXPECT_EQ(board->dataForPasteboardType("content"), std::nullopt);
    EXPECT_EQ(board->changeCount(), 0);
    board->setDataForPasteboardType(Data::fromString("again"), "content");
    EXPECT_EQ(board->dataForPasteboardType("content"), Data::fromString("again"));
}

TEST(Pasteboard, ProcessesOfTheDeviceShareContentsAndCount) {
    constexpr int kWrites = 50;
    // The child opens the lock file for itself on each write, so its flock excludes the parent's
    // and the two loops really compete.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto board = Pasteboard::generalPasteboard();
        for (int i = 0; i < kWrites; ++i)
            board->setDataForPasteboardType(Data::fromString("child"), "content");
        // _exit ends the child without running the exit handlers and the rest of the test program
        // it copied from the parent.
        _exit(0);
    }
    auto board = Pasteboard::generalPasteboard();
    for (int i = 0; i < kWrites; ++i)
        board->setDataForPasteboardType(Data::fromString("parent"), "content");
    int status = 0;
    // The child must have finished before the count is read, or its last writes could still be
    // missing.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // With 50 writes on each side the count is 100; a write based on a stale state would leave it
    // lower.
    EXPECT_EQ(board->changeCount(), 2 * kWrites);  // no write was lost
    auto content = board->dataForPasteboardType("content");
    ASSERT_TRUE(content);
    // Either process may have written last, so both contents are right.
    EXPECT_TRUE(*content == Data::fromString("parent") || *content == Data::fromString("child"));
}

}  // namespace
}  // namespace platform::ui
