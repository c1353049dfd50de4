#include <convert/basBIG2GB.h>
#include <duvaline/duvaline.h>

namespace duvaline {

std::size_t Big5Check::check(std::string_view in, bool atEnd) {
    bool found = false;
    const std::size_t used = basBIG2GB::CheckBIGChunk(in, atEnd, found);
    found_ = found_ || found;
    return used;
}

std::size_t Big5Check::lastCut(std::string_view in) {
    // Such a byte is a character of its own or the trail of one, so the next
    // byte starts a character whatever came before.
    for (std::size_t k = in.size(); k > 0; --k) {
        const auto b = static_cast<unsigned char>(in[k - 1]);
        if (b < 0x81 || b == 0xFF) return k;
    }
    return 0;
}

}  // namespace duvaline
