// Converts through the installed library; exits 1 with a message when a
// result is not the expected one.
#include <duvaline/codepage/codepage.h>
#include <duvaline/convert/basBIG2GB.h>
#include <duvaline/duvaline.h>

#include <cstdio>

int main() {
    basBIG2GB::InitDATA();
    const duvaline::Options legacy{duvaline::Direction::ToTraditional, {}, {}, true};
    bool ok;
    if (WITH_TABLES) {
        const std::string gb = "\xA1\xA1x";    // GB2312 position 0
        const std::string big5 = "\xA1\x40y";  // Big5 position 0
        ok = basBIG2GB::DataReady && basBIG2GB::GB2BIGBytes(gb) == "BAx" && basBIG2GB::BIG2GBBytes(big5) == "BAy" &&
             basBIG2GB::GB2BIG(codepage::FromAnsi(gb)) == u"BAx" && duvaline::Convert(gb, legacy).text == "BAx";
    } else {
        ok = basBIG2GB::DataReady && basBIG2GB::GB2BIGBytes("\xB9\xFA") == "\xB0\xEA" &&
             duvaline::Convert("\xB9\xFA", legacy).text == "\xB0\xEA" &&
             duvaline::ToTraditional("国", true).text == "國" && duvaline::Version() == DUVALINE_VERSION;
    }
    if (!ok) std::fprintf(stderr, "consumer: unexpected conversion (own tables: %d)\n", WITH_TABLES);
    return ok ? 0 : 1;
}
