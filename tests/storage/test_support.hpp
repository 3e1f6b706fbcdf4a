/*
 * Turns integer lists, byte spans and strings into owned byte vectors that can be compared with
 * ==.
 */
#pragma once
// Small helpers for the storage tests: expected bytes, raised error numbers.
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "errors/failure.hpp"
#include "support/failure_number.hpp"

namespace velm::storage::testing {

// Each value keeps its low eight bits only, so -1 gives 0xFF and 256 gives 0.
inline std::vector<std::byte> bytes_of(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

inline std::vector<std::byte> bytes_of(std::span<const std::byte> s) { return {s.begin(), s.end()}; }

// Goes by the string's length, so zero bytes inside it are copied too.
inline std::vector<std::byte> bytes_of(const std::string& s) {
    std::vector<std::byte> out;
    for (char c : s) out.push_back(static_cast<std::byte>(c));
    return out;
}

using velm::testing::failure_number;

}  // namespace velm::storage::testing
