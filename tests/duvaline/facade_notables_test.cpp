// The facade in a program whose own code tables can't be loaded (its
// resource "INS" 101 has an odd length, and hides the library's): nothing
// converts, and every form says why.
#include <gtest/gtest.h>
#include <resources/resources.h>

#include "facade_support.h"

namespace {

using duvaline::Converter;
using duvaline::Status;
using namespace facade_test_support;

const unsigned char kOdd[] = {0x20, 0x20, 0x20};
const resources::Registration broken("INS", 101, kOdd);

TEST(facade_notables_test, every_form_reports_the_tables_missing) {
    for (const Options& o : allOptions()) {
        Converter c(o);
        EXPECT_EQ(Status::NoTables, c.status().kind) << describe(o);
        std::string out;
        EXPECT_EQ(Status::NoTables, c.convert("国", true, out).status.kind) << describe(o);
        EXPECT_EQ("", out) << describe(o);
        Status s;
        EXPECT_EQ("", c.feed("国", &s)) << describe(o);
        EXPECT_EQ(Status::NoTables, s.kind) << describe(o);
        EXPECT_EQ(0u, c.lastCut("a")) << describe(o);
    }
    duvaline::Result r = duvaline::ToTraditional("国");
    EXPECT_EQ(Status::NoTables, r.status.kind);
    EXPECT_EQ("", r.text);
    // Detection needs no tables.
    EXPECT_EQ("utf-8", duvaline::Detect("国").name);
}

}  // namespace
