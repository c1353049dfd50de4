// The facade when memory runs out: this program's operator new fails on
// demand, from the library's first use on or after a number of allocations.
// Nothing throws; each call either does its whole work or reports
// OutOfMemory (NoTables for the legacy pair, whose byte form reports a table
// copy it could not make as tables missing), and once memory is back
// everything converts as it should.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "facade_support.h"

namespace {

// Allocations left before they fail; negative: no failing.
std::atomic<long> allocationsLeft{-1};

bool failNow() {
    long left = allocationsLeft.load();
    while (left >= 0) {
        if (left == 0) return true;
        if (allocationsLeft.compare_exchange_weak(left, left - 1)) return false;
    }
    return false;
}

void* allocate(std::size_t n) { return failNow() ? nullptr : std::malloc(n ? n : 1); }

}  // namespace

// Every form of new takes its memory from malloc, so free is its delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using duvaline::Converter;
using duvaline::Status;
using namespace facade_test_support;

bool acceptable(Status::Kind k, const Options& o) {
    const bool legacyPair = o.direction == Direction::ToTraditional
                                ? o.from == Encoding::Gb2312 && o.to == Encoding::Big5
                                : o.from == Encoding::Big5 && o.to == Encoding::Gb2312;
    return k == Status::Ok || k == Status::OutOfMemory || (legacyPair && k == Status::NoTables);
}

TEST(facade_memory_test, no_call_throws_and_each_works_or_says_out_of_memory) {
    std::mt19937 rng(6);
    const std::string utf8In = randomUtf8(3000, rng, false), bytesIn = randomBytes(3000, rng);
    const std::vector<Options> all = allOptions();
    // Memory gone from the first use on: nothing is made, nothing throws.
    std::vector<Status::Kind> first;
    first.reserve(2 * all.size());
    allocationsLeft = 0;
    for (const Options& o : all) {
        first.push_back(duvaline::Convert(*o.from == Encoding::Utf8 ? utf8In : bytesIn, o).status.kind);
        first.push_back(Converter(o).status().kind);
    }
    allocationsLeft = -1;
    for (std::size_t k = 0; k < first.size(); ++k)
        EXPECT_TRUE(acceptable(first[k], all[k / 2]) && first[k] != Status::Ok) << describe(all[k / 2]);

    // Failing after 0 to 40 allocations, at every step of the work.
    for (const Options& o : all) {
        const std::string& in = *o.from == Encoding::Utf8 ? utf8In : bytesIn;
        const duvaline::Result expected = duvaline::Convert(in, o);
        ASSERT_TRUE(expected.status) << describe(o);
        for (long after = 0; after <= 40; ++after) {
            allocationsLeft = after;
            const duvaline::Result r = duvaline::Convert(in, o);
            Converter c(o);
            Status fed, finished;
            std::string out = c.feed(in, &fed), rest;
            if (fed) rest = c.finish(&finished);
            allocationsLeft = -1;
            out += rest;
            EXPECT_TRUE(acceptable(r.status.kind, o)) << describe(o) << ", failing after " << after;
            if (r.status) {
                EXPECT_EQ(expected.text, r.text) << describe(o) << ", failing after " << after;
            }
            EXPECT_TRUE(acceptable(fed.kind, o) && acceptable(finished.kind, o))
                << describe(o) << ", failing after " << after;
            if (fed && finished && c.status()) {
                EXPECT_EQ(expected.text, out) << describe(o) << ", failing after " << after;
            }
        }
    }
    // Memory back: every table is made now.
    for (const Options& o : all) {
        const std::string& in = *o.from == Encoding::Utf8 ? utf8In : bytesIn;
        EXPECT_TRUE(duvaline::Convert(in, o).status) << describe(o);
    }
}

}  // namespace
