// Writes the detector's tables as C++ source, so that the program has them
// from the start instead of working them out at its first detection: run by
// the build (detect/CMakeLists.txt), its output compiled into the library.
#include <cstdio>
#include <memory>

#include "costs.h"
#include "models.h"

namespace {

using namespace detect::detail;

template <typename T>
void list(std::FILE* out, const T* values, std::size_t count) {
    std::fputs("{", out);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 16 == 0) std::fputs("\n", out);
        std::fprintf(out, "%lluu,", static_cast<unsigned long long>(values[i]));
    }
    std::fputs("}", out);
}

void doubles(std::FILE* out, const double* values, std::size_t count) {
    std::fputs("{", out);
    for (std::size_t i = 0; i < count; ++i) std::fprintf(out, "%a,", values[i]);
    std::fputs("}", out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tables OUTPUT.cpp\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 2;
    }
    std::unique_ptr<CostTables> c = buildCostTables();
    std::unique_ptr<ModelTables> m = buildModelTables();
    std::fputs("// Generated at build time by detect/make_tables.cpp; do not edit.\n", out);
    std::fputs("#include \"costs.h\"\n#include \"models.h\"\n\nnamespace detect::detail {\n\nnamespace {\n\n", out);
    std::fputs("constexpr CostTables kCostTables = {", out);
    list(out, c->pair, std::size(c->pair));
    std::fputs(",\n", out);
    list(out, c->unit, std::size(c->unit));
    std::fprintf(out, ",\n%lluu, %u,\n", static_cast<unsigned long long>(c->gbEuro), unsigned(c->rare));
    list(out, c->twoByte, std::size(c->twoByte));
    std::fputs("};\n\nconstexpr ModelTables kModelTables = {{", out);
    for (const ModelTables::Two& two : m->two) {
        std::fputs("{", out);
        list(out, two.pair, std::size(two.pair));
        std::fputs(",\n", out);
        list(out, two.single, std::size(two.single));
        std::fputs("},\n", out);
    }
    std::fputs("}, {", out);
    for (const ModelTables::One& one : m->one) {
        std::fputs("{{", out);
        for (const auto& row : one.cost) {
            list(out, row, std::size(row));
            std::fputs(",\n", out);
        }
        std::fputs("}},\n", out);
    }
    std::fputs("},\n", out);
    doubles(out, m->mean, std::size(m->mean));
    std::fputs(",\n", out);
    doubles(out, m->deviation, std::size(m->deviation));
    std::fputs("};\n\n}  // namespace\n\n", out);
    std::fputs("const CostTables& costTables() { return kCostTables; }\n", out);
    std::fputs("const ModelTables& modelTables() { return kModelTables; }\n\n}  // namespace detect::detail\n", out);
    return std::fclose(out) == 0 ? 0 : 2;
}
