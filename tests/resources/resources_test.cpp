/*
 * Checks lookup of embedded resources by type and id, and how a Registration hides an entry for as
 * long as it lives.
 */
#include <gtest/gtest.h>
#include <resources/resources.h>

#include <string>

namespace {

std::string text(std::span<const unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

TEST(resources_test, file_embedded_at_build_time_reads_back_whole) {
    auto bytes = resources::LoadResData(7, "TXT");
    ASSERT_TRUE(bytes);
    // The explicit length of 16 keeps the bytes after the embedded zero, where a plain C string
    // would stop.
    EXPECT_EQ(std::string("embedded\0bytes\xff\n", 16), text(*bytes));
}

TEST(resources_test, lookup_needs_both_type_and_id) {
    EXPECT_FALSE(resources::LoadResData(8, "TXT"));
    EXPECT_FALSE(resources::LoadResData(7, "txt"));
    EXPECT_FALSE(resources::LoadResData(101, "INS"));
}

TEST(resources_test, newest_registration_wins_while_it_lives) {
    const unsigned char data[] = {1, 2};
    {
        // Leaving this block destroys the registration, which brings the 16-byte entry back.
        resources::Registration shadow{"TXT", 7, data};
        auto bytes = resources::LoadResData(7, "TXT");
        ASSERT_TRUE(bytes);
        EXPECT_EQ(2u, bytes->size());
    }
    EXPECT_EQ(16u, resources::LoadResData(7, "TXT")->size());
}
