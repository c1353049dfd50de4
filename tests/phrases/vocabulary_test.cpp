// Regional vocabulary: words on the code road and on the byte road, which
// agree; streams in chunks and in the pieces lastCut gives; the built-in
// lists against the script that makes them and the evidence it writes.
#include <gtest/gtest.h>
#include <phrases/phrases.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "phrase_support.h"

namespace {

using phrase_test::readFile;
using phrases::Direction;
using phrases::Region;
using phrases::Vocabulary;
using phrases::WordConverter;

// Converts text along two roads, the word converter over bytes and CoverWords over codes, and
// holds both to the same expected text. The stream tests make random text dense in words, phrases
// and losses, feed it in parts, and compare the outcome with one call over the whole. The
// remaining tests check which list texts Parse refuses, and hold the built-in lists to the
// evidence and to a fresh run of the script. Inputs and expectations are UTF-8; this helper and
// the next pick the code page on each side by direction.
std::string sourceOf(Direction d, std::string_view utf8) {
    return d == Direction::GB2BIG ? phrase_test::gbOf(utf8) : phrase_test::big5Of(utf8);
}
// The target side is the reverse of sourceOf: GB2BIG gives Big5 bytes, BIG2GB gives GB2312 bytes.
std::string utf8OfTarget(Direction d, std::string_view bytes) {
    return d == Direction::GB2BIG ? phrase_test::utf8OfBig5(bytes) : phrase_test::utf8OfGB(bytes);
}

// Converts everything in one call marked as the end, so nothing is left pending; the stream tests
// take this result as the whole. Without a losses argument the counts go to a local that is
// dropped.
std::string byBytes(Direction d, const Vocabulary& v, std::string_view in, phrases::Losses* losses = nullptr) {
    const WordConverter c(d, v);
    std::string out;
    phrases::Losses ignored;
    c.convert(in, true, out, 0, losses ? *losses : ignored);
    return out;
}

// The code road: CoverWords over the codes of a text of pairs only, each
// word's target in its place, every other unit's code through the forms.
std::string byCodes(Direction d, const Vocabulary& v, std::string_view in) {
    std::vector<std::uint16_t> codes;
    // Steps two bytes at a time without looking at them, so a single ASCII byte in the input would
    // put every later pair out of step.
    for (std::size_t i = 0; i + 1 < in.size(); i += 2)
        codes.push_back(std::uint16_t(static_cast<unsigned char>(in[i]) << 8 | static_cast<unsigned char>(in[i + 1])));
    std::vector<std::uint16_t> out(codes.size());
    std::vector<phrases::WordAt> words;
    // With the end flag set, every unit has to be settled in this one call.
    EXPECT_EQ(codes.size(), phrases::CoverWords(phrases::Dictionary::Builtin(d), v, codes.data(), codes.size(), true,
                                                out.data(), words));
    std::string bytes;
    std::size_t w = 0;
    for (std::size_t k = 0; k < codes.size();) {
        // The index w only moves forward, so this relies on the words coming in order of their
        // starts.
        if (w < words.size() && words[w].start == k) {
            const auto word = v.word(words[w++].word);
            // The target is written whole while k moves on by the source's length: for 内存 three
            // units are written and two are passed.
            for (auto c : word.target) bytes += char(c >> 8), bytes += char(c & 0xFF);
            k += word.source.size();
            continue;
        }
        // A 0 in out means the cover left the unit alone, so the table's code stands in. The
        // region's form is applied after either, which is how Hong Kong changes characters without
        // having words.
        const std::uint16_t c = v.form(out[k] ? out[k] : phrase_test::byTable(d, codes[k]));
        bytes += char(c >> 8), bytes += char(c & 0xFF);
        ++k;
    }
    return bytes;
}

TEST(vocabulary_test, regional_words_both_roads) {
    struct Case {
        Direction direction;
        Region region;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {Direction::GB2BIG, Region::Taiwan, "软件和鼠标的信息，打印机", "軟體和滑鼠的資訊，印表機"},
        {Direction::GB2BIG, Region::Taiwan, "内存不足", "記憶體不足"},    // two units become three
        {Direction::GB2BIG, Region::Taiwan, "头发和网络", "頭髮和網路"},  // phrases beside the words
        {Direction::GB2BIG, Region::Taiwan, "打印机", "印表機"},          // the longest word, not 打印
        {Direction::GB2BIG, Region::Taiwan, "文件扩展名", "副檔名"},
        // Entries the evidence contradicts are not there: the plain conversion.
        {Direction::GB2BIG, Region::Taiwan, "进程扩展分区权限", "進程擴展分區權限"},
        {Direction::BIG2GB, Region::Mainland, "軟體和滑鼠的資訊，印表機", "软件和鼠标的信息，打印机"},
        {Direction::BIG2GB, Region::Mainland, "記憶體不足", "内存不足"},  // three become two
        {Direction::BIG2GB, Region::Mainland, "程序", "程序"},
        // Hong Kong: character forms only, over what the table and phrases give.
        {Direction::GB2BIG, Region::HongKong, "台湾的软件", "台灣的軟件"},
    };
    for (const auto& c : cases) {
        const Vocabulary* v = Vocabulary::Builtin(c.direction, c.region);
        ASSERT_NE(nullptr, v) << c.input;
        const std::string in = sourceOf(c.direction, c.input);
        EXPECT_EQ(c.expected, utf8OfTarget(c.direction, byBytes(c.direction, *v, in))) << c.input << ": bytes";
        EXPECT_EQ(c.expected, utf8OfTarget(c.direction, byCodes(c.direction, *v, in))) << c.input << ": codes";
    }
    // A vocabulary exists only for the side the direction converts to: Taiwan and Hong Kong for
    // GB2BIG, Mainland for BIG2GB.
    EXPECT_EQ(nullptr, Vocabulary::Builtin(Direction::GB2BIG, Region::Mainland));
    EXPECT_EQ(nullptr, Vocabulary::Builtin(Direction::BIG2GB, Region::Taiwan));
    EXPECT_EQ(nullptr, Vocabulary::Builtin(Direction::BIG2GB, Region::HongKong));
}

// Text dense in words, phrases, ASCII and losses, in both directions.
std::string denseText(Direction d, const Vocabulary& v, std::mt19937& rng, std::size_t words) {
    const auto text = phrase_test::readText(d);
    std::string in;
    for (std::size_t k = 0; k < words; ++k) {
        // Five kinds of piece, equally likely, so words and phrases often stand next to each
        // other, to a break or to a byte that forms no pair.
        switch (rng() % 5) {
            case 0: {
                const auto w = v.word(rng() % v.size());
                // Cut short now and then: a word's start that comes to nothing.
                const std::size_t len = rng() % 4 == 0 ? 1 : w.source.size();
                for (std::size_t u = 0; u < len; ++u) in += char(w.source[u] >> 8), in += char(w.source[u] & 0xFF);
                break;
            }
            case 1: {
                const auto& p = text.phrases[rng() % text.phrases.size()];
                for (auto c : p.sourceCodes) in += char(c >> 8), in += char(c & 0xFF);
                break;
            }
            case 2: in += rng() % 2 ? " " : "\n"; break;
            case 3: in += d == Direction::GB2BIG ? phrase_test::gbOf("钎") : "\xF9\xFE"; break;
            // One byte, below the 0xA1 at which the lead bytes of pairs start here, so the pairs
            // after it move to the other parity of offset.
            default: in += "\x81"; break;  // no pair
        }
    }
    return in;
}

TEST(vocabulary_test, a_stream_in_chunks_and_pieces_is_the_whole) {
    const std::pair<Direction, Region> kinds[] = {{Direction::GB2BIG, Region::Taiwan},
                                                  {Direction::BIG2GB, Region::Mainland}};
    for (const auto& [d, region] : kinds) {
        // Builtin may return null; both combinations in kinds are among those
        // regional_words_both_roads checks to be present.
        const Vocabulary& v = *Vocabulary::Builtin(d, region);
        const WordConverter c(d, v);
        std::mt19937 rng(d == Direction::GB2BIG ? 7 : 8);
        const std::string in = denseText(d, v, rng, 300);
        phrases::Losses wholeLosses;
        const std::string whole = byBytes(d, v, in, &wholeLosses);
        // A size of 1 splits each pair between calls; odd sizes put the splits now inside a pair,
        // now between two.
        for (std::size_t size : {1, 2, 3, 7, 64, 1000}) {
            std::string out, pending;
            phrases::Losses losses;
            std::size_t at = 0;
            std::uint64_t offset = 0;
            while (true) {
                const std::size_t take = std::min(size, in.size() - at);
                pending.append(in, at, take);
                at += take;
                // Becomes true with the chunk that reaches the end of the input, so the last call
                // gets the flag that makes it finish what is pending.
                const bool atEnd = at == in.size();
                // Returns how many bytes of pending it has dealt with. The others stay at the
                // front for the next call, where more text may complete a pair, word or phrase.
                // Output and losses add up across the calls.
                const std::size_t used = c.convert(pending, atEnd, out, offset, losses);
                // Offset is the place in the stream of pending's first byte, so it has to advance
                // by just what is erased; otherwise the loss offsets would not match those of the
                // whole.
                offset += used;
                pending.erase(0, used);
                if (atEnd) break;
            }
            EXPECT_EQ(whole, out) << "chunks of " << size;
            EXPECT_EQ(wholeLosses.noCounterpart.count, losses.noCounterpart.count) << "chunks of " << size;
            EXPECT_EQ(wholeLosses.noCounterpart.offset, losses.noCounterpart.offset) << "chunks of " << size;
            EXPECT_EQ(wholeLosses.outsideSource.count, losses.outsideSource.count) << "chunks of " << size;
            EXPECT_EQ(wholeLosses.outsideSource.offset, losses.outsideSource.offset) << "chunks of " << size;
        }
        for (std::size_t window : {8, 40, 300}) {
            std::string out;
            phrases::Losses losses;
            for (std::size_t at = 0; at < in.size();) {
                const std::string_view rest = std::string_view(in).substr(at);
                // Asks for a place within the window where the text can be divided without
                // changing the result; 0 means there is none.
                std::size_t cut = c.lastCut(rest.substr(0, window));
                // With no cut in the window, a rest that fits the window is taken entirely, and a
                // longer one is searched to its end. If that finds nothing either, the whole rest
                // becomes one piece. So cut is at least 1 and the loop moves on.
                if (cut == 0) cut = rest.size() <= window ? rest.size() : c.lastCut(rest);
                if (cut == 0) cut = rest.size();
                ASSERT_LE(cut, rest.size());
                phrases::Losses piece;
                // Unlike the chunks above, each piece is converted as a complete text and carries
                // nothing over. A cut inside a word or phrase would therefore show as a difference
                // from the whole. Passing at keeps the loss offsets relative to the full input.
                c.convert(rest.substr(0, cut), true, out, at, piece);
                // Each piece counts its own losses from zero; merged in stream order, they must
                // come to those of the whole.
                losses.merge(piece);
                at += cut;
            }
            EXPECT_EQ(whole, out) << "pieces in windows of " << window;
            EXPECT_EQ(wholeLosses.noCounterpart.offset, losses.noCounterpart.offset) << "window " << window;
            EXPECT_EQ(wholeLosses.outsideSource.count, losses.outsideSource.count) << "window " << window;
        }
    }
}

TEST(vocabulary_test, cover_words_in_pieces_is_the_whole) {
    const Direction d = Direction::GB2BIG;
    const Vocabulary& v = *Vocabulary::Builtin(d, Region::Taiwan);
    const auto& dictionary = phrases::Dictionary::Builtin(d);
    std::mt19937 rng(9);
    std::vector<std::uint16_t> codes;
    const std::string in = denseText(d, v, rng, 400);
    // Keeps only pairs with both bytes from 0xA1 up, since CoverWords takes codes, not bytes. A
    // match skips its second byte through the extra ++i; anything else moves on by one byte. From
    // 81 B0 A1 the first byte is dropped and B0A1 is taken.
    for (std::size_t i = 0; i + 1 < in.size(); ++i) {
        const auto lead = static_cast<unsigned char>(in[i]);
        if (lead >= 0xA1 && static_cast<unsigned char>(in[i + 1]) >= 0xA1)
            codes.push_back(std::uint16_t(lead << 8 | static_cast<unsigned char>(in[i + 1]))), ++i;
    }
    std::vector<std::uint16_t> whole(codes.size());
    std::vector<phrases::WordAt> wholeWords;
    phrases::CoverWords(dictionary, v, codes.data(), codes.size(), true, whole.data(), wholeWords);
    for (std::size_t piece : {1, 2, 5, 64}) {
        std::vector<std::uint16_t> joined;
        std::vector<std::size_t> starts;
        std::size_t at = 0, held = 0;
        while (at < codes.size()) {
            // Held units are seen again together with piece new ones, so the window grows until
            // something can be settled.
            const std::size_t end = std::min(codes.size(), at + held + piece);
            std::vector<std::uint16_t> out(end - at);
            std::vector<phrases::WordAt> words;
            const std::size_t settled =
                phrases::CoverWords(dictionary, v, codes.data() + at, end - at, end == codes.size(), out.data(), words);
            joined.insert(joined.end(), out.begin(), out.begin() + long(settled));
            // A word starting at or past settled belongs to units the next call covers again, so
            // recording it here could list it twice. Starts are relative to the window; adding at,
            // before it advances, makes them positions in the whole.
            for (const auto& w : words)
                if (w.start < settled) starts.push_back(at + w.start);
            held = end - at - settled;
            at += settled;
        }
        EXPECT_EQ(whole, joined) << "pieces of " << piece;
        std::vector<std::size_t> wholeStarts;
        for (const auto& w : wholeWords) wholeStarts.push_back(w.start);
        EXPECT_EQ(wholeStarts, starts) << "pieces of " << piece;
    }
}

TEST(vocabulary_test, malformed_text_is_refused) {
    const std::string head = "# header\n";
    struct Case {
        const char* name;
        std::string text;
    };
    // Apart from the twice-given word, each text has a single entry with one thing wrong. The two
    // entries for the repeated word have different targets, so neither could simply stand for
    // both.
    const Case cases[] = {
        {"three fields", head + "a\tb\tB0A1 B0A2\n"},
        {"a code below 0x100", head + "a\tb\tB0A1 0041\tA440 A441\n"},
        {"no codes", head + "a\tb\t\tA440\n"},
        {"a word twice", head + "a\tb\tB0A1 B0A2\tA440 A441\na\tc\tB0A1 B0A2\tA440\n"},
        {"a pair GB2312 lacks", head + "a\tb\tB0A1 A140\tA440 A441\n"},
    };
    // One bad line refuses the whole list: Parse returns null, not a list without that line.
    for (const auto& c : cases) EXPECT_EQ(nullptr, Vocabulary::Parse(Direction::GB2BIG, c.text)) << c.name;
    // The same header with a sound line is accepted, so the refusals above do not come from the
    // header. Two source units against three target units also show that the lengths may differ.
    const auto good = Vocabulary::Parse(Direction::GB2BIG, head + "a\tb\tB0A1 B0A2\tA440 A441 A442\n");
    ASSERT_NE(nullptr, good);
    EXPECT_EQ(1u, good->size());
    EXPECT_EQ(3u, good->word(0).target.size());
}

// The words OpenCC's lists hold that the evidence contradicts, or that are
// other words in the other region, are none of the built-in ones; every
// entry kept is in the evidence, and every entry there kept is built in.
TEST(vocabulary_test, built_in_lists_are_the_evidence_kept) {
    const std::string dir = phrase_test::phrasesDir();
    // By region, the word and its target joined by a tab, the same form the lists are put into
    // below.
    std::map<std::string, std::set<std::string>> kept;
    std::istringstream evidence(readFile(dir + "vocabulary_evidence.txt"));
    std::string line;
    std::getline(evidence, line);
    while (std::getline(evidence, line)) {
        const auto f = phrase_test::splitTabs(line);
        ASSERT_EQ(8u, f.size()) << line;
        // The last of the eight fields holds the verdict; entries with any other verdict are
        // passed over.
        if (f[7] == "kept") kept[f[0]].insert(f[1] + "\t" + f[2]);
    }
    for (const char* region : {"tw", "cn", "hk"}) {
        std::istringstream list(readFile(dir + "vocabulary_" + region + ".txt"));
        std::getline(list, line);
        std::set<std::string> built;
        while (std::getline(list, line)) {
            const auto f = phrase_test::splitTabs(line);
            ASSERT_EQ(4u, f.size()) << line;
            built.insert(f[0] + "\t" + f[1]);
        }
        // Comparing sets catches a missing entry as well as an extra one, while the order of lines
        // does not matter. A region without kept evidence gets an empty set here, so its list
        // would have to be empty too.
        EXPECT_EQ(kept[region], built) << region;
    }
    // rfind from position 0 returns 0 only if the entry begins with the word and a tab. The tab
    // limits this to the word itself; a longer word that starts with it is still allowed.
    for (const char* word : {"进程", "扩展", "分区", "权限"})
        for (const auto& entry : kept["tw"]) EXPECT_NE(0u, entry.rfind(std::string(word) + "\t", 0)) << entry;
    // 程序 is on this list because it has to come through unchanged, as regional_words_both_roads
    // expects.
    for (const char* word : {"程序", "擴充套件", "分割槽", "許可權"})
        for (const auto& entry : kept["cn"]) EXPECT_NE(0u, entry.rfind(std::string(word) + "\t", 0)) << entry;
}

TEST(vocabulary_test, lists_are_made_from_opencc_and_the_help) {
    for (const char* need : {"/usr/bin/opencc", "/usr/bin/opencc_dict", "/usr/share/opencc/TWPhrases.ocd2",
                             "/usr/share/libreoffice/help/zh-CN", "/usr/share/libreoffice/help/zh-TW", PYTHON3}) {
        if (!std::filesystem::exists(need))
            GTEST_SKIP() << need
                         << " is missing (packages opencc, libopencc-data, libreoffice-help-zh-cn, "
                            "libreoffice-help-zh-tw, python3-icu)";
    }
    // The interpreter may be there without the module, so an import is tried. PYTHON3 has to be a
    // string literal, as it is joined to the one beside it.
    if (std::system(PYTHON3 " -c 'import icu' 2>/dev/null") != 0) GTEST_SKIP() << "python3-icu is missing";
    // The process id keeps runs going on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("vocabulary-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string command = std::string(PYTHON3) + " " + DUVALINE_SOURCE_DIR + "/tools/make_vocabulary.py --out " +
                                dir.string() + " > /dev/null";
    // Stops the test if the script fails, as readFile would throw on files it had not written.
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    // Compared with == inside EXPECT_TRUE, so a mismatch names the file without printing both
    // texts in full.
    for (const char* name : {"vocabulary_tw.txt", "vocabulary_cn.txt", "vocabulary_hk.txt", "vocabulary_evidence.txt"})
        EXPECT_TRUE(readFile((dir / name).string()) == readFile(phrase_test::phrasesDir() + name))
            << name << " differs from what tools/make_vocabulary.py makes now";
    std::filesystem::remove_all(dir);
}

}  // namespace
