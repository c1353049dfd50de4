// Placeholder until the detector exists: ASCII, UTF-8, or GB2312.
#include "detect.h"

namespace detect {

std::string_view Name(Encoding encoding) {
    switch (encoding) {
        case Encoding::Ascii: return "ascii";
        case Encoding::Utf8: return "utf-8";
        case Encoding::Utf16LE: return "utf-16le";
        case Encoding::Utf16BE: return "utf-16be";
        case Encoding::Gb2312: return "gb2312";
        case Encoding::Gbk: return "gbk";
        case Encoding::Gb18030: return "gb18030";
        case Encoding::Big5: return "big5";
        case Encoding::Binary: return "binary";
    }
    return "binary";
}

namespace {

bool validUtf8(std::string_view s, bool complete) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0, n = s.size();
    while (i < n) {
        unsigned c = b[i];
        // Lead bytes 0xC0, 0xC1 and 0xF5 upwards get length 0 and fail at once, as does a
        // continuation byte standing where a character should begin.
        int len = c < 0x80                 ? 1
                  : c >= 0xC2 && c <= 0xDF ? 2
                  : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4
                                           : 0;
        if (!len) return false;
        for (int k = 1; k < len; ++k) {
            // The input ends inside a sequence: acceptable only if more is to come. E5 AD at the
            // end passes with `complete` false and fails with it true.
            if (i + k >= n) return !complete;
            if ((b[i + k] & 0xC0) != 0x80) return false;
        }
        i += std::size_t(len);
    }
    return true;
}

}  // namespace

Result Detect(std::string_view bytes, bool complete) {
    // The cut may split a character, so `complete` is cleared and validUtf8 lets the loose end
    // pass.
    if (bytes.size() > kMaxLook) bytes = bytes.substr(0, kMaxLook), complete = false;
    bool ascii = true;
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Must precede the UTF-8 test, which plain ASCII would pass too. Empty input also ends here.
    if (ascii) return {Encoding::Ascii, 1};
    if (validUtf8(bytes, complete)) return {Encoding::Utf8, 1};
    return {Encoding::Gb2312, 0.5};
}

}  // namespace detect
