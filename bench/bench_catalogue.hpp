#pragma once
// Generated catalogues for the search benchmarks: COLLECTOR level, every
// entry in use (TYPE "ITEM", DESCRIPTION "NUMBER " and a number unique to
// the entry but unrelated to its place, SOURCE/MFGR "MAKER n mod 97",
// YEAR/PERIOD 1900 + n mod 100, VALUE n mod 1000), none deleted. A search
// for a TYPE nothing holds examines every entry; the deleted-entries search
// finds nothing. In DESCRIPTION order the entries lie all over the file, as
// a collection typed in as it came does.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/formats.hpp"
#include "storage/record_buffer.hpp"

namespace velm::bench {

inline void set_entry(storage::RecordBuffer& r, std::int64_t n) {
    namespace s = storage;
    r.clear();
    for (const s::FieldSpec& f : s::EntryRecord::fields)
        if (f.kind == s::FieldKind::text) r.set_text(f, "");
    r.set_text(s::EntryRecord::type, "ITEM");
    // n * 48271 mod 2^31 - 1: one number for each n below 2^31 - 1, in no order.
    r.set_text(s::EntryRecord::description, "NUMBER " + std::to_string(n * 48271 % 2147483647));
    r.set_text(s::EntryRecord::source_mfgr, "MAKER " + std::to_string(n % 97));
    r.set_text(s::EntryRecord::year_period, std::to_string(1900 + n % 100));
    r.set_text(s::EntryRecord::value, std::to_string(n % 1000));
    r.set_integer(s::EntryRecord::status, s::entry_status::in_use);
}

// Writes VELM.DAT and VELM.PTO of `count` entries into `dir` (made if
// missing), in blocks of a few MiB.
inline void make_catalogue(const std::filesystem::path& dir, std::int64_t count) {
    namespace s = storage;
    std::filesystem::create_directories(dir);
    const std::string dat = (dir / "VELM.DAT").string();
    std::FILE* out = std::fopen(dat.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + dat);
    s::RecordBuffer r(s::EntryRecord::layout);
    std::vector<char> block;
    constexpr std::size_t per_block = 16384;
    block.reserve(per_block * r.size());
    for (std::int64_t n = 1; n <= count; ++n) {
        set_entry(r, n);
        const char* bytes = reinterpret_cast<const char*>(r.bytes().data());
        block.insert(block.end(), bytes, bytes + r.size());
        if (block.size() >= per_block * r.size() || n == count) {
            if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) throw std::runtime_error("disk full?");
            block.clear();
        }
    }
    if (std::fclose(out) != 0) throw std::runtime_error("cannot close " + dat);
    s::RecordBuffer p(s::ParameterRecord::layout);
    p.set_integer(s::ParameterRecord::level, 1);
    p.set_double_number(s::ParameterRecord::entry_count, static_cast<double>(count));
    const std::string pto = (dir / "VELM.PTO").string();
    std::FILE* par = std::fopen(pto.c_str(), "wb");
    if (!par || std::fwrite(p.bytes().data(), 1, p.size(), par) != p.size() || std::fclose(par) != 0)
        throw std::runtime_error("cannot write " + pto);
}

// The entry count of a catalogue folder made by make_catalogue.
inline std::int64_t catalogue_entries(const std::filesystem::path& dir) {
    return static_cast<std::int64_t>(std::filesystem::file_size(dir / "VELM.DAT") / storage::EntryRecord::length);
}

}  // namespace velm::bench
