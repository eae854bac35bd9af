// The game's files and the keychain identifier: defaults on a fresh installation, the on-disk
// forms, damaged files, records and usage counters.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "game/model/QenBytes.h"
#include "game/model/QenData.h"
#include "platform/device/Device.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/security/Keychain.h"

namespace {

// Builds a path in the app's documents directory without creating anything, so a test can also ask
// about a file that should not exist.
std::filesystem::path file(const std::string& name) {
    return platform::AppHome::documents() / name;
}

// Overwrites the file with exactly these bytes. The directory is created first because
// std::ofstream does not create parent folders, and binary mode keeps line-end translation away
// from the junk used below.
void writeRaw(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(platform::AppHome::documents());
    std::ofstream(file(name), std::ios::binary) << bytes;
}

// An absent file reads as "<missing>", so a comparison with "" passes for an existing empty file
// and fails for one that was not written.
std::string readRaw(const std::string& name) {
    return platform::files::readText(file(name)).value_or("<missing>");
}

// A scrambled file unscrambled: one byte per character of its UTF-8 text.
std::string unscrambledFile(const std::string& name) {
    // The UTF-8 layer has to come off before Decrypt, which works in place on the scrambled bytes
    // and not on their encoded form.
    std::string text = qen::utf8ToBytes(readRaw(name));
    QenData::Decrypt(text);
    return text;
}

// Takes the text by value, so the in-place Decrypt changes a copy and the caller's string stays
// scrambled for later comparisons with the file.
std::string unscrambledFiles(std::string text) {
    QenData::Decrypt(text);
    return text;
}

// The file operations work on a bare object, as the application delegate uses them.
class QenDataFiles : public testing::Test {
  protected:
    // googletest builds a new fixture for each test, so values held in this object's memory do not
    // carry over from one test to the next.
    QenData bare{QenData::Uninitialized{}};
};

TEST_F(QenDataFiles, FreshInstallationDefaults) {
    QenData d;
    EXPECT_TRUE(d.isSoundOn());
    EXPECT_TRUE(d.readAdStatus());
    EXPECT_FALSE(d.readHintStatus());
    EXPECT_EQ(d.readHintLeft(), 0);
    EXPECT_EQ(d.readShareGiftShouldGive(), 10);
    // With no file the judge gift reads 0, while an empty amount saved to data19 reads 10 (see
    // AmountsAndTheirSaveDefaults). Absent and empty are two different cases here.
    EXPECT_EQ(d.readJudgeGiftShouldGive(), 0);
    EXPECT_EQ(d.readNormalShareGift(), 0);
    EXPECT_EQ(d.readNormalShareGiftLeft(), 0);
    EXPECT_EQ(d.readAskSharePiont(), 2);
    EXPECT_EQ(d.readShareMsg(), "测试：一年后你能买什么房？我：%@的%@！");
    EXPECT_FALSE(d.readHelpShow());
    EXPECT_FALSE(d.readJudge());
    EXPECT_FALSE(d.readShareGift());
    EXPECT_FALSE(d.readHintEnable());
    EXPECT_FALSE(d.readCrazyEnable());
    EXPECT_FALSE(d.readDownloadsite().has_value());
    EXPECT_FALSE(d.readDownloadsiteI().has_value());
    // No read creates a file.
    for (int i = 0; i < 24; ++i) {
        EXPECT_FALSE(platform::files::exists(file("data" + std::to_string(i)))) << i;
    }
}

TEST_F(QenDataFiles, FlagsAndMarkersRoundTripOnABareObject) {
    bare.setShareGift(true);
    EXPECT_TRUE(bare.readShareGift());
    EXPECT_EQ(unscrambledFile("data6"), "sharecangetgift");
    // Switching the gift off does not delete data6: it replaces the text with a second marker,
    // which is why the file is still compared afterwards.
    bare.setShareGift(false);
    EXPECT_FALSE(bare.readShareGift());
    EXPECT_EQ(unscrambledFile("data6"), "nogiftthistime");

    bare.setHelpShow();
    bare.setJudge();
    // These two markers are stored as plain text, unlike data6, data8 and data13, so they are
    // compared without unscrambling.
    EXPECT_EQ(readRaw("data7"), "Empty");
    EXPECT_EQ(readRaw("data11"), "Empty");
    EXPECT_TRUE(bare.readHelpShow());
    EXPECT_TRUE(bare.readJudge());

    bare.disableAd();
    EXPECT_FALSE(bare.readAdStatus());
    EXPECT_EQ(unscrambledFile("data8"), "noadplease");

    bare.setHint(true);
    EXPECT_TRUE(bare.readHintStatus());
    bare.setHint(false);
    EXPECT_FALSE(bare.readHintStatus());
    EXPECT_EQ(unscrambledFile("data13"), "hintoff");

    // The sequence repeats both states and crosses between them in both directions, so setting a
    // flag twice is covered too. It ends on false, which leaves data5 in place for the check after
    // the loop.
    for (bool on : {false, false, true, true, false}) {
        bare.turnOnSound(on);
        EXPECT_EQ(bare.isSoundOn(), on);
        // The sound file works in reverse: its presence means sound off. That is how a fresh
        // installation without data5 has sound on.
        EXPECT_EQ(platform::files::exists(file("data5")), !on);
        bare.setHintEnable(on);
        EXPECT_EQ(bare.readHintEnable(), on);
        bare.setCrazyEnable(on);
        EXPECT_EQ(bare.readCrazyEnable(), on);
    }
    EXPECT_EQ(readRaw("data5"), "");  // a marker file is empty
}

TEST_F(QenDataFiles, HintsLeftNeverGoBelowZero) {
    bare.changeHintLeft(2);
    EXPECT_EQ(bare.readHintLeft(), 2);
    // 2 - 3 would be -1 but is held at 0, and the 0 is also what reaches the file. Adding 5
    // afterwards therefore gives 5 and not 4.
    bare.changeHintLeft(-3);
    EXPECT_EQ(bare.readHintLeft(), 0);
    EXPECT_EQ(unscrambledFile("data14"), "0");
    bare.changeHintLeft(5);
    EXPECT_EQ(bare.readHintLeft(), 5);
}

TEST_F(QenDataFiles, AmountsAndTheirSaveDefaults) {
    // Member pointers let one loop drive four save/read pairs. The last column is what the read
    // returns after an empty amount was saved: 10 for the two ShouldGive amounts, 0 for the other
    // two.
    struct Case {
        // The parameter is a non-const reference because saving scrambles the caller's string in
        // place, so a literal cannot be passed.
        void (QenData::*save)(std::string&);
        int32_t (QenData::*read)();
        const char* name;
        int32_t readWhenSavedEmpty;
    } cases[] = {
        {&QenData::saveShareGiftShouldGive, &QenData::readShareGiftShouldGive, "data18", 10},
        {&QenData::saveJudgeGiftShouldGive, &QenData::readJudgeGiftShouldGive, "data19", 10},
        {&QenData::saveNormalShareGift, &QenData::readNormalShareGift, "data22", 0},
        {&QenData::saveNormalShareGiftLeft, &QenData::readNormalShareGiftLeft, "data21", 0},
    };
    for (const Case& c : cases) {
        std::string amount = "25";
        (bare.*c.save)(amount);
        // The caller's own text now holds the scrambled form that was written.
        EXPECT_EQ(unscrambledFiles(amount), "25") << c.name;
        // The string holds raw scrambled bytes and the file their UTF-8 form, so the file is
        // converted back before the two are compared.
        EXPECT_EQ(qen::utf8ToBytes(readRaw(c.name)), amount);
        EXPECT_EQ((bare.*c.read)(), 25) << c.name;

        std::string empty;
        (bare.*c.save)(empty);
        EXPECT_EQ(empty, "") << c.name;  // the default is a new string
        EXPECT_EQ((bare.*c.read)(), c.readWhenSavedEmpty) << c.name;
    }
    // A stored 0 reads as the share default of 10.
    std::string zero = "0";
    bare.saveShareGiftShouldGive(zero);
    EXPECT_EQ(bare.readShareGiftShouldGive(), 10);
}

TEST_F(QenDataFiles, DownloadSites) {
    std::string site = "http://dl.example.test/a?b=1";
    // The site is scrambled in the caller's variable as well, so from here on the test compares
    // with literals and not with the variable.
    bare.saveDownloadsite(site);
    EXPECT_EQ(unscrambledFiles(site), "http://dl.example.test/a?b=1");
    EXPECT_EQ(bare.readDownloadsite(), "http://dl.example.test/a?b=1");
    std::string second = "itms://x";
    bare.saveDownloadsiteI(second);
    EXPECT_EQ(bare.readDownloadsiteI(), "itms://x");
    // Saving the second site must leave the first one as it was; the two are stored apart.
    EXPECT_EQ(bare.readDownloadsite(), "http://dl.example.test/a?b=1");
}

TEST_F(QenDataFiles, ShareMessageAndAskPoint) {
    // The two default messages differ in their last character. An empty message saved here stores
    // the one ending in 。, while an empty or absent data15 reads as the one ending in ！, so the
    // ending shows which default was used.
    bare.saveShareMsg("");
    EXPECT_EQ(readRaw("data15"), "测试：一年后你能买什么房？我：%@的%@。");
    EXPECT_EQ(bare.readShareMsg(), "测试：一年后你能买什么房？我：%@的%@。");
    bare.saveShareMsg("分享%@和%@");
    EXPECT_EQ(bare.readShareMsg(), "分享%@和%@");
    writeRaw("data15", "");
    EXPECT_EQ(bare.readShareMsg(), "测试：一年后你能买什么房？我：%@的%@！");

    // A full object is needed because the point is checked against its houses. The accepted values
    // run from 0 to 9, so "10" and "-1" fall back to 2.
    QenData d;
    struct {
        const char* stored;
        int32_t read;
    } points[] = {{"9", 9}, {"0", 0}, {"10", 2}, {"-1", 2}, {"abc", 0}, {"5x", 5}};
    for (const auto& p : points) {
        // The text is stored unchecked and judged when it is read: "abc" is kept as written and
        // reads as 0, and "5x" reads as 5 from its leading digit.
        d.saveAskSharePoint(p.stored);
        EXPECT_EQ(readRaw("data16"), p.stored);
        EXPECT_EQ(d.readAskSharePiont(), p.read) << p.stored;
    }
    d.saveAskSharePoint("");
    EXPECT_EQ(readRaw("data16"), "2");
    // A bare object has no houses: every point is out of range.
    d.saveAskSharePoint("3");
    EXPECT_EQ(bare.readAskSharePiont(), 2);
}

TEST_F(QenDataFiles, ScrambledFilesHoldEachByteAsOneCharacter) {
    std::string site = "0123456789abcdefghij";
    bare.saveDownloadsite(site);
    const std::string onDisk = readRaw("data9");
    // Valid UTF-8 of characters U+0001..U+00FF: bytes above 127 take two bytes.
    size_t characters = 0;
    for (unsigned char c : onDisk) {
        // Bytes of the form 10xxxxxx continue a character, so skipping them counts characters.
        // Byte 0xFF, for example, is stored as C3 BF and counts once.
        if ((c & 0xC0) != 0x80) ++characters;
        // Characters up to U+00FF need no lead byte other than C2 or C3. Any other lead byte would
        // mean a character that cannot be turned back into a single byte.
        EXPECT_TRUE(c < 0x80 || c == 0xC2 || c == 0xC3 || (c & 0xC0) == 0x80);
    }
    EXPECT_EQ(characters, site.size());
}

TEST_F(QenDataFiles, DamagedFilesReadAsDefaultsWithoutCrashing) {
    // The samples cover an empty file, invalid UTF-8, a single character, plain text, valid UTF-8
    // that converts to the four bytes FF 80 01 02, and a long run of one byte.
    const std::string junk[] = {"",
                                "\xff\xfe\x80",
                                "1",
                                "garbage that is not scrambled",
                                std::string("\xc3\xbf\xc2\x80\x01\x02", 6),
                                std::string(5000, '\x7f')};
    for (const std::string& bytes : junk) {
        for (const char* name : {"data0", "data6", "data8", "data13", "data14", "data18"}) {
            writeRaw(name, bytes);
        }
        QenData d;
        EXPECT_FALSE(d.readShareGift());
        EXPECT_TRUE(d.readAdStatus());
        EXPECT_FALSE(d.readHintStatus());
        // Nothing is expected of the values of these three reads; the test asks just that they
        // return on each kind of junk.
        d.readHintLeft();
        d.readShareGiftShouldGive();
        d.readVoucher();
    }
    // A tampered scrambled amount goes down the mismatch path.
    std::string amount = "7";
    bare.saveNormalShareGift(amount);
    // The change is made on the scrambled bytes and then encoded again, so the file stays valid
    // UTF-8 and the damage reaches the decryption step itself.
    std::string onDisk = qen::utf8ToBytes(readRaw("data22"));
    // Picking '2' when the byte is already '1' makes sure that the first byte really changes.
    onDisk[0] = onDisk[0] == '1' ? '2' : '1';
    writeRaw("data22", qen::bytesToUtf8(onDisk));
    platform::LogCapture log;
    bare.readNormalShareGift();
    EXPECT_TRUE(log.contains("Decrypt"));
}

TEST_F(QenDataFiles, RecordsRoundTripAndResetWhenHalfMissing) {
    QenData d;
    d.loadRecord();
    // Loading without files fills both dictionaries with keys "0" to "9". ASSERT stops here on a
    // wrong size because the loop's operator[] would insert absent keys unnoticed.
    ASSERT_EQ(d.record_date.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(d.record_date[std::to_string(i)], "");
        EXPECT_EQ(d.record_succnbr[std::to_string(i)], "0");
    }
    EXPECT_EQ(d.record_totalnbr, "0");
    EXPECT_FALSE(platform::files::exists(file("data2")));  // nothing written by a load

    d.record_date["3"] = "2024-05-06";
    d.record_succnbr["3"] = "2";
    d.record_totalnbr = "7";
    // One save writes three files: the dates to data2, the success counts to data3 and the total
    // as plain text to data12.
    d.saveRecord();
    EXPECT_EQ(readRaw("data12"), "7");
    const auto plist = platform::plist::readFile(file("data2"));
    ASSERT_TRUE(plist && plist->isDictionary());
    EXPECT_EQ(plist->find("3")->asString(), "2024-05-06");

    // A second model shares nothing in memory with the first, so what it shows must have come from
    // the files.
    QenData reader;
    reader.loadRecord();
    EXPECT_EQ(reader.record_date, d.record_date);
    EXPECT_EQ(reader.record_succnbr, d.record_succnbr);
    EXPECT_EQ(reader.record_totalnbr, "7");

    // data12 missing: the count reads as nil.
    platform::files::remove(file("data12"));
    // The reader still holds "7" from its earlier load, yet an absent data12 clears it. A data12
    // that exists but cannot be read is treated differently: there the model keeps its count (see
    // the games count test below).
    reader.loadRecord();
    EXPECT_FALSE(reader.record_totalnbr.has_value());

    // data3 missing: both dictionaries and the count start fresh.
    d.saveRecord();
    platform::files::remove(file("data3"));
    QenData fresh;
    fresh.loadRecord();
    // data2 still holds 2024-05-06 for entry 3, but without data3 it is not used: dates and counts
    // belong together, and an absent half resets both. A damaged half, tested next, keeps the
    // other.
    EXPECT_EQ(fresh.record_date["3"], "");
    EXPECT_EQ(fresh.record_succnbr["3"], "0");
    EXPECT_EQ(fresh.record_totalnbr, "0");
    EXPECT_TRUE(platform::files::exists(file("data2")));  // no other file is lost
    EXPECT_FALSE(platform::files::exists(file("data3"))) << "a load writes nothing";
}

TEST_F(QenDataFiles, ADamagedRecordsFileIsMovedAsideAndWhatTheOthersHoldIsKept) {
    QenData d;
    d.loadRecord();
    d.record_date["3"] = "2024-05-06";
    d.record_succnbr["3"] = "2";
    d.record_date["5"] = "2025-01-02";
    d.record_succnbr["5"] = "1";
    d.record_totalnbr = "7";
    d.saveRecord();
    // The exact bytes are kept so that the intact file can be compared as a whole after each load
    // and each game over.
    const std::string dates = readRaw("data2");
    const std::string counts = readRaw("data3");

    struct Case {
        const char* damaged;
        const char* intact;
        const char* junk;
    } cases[] = {
        {"data3", "data2", "<plist><dict><key>0</key>"},
        {"data2", "data3", "\xff\xfe not a property list"},
        {"data3", "data2", "<plist><array/></plist>"},  // readable, but no dictionary
        // A dictionary whose values are no texts would read as empty records.
        {"data2", "data3",
         "<plist><dict><key>3</key><integer>5</integer><key>5</key><dict/></dict></plist>"},
        {"data3", "data2",
         "<plist><dict><key>3</key><string>2</string><key>5</key><true/></dict></plist>"},
    };
    // The list is shared by all models and emptied by reading it. Taking it here drops entries
    // that other tests may have left, so each case below sees its own entry alone.
    QenData::takeRecordsSetAside();
    for (const auto& c : cases) {
        writeRaw(c.damaged, c.junk);
        platform::LogCapture log;
        QenData reader;
        reader.loadRecord();
        // The player is told once, whichever model found it.
        EXPECT_EQ(QenData::takeRecordsSetAside(), std::vector<std::string>{c.damaged});
        EXPECT_TRUE(QenData::takeRecordsSetAside().empty());
        // Nothing is destroyed: the damaged bytes lie beside, the intact file is untouched.
        EXPECT_EQ(readRaw(std::string(c.damaged) + ".damaged"), c.junk) << c.damaged;
        EXPECT_EQ(readRaw(c.intact), std::string(c.intact) == "data2" ? dates : counts);
        EXPECT_TRUE(log.contains(std::string("Records file ") + c.damaged +
                                 " is damaged: moved aside as " + c.damaged + ".damaged"));
        // What the intact files hold is read; the damaged dictionary starts fresh.
        EXPECT_EQ(reader.record_totalnbr, "7");
        // With data2 damaged, entry 3 loses its date but keeps the count "2". With data3 damaged
        // it keeps 2024-05-06 and its count becomes "0".
        const bool datesLost = std::string(c.damaged) == "data2";
        EXPECT_EQ(reader.record_date["3"], datesLost ? "" : "2024-05-06");
        EXPECT_EQ(reader.record_succnbr["3"], datesLost ? "2" : "0");
        EXPECT_EQ(reader.record_date.size(), 10u);
        EXPECT_EQ(reader.record_succnbr.size(), 10u);

        // The next game over counts on from what was kept, and later loads agree with it.
        reader.gameOver();
        // gameOver loads, counts and saves, so the files are whole again with a total of 7 + 1 =
        // 8, and a new model must load the same records from them.
        QenData later;
        later.loadRecord();
        EXPECT_EQ(later.record_totalnbr, "8");
        EXPECT_EQ(later.record_date, reader.record_date);
        EXPECT_EQ(later.record_succnbr, reader.record_succnbr);
        EXPECT_EQ(readRaw(c.intact), std::string(c.intact) == "data2" ? dates : counts);

        // Back to the intact records for the next case.
        platform::files::remove(file(std::string(c.damaged) + ".damaged"));
        // d still holds the original records with total "7", so this save replaces both the
        // repaired file and the total of 8. The copy set aside had to go as well, or the next
        // damage to that file would land in a ".damaged.2".
        d.saveRecord();
    }

    // A second damage of the same file does not overwrite the first one set aside.
    writeRaw("data3", "first");
    // The load moves the bad file away, which frees the name data3 for the next write. The second
    // load then finds data3.damaged taken and uses the suffix ".2".
    QenData().loadRecord();
    writeRaw("data3", "second");
    QenData().loadRecord();
    EXPECT_EQ(readRaw("data3.damaged"), "first");
    EXPECT_EQ(readRaw("data3.damaged.2"), "second");
}

TEST_F(QenDataFiles, AGamesCountThatCannotBeWrittenOrReadIsMovedAsideAndCountsOn) {
    QenData::takeRecordsSetAside();  // none from earlier tests in this process
    QenData d;
    d.loadRecord();
    d.record_totalnbr = "4";
    d.saveRecord();
    // A folder where the count's file belongs: the count cannot be written.
    platform::files::remove(file("data12"));
    // The inner folder makes data12 a non-empty directory and gives the test something to
    // recognise after the move.
    std::filesystem::create_directories(file("data12") / "inside");
    d.record_date["2"] = "2025-03-04";
    d.record_succnbr["2"] = "1";
    d.record_totalnbr = "5";
    {
        platform::LogCapture log;
        d.saveRecord();
        EXPECT_TRUE(log.contains("Records file data12 could not be written"));
        // The failure concerns data12 alone: the dates are still written, and the last load in
        // this test finds the entry made for "2".
        EXPECT_FALSE(log.contains("data2 could not"));
        EXPECT_TRUE(std::filesystem::is_directory(file("data12") / "inside")) << "left as it was";
    }

    // Nor read: every game over loads the records first. The folder is moved aside once, and
    // the count the model holds goes on from game to game.
    platform::LogCapture log;
    for (const char* count : {"6", "7", "8"}) {
        // The first round moves the folder aside and counts on from the 5 in memory, giving 6. Its
        // save creates an ordinary data12, so the rounds for 7 and 8 find nothing damaged.
        d.gameOver();
        EXPECT_EQ(d.record_totalnbr, count);
        EXPECT_EQ(readRaw("data12"), count);
    }
    EXPECT_TRUE(log.contains("Records file data12 is damaged: moved aside as data12.damaged"));
    EXPECT_TRUE(std::filesystem::is_directory(file("data12.damaged") / "inside"));
    EXPECT_FALSE(platform::files::exists(file("data12.damaged.2")));
    // One entry after three games shows that the damage was noted once and not again at each load.
    EXPECT_EQ(QenData::takeRecordsSetAside(), std::vector<std::string>{"data12"});

    QenData later;
    later.loadRecord();
    EXPECT_EQ(later.record_totalnbr, "8");
    EXPECT_EQ(later.record_date["2"], "2025-03-04");
    EXPECT_EQ(later.record_succnbr["2"], "1");

    // A model that holds no count yet keeps none: it counts from the start.
    std::filesystem::remove(file("data12"));
    // data12.damaged from the first half is still there, so this folder must be moved to
    // data12.damaged.2.
    std::filesystem::create_directories(file("data12"));
    QenData fresh;
    fresh.gameOver();
    EXPECT_EQ(fresh.record_totalnbr, "1");
    EXPECT_EQ(readRaw("data12"), "1");
    EXPECT_TRUE(std::filesystem::is_directory(file("data12.damaged.2")));
}

TEST_F(QenDataFiles, UnreadableUsageCountersAreMovedAsideAndTheCountsInMemoryLiveOn) {
    QenData::takeRecordsSetAside();
    bare.loadUsage();
    bare.usage["share"] = "4";
    // "crazy" is not touched again, so finding "2" at the end of each case shows that the counters
    // in memory survived the damaged file.
    bare.usage["crazy"] = "2";
    bare.saveUsage();

    struct Case {
        const char* name;
        const char* junk;  // nullptr: a folder in the file's place
    } cases[] = {
        {"a folder", nullptr},
        {"no property list", "\xff\xfe not a property list"},
        {"no dictionary", "<plist><array/></plist>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::files::remove(file("data17"));
        if (c.junk)
            writeRaw("data17", c.junk);
        else
            std::filesystem::create_directories(file("data17") / "inside");
        platform::LogCapture log;
        // Three rounds of a screen's counting: load, count, save.
        for (int round = 1; round <= 3; ++round) {
            bare.loadUsage();
            // The rounds write 5, 6 and 7. Only the first load meets the damage; it leaves a
            // readable data17 behind for the later ones.
            bare.usage["share"] = std::to_string(4 + round);
            bare.saveUsage();
        }
        EXPECT_TRUE(
            log.contains("Usage counters file data17 is damaged: moved aside as data17.damaged"));
        EXPECT_FALSE(log.contains("could not be written"));
        if (c.junk)
            EXPECT_EQ(readRaw("data17.damaged"), c.junk);
        else
            EXPECT_TRUE(std::filesystem::is_directory(file("data17.damaged") / "inside"));
        QenData reader{QenData::Uninitialized{}};
        reader.loadUsage();
        EXPECT_EQ(reader.usage["share"], "7");
        EXPECT_EQ(reader.usage["crazy"], "2");
        EXPECT_EQ(reader.usage.size(), 12u);
        // remove_all is needed because the first case leaves a non-empty folder, which
        // std::filesystem::remove would refuse. A leftover would also push the next case to
        // ".damaged.2".
        std::filesystem::remove_all(file("data17.damaged"));
        bare.usage["share"] = "4";
    }
    // Damaged usage counters are logged but kept off the list of records set aside, from which the
    // player is told.
    EXPECT_TRUE(QenData::takeRecordsSetAside().empty()) << "the player is not told";

    // A model that holds no counters starts them at "0".
    writeRaw("data17", "junk");
    QenData fresh{QenData::Uninitialized{}};
    fresh.loadUsage();
    EXPECT_EQ(fresh.usage.size(), 12u);
    EXPECT_EQ(fresh.usage["share"], "0");
    // No save was called: after moving a damaged file aside, the load itself writes the counters
    // back.
    EXPECT_EQ(platform::plist::readFile(file("data17"))->find("share")->asString(), "0");

    // A save that fails is logged.
    platform::files::remove(file("data17"));
    std::filesystem::create_directories(file("data17") / "inside");
    platform::LogCapture log;
    fresh.saveUsage();
    EXPECT_TRUE(log.contains("Usage counters file data17 could not be written"));
}

// A usage file whose counters are all text but one (stored as an integer): the file is kept
// aside as it was, and the readable counters live on; the bad one takes the count the model
// holds, or "0" for a model that holds none yet (as at launch, for the daily-gift request).
TEST_F(QenDataFiles, AUsageFileWithOneBadCounterKeepsTheOthers) {
    const std::string fixture = platform::files::readText(std::filesystem::path(QEN_GAME_TESTDATA) /
                                                          "data17-one-bad-counter")
                                    .value_or("");
    // Checks the fixture itself. An absent file reads as "" and fails here, as does one that no
    // longer stores a counter as an integer; without that counter the test would exercise nothing.
    ASSERT_NE(fixture.find("<integer>6</integer>"), std::string::npos);
    // These are the eleven counters stored as text. "share" is left out because its value depends
    // on what the model holds, and each case adds it.
    const QenData::StringMap readable = {
        {"addcash", "3"},   {"buymoney", "170"}, {"buynbr", "4"},    {"crazy", "2"},
        {"moretime", "5"},  {"way1buy", "1"},    {"way1click", "7"}, {"way2buy", "2"},
        {"way2click", "8"}, {"way3buy", "1"},    {"way3click", "9"}};
    const struct {
        const char* name;
        std::optional<std::string> held;  // the model's "share" before it loads
        std::string share;
    } cases[] = {{"a model that holds no counters", std::nullopt, "0"},
                 {"a model that holds the counter", std::string("4"), "4"}};
    // Leftover copies would change the name under which the damaged file is set aside, and the
    // checks below name it exactly.
    for (const char* left : {"data17", "data17.damaged", "data17.damaged.2"})  // earlier tests
        std::filesystem::remove_all(file(left));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRaw("data17", fixture);
        QenData model{QenData::Uninitialized{}};
        // Just this one counter is put in memory, so the other eleven can come from nowhere but
        // the file.
        if (c.held) model.usage["share"] = *c.held;
        platform::LogCapture log;
        model.loadUsage();
        EXPECT_TRUE(
            log.contains("Usage counters file data17 is damaged: moved aside as data17.damaged"));
        EXPECT_EQ(readRaw("data17.damaged"), fixture);
        auto expected = readable;
        expected["share"] = c.share;
        EXPECT_EQ(model.usage, expected);
        // What was read is in the file at once, and what the next reader sees.
        model.saveUsage();
        QenData reader{QenData::Uninitialized{}};
        reader.loadUsage();
        EXPECT_EQ(reader.usage, model.usage);
        EXPECT_FALSE(platform::files::exists(file("data17.damaged.2")));
        std::filesystem::remove_all(file("data17.damaged"));
    }
    platform::files::remove(file("data17"));
}

TEST_F(QenDataFiles, UsageCounters) {
    const char* keys[] = {"buynbr",    "buymoney",  "way1buy", "way2buy",  "way3buy", "way1click",
                          "way2click", "way3click", "addcash", "moretime", "share",   "crazy"};
    bare.loadUsage();
    ASSERT_EQ(bare.usage.size(), 12u);
    for (const char* key : keys)
        EXPECT_EQ(bare.usage[key], "0");
    EXPECT_FALSE(platform::files::exists(file("data17")));

    // Assigning the whole map drops the other eleven counters. The save logs the absent buynbr but
    // still writes the file, as the next reader shows.
    bare.usage = {{"share", "4"}, {"extra", "x"}};
    {
        platform::LogCapture log;
        bare.saveUsage();
        EXPECT_TRUE(log.contains("buynbr is nil"));
    }
    QenData reader{QenData::Uninitialized{}};
    reader.loadUsage();
    // The twelve known counters plus "extra" make 13: a load fills absent counters with "0" and
    // keeps keys it does not know.
    EXPECT_EQ(reader.usage.size(), 13u);
    EXPECT_EQ(reader.usage["share"], "4");
    EXPECT_EQ(reader.usage["buynbr"], "0");
    EXPECT_EQ(reader.usage["extra"], "x");
    {
        platform::LogCapture log;
        reader.saveUsage();
        EXPECT_FALSE(log.contains("buynbr is nil"));
    }
}

TEST_F(QenDataFiles, UserIdentifierIsKeptInTheKeychain) {
    std::string first;
    {
        platform::LogCapture log;
        // With no keychain item yet, the call logs the failure, takes the vendor identifier and
        // stores it. The second call below must find that stored value.
        first = bare.getUserID();
        EXPECT_TRUE(log.contains("get key failed"));
    }
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, platform::device::identifierForVendor());
    platform::LogCapture log;
    EXPECT_EQ(bare.getUserID(), first);
    EXPECT_TRUE(log.contains("get key succed"));
    EXPECT_EQ(QenData().userid, first);

    // The names differ by one letter: "duserid" is the keychain item, "userid" the key inside its
    // dictionary. Changing either would stop an identifier already stored from being found.
    const auto stored = QenData::load("com.vq.Kestrune.duserid");
    ASSERT_TRUE(stored && stored->isDictionary());
    EXPECT_EQ(stored->find("com.vq.Kestrune.userid")->asString(), first);
}

TEST_F(QenDataFiles, KeychainItemWithoutTheIdentifierMakesANewOne) {
    platform::Dictionary other;
    other["something"] = "else";
    // The item exists and can be read but lacks the key, which counts as a failed read: a new
    // identifier is made and stored under the same item name.
    QenData::save("com.vq.Kestrune.duserid", platform::Value(other));
    platform::LogCapture log;
    const std::string id = bare.getUserID();
    EXPECT_FALSE(id.empty());
    EXPECT_TRUE(log.contains("get key failed"));
    EXPECT_EQ(QenData::load("com.vq.Kestrune.duserid")->find("com.vq.Kestrune.userid")->asString(),
              id);
}

TEST_F(QenDataFiles, KeychainOperations) {
    // The name serves as both service and account, so each item name stands for one separate
    // keychain entry.
    const auto query = QenData::getKeychainQuery("item.name");
    EXPECT_EQ(query.at(platform::keychain::kClass).asString(),
              platform::keychain::kClassGenericPassword);
    EXPECT_EQ(query.at(platform::keychain::kService).asString(), "item.name");
    EXPECT_EQ(query.at(platform::keychain::kAccount).asString(), "item.name");
    EXPECT_EQ(query.at(platform::keychain::kAccessible).asString(),
              platform::keychain::kAccessibleAfterFirstUnlock);

    EXPECT_FALSE(QenData::load("item.name").has_value());
    QenData::save("item.name", platform::Value("one"));
    QenData::save("item.name", platform::Value("two"));  // replaces
    EXPECT_EQ(QenData::load("item.name")->asString(), "two");
    QenData::delete_("item.name");
    EXPECT_FALSE(QenData::load("item.name").has_value());

    // Data that is no archive: logged, nil.
    auto bad = QenData::getKeychainQuery("item.bad");
    // The item is added directly because QenData::save would wrap the value in a valid archive,
    // and the failing branch of load would not be reached.
    bad[platform::keychain::kValueData] = platform::Data::fromString("not an archive");
    ASSERT_EQ(platform::keychain::add(bad), platform::keychain::kSuccess);
    platform::LogCapture log;
    EXPECT_FALSE(QenData::load("item.bad").has_value());
    EXPECT_TRUE(log.contains("Unarchive of item.bad failed: "));
}

}  // namespace
