/*
 * Follows a record onto the pasteboard and back. Records made from page and file shares are stored
 * under an app ID, then read through AppCommunicate or inspected on the pasteboard itself, while
 * plant() adds entries of any shape. On newer systems the whole record is the "content" of the
 * general pasteboard; with version 6.1.3 the record and its media bytes lie on two named ones. The
 * version must be set before a record is filled, since it also decides where the record holds its
 * bytes. A read empties what it decoded, so later checks expect empty data, not a missing item.
 */
#include "sdk/tern/AppCommunicate.h"

#include <gtest/gtest.h>

#include "platform/device/SystemVersion.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "sdk/tern/TernApiUtil.h"
#include "sdk/tern/TernTestSupport_test.h"

namespace {

using platform::Data;
using platform::Dictionary;
using platform::Value;
using platform::ui::Pasteboard;

const std::string kAppID = "tn9f3a";

// A share without media bytes, which lets the tests on older systems see what becomes of the file
// pasteboard when there is nothing to put there.
std::shared_ptr<AppCommunicateData> pageShareAppCommunicate(const std::string& url) {
    auto page = TNWebpageObject::object();
    page->webpageUrl = url;
    auto message = TNMediaMessage::message();
    message->title = "小屋";
    message->mediaObject = page;
    auto req = std::make_shared<SendMessageToTNReq>();
    req->message = message;
    auto record = std::make_shared<AppCommunicateData>();
    EXPECT_TRUE(record->ReqToData(req));
    return record;
}

std::shared_ptr<AppCommunicateData> fileShare(const Data& bytes) {
    auto file = TNFileObject::object();
    file->fileExtension = "bin";
    file->fileData = bytes;
    auto message = TNMediaMessage::message();
    message->mediaObject = file;
    auto req = std::make_shared<SendMessageToTNReq>();
    req->message = message;
    auto record = std::make_shared<AppCommunicateData>();
    EXPECT_TRUE(record->ReqToData(req));
    return record;
}

// Puts bytes on a pasteboard as another app would.
void plant(const std::shared_ptr<Pasteboard>& board, const Value& plist) {
    // Uses the type "content", the one AppCommunicate reads. The value must be one a property list
    // can hold, as the encoded data is used without a test.
    board->setDataForPasteboardType(*TernApiUtil::dataFromPropertyList(plist), "content");
}

TEST(AppCommunicate, AShareReplacesTheGeneralPasteboardAndPythonReadsIt) {
    auto general = Pasteboard::generalPasteboard();
    // An item of another type shows that a share replaces everything on the pasteboard and not
    // just "content".
    general->setDataForPasteboardType(Data::fromString("clipboard text"), "text");
    // The length 2 is given because the text starts with a zero byte, which would otherwise end it
    // at once.
    ASSERT_TRUE(AppCommunicate::setAppCommunicateDataForAppID(
        fileShare(Data::fromString(std::string("\x00\xff", 2))), kAppID));
    EXPECT_EQ(general->dataForPasteboardType("text"), std::nullopt);
    auto content = general->dataForPasteboardType("content");
    ASSERT_TRUE(content);

    auto path = platform::AppHome::temporary() / "content.plist";
    ASSERT_TRUE(platform::files::writeAtomically(path, *content));
    // Python's plistlib is an independent reader, so this shows a real property list and not
    // merely one our own decoder accepts. The keys are sorted to give a fixed order, and the type
    // of "result" proves that numbers travel as texts.
    auto out = tern::testing::run(
        "python3 -c \"import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb'));"
        "print(list(d)); r=d['" +
        kAppID +
        "']; print(sorted(r)); print(r['command'], r['objectType'], r['fileExt'], "
        "r['fileData'].hex(), type(r['result']).__name__)\" " +
        path.string());
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "['" + kAppID +
                        "']\n['command', 'fileData', 'fileExt', 'objectType', 'result', "
                        "'returnFromApp', 'scene', 'sdkver']\n1010 6 bin 00ff str\n");
}

TEST(AppCommunicate, ARecordIsReadOnceOnNewerSystems) {
    ASSERT_TRUE(AppCommunicate::setAppCommunicateDataForAppID(
        fileShare(Data::fromString("payload")), kAppID));
    auto record = AppCommunicate::appCommunicateDataForAppID(kAppID);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->command, 1010u);
    // The bytes were inside the dictionary, yet the reader also hands them over in the member, so
    // callers find them in the same place on both kinds of system.
    EXPECT_EQ(record->fileData, Data::fromString("payload"));
    auto file = std::dynamic_pointer_cast<TNFileObject>(record->mediaMessage()->mediaObject);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileData, Data::fromString("payload"));
    // The pasteboard keeps an empty "content" item.
    EXPECT_EQ(Pasteboard::generalPasteboard()->dataForPasteboardType("content"), Data());
    // The second read meets the empty item, which holds no record.
    EXPECT_EQ(AppCommunicate::appCommunicateDataForAppID(kAppID), nullptr);
}

TEST(AppCommunicate, OtherAppsRecordsAndMissingArgumentsGiveNothing) {
    // The record lies under another app's ID, so reading with ours must give nothing.
    ASSERT_TRUE(
        AppCommunicate::setAppCommunicateDataForAppID(pageShareAppCommunicate("u"), "tn-other"));
    EXPECT_EQ(AppCommunicate::appCommunicateDataForAppID(kAppID), nullptr);
    EXPECT_EQ(AppCommunicate::appCommunicateDataForAppID(std::nullopt), nullptr);
    EXPECT_FALSE(
        AppCommunicate::setAppCommunicateDataForAppID(pageShareAppCommunicate("u"), std::nullopt));
    EXPECT_FALSE(AppCommunicate::setAppCommunicateDataForAppID(nullptr, kAppID));
    EXPECT_FALSE(AppCommunicate::setAppCommunicateDataForAppID(
        std::make_shared<AppCommunicateData>(), kAppID));  // no dictionary yet
}

TEST(AppCommunicate, ForgedOrMalformedContentIsNoRecord) {
    auto general = Pasteboard::generalPasteboard();
    // Not a property list: nothing read, nothing emptied.
    general->setDataForPasteboardType(Data::fromString("garbage"), "content");
    EXPECT_EQ(AppCommunicate::appCommunicateDataForAppID(kAppID), nullptr);
    EXPECT_EQ(general->dataForPasteboardType("content"), Data::fromString("garbage"));

    // Each shape is a valid property list that goes wrong at a different depth: no dictionary at
    // the top, a text in place of the record, then a number, an array and a text where the record
    // needs other types.
    const Value shapes[] = {
        Value(platform::Array{Value(kAppID)}),
        Value(Dictionary{{kAppID, Value("2020")}}),
        Value(Dictionary{{kAppID, Value(Dictionary{{"command", Value(int64_t{2020})}})}}),
        Value(Dictionary{{kAppID, Value(Dictionary{{"command", Value("1010")},
                                                   {"objectType", Value("5")},
                                                   {"mediaUrl", Value(platform::Array{})}})}}),
        Value(Dictionary{{kAppID, Value(Dictionary{{"command", Value("1010")},
                                                   {"fileData", Value("not bytes")}})}}),
    };
    for (const Value& shape : shapes) {
        // Planted anew in each round, because the read before has emptied the pasteboard.
        plant(general, shape);
        EXPECT_EQ(AppCommunicate::appCommunicateDataForAppID(kAppID), nullptr);
        EXPECT_EQ(general->dataForPasteboardType("content"), Data());  // decoded: consumed
    }
}

TEST(AppCommunicate, OlderSystemsShareOneRecordPasteboardBetweenApps) {
    platform::device::setSystemVersion("6.1.3");
    auto data = AppCommunicate::getDataPasteboard();
    EXPECT_TRUE(data->isPersistent());
    // Another app's record is there first, so the write below has to add its own entry to the
    // existing dictionary and not replace it.
    plant(data, Value(Dictionary{{"tn-other", Value(Dictionary{{"command", Value("2020")}})}}));

    ASSERT_TRUE(
        AppCommunicate::setAppCommunicateDataForAppID(fileShare(Data::fromString("big")), kAppID));
    auto file = Pasteboard::pasteboardWithName("tern_file", false);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isPersistent());
    EXPECT_EQ(file->dataForPasteboardType("content"), Data::fromString("big"));

    // Decoded by hand, because a read through AppCommunicate would empty the pasteboard before the
    // checks.
    auto all = TernApiUtil::propertyListFromData(data->dataForPasteboardType("content"));
    ASSERT_TRUE(all && all->isDictionary());
    EXPECT_TRUE(all->find("tn-other"));  // survives the write
    // The bytes are missing here because they went to the file pasteboard.
    EXPECT_EQ(all->find(kAppID)->find("fileData"), nullptr);

    // The read joins both pasteboards into one record again and empties both.
    auto record = AppCommunicate::appCommunicateDataForAppID(kAppID);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fileData, Data::fromString("big"));
    EXPECT_EQ(file->dataForPasteboardType("content"), Data());
    // Reading one app's record emptied the whole pasteboard.
    EXPECT_EQ(data->dataForPasteboardType("content"), Data());
    EXPECT_EQ(AppCommunicate::appCommunicateDataForAppID("tn-other"), nullptr);
}

TEST(AppCommunicate, OlderSystemsWriteEmptyFileDataForARecordWithout) {
    platform::device::setSystemVersion("6.1.3");
    // Bytes left by an earlier share. The page share has none, so the write must replace them with
    // empty data, or a reader would pair the old bytes with the new record.
    AppCommunicate::setFileDataForAppID(Data::fromString("stale"), kAppID);
    ASSERT_TRUE(
        AppCommunicate::setAppCommunicateDataForAppID(pageShareAppCommunicate("u"), kAppID));
    EXPECT_EQ(AppCommunicate::getFilePasteboard()->dataForPasteboardType("content"), Data());
    // Apps find a named pasteboard by its name alone, so both names must stay the same for every
    // app that takes part.
    EXPECT_EQ(AppCommunicate::getDataPasteboardName(), "tern_data");
    EXPECT_EQ(AppCommunicate::getFilePasteboardName(), "tern_file");
}

}  // namespace
