#pragma once
// KYRN_ADDRESS_SANITIZER is 1 when AddressSanitizer instruments this build, else 0. GCC says so
// with __SANITIZE_ADDRESS__, clang only through __has_feature(address_sanitizer): code that
// poisons memory or talks to the leak checker tests this, never either compiler's own mark.
#if defined(__SANITIZE_ADDRESS__)
#define KYRN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KYRN_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KYRN_ADDRESS_SANITIZER
#define KYRN_ADDRESS_SANITIZER 0
#endif
