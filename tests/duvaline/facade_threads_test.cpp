// The facade from many threads at once, its first use included: each
// thread's results are those of the same conversions on one thread. Run
// under ThreadSanitizer by ./build.sh test --tsan.
#include <gtest/gtest.h>

#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "facade_support.h"

namespace {

using duvaline::Converter;
using namespace facade_test_support;

// One thread's work: a whole conversion and a streamed one for each of a
// few options, the last byte of each output folded into a digest.
std::string work(const std::vector<Options>& options, const std::string& utf8In, const std::string& bytesIn) {
    std::string digest;
    for (const Options& o : options) {
        const std::string& in = *o.from == Encoding::Utf8 ? utf8In : bytesIn;
        duvaline::Result r = duvaline::Convert(in, o);
        Converter c(o);
        std::string streamed;
        for (std::size_t pos = 0; pos < in.size(); pos += 97) streamed += c.feed(std::string_view(in).substr(pos, 97));
        streamed += c.finish();
        digest += std::to_string(r.text.size()) + ":" + std::to_string(std::hash<std::string>()(r.text)) + ":" +
                  (streamed == r.text ? "same" : "DIFFERENT") + ":" + std::to_string(r.losses.noCounterpart.count) +
                  " ";
    }
    return digest;
}

TEST(facade_threads_test, threads_starting_together_get_what_one_thread_gets) {
    std::mt19937 rng(5);
    const std::string utf8In = randomUtf8(20000, rng, false);
    const std::string bytesIn = randomBytes(20000, rng);
    const std::vector<Options> all = allOptions();
    constexpr int kThreads = 12;
    // Each thread takes every option, starting at a different one, so that
    // first uses of each table meet.
    std::vector<std::vector<Options>> orders(kThreads);
    for (int t = 0; t < kThreads; ++t)
        for (std::size_t k = 0; k < all.size(); ++k) orders[t].push_back(all[(k + std::size_t(t) * 7) % all.size()]);
    std::vector<std::string> results(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            results[t] = work(orders[t], utf8In, bytesIn);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(work(orders[t], utf8In, bytesIn), results[t]) << "thread " << t;
    EXPECT_EQ(std::string::npos, results[0].find("DIFFERENT")) << "a streamed output differed from the whole";
}

}  // namespace
