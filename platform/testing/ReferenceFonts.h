// The fonts a browser's reference numbers were taken with, checked against this machine's.
// Tests that compare text against those numbers (widths, metrics, boxes, pixels) ask first, so
// a missing or different font fails by name instead of as a width that is off.
#pragma once

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::testing {

// Reads a table of faces, one a line: `pattern | family | file | package` ('#' starts a
// comment), where pattern is a fontconfig name ("Times New Roman:bold", "sans-serif",
// ":charset=2715" for the face a character falls back to) asked in the phone's language, as the
// web view asks, and family and file (the file's name) are what fontconfig answered on the
// machine that made the references. Answers "" when every face is answered the same here,
// otherwise one line per face that differs, naming both answers and the package that holds
// the recorded face.
inline std::string fontDifferences(const std::filesystem::path& table) {
    std::ifstream in(table);
    if (!in) return "cannot read the fonts table " + table.string() + "\n";
    auto trim = [](std::string s) {
        const size_t begin = s.find_first_not_of(" \t");
        if (begin == std::string::npos) return std::string();
        return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
    };
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::string fields[4];
        std::istringstream cut(line);
        for (std::string& f : fields) {
            std::getline(cut, f, '|');
            f = trim(f);
        }
        const std::string& pattern = fields[0];
        FcPattern* asked = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
        if (!asked) {
            out << "\"" << pattern << "\": not a fontconfig pattern\n";
            continue;
        }
        FcPatternAddString(asked, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
        FcConfigSubstitute(nullptr, asked, FcMatchPattern);
        FcDefaultSubstitute(asked);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, asked, &result);
        std::string family = "no font", file;
        FcChar8* value = nullptr;
        if (match && FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
            family = reinterpret_cast<const char*>(value);
        if (match && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch)
            file = std::filesystem::path(reinterpret_cast<const char*>(value)).filename();
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(asked);
        if (family != fields[1] || file != fields[2]) {
            out << "\"" << pattern << "\": this machine answers " << family << " (" << file
                << "), the references were made with " << fields[1] << " (" << fields[2]
                << ", package " << fields[3] << ")\n";
        }
    }
    return out.str();
}

// Succeeds when this machine answers every face of the table as the references' machine did;
// otherwise fails naming each face that differs. Asked once a process (one table a binary).
//   ASSERT_TRUE(testing::referenceFonts(table));  // first thing in a test that compares text
inline ::testing::AssertionResult referenceFonts(const std::filesystem::path& table) {
    static const std::string differences = fontDifferences(table);
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "this machine's fonts are not those the references were made with (scripts/setup "
              "installs them):\n"
           << differences;
}

#ifdef QEN_WEB_TESTDATA_DIR
// The web view's table (platform/web/testdata/fonts.txt), for the binaries that compare with its
// references: the reference suites and the text tests.
inline ::testing::AssertionResult webReferenceFonts() {
    return referenceFonts(std::filesystem::path(QEN_WEB_TESTDATA_DIR) / "fonts.txt");
}
#endif

}  // namespace platform::testing
