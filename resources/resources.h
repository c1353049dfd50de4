// A program's embedded resources, found by type and id, read whole as bytes.
//
// Files become resources at build time through the CMake function
// duvaline_embed_resources (resources/EmbedResources.cmake), which compiles
// each file into the executable with a Registration for it. A Registration
// can also be made by hand, for instance by a test for its own fixture: it is
// visible from its construction until its destruction, and the newest one of
// a type and id hides older ones. A library may carry resources of its own
// (the library duvaline carries the code tables "INS" 101 and 102): they are
// found only where no registration of that type and id exists.
//
// Registrations come and go on one thread, before other threads look
// resources up (embedded files register during static initialisation):
// lookups from any number of threads are safe while none comes or goes.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace resources {

class Registration {
public:
    Registration(std::string_view type, int id, std::span<const unsigned char> data) noexcept;
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    friend std::optional<std::span<const unsigned char>> LoadResData(int id, std::string_view type) noexcept;
    std::string_view type_;
    int id_;
    std::span<const unsigned char> data_;
    Registration* next_;
};

// The bytes of resource `id` of type `type` (case-sensitive): the newest
// registration's, else the library's own, else nothing. The bytes live as
// long as the registration, for embedded files and the library's the whole
// run.
std::optional<std::span<const unsigned char>> LoadResData(int id, std::string_view type) noexcept;

}  // namespace resources
