// Appending to a string without filling the new room with zeros first: the
// writer is given the room and says how much of it it used.
#pragma once

#include <cstddef>
#include <string>

namespace codepage::detail {

// Calls write(p, room) with room for `room` characters at p, past the end of
// `s`, and keeps the first `written` of them, the value it returns (at most
// `room`). `write` must not throw. The room is left uninitialised where the
// library allows it (resize_and_overwrite), zero-filled first elsewhere.
template <class String, class Write>
void appendUninitialized(String& s, std::size_t room, Write write) {
    const std::size_t base = s.size();
#if defined(__cpp_lib_string_resize_and_overwrite)
    s.resize_and_overwrite(base + room,
                           [&](typename String::value_type* p, std::size_t) { return base + write(p + base, room); });
#else
    s.resize(base + room);
    s.resize(base + write(s.data() + base, room));
#endif
}

}  // namespace codepage::detail
