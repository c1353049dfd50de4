// ICU's converters as the reference the generated code page tables are held
// against: decoding and encoding that report failure instead of substituting.
#pragma once

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <memory>
#include <optional>
#include <string>

namespace icu_reference {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

using Converter = std::unique_ptr<UConverter, ConverterCloser>;

inline Converter openConverter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << name << ": " << u_errorName(status);
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    return Converter(c);
}

// ICU's decoding of `bytes`, or nothing when it reports an error.
inline std::optional<std::u16string> decode(UConverter* c, const std::string& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    char16_t buffer[8];
    ucnv_reset(c);
    int32_t n = ucnv_toUChars(c, buffer, 8, bytes.data(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::u16string(buffer, std::size_t(n));
}

// ICU's encoding of one unit, or nothing when it reports an error.
inline std::optional<std::string> encode(UConverter* c, char16_t unit) {
    UErrorCode status = U_ZERO_ERROR;
    char buffer[8];
    ucnv_reset(c);
    int32_t n = ucnv_fromUChars(c, buffer, 8, &unit, 1, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::string(buffer, std::size_t(n));
}

}  // namespace icu_reference
