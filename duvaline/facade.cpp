/*
 * Turns one-shot conversion calls, option checks and encoding detection into calls on the
 * converter engine, the code pages and the detector. A conversion builds a Converter from the
 * options, stops if its status is a failure, and otherwise feeds it the whole input at once and
 * collects text, status and losses. The detected form first guesses the source encoding from the
 * bytes, then takes the same path with that guess as the source. Encodings cross between the
 * facade and the code pages by plain numeric casts, so the two enumerations must keep equal
 * values.
 */
#include <codepage/encodings.h>
#include <detect/detect.h>
#include <duvaline/duvaline.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

#include "engine.h"

namespace duvaline {

std::string_view Version() { return DUVALINE_VERSION; }

namespace {

// The facade's encodings are the code pages' list, in its order.
codepage::Charset charsetOf(Encoding e) { return codepage::Charset(static_cast<unsigned char>(e)); }
// The casts in charsetOf, ParseEncoding and Encodings rely on these equalities; a renumbering on
// either side stops the build instead of silently swapping encodings. An encoding added later
// needs its own line here, as the assertion compares only the pairs it lists.
static_assert(unsigned(codepage::Charset::Gb2312) == unsigned(Encoding::Gb2312) &&
              unsigned(codepage::Charset::Gbk) == unsigned(Encoding::Gbk) &&
              unsigned(codepage::Charset::Big5) == unsigned(Encoding::Big5) &&
              unsigned(codepage::Charset::Utf8) == unsigned(Encoding::Utf8) &&
              unsigned(codepage::Charset::Gb18030) == unsigned(Encoding::Gb18030) &&
              unsigned(codepage::Charset::Big5Hkscs) == unsigned(Encoding::Big5Hkscs) &&
              unsigned(codepage::Charset::Utf16) == unsigned(Encoding::Utf16) &&
              unsigned(codepage::Charset::Utf16Le) == unsigned(Encoding::Utf16Le) &&
              unsigned(codepage::Charset::Utf16Be) == unsigned(Encoding::Utf16Be));

}  // namespace

std::string_view Name(Encoding encoding) { return codepage::Name(charsetOf(encoding)); }

std::string_view DisplayName(Encoding encoding) { return codepage::Info(charsetOf(encoding)).displayName; }

std::string_view Name(Vocabulary vocabulary) {
    switch (vocabulary) {
        case Vocabulary::Taiwan: return "tw";
        case Vocabulary::HongKong: return "hk";
        case Vocabulary::Mainland: return "cn";
        // None, like a value outside the enumeration, leaves the switch and gets "none".
        case Vocabulary::None: break;
    }
    return "none";
}

// Inverse of Name: each vocabulary's name is compared with the input, so a new vocabulary must be
// added to this list as well. Nothing matched, an empty name included, gives nullopt, which
// differs from a parsed "none".
std::optional<Vocabulary> ParseVocabulary(std::string_view name) {
    for (Vocabulary v : {Vocabulary::None, Vocabulary::Taiwan, Vocabulary::HongKong, Vocabulary::Mainland}) {
        const std::string_view n = Name(v);
        // Only the caller's letters are lowered, and only ASCII ones, so Name must keep returning
        // lower case: "TW" matches "tw". The size test comes first because std::equal would
        // otherwise read past a shorter input.
        if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
            }))
            return v;
    }
    return std::nullopt;
}

bool Fits(Vocabulary vocabulary, Direction direction) {
    if (vocabulary == Vocabulary::None) return true;
    // Mainland needs ToSimplified and the other two need the opposite: Taiwan with ToSimplified
    // compares false with true and is refused.
    return (vocabulary == Vocabulary::Mainland) == (direction == Direction::ToSimplified);
}

std::optional<Encoding> ParseEncoding(std::string_view name) {
    if (const std::optional<codepage::Charset> c = codepage::FindCharset(name))
        return Encoding(static_cast<unsigned char>(*c));
    return std::nullopt;
}

std::span<const Encoding> Encodings() {
    // Built on the first call and kept in a static, so the returned span stays valid after the
    // call. Initialization of a local static is safe across threads.
    static const std::vector<Encoding> all = [] {
        std::vector<Encoding> v;
        for (const codepage::CharsetInfo& info : codepage::Charsets())
            v.push_back(Encoding(static_cast<unsigned char>(info.charset)));
        return v;
    }();
    return all;
}

bool HoldsEveryCharacter(Encoding encoding) { return detail::holdsEvery(encoding); }

std::span<const std::string_view> Aliases(Encoding encoding) { return codepage::Info(charsetOf(encoding)).aliases; }

bool Writable(Encoding) { return true; }

Options Resolved(const Options& options) {
    Options o = options;
    const bool toTraditional = o.direction == Direction::ToTraditional;
    if (!o.from) o.from = toTraditional ? Encoding::Gb2312 : Encoding::Big5;
    if (!o.to) o.to = toTraditional ? Encoding::Big5 : Encoding::Gb2312;
    // Comes after the encodings are filled in, because the choice reads *o.to. By character the
    // default is Spaces whatever the output; otherwise Keep where the output holds every
    // character, else Mark. An explicit choice is left alone.
    if (o.missing == Missing::Default)
        o.missing = o.byCharacter ? Missing::Spaces : detail::holdsEvery(*o.to) ? Missing::Keep : Missing::Mark;
    return o;
}

Status Validate(const Options& options) {
    // Resolving first guarantees that `to` is set for the dereferences below and that Default has
    // become a concrete choice. The first failing check decides the reason reported, so a bad Keep
    // hides a bad vocabulary.
    const Options o = Resolved(options);
    if (!Writable(*o.to)) return {Status::BadOptions, 0, Status::Refused::Output};
    if (o.missing == Missing::Keep && !detail::holdsEvery(*o.to)) return {Status::BadOptions, 0, Status::Refused::Keep};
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
                case Refused::Keep:
                    return "a character without counterpart can be kept only in output that holds every character "
                           "(UTF-8, UTF-16, GB18030)";
                case Refused::Vocabulary:
                    return "a vocabulary goes by phrase, tw or hk to traditional, cn to simplified";
                case Refused::Nothing: break;
            }
            return "the options are refused";
        case NoTables: return "the code tables can't be loaded";
        case OutOfMemory: return "out of memory";
        case Undetected: return "no text in an encoding a conversion reads";
    }
    return "";
}

Result Convert(std::string_view in, const Options& options) {
    Result r;
    Converter converter(options);
    // Assigns and tests at once: a converter that could not be set up returns its status with no
    // text converted.
    if (!(r.status = converter.status())) return r;
    // The `true` says that the input ends here, so no tail is held back for a later chunk. Losses
    // are collected even when the status is a failure.
    Converter::Progress p = converter.convert(in, true, r.text);
    r.status = p.status;
    r.losses = converter.losses();
    return r;
}

Result ToTraditional(std::string_view utf8, bool byCharacter) {
    // Keep is given explicitly, so by character the default of Spaces does not apply; UTF-8 output
    // can hold whatever is kept.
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
        // ASCII bytes read the same as UTF-8, so both convert as UTF-8, while `name` still tells
        // them apart.
        case detect::Encoding::Ascii:
        case detect::Encoding::Utf8: d.encoding = Encoding::Utf8; break;
        case detect::Encoding::Gb2312: d.encoding = Encoding::Gb2312; break;
        case detect::Encoding::Gbk: d.encoding = Encoding::Gbk; break;
        case detect::Encoding::Big5: d.encoding = Encoding::Big5; break;
        case detect::Encoding::Gb18030: d.encoding = Encoding::Gb18030; break;
        case detect::Encoding::Big5Hkscs: d.encoding = Encoding::Big5Hkscs; break;
        case detect::Encoding::Utf16LE: d.encoding = Encoding::Utf16Le; break;
        case detect::Encoding::Utf16BE: d.encoding = Encoding::Utf16Be; break;
        // Other answers keep their name and confidence but leave `encoding` empty, which
        // FromDetected turns into nullopt.
        default: break;
    }
    return d;
}

// Returns the detection only when it is sure enough and contradicts `from`; nullopt means no
// objection, not a confirmation. "ascii" is excluded by name, since its encoding is Utf8 and would
// otherwise contradict a source such as Big5.
std::optional<Detection> Mismatch(std::string_view bytes, bool complete, Encoding from) {
    const Detection d = Detect(bytes, complete);
    if (d.confidence < kSureDetection || d.name == "binary" || d.name == "unknown" || d.name == "ascii")
        return std::nullopt;
    // What each encoding read reads as well: GBK reads GB2312, GB18030 both,
    // Big5-HKSCS Big5 (and Big5 Big5-HKSCS, but for the supplement's
    // characters), UTF-16 by its byte order mark either byte order.
    const auto reads = [from](Encoding e) {
        switch (from) {
            case Encoding::Gbk: return e == Encoding::Gb2312;
            case Encoding::Gb18030: return e == Encoding::Gb2312 || e == Encoding::Gbk;
            case Encoding::Big5Hkscs: return e == Encoding::Big5;
            // Hong Kong's characters in Big5 are its losses, with their hint.
            case Encoding::Big5: return e == Encoding::Big5Hkscs;
            case Encoding::Utf16: return e == Encoding::Utf16Le || e == Encoding::Utf16Be;
            default: return false;
        }
    };
    // With `from` Gb18030 a detected Gbk passes, but with `from` Gb2312 it is reported. A sure
    // detection without an `encoding` is reported too.
    if (d.encoding && (*d.encoding == from || reads(*d.encoding))) return std::nullopt;
    return d;
}

std::optional<Encoding> FromDetected(const Detection& d, std::string_view bytes) {
    if (!d.encoding) return std::nullopt;
    const bool marked = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    // Bytes FF FE 2D 4E detected as Utf16Le give Utf16, whose reading goes by the mark; without a
    // mark the detected byte order has to be kept.
    if ((*d.encoding == Encoding::Utf16Le || *d.encoding == Encoding::Utf16Be) && marked) return Encoding::Utf16;
    return d.encoding;
}

DetectedResult ConvertDetected(std::string_view in, Options options) {
    DetectedResult r;
    r.detection = Detect(in, true);
    const std::optional<Encoding> from = FromDetected(r.detection, in);
    if (!from) {
        r.status.kind = Status::Undetected;
        return r;
    }
    // Overrides any source the caller set; the other options go through unchanged.
    options.from = from;
    // Assigns the base part only, so the detection stored above survives.
    static_cast<Result&>(r) = Convert(in, options);
    return r;
}

std::string DetectedResult::reason() const {
    std::string why(status.reason());
    if (status.kind == Status::Undetected) {
        char confidence[16];
        std::snprintf(confidence, sizeof confidence, "%.2f", detection.confidence);
        // For "binary" at confidence 0.5 the text ends in ": detected as binary 0.50".
        why += ": detected as " + std::string(detection.name) + " " + confidence;
    }
    return why;
}

bool SurelyUtf8(std::string_view bytes, bool complete) {
    try {
        return detect::SurelyUtf8(bytes, complete);
    } catch (...) {
        // An exception counts as "not sure", so none reaches the caller.
        return false;
    }
}

}  // namespace duvaline
