/*
 * Keeps the registrations in a linked list through the objects themselves, newest at the head, so
 * that a lookup from there meets the newest match first and turns to built-in data last.
 */
#include "resources.h"

#if defined(RESOURCES_BUILTIN)
#include "builtin.h"
#endif

namespace resources {

namespace {
// Constant-initialised, so registrations made during static initialisation of
// any translation unit find it ready.
constinit Registration* head = nullptr;
}  // namespace

Registration::Registration(std::string_view type, int id, std::span<const unsigned char> data) noexcept
    : type_(type), id_(id), data_(data), next_(head) {
    head = this;
}

Registration::~Registration() {
    // Walks the links rather than the nodes, so that removing the head needs no special case and
    // registrations may end in any order.
    for (Registration** p = &head; *p; p = &(*p)->next_) {
        if (*p == this) {
            *p = next_;
            return;
        }
    }
}

std::optional<std::span<const unsigned char>> LoadResData(int id, std::string_view type) noexcept {
    for (Registration* r = head; r; r = r->next_)
        if (r->id_ == id && r->type_ == type) return r->data_;
#if defined(RESOURCES_BUILTIN)
    return detail::Builtin(id, type);
#else
    return std::nullopt;
#endif
}

}  // namespace resources
