// The module as programs took it in before it moved under duvaline/.
#include <convert/basBIG2GB.h>

#include <cstdio>

int main() {
    const bool ok = basBIG2GB::GB2BIGBytes("\xB9\xFA") == "\xB0\xEA";
    if (!ok) std::fprintf(stderr, "old_names: unexpected conversion\n");
    return ok ? 0 : 1;
}
