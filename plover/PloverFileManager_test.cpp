/*
 * Builds small zip archives with libzip in the app's temporary folder, hands them to
 * PloverFileManager, and checks the returned flag, the error code and what is left on disk.
 * makeZip writes the input, and listing reads a folder back as a set of relative paths, so that
 * one comparison covers a whole tree. Archives that makeZip cannot produce are made by reopening
 * or patching a finished one.
 */
#include "plover/PloverFileManager.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"

namespace {

namespace fs = std::filesystem;

// A zip archive of the given entries (name -> content; a name ending in "/" is a folder).
fs::path makeZip(const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& entries) {
    // Truncating lets the loops below reuse one archive name per case, with entry indexes starting
    // at 0 each time.
    const fs::path path = platform::AppHome::temporary() / name;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const auto& [entry, content] : entries) {
        if (entry.back() == '/') {
            zip_dir_add(archive, entry.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The source refers to the caller's bytes without copying them, and libzip reads them at
        // zip_close, so `entries` must stay alive until then.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        EXPECT_GE(zip_file_add(archive, entry.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << entry;
    }
    EXPECT_EQ(zip_close(archive), 0);
    return path;
}

// Everything under a folder, as relative paths.
std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // With the error code passed in, a missing folder gives an empty set instead of an exception.
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

TEST(PloverFileManager, UnpacksFoldersAndFilesWithTheirBytes) {
    // The explicit length 6 keeps the NUL inside the image's bytes; a plain literal would stop
    // after 4. "js/deep/a.js" comes without folder entries of its own, so finding "js" and
    // "js/deep" afterwards shows that parents are made from a file's name.
    const auto archive = makeZip("card.zip", {{"index.html", "<p>card</p>"},
                                              {"img/", ""},
                                              {"img/logo.png", std::string("\x89PNG\0\1", 6)},
                                              {"js/deep/a.js", "var a = 1;"}});
    const fs::path destination = platform::AppHome::temporary() / "bundle" / "postbundle";
    platform::Error error;
    ASSERT_TRUE(PloverFileManager::unzipFileAtPath(archive, destination, &error))
        << error.localizedDescription();
    EXPECT_EQ(listing(destination), (std::set<std::string>{"index.html", "img", "img/logo.png",
                                                           "js", "js/deep", "js/deep/a.js"}));
    EXPECT_EQ(platform::files::readText(destination / "index.html"), "<p>card</p>");
    EXPECT_EQ(platform::files::readText(destination / "img/logo.png"),
              std::string("\x89PNG\0\1", 6));

    // The destination must be new: unpacking over it again is refused and leaves it alone.
    EXPECT_FALSE(PloverFileManager::unzipFileAtPath(archive, destination, &error));
    EXPECT_EQ(error.code, PloverFileManager::kErrorCannotCreate);
    EXPECT_TRUE(fs::exists(destination / "index.html"));
}

TEST(PloverFileManager, RefusesArchivesThatWouldWriteOutsideTheFolder) {
    const fs::path root = platform::AppHome::temporary() / "cache";
    const fs::path destination = root / "bundle" / "postbundle";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        int64_t code;
    };
    // Several cases put a good entry before the bad one, to show that the good one is not left
    // behind. "a/../../escaped.txt" goes one folder in and two out, ending one above the
    // destination. "./index.html" would stay inside but is refused for its "." component. In the
    // last case both names are acceptable alone, but "index.html" would have to be a file and a
    // folder at once, hence the different code.
    const Case cases[] = {
        {"parent folder",
         {{"index.html", "x"}, {"../escaped.txt", "x"}},
         PloverFileManager::kErrorUnsafeEntry},
        {"deep parent", {{"a/../../escaped.txt", "x"}}, PloverFileManager::kErrorUnsafeEntry},
        {"absolute",
         {{"index.html", "x"}, {"/tmp/plover-test-escaped.txt", "x"}},
         PloverFileManager::kErrorUnsafeEntry},
        {"backslash", {{"..\\escaped.txt", "x"}}, PloverFileManager::kErrorUnsafeEntry},
        {"dot folder", {{"./index.html", "x"}}, PloverFileManager::kErrorUnsafeEntry},
        // "indeX.html" is renamed to a second "index.html" below (libzip will not write two).
        {"twice", {{"index.html", "a"}, {"indeX.html", "b"}}, PloverFileManager::kErrorUnsafeEntry},
        {"file under a file",
         {{"index.html", "a"}, {"index.html/b", "b"}},
         PloverFileManager::kErrorCannotCreate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Each case starts with nothing but "bundle" under the root, which the listing after the
        // refusal relies on.
        fs::remove_all(root, ec);
        fs::create_directories(root / "bundle", ec);
        const auto archive = makeZip("unsafe.zip", c.entries);
        if (std::string(c.what) == "twice") {
            auto bytes = *platform::files::readData(archive);
            std::string text = bytes.toString();
            // A zip holds each name twice, in the entry's own header and in the central directory,
            // so the loop patches each occurrence. Offset 4 is the "X" of "indeX.html"; replacing
            // one byte by one keeps all sizes and offsets valid, and the checksum covers the
            // content, not the name.
            for (size_t at = text.find("indeX.html"); at != std::string::npos;
                 at = text.find("indeX.html", at + 1))
                bytes.data()[at + 4] = 'x';
            ASSERT_TRUE(platform::files::writeAtomically(archive, bytes));
        }
        platform::Error error;
        EXPECT_FALSE(PloverFileManager::unzipFileAtPath(archive, destination, &error));
        EXPECT_EQ(error.domain, PloverFileManager::kErrorDomain);
        EXPECT_EQ(error.code, c.code);
        // Nothing written anywhere: not inside, not beside, not at the absolute path.
        EXPECT_FALSE(fs::exists(destination));
        // A "../escaped.txt" that got through would land in "bundle" and show up here as
        // "bundle/escaped.txt".
        EXPECT_EQ(listing(root), (std::set<std::string>{"bundle"}));
        EXPECT_FALSE(fs::exists("/tmp/plover-test-escaped.txt"));
        EXPECT_FALSE(fs::exists(root / "escaped.txt"));
    }
}

// An entry nested deeper or named longer than a bundle's files are is refused from its name,
// before a single folder is made (the file system would refuse it only at the last of
// thousands); one as deep as a bundle may go unpacks.
TEST(PloverFileManager, RefusesEntriesTooDeepBeforeMakingAnyFolder) {
    // `depth` counts the folders above the file: nested(2, "a") gives "a/a/f.js".
    auto nested = [](size_t depth, const std::string& folder) {
        std::string name;
        for (size_t i = 0; i < depth; ++i)
            name += folder + "/";
        return name + "f.js";
    };
    const fs::path root = platform::AppHome::temporary() / "deep";
    const fs::path destination = root / "postbundle";
    // Each name is meant to break one limit. The second has 33 folders where 32 are allowed. The
    // third is only 12 deep, but 12 * 101 + 4 = 1216 bytes exceed 1024. The fourth is 261 bytes in
    // all, but its folder name of 256 exceeds 255. The last ends in "/", so makeZip adds it as a
    // folder.
    const struct {
        const char* what;
        std::string name;
    } refused[] = {
        {"2,000 folders deep", nested(2000, "a")},
        {"one folder deeper than a bundle goes",
         nested(PloverFileManager::kMaxEntryDepth + 1, "a")},
        {"a name longer than a bundle's paths", nested(12, std::string(100, 'n'))},
        {"a folder named longer than a file name may be", nested(1, std::string(256, 'n'))},
        {"a folder entry too deep", nested(40, "a") + "/"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(root, ec);
        fs::create_directories(root, ec);
        const auto archive = makeZip("deep.zip", {{"index.html", "x"}, {c.name, "x"}});
        platform::Error error;
        EXPECT_FALSE(PloverFileManager::unzipFileAtPath(archive, destination, &error));
        EXPECT_EQ(error.code, PloverFileManager::kErrorTooLarge) << error.localizedDescription();
        EXPECT_FALSE(fs::exists(destination));
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    // Exactly 32 folders above the file: the limit itself is still allowed.
    const std::string deepest = nested(PloverFileManager::kMaxEntryDepth, "d");
    const auto archive = makeZip("deep.zip", {{"index.html", "x"}, {deepest, "deep"}});
    platform::Error error;
    ASSERT_TRUE(PloverFileManager::unzipFileAtPath(archive, destination, &error))
        << error.localizedDescription();
    EXPECT_EQ(platform::files::readText(destination / deepest), "deep");
}

TEST(PloverFileManager, RefusesLinksAndDamagedArchives) {
    const fs::path destination = platform::AppHome::temporary() / "out";

    // A symbolic link entry (Unix mode 0120777) pointing outside.
    const auto linked = makeZip("link.zip", {{"index.html", "x"}, {"link", "/etc/passwd"}});
    {
        int error = 0;
        zip_t* archive = zip_open(linked.c_str(), 0, &error);
        ASSERT_NE(archive, nullptr);
        // Index 1 is "link", the second entry added. Unix keeps the file mode in the upper 16 bits
        // of the external attributes, hence the shift; the entry's content then serves as the
        // link's target.
        zip_file_set_external_attributes(archive, 1, 0, ZIP_OPSYS_UNIX, 0120777u << 16);
        ASSERT_EQ(zip_close(archive), 0);
    }
    // The archives below share one destination, so each refusal has to leave it absent for the
    // next.
    platform::Error error;
    EXPECT_FALSE(PloverFileManager::unzipFileAtPath(linked, destination, &error));
    EXPECT_EQ(error.code, PloverFileManager::kErrorUnsafeEntry);
    EXPECT_FALSE(fs::exists(destination));

    // Not an archive at all, and an archive whose entry's bytes were changed after it was made.
    const fs::path garbage = platform::AppHome::temporary() / "garbage.zip";
    ASSERT_TRUE(platform::files::writeAtomically(garbage, "PK not really a zip"));
    EXPECT_FALSE(PloverFileManager::unzipFileAtPath(garbage, destination, &error));
    EXPECT_EQ(error.code, PloverFileManager::kErrorNotAnArchive);

    // An archive without entries (its end record alone), and one of folders only.
    const fs::path empty = platform::AppHome::temporary() / "empty.zip";
    // The 4-byte signature and 18 zero bytes make the smallest possible end record, 22 bytes, with
    // an entry count of zero.
    ASSERT_TRUE(platform::files::writeAtomically(
        empty, std::string("PK\x05\x06", 4) + std::string(18, '\0')));
    EXPECT_FALSE(PloverFileManager::unzipFileAtPath(empty, destination, &error));
    EXPECT_EQ(error.code, PloverFileManager::kErrorNotAnArchive);
    // This one is a well-formed zip, yet without a single file it gets the same code as garbage.
    const auto folders = makeZip("folders.zip", {{"img/", ""}});
    EXPECT_FALSE(PloverFileManager::unzipFileAtPath(folders, destination, &error));
    EXPECT_EQ(error.code, PloverFileManager::kErrorNotAnArchive);
    EXPECT_FALSE(fs::exists(destination));

    const std::string content(4000, 'a');
    const auto stored = makeZip("stored.zip", {{"index.html", content}});
    {
        int e = 0;
        zip_t* archive = zip_open(stored.c_str(), 0, &e);
        // Deflate would shrink the 4000 equal letters to a few bytes; storing them uncompressed
        // lets the search below find them in the archive.
        zip_set_file_compression(archive, 0, ZIP_CM_STORE, 0);
        zip_close(archive);
    }
    auto bytes = *platform::files::readData(stored);
    const std::string text = bytes.toString();
    const size_t at = text.find(content.substr(0, 100));
    ASSERT_NE(at, std::string::npos);
    bytes.data()[at + 10] = 'b';  // the checksum no longer matches
    ASSERT_TRUE(platform::files::writeAtomically(stored, bytes));
    // The changed byte lies inside the content, so the headers stay intact and the archive still
    // opens. The damage shows only when the entry is read and its checksum compared, which is why
    // the code differs from that for garbage.
    EXPECT_FALSE(PloverFileManager::unzipFileAtPath(stored, destination, &error));
    EXPECT_EQ(error.code, PloverFileManager::kErrorCannotRead);
    EXPECT_FALSE(fs::exists(destination));
}

TEST(PloverFileManager, SafePathComponents) {
    // "..." passes because only the exact names "." and ".." are special, and the last name shows
    // that non-ASCII text is accepted.
    for (const char* good : {"campaign-1", "a b", "x.y", "...", "活动"})
        EXPECT_TRUE(PloverFileManager::isSafePathComponent(good)) << good;
    for (const char* bad : {"", ".", "..", "../x", "a/b", "/", "a\\b", "a\nb"})
        EXPECT_FALSE(PloverFileManager::isSafePathComponent(bad)) << bad;
    // The length 3 carries the NUL into the string; without it the name would arrive as "a" and
    // pass.
    EXPECT_FALSE(PloverFileManager::isSafePathComponent(std::string("a\0b", 3)));
    // One byte over the limit of 200.
    EXPECT_FALSE(PloverFileManager::isSafePathComponent(std::string(201, 'a')));
}

TEST(PloverFileManager, DeletingRefusesTheRootAndRelativePaths) {
    platform::Error error;
    EXPECT_FALSE(PloverFileManager::deleteDirectoryAtPath("/", &error));
    EXPECT_EQ(error.code, PloverFileManager::kErrorUnsafePath);
    EXPECT_FALSE(PloverFileManager::deleteDirectoryAtPath("relative/folder", &error));
    EXPECT_FALSE(PloverFileManager::deleteDirectoryAtPath("", &error));

    // Two levels and a file inside, so the deletion of "doomed" has to be recursive. Deleting it a
    // second time succeeds as well, since the folder is gone either way.
    const fs::path folder = platform::AppHome::temporary() / "doomed" / "inner";
    ASSERT_TRUE(PloverFileManager::createDirectoryAtPath(folder, &error));
    ASSERT_TRUE(platform::files::writeAtomically(folder / "f", "x"));
    EXPECT_TRUE(PloverFileManager::deleteDirectoryAtPath(folder.parent_path(), &error));
    EXPECT_FALSE(fs::exists(folder.parent_path()));
    EXPECT_TRUE(PloverFileManager::deleteDirectoryAtPath(folder.parent_path(), &error));
}

}  // namespace
