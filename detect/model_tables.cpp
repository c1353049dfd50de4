// The models' tables from their generated text (models.inc): used by the
// build, which compiles the result in (make_tables.cpp).
#include <cstring>
#include <memory>
#include <string_view>

#include "models.h"

namespace detect::detail {

namespace {

#include "models.inc"

// The symbols the generator writes costs with: cost k is the k-th.
constexpr std::string_view kDigits =
    "!#$%&'()*+,-./0123456789:;<=>@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{|}~";

// Maps each symbol of kDigits to its place counted from one: '!' gives 1 and '#' gives 2. A byte
// that is no such symbol gives 0, which the walks read as no character.
struct Decoder {
    std::uint8_t of[256] = {};
    Decoder() {
        for (std::size_t k = 0; k < kDigits.size(); ++k)
            of[static_cast<unsigned char>(kDigits[k])] = std::uint8_t(k + 1);
    }
};

// A text shorter than `count` leaves the rest of the row as it was, zero after the memset in
// buildModelTables.
void readRow(const Decoder& d, const char* text, std::uint8_t* out, std::size_t count) {
    for (std::size_t k = 0; k < count && text[k]; ++k) out[k] = d.of[static_cast<unsigned char>(text[k])];
}

}  // namespace

std::unique_ptr<ModelTables> buildModelTables() {
    auto m = std::make_unique<ModelTables>();
    std::memset(m.get(), 0, sizeof(ModelTables));
    Decoder d;
    // The order here and in the one-byte list below must be that of enum Model, whose number
    // indexes the tables.
    const TwoByteModel* two[kTwoByteModels] = {&kShiftJis, &kEucJp, &kEucKr, &kBig5Hkscs};
    for (int k = 0; k < kTwoByteModels; ++k) {
        readRow(d, two[k]->single, m->two[k].single, 128);
        // Costs start at trail 0x40, so lead 0x81 fills 0x140 to 0x1FF; a lead without a row stays
        // zero.
        for (const LeadRow& row : two[k]->rows)
            if (row.trails) readRow(d, row.trails, m->two[k].pair + ((row.lead - 0x80u) << 8 | 0x40u), 0xC0);
        m->mean[k] = two[k]->mean;
        m->deviation[k] = two[k]->deviation;
    }
    const OneByteModel* one[kModels - kTwoByteModels] = {&kWindows1252, &kWindows1251, &kKoi8R};
    for (int k = 0; k < kModels - kTwoByteModels; ++k) {
        for (int ctx = 0; ctx < 130; ++ctx) readRow(d, one[k]->rows[ctx], m->one[k].cost[ctx], 128);
        m->mean[kTwoByteModels + k] = one[k]->mean;
        m->deviation[kTwoByteModels + k] = one[k]->deviation;
    }
    return m;
}

}  // namespace detect::detail
