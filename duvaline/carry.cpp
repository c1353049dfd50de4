/*
 * Keeps the unconsumed end of one block of input directly in front of the next, so both read as
 * one contiguous run. Held bytes end at data_ + front_, exactly where room() has new input
 * written; hold() then stores what is left over for the following round.
 */
#include <duvaline/duvaline.h>

#include <cstdlib>

namespace duvaline {

namespace {

constexpr std::size_t kPage = 4096;

constexpr std::size_t roundToPages(std::size_t n) { return (n + kPage - 1) / kPage * kPage; }

}  // namespace

Carry::Carry(std::size_t maxHeld) : maxHeld_(maxHeld) {}

Carry::~Carry() { std::free(data_); }

bool Carry::reserve(std::size_t front, std::size_t room) {
    // The front never shrinks, so held bytes always fit before it.
    front = std::max(front_, roundToPages(front));
    if (data_ && front == front_ && front + room <= capacity_) return true;
    // At least one page follows the front, and the size is a multiple of kPage, as aligned_alloc
    // requires.
    const std::size_t capacity = roundToPages(std::max(front + room, front + kPage));
    if (capacity < front) {
        outOfMemory_ = true;
        return false;
    }
    char* const data = static_cast<char*>(std::aligned_alloc(kPage, capacity));
    if (!data) {
        outOfMemory_ = true;
        return false;
    }
    // Held bytes are aligned to the front's end, not its start; the old block must live until they
    // are copied.
    if (held_) std::memcpy(data + front - held_, data_ + front_ - held_, held_);
    std::free(data_);
    data_ = data;
    front_ = front;
    capacity_ = capacity;
    return true;
}

char* Carry::room(std::size_t n) {
    if (!reserve(maxHeld_, n)) return nullptr;
    return data_ + front_;
}

bool Carry::hold(std::string_view rest, std::string_view more) {
    const std::size_t n = rest.size() + more.size();
    if (n == 0) {
        held_ = 0;
        return true;
    }
    if (n > front_ || !data_) {
        // Rare (a step that leaves more over than it said): into a buffer of
        // its own first, as both may lie in this one.
        char* const copy = static_cast<char*>(std::malloc(n));
        if (!copy) {
            outOfMemory_ = true;
            return false;
        }
        std::memcpy(copy, rest.data(), rest.size());
        if (!more.empty()) std::memcpy(copy + rest.size(), more.data(), more.size());
        // The copy already has what matters, so reserve() needn't move the old held bytes.
        held_ = 0;
        const bool ok = reserve(std::max(n, maxHeld_), 0);
        if (ok) {
            std::memcpy(data_ + front_ - n, copy, n);
            held_ = n;
        }
        std::free(copy);
        return ok;
    }
    // With front_ 4096 and 10 bytes left, they start at offset 4086.
    char* const to = data_ + front_ - n;
    std::memmove(to, rest.data(), rest.size());
    if (!more.empty()) std::memmove(to + rest.size(), more.data(), more.size());
    held_ = n;
    return true;
}

}  // namespace duvaline
