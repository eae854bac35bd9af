#include "platform/render/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/render/Canvas.h"
#include "platform/render/Fonts.h"
#include "platform/render/PixelTestSupport.h"
#include "platform/render/TextLayout.h"

namespace platform::render {
namespace {

using testing::countPixels;
using testing::isDark;
using testing::whiteBitmap;

const Font kFont = Font::system(20);

Rect scaled(const Rect& r, double scale) {
    return {r.minX() * scale, r.minY() * scale, r.width() * scale, r.height() * scale};
}

// Left, top, right and bottom pixel bounds of the dark pixels; all -1 when there are none.
struct Ink {
    int left = -1, top = -1, right = -1, bottom = -1;
};

Ink inkOf(const Bitmap& bitmap) {
    Ink ink;
    for (int y = 0; y < bitmap.pixelHeight(); ++y) {
        for (int x = 0; x < bitmap.pixelWidth(); ++x) {
            if (!isDark(bitmap.pixelAt(x, y))) continue;
            if (ink.left < 0) ink = {x, y, x, y};
            ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x),
                   std::max(ink.bottom, y)};
        }
    }
    return ink;
}

TEST(Text, ChineseLabelInksOnlyItsMeasuredRect) {
    const Size size = measureText("提示", kFont);
    ASSERT_GT(size.width, 30);
    ASSERT_GT(size.height, 20);
    Bitmap bitmap = whiteBitmap({100, 50}, 2);
    const Rect rect({10, 10}, size);
    Canvas(bitmap).drawText("提示", rect, kFont, Color::black());
    const Rect pixels = scaled(rect, 2);
    EXPECT_GT(countPixels(bitmap, pixels, isDark), 200);
    EXPECT_EQ(countPixels(bitmap, pixels, isDark, false), 0);
}

TEST(Text, ChineseGlyphsHaveTheirOwnShapes) {
    // A missing glyph is drawn as a box whatever the character; "一" is one horizontal stroke.
    auto draw = [](const char* text) {
        Bitmap bitmap = whiteBitmap({40, 40}, 2);
        Canvas(bitmap).drawText(text, {5, 5, 30, 30}, kFont, Color::black());
        return inkOf(bitmap);
    };
    const Ink one = draw("一");
    const Ink mouth = draw("口");
    ASSERT_GE(one.left, 0);
    ASSERT_GE(mouth.left, 0);
    EXPECT_LT(one.bottom - one.top, 6);
    EXPECT_GT(mouth.bottom - mouth.top, 20);
    EXPECT_GT(one.right - one.left, 25);
}

TEST(Text, MeasureGrowsWithTextAndWrapsUnderMaxWidth) {
    const Size two = measureText("提示", kFont);
    const Size four = measureText("提示提示", kFont);
    const Size eight = measureText("提示提示提示提示", kFont);
    EXPECT_GT(four.width, two.width * 1.8);
    EXPECT_GT(eight.width, four.width * 1.8);
    EXPECT_EQ(eight.height, two.height);

    const Size wrapped = measureText("提示提示提示提示", kFont, four.width);
    EXPECT_LE(wrapped.width, four.width);
    EXPECT_GE(wrapped.height, 2 * two.height - 1);
    EXPECT_LE(wrapped.height, 2 * two.height + 1);

    const Size latin = measureText("hello world", kFont);
    const Size latinWrapped = measureText("hello world", kFont, latin.width - 1);
    EXPECT_LT(latinWrapped.width, latin.width * 0.7);
    EXPECT_GE(latinWrapped.height, 2 * latin.height - 1);

    // Newlines break lines whatever the width.
    const Size lines = measureText("提示\n提示", kFont);
    EXPECT_EQ(lines.width, two.width);
    EXPECT_GE(lines.height, 2 * two.height - 1);

    EXPECT_EQ(measureText("", kFont), Size{});
    EXPECT_GT(measureText("\xff\xfe broken", kFont).width, 0);
}

TEST(Text, LineLimitAndTruncation) {
    const std::string text = "提示提示提示提示提示提示提示提示";
    const double lineHeight = measureText("提", kFont).height;
    const double maxWidth = measureText("提示提示", kFont).width;
    struct Case {
        LineBreak lineBreak;
        int lines;
        int expectedLines;
    } cases[] = {
        {LineBreak::WordWrap, 0, 4},     {LineBreak::WordWrap, 2, 2},
        {LineBreak::CharWrap, 1, 1},     {LineBreak::TruncateTail, 0, 4},
        {LineBreak::TruncateTail, 1, 1}, {LineBreak::TruncateTail, 3, 3},
    };
    for (const Case& c : cases) {
        const Size size = measureText(text, kFont, maxWidth,
                                      {.lineBreak = c.lineBreak, .numberOfLines = c.lines});
        EXPECT_LE(size.width, maxWidth) << int(c.lineBreak) << " " << c.lines;
        EXPECT_NEAR(size.height, c.expectedLines * lineHeight, 1.5)
            << int(c.lineBreak) << " " << c.lines;
    }
    // A limited line count also holds without a width: text past the first line is dropped.
    EXPECT_NEAR(measureText("提示\n提示\n提示", kFont, 1e9, {.numberOfLines = 2}).height,
                2 * lineHeight, 1.5);
}

// The lines of `text` laid out `width` points wide, as measuring and drawing lay them out.
std::vector<std::string> linesOf(const std::string& text, double width, LineBreak lineBreak) {
    auto layout = detail::makeLayout(text, kFont, width, 1e9, {.lineBreak = lineBreak});
    const char* laid = pango_layout_get_text(layout.get());
    std::vector<std::string> lines;
    for (int i = 0; i < pango_layout_get_line_count(layout.get()); ++i) {
        const PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), i);
        lines.emplace_back(laid + line->start_index, size_t(line->length));
    }
    return lines;
}

TEST(Text, ClosingPunctuationNeverStartsALineNorAnOpeningBracketEndsOne) {
    const std::string diary =
        "    一个漆黑寒冷的夜晚， 我再次晕倒在街头。 长期的咸菜馒头和揪心的房价摧毁了我的健康， "
        "让我再也没能醒过来。。。";
    // Each width is that of the text up to the mark, so plain character wrapping puts a closing
    // mark first on the next line or leaves an opening one last on its line.
    struct Case {
        std::string text;
        std::string fits;  // the part that fits the first line
        std::string firstOfNext;
        std::string lastOfFirst;
    } cases[] = {
        {"好好好好。好好", "好好好好", "好", "好"},
        {"他说：“你好。”再见", "他说：“你好。", "好", "你"},
        {"我们去「北京」吧", "我们去「", "「", "去"},
        {"看《红楼梦》，好看", "看《红楼梦》", "梦", "红楼"},
        {"等一下……好吗？", "等一下…", "下", "等一"},
        {"这样（真的）可以", "这样（", "（", "样"},
    };
    for (const LineBreak mode : {LineBreak::CharWrap, LineBreak::WordWrap}) {
        for (const Case& c : cases) {
            const double width = measureText(c.fits, kFont).width + 0.5;
            const auto lines = linesOf(c.text, width, mode);
            ASSERT_GE(lines.size(), 2u) << c.text;
            EXPECT_TRUE(lines[1].starts_with(c.firstOfNext))
                << c.text << " mode " << int(mode) << ": " << lines[0] << " | " << lines[1];
            EXPECT_TRUE(lines[0].ends_with(c.lastOfFirst))
                << c.text << " mode " << int(mode) << ": " << lines[0] << " | " << lines[1];
        }
    }

    // The death diary as its dialog shows it: 14-point text 248 points wide.
    auto diaryLayout =
        detail::makeLayout(diary, Font::system(14), 248, 1e9, {.lineBreak = LineBreak::CharWrap});
    const char* laid = pango_layout_get_text(diaryLayout.get());
    const int count = pango_layout_get_line_count(diaryLayout.get());
    ASSERT_GE(count, 2);
    for (int i = 1; i < count; ++i) {
        const std::string start(laid +
                                pango_layout_get_line_readonly(diaryLayout.get(), i)->start_index);
        EXPECT_FALSE(start.starts_with("。")) << start;
        EXPECT_FALSE(start.starts_with("，")) << start;
    }
}

TEST(Text, DigitsAndLatinLettersStayTogetherAndNoLastLineHoldsOneCharacterAlone) {
    // Each width is that of `fits`, the text up to where plain character wrapping would break.
    struct Case {
        std::string text;
        std::string fits;
        std::vector<std::string> lines;
    } cases[] = {
        // The news: the number moves whole to the next line.
        {"PM2.5直逼1200", "PM2.5直逼120", {"PM2.5直逼", "1200"}},
        {"雾霾严重PM2.5直逼", "雾霾严重PM2", {"雾霾严重", "PM2.5直逼"}},
        {"房价涨了3.75倍", "房价涨了3.", {"房价涨了", "3.75倍"}},
        {"请用WiFi联网", "请用Wi", {"请用", "WiFi", "联网"}},
        // One character left alone: the line before gives one up.
        {"网络连接失败，请检查网络后重新启动",
         "网络连接失败，请检查网络后重新启",
         {"网络连接失败，请检查网络后重新", "启动"}},
        {"请检查你的无线或蜂窝网络是否已正常开启",
         "请检查你的无线或蜂窝网络是否已正常开",
         {"请检查你的无线或蜂窝网络是否已正常", "开启"}},
        {"没有网络，无法领取今天的礼物",
         "没有网络，无法领取今天的礼",
         {"没有网络，无法领取今天的", "礼物"}},
        // A last line of one character and its punctuation is alone too: the mark does not
        // start a line, so two characters come down with it.
        {"请稍后再试一次吧。", "请稍后再试一次吧", {"请稍后再试一", "次吧。"}},
        {"我们一起努力！", "我们一起努", {"我们一起", "努力！"}},
        {"让我再也没能醒过来了。", "让我再也没能醒过来", {"让我再也没能醒过", "来了。"}},
        {"没能醒过来。。。", "没能醒过", {"没能醒", "过来。。。"}},
        // A number keeps its unit, and a magnitude the money after it.
        {"在澳门赌场赢了37万！", "在澳门赌场赢了37", {"在澳门赌场赢了", "37万！"}},
        {"共需要花费120万元", "共需要花费120万", {"共需要花费", "120万元"}},
        {"赚到3000块钱吧", "赚到3000块", {"赚到3000块", "钱吧"}},
        {"拘留2周后回家", "拘留2", {"拘留", "2周后", "回家"}},
        // Text that fits stays on one line; a line break of the text's own stays where it is.
        {"新闻", "新闻", {"新闻"}},
        {"第一周\n好", "第一周", {"第一周", "好"}},
    };
    for (const LineBreak mode : {LineBreak::CharWrap, LineBreak::WordWrap}) {
        for (const Case& c : cases) {
            const double width = measureText(c.fits, kFont).width + 0.5;
            EXPECT_EQ(linesOf(c.text, width, mode), c.lines)
                << c.text << " at " << width << " points, mode " << int(mode);
        }
    }
    // A run wider than a line still breaks rather than spill past the width.
    const std::string code = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const double narrow = measureText("ABCDEFGH", kFont).width + 0.5;
    EXPECT_LE(measureText(code, kFont, narrow).width, narrow);
}

// Where the lines of `text` break against the rules: a line starting with closing
// punctuation, a number parted from its unit, a last line of one character and its marks.
std::vector<std::string> brokenRulesOf(const std::vector<std::string>& lines, bool lastLine) {
    auto lastCharacter = [](const std::string& s) {
        return s.empty() ? 0
                         : g_utf8_get_char(g_utf8_find_prev_char(s.data(), s.data() + s.size()));
    };
    std::vector<std::string> broken;
    for (size_t i = 1; i < lines.size(); ++i) {
        const gunichar first = g_utf8_get_char(lines[i].c_str());
        if (std::u32string_view(U"。，、；：？！）」』》”…%").find(first) !=
            std::u32string_view::npos)
            broken.push_back("closing mark starts " + lines[i]);
        if (g_unichar_isdigit(lastCharacter(lines[i - 1])) &&
            g_unichar_get_script(first) == G_UNICODE_SCRIPT_HAN)
            broken.push_back("unit parted: " + lines[i - 1] + " | " + lines[i]);
    }
    if (lastLine && lines.size() > 1) {
        const std::string& last = lines.back();
        int characters = 0;
        for (const char* p = last.c_str(); *p; p = g_utf8_next_char(p)) {
            const gunichar c = g_utf8_get_char(p);
            if (!g_unichar_ispunct(c) && !g_unichar_isspace(c)) ++characters;
        }
        if (characters == 1) broken.push_back("alone on the last line: " + last);
    }
    return broken;
}

TEST(Text, GameTextsKeepTheRulesAtTheirWidths) {
    // The diary and news dialogs (14 points, 248 wide) and the story's pages (16 points, 252).
    const std::vector<std::string> notes = {
        "    一个漆黑寒冷的夜晚， 我再次晕倒在街头。 长期的咸菜馒头和揪心的房价摧毁了我的健康， "
        "让我再也没能醒过来。。。",
        "    砖家说：“ 中国房地产市场在2100年以前不会出现泡沫！ 房价将持续上涨， 房价上涨10%。”",
        "    统计数据表明： 中国人吃了20年地沟油， 10顿饭就有1顿地沟油， 地沟油价格上涨。",
        "    冬季来临雾霾高发， PM2.5直逼1200， 人们上街都戴防毒面具！",
        "    在澳门赌场我赌红了眼，押上老家的房子，赢了100万！",
        "    我在澳门赌场赢了37万！",
        "    一辆摩托从我身边飞驰而过。“我的包！我的包！” 现金减少15%！",
        "    最近股市大涨， 我被套的股票赚钱啦。 现金增加5万！",
    };
    const std::vector<std::string> story = {
        "    哼~ 有志者事竟成！ 我要用一年时间改变人生轨迹！ 我要完成别人做不到的事！ "
        "等我来吧， 梦中的家！",
        "    接下去的一年时间里， 你要用身上仅有的3000块钱， 赚到几百万甚至上千万， "
        "买到理想中的房子！ 你能完成这个挑战吗？",
    };
    auto linesAt = [](const std::string& text, double size, double width) {
        auto layout = detail::makeLayout(text, Font::system(size), width, 1e9,
                                         {.lineBreak = LineBreak::CharWrap});
        const char* laid = pango_layout_get_text(layout.get());
        std::vector<std::string> lines;
        for (int i = 0; i < pango_layout_get_line_count(layout.get()); ++i) {
            const PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), i);
            lines.emplace_back(laid + line->start_index, size_t(line->length));
        }
        return lines;
    };
    auto check = [&](const std::string& text, double size, double width, bool lastLine) {
        const auto lines = linesAt(text, size, width);
        for (const std::string& broken : brokenRulesOf(lines, lastLine))
            ADD_FAILURE() << broken << " (" << size << " points, " << width << " wide)";
        EXPECT_LE(measureText(text, Font::system(size), width).width, width) << text;
    };
    for (const std::string& text : notes)
        check(text, 14, 248, true);
    for (const std::string& text : story)
        check(text, 16, 252, true);
    // Across narrower and wider dialogs the marks and units keep their places; a lone last
    // character may stay where moving it would take another line.
    for (double width = 120; width <= 330; width += 9) {
        for (const std::string& text : notes)
            check(text, 14, width, false);
        for (const std::string& text : story)
            check(text, 16, width, false);
    }
}

TEST(Text, ARunOfClosingMarksWiderThanALineStillWraps) {
    std::string run;
    for (int i = 0; i < 30; ++i)
        run += "。";
    const double width = measureText("。。。。。", kFont).width + 0.5;
    for (const LineBreak mode : {LineBreak::CharWrap, LineBreak::WordWrap}) {
        const Size size = measureText(run, kFont, width, {.lineBreak = mode});
        EXPECT_LE(size.width, width) << int(mode);
        EXPECT_EQ(linesOf(run, width, mode).size(), 6u) << int(mode);
    }
}

TEST(Text, TruncateTailStopsAtTheRectBottom) {
    const std::string text = "提示提示提示提示提示提示提示提示提示提示";
    const double lineHeight = measureText("提", kFont).height;
    const Rect rect(0, 0, 90, 2 * lineHeight);
    auto inkBottom = [&](LineBreak lineBreak) {
        Bitmap bitmap = whiteBitmap({90, 200});
        Canvas(bitmap).drawText(text, rect, kFont, Color::black(), {.lineBreak = lineBreak});
        return inkOf(bitmap).bottom;
    };
    EXPECT_LT(inkBottom(LineBreak::TruncateTail), rect.maxY());
    EXPECT_GT(inkBottom(LineBreak::TruncateTail), lineHeight);  // both lines drawn
    EXPECT_GT(inkBottom(LineBreak::WordWrap), rect.maxY() + lineHeight);
}

TEST(Text, AlignmentPlacesLinesAcrossTheRect) {
    const double width = measureText("提示", kFont).width;
    struct Case {
        TextAlignment alignment;
        double expectedLeft;
    } cases[] = {
        {TextAlignment::Left, 0},
        {TextAlignment::Center, (200 - width) / 2},
        {TextAlignment::Right, 200 - width},
    };
    for (const Case& c : cases) {
        Bitmap bitmap = whiteBitmap({200, 40});
        Canvas(bitmap).drawText("提示", {0, 0, 200, 40}, kFont, Color::black(),
                                {.alignment = c.alignment});
        const Ink ink = inkOf(bitmap);
        EXPECT_GE(ink.left, c.expectedLeft - 1) << int(c.alignment);
        EXPECT_LE(ink.left, c.expectedLeft + 4) << int(c.alignment);
    }
}

TEST(Text, BoldDrawsHeavierStrokes) {
    auto darkPixels = [](const Font& font) {
        Bitmap bitmap = whiteBitmap({60, 40});
        Canvas(bitmap).drawText("提示", {0, 0, 60, 40}, font, Color::black());
        return countPixels(bitmap, {0, 0, 60, 40}, isDark);
    };
    EXPECT_GT(darkPixels(Font::system(20, true)), darkPixels(kFont) * 1.2);
}

TEST(Text, UnknownFamilyFallsBackToTheSystemFont) {
    const Font missing{"No Such Family Anywhere", 20};
    EXPECT_EQ(missing.resolvedFamily(), Font::kSystemFamily);
    EXPECT_EQ(measureText("Hello 提示", missing), measureText("Hello 提示", kFont));

    ASSERT_TRUE(fontExists("DejaVu Sans", 20))
        << "DejaVu Sans is not installed (fonts-dejavu-core; scripts/setup installs it)";
    const Font installed{"DejaVu Sans", 20};
    EXPECT_EQ(installed.resolvedFamily(), "DejaVu Sans");
    EXPECT_NE(measureText("Hello", installed), measureText("Hello", kFont));
}

TEST(Text, MeasuresAlikeOnEveryThread) {
    const Size here = measureText("提示 hello", kFont, 60);
    Size there;
    std::thread([&] { there = measureText("提示 hello", kFont, 60); }).join();
    EXPECT_EQ(there, here);
}

}  // namespace
}  // namespace platform::render
