// What every fuzz target shares: the fuzzer's bytes as the inputs the parsers take, and a check
// that stops the run with a message when a property of a parser does not hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace pvfuzz {

// The bytes as UTF-16LE code units (a last odd byte is dropped), so every unit can occur.
inline std::u16string Utf16(const uint8_t* data, size_t size) {
    std::u16string s(size / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return s;
}

inline std::string_view Bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A stand-in for the system's code-page conversion: every byte stands for one unit, except that
// bytes above 0x7F become one of a few wider units, so decoded text can be longer or shorter in
// meaning than its bytes, as real code pages are.
inline std::u16string Widen(std::string_view bytes) {
    std::u16string s;
    s.reserve(bytes.size());
    for (unsigned char c : bytes) s.push_back(c < 0x80 ? c : static_cast<char16_t>(0x100 + c));
    return s;
}

// Takes values off the front of the input, for targets that need numbers besides text.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
    int32_t Int32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return static_cast<int32_t>(v);
    }
    double Double() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(Byte()) << (8 * i);
        double d;
        static_assert(sizeof d == sizeof v);
        __builtin_memcpy(&d, &v, sizeof d);
        return d;
    }
    std::u16string Rest16() { return Utf16(p_, static_cast<size_t>(end_ - p_)); }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "property failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

}  // namespace pvfuzz

// A property of the parser that must hold for every input; a failure ends the run as a crash.
#define PV_FUZZ_CHECK(cond) \
    do { \
        if (!(cond)) ::pvfuzz::Fail(#cond, __FILE__, __LINE__); \
    } while (0)
