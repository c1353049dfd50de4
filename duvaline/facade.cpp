#include <detect/detect.h>
#include <duvaline/duvaline.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace duvaline {

std::string_view Version() { return DUVALINE_VERSION; }

std::span<const Encoding> Encodings() {
    static constexpr Encoding kAll[] = {Encoding::Gb2312, Encoding::Gbk, Encoding::Big5, Encoding::Utf8};
    return kAll;
}

std::string_view DisplayName(Encoding encoding) {
    switch (encoding) {
        case Encoding::Gb2312: return "GB2312";
        case Encoding::Gbk: return "GBK";
        case Encoding::Big5: return "Big5";
        case Encoding::Utf8: return "UTF-8";
    }
    return "UTF-8";
}

std::string_view Name(Encoding encoding) {
    switch (encoding) {
        case Encoding::Gb2312: return "gb2312";
        case Encoding::Gbk: return "gbk";
        case Encoding::Big5: return "big5";
        case Encoding::Utf8: return "utf-8";
    }
    return "utf-8";
}

std::string_view Name(Vocabulary vocabulary) {
    switch (vocabulary) {
        case Vocabulary::Taiwan: return "tw";
        case Vocabulary::HongKong: return "hk";
        case Vocabulary::Mainland: return "cn";
        case Vocabulary::None: break;
    }
    return "none";
}

std::optional<Vocabulary> ParseVocabulary(std::string_view name) {
    for (Vocabulary v : {Vocabulary::None, Vocabulary::Taiwan, Vocabulary::HongKong, Vocabulary::Mainland}) {
        const std::string_view n = Name(v);
        if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
            }))
            return v;
    }
    return std::nullopt;
}

bool Fits(Vocabulary vocabulary, Direction direction) {
    if (vocabulary == Vocabulary::None) return true;
    return (vocabulary == Vocabulary::Mainland) == (direction == Direction::ToSimplified);
}

std::optional<Encoding> ParseEncoding(std::string_view name) {
    struct Spelling {
        std::string_view name;
        Encoding encoding;
    };
    static constexpr Spelling kSpellings[] = {
        {"gb2312", Encoding::Gb2312}, {"euc-cn", Encoding::Gb2312},    {"gbk", Encoding::Gbk},
        {"cp936", Encoding::Gbk},     {"ms936", Encoding::Gbk},        {"windows-936", Encoding::Gbk},
        {"big5", Encoding::Big5},     {"big-5", Encoding::Big5},       {"cp950", Encoding::Big5},
        {"ms950", Encoding::Big5},    {"windows-950", Encoding::Big5}, {"utf-8", Encoding::Utf8},
        {"utf8", Encoding::Utf8},
    };
    auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
    for (const Spelling& s : kSpellings)
        if (s.name.size() == name.size() &&
            std::equal(name.begin(), name.end(), s.name.begin(), [&](char a, char b) { return lower(a) == b; }))
            return s.encoding;
    return std::nullopt;
}

bool Writable(Encoding encoding) { return encoding != Encoding::Gbk; }

Options Resolved(const Options& options) {
    Options o = options;
    const bool toTraditional = o.direction == Direction::ToTraditional;
    if (!o.from) o.from = toTraditional ? Encoding::Gb2312 : Encoding::Big5;
    if (!o.to) o.to = toTraditional ? Encoding::Big5 : Encoding::Gb2312;
    if (o.missing == Missing::Default)
        o.missing = o.byCharacter ? Missing::Spaces : *o.to == Encoding::Utf8 ? Missing::Keep : Missing::Mark;
    return o;
}

Status Validate(const Options& options) {
    const Options o = Resolved(options);
    if (!Writable(*o.to)) return {Status::BadOptions, 0, Status::Refused::Output};
    if (o.missing == Missing::Keep && *o.to != Encoding::Utf8) return {Status::BadOptions, 0, Status::Refused::Keep};
    if (!Fits(o.vocabulary, o.direction) || (o.vocabulary != Vocabulary::None && o.byCharacter))
        return {Status::BadOptions, 0, Status::Refused::Vocabulary};
    return {};
}

std::string_view Status::reason() const {
    switch (kind) {
        case Ok: return "";
        case InvalidInput: return "ill-formed UTF-8";
        case BadOptions:
            switch (refused) {
                case Refused::Output: return "the output encoding is one that is only read";
                case Refused::Keep: return "a character without counterpart can be kept only in UTF-8 output";
                case Refused::Vocabulary:
                    return "a vocabulary goes by phrase, tw or hk to traditional, cn to simplified";
                case Refused::Nothing: break;
            }
            return "the options are refused";
        case NoTables: return "the code tables can't be loaded";
        case OutOfMemory: return "out of memory";
    }
    return "";
}

Result Convert(std::string_view in, const Options& options) {
    Result r;
    Converter converter(options);
    if (!(r.status = converter.status())) return r;
    Converter::Progress p = converter.convert(in, true, r.text);
    r.status = p.status;
    r.losses = converter.losses();
    return r;
}

Result ToTraditional(std::string_view utf8, bool byCharacter) {
    return Convert(utf8, {Direction::ToTraditional, Encoding::Utf8, Encoding::Utf8, byCharacter, Missing::Keep});
}

Result ToSimplified(std::string_view utf8, bool byCharacter) {
    return Convert(utf8, {Direction::ToSimplified, Encoding::Utf8, Encoding::Utf8, byCharacter, Missing::Keep});
}

Detection Detect(std::string_view bytes, bool complete) {
    Detection d;
    detect::Result r;
    try {
        r = detect::Detect(bytes, complete);
    } catch (...) {
        // Out of memory: no answer but "binary".
        d.name = detect::Name(detect::Encoding::Binary);
        return d;
    }
    d.name = detect::Name(r.encoding);
    d.confidence = r.confidence;
    switch (r.encoding) {
        case detect::Encoding::Ascii:
        case detect::Encoding::Utf8: d.encoding = Encoding::Utf8; break;
        case detect::Encoding::Gb2312: d.encoding = Encoding::Gb2312; break;
        case detect::Encoding::Gbk: d.encoding = Encoding::Gbk; break;
        case detect::Encoding::Big5: d.encoding = Encoding::Big5; break;
        default: break;
    }
    return d;
}

bool SurelyUtf8(std::string_view bytes, bool complete) {
    try {
        return detect::SurelyUtf8(bytes, complete);
    } catch (...) {
        return false;
    }
}

}  // namespace duvaline
