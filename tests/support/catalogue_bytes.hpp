#pragma once
// Bytes of the settings and catalogue files as tests write and read them.
#include <cstdint>
#include <string>

namespace velm::testing {

inline std::string int16_bytes(int v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

inline int int16_at(const std::string& bytes, std::size_t offset) {
    if (offset + 2 > bytes.size()) return 0;
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[offset]) |
                                     (static_cast<std::uint8_t>(bytes[offset + 1]) << 8));
}

// Settings record 1 (22 bytes): colours and the 14-character name field.
inline std::string settings_record(int fg, int bg, std::string name) {
    name.resize(14, ' ');
    return int16_bytes(fg) + int16_bytes(bg) + name + std::string(4, '\0');
}

// Settings record 2: the index flag.
inline std::string index_record(int flag) { return int16_bytes(flag) + std::string(20, '\0'); }

// Record n (from 1) of a file's bytes; zero bytes past the end.
inline std::string record_at(const std::string& file, std::size_t length, std::size_t n) {
    std::string r = file.size() >= n * length ? file.substr((n - 1) * length, length)
                    : file.size() > (n - 1) * length ? file.substr((n - 1) * length) : std::string();
    r.resize(length, '\0');
    return r;
}

}  // namespace velm::testing
