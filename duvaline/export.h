// DUVALINE_EXPORT marks what the shared library exports; it is built with
// every other symbol hidden.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define DUVALINE_EXPORT __attribute__((visibility("default")))
#else
#define DUVALINE_EXPORT
#endif
