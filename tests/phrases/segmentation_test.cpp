// The segmentation on the built-in dictionaries: where greedy forward longest
// matching goes wrong, and ordinary phrases; the code form against the byte
// form.
#include <gtest/gtest.h>
#include <phrases/phrases.h>

#include "phrase_support.h"

namespace {

using phrase_test::gbOf;
using phrase_test::utf8OfBig5;
using phrases::Direction;

// Greedy forward longest matching, written simply, over the dictionary's
// phrases that change the table's output (those a converter needs; the others
// are here only to steer the cover).
std::string greedy(std::string_view utf8) {
    const auto t = phrase_test::readText(Direction::GB2BIG);
    std::map<std::string, std::string> byBytes;
    std::size_t longest = 0;
    for (const auto& p : t.phrases) {
        if (p.changes.find('+') == std::string::npos) continue;
        byBytes[gbOf(p.source)] = phrase_test::big5Of(p.target);
        longest = std::max(longest, p.sourceCodes.size());
    }
    const std::string in = gbOf(utf8);
    std::string out = basBIG2GB::GB2BIGBytes(in);
    for (std::size_t i = 0; i < in.size();) {
        std::size_t len = std::min(longest, (in.size() - i) / 2);
        for (; len >= 2; --len) {
            auto it = byBytes.find(in.substr(i, 2 * len));
            if (it != byBytes.end()) {
                out.replace(i, 2 * len, it->second);
                break;
            }
        }
        i += len >= 2 ? 2 * len : 2;
    }
    return utf8OfBig5(out);
}

std::string toTraditional(std::string_view utf8) {
    static const phrases::ByteConverter converter(Direction::GB2BIG);
    return utf8OfBig5(phrase_test::convertAll(converter, gbOf(utf8)));
}

std::string toSimplified(std::string_view utf8) {
    static const phrases::ByteConverter converter(Direction::BIG2GB);
    return phrase_test::utf8OfGB(phrase_test::convertAll(converter, phrase_test::big5Of(utf8)));
}

TEST(segmentation_test, beats_greedy_forward_matching) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"粉丝发布", "粉絲發佈"},
        {"向其粉丝发送新消息", "向其粉絲發送新消息"},
        {"请求将被发送到", "請求將被發送到"},
        {"这些影响包括发送给", "這些影響包括發送給"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, toTraditional(c.input)) << c.input;
        EXPECT_NE(c.expected, greedy(c.input)) << c.input << ": greedy matching gets it right too";
    }
}

TEST(segmentation_test, ordinary_phrases) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"头发", "頭髮"},
        {"皇后", "皇后"},
        {"干净", "乾淨"},
        {"复制", "複製"},
        {"制造", "製造"},
        {"发展", "發展"},
        {"理发", "理髮"},
        {"一只只", "一隻隻"},
        {"他的头发干净了", "他的頭髮乾淨了"},
        {"ASCII 头发 text", "ASCII 頭髮 text"},
        // Words that change nothing end the phrases before them: without
        // 文件 and 基础, 日|志文|件 and 控制|台基|础 tie with the right covers.
        {"日志文件", "日誌文件"},
        {"控制台基础", "控制檯基礎"},
        // Two covers of as many segments: the one of the more frequent
        // words wins ([恢复][成], not [恢][复成]).
        {"把文件恢复成原样", "把文件恢復成原樣"},
        {"他声明了立场", "他聲明了立場"},
        {"查看日志工具", "查看日誌工具"},
        {"限制为", "限制為"},
        {"修改标签名", "修改標籤名"},
        {"字符集合中", "字符集合中"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, toTraditional(c.input)) << c.input;
}

TEST(segmentation_test, big5_to_gb2312_phrases) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // 乾 alone is 干; 著 alone is 着. Where GB2312 text writes another form
    // than OpenCC's tw2s clearly more often, that form (批复, 坐标; tw2s 批覆,
    // 座标); where the word list barely knows it, tw2s (藉藉, 翻覆无常).
    const Case cases[] = {
        {"乾坤", "乾坤"},
        {"乾淨", "干净"},
        {"著名", "著名"},
        {"看著", "看着"},
        {"批覆", "批复"},
        {"座標系", "坐标系"},
        {"藉藉", "藉藉"},
        {"翻覆無常", "翻覆无常"},
        // [顯著][地], the more frequent words, not [顯][著地].
        {"顯著地", "显著地"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, toSimplified(c.input)) << c.input;
}

// The same run through Cover and through the byte form.
TEST(segmentation_test, cover_agrees_with_the_byte_form) {
    const std::string text = gbOf("粉丝发布向其粉丝发送新消息请求将被发送到这些影响包括发送给头发皇后干净复制一只只");
    std::vector<std::uint16_t> codes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        codes.push_back(
            std::uint16_t(static_cast<unsigned char>(text[i]) << 8 | static_cast<unsigned char>(text[i + 1])));
    std::vector<std::uint16_t> out(codes.size());
    ASSERT_EQ(codes.size(), phrases::Cover(phrases::Dictionary::Builtin(Direction::GB2BIG), codes.data(), codes.size(),
                                           true, out.data()));
    std::string expected = basBIG2GB::GB2BIGBytes(text);
    for (std::size_t k = 0; k < out.size(); ++k)
        if (out[k]) expected[2 * k] = char(out[k] >> 8), expected[2 * k + 1] = char(out[k] & 0xFF);
    const phrases::ByteConverter converter(Direction::GB2BIG);
    EXPECT_EQ(expected, phrase_test::convertAll(converter, text));
}

}  // namespace
