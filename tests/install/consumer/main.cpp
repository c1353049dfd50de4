// Converts through the installed library; exits 1 with a message when the
// result is not the expected one.
#include <codepage/codepage.h>
#include <convert/basBIG2GB.h>

#include <cstdio>

int main() {
    basBIG2GB::InitDATA();
    const std::string gb = "\xA1\xA1x";    // GB2312 position 0
    const std::string big5 = "\xA1\x40y";  // Big5 position 0
    const bool ok =
        WITH_TABLES
            ? basBIG2GB::DataReady && basBIG2GB::GB2BIGBytes(gb) == "BAx" && basBIG2GB::BIG2GBBytes(big5) == "BAy" &&
                  basBIG2GB::GB2BIG(codepage::FromAnsi(gb)) == u"BAx"
            // Without tables the load fails quietly and text comes back unchanged.
            : !basBIG2GB::DataReady && basBIG2GB::GB2BIGBytes(gb) == gb && basBIG2GB::BIG2GB(u"text") == u"text";
    if (!ok) std::fprintf(stderr, "consumer: unexpected conversion (with tables: %d)\n", WITH_TABLES);
    return ok ? 0 : 1;
}
