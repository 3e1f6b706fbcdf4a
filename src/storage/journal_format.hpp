#pragma once
// The bytes of the journals of changes (doc/FORMATS.md, "Journals of
// changes"): the header that says the form, the rollback form's body, the
// redo form's records; reading a journal back, and what settling it does to
// the files it names. JournaledFiles writes them; settle_journal reads them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.hpp"

namespace velm::storage::journal {

inline constexpr std::size_t sector_bytes = 512;
using Bytes = std::vector<std::byte>;
using SectorBytes = std::array<std::byte, sector_bytes>;

// FNV-1a in 64 bits over little-endian words (the bytes after the last
// whole word one at a time).
std::uint64_t fnv1a(std::span<const std::byte> bytes);

// Sector `sector`'s bytes as far as a file of `size` bytes holds them,
// zeros after.
SectorBytes within(std::span<const std::byte> bytes, std::uint64_t sector, std::uint64_t size);

// --- The rollback form: old bytes and hashes of the new ones ---------------

struct RollbackEntry {
    std::uint64_t sector = 0;
    // The 512 bytes it held, for a sector that begins before the old length
    // (held by the caller, or by the decoded journal's body).
    const std::byte* old_bytes = nullptr;
    std::uint64_t new_hash = 0;
};

struct RollbackFile {
    std::string name;
    std::uint64_t old_size = 0;
    std::uint64_t new_size = 0;
    std::vector<RollbackEntry> entries;
};

struct RollbackImage {
    std::vector<RollbackFile> files;
    Bytes body;  // a decoded journal's, which the entries' old bytes lie in
};

// The hash a rollback journal keeps of a sector's new bytes: zeros past the
// file's new length.
std::uint64_t sector_hash(std::span<const std::byte> bytes, std::uint64_t sector, std::uint64_t size);

// The whole journal: its header sector, then its body.
Bytes encode_rollback(const RollbackImage& image);
// True when every file holds the whole change: its new length and every
// sector's new bytes.
bool holds_change(platform::FileSystem& fs, const RollbackImage& image);
// Puts back a file's old sectors and length (not synced).
void put_back(platform::File& file, const RollbackFile& f);
// The same for every file there, synced.
void put_back(platform::FileSystem& fs, const RollbackImage& image);

// --- The redo form: a log of records of the new bytes ----------------------

struct RedoFile {
    std::string name;
    std::uint64_t old_size = 0;
    std::uint64_t cut = 0;       // the least length the change cut it to (its old length when it cut nothing)
    std::uint64_t new_size = 0;
    // Each sector's number and its 512 new bytes (zeros past the new length).
    std::vector<std::pair<std::uint64_t, const std::byte*>> sectors;
};

struct RedoRecord {
    std::vector<RedoFile> files;
    Bytes body;  // a decoded record's, which its sectors lie in
};

// The header sector of a log whose records repeat `mark`.
SectorBytes redo_header(std::uint64_t mark);
// One record: its header, its body, zeros to the next whole sector.
Bytes encode_record(std::uint64_t mark, std::uint64_t sequence, const std::vector<RedoFile>& files);
// Writes the records into their files in turn (each file cut to the least
// length its change cut it to, its sectors written, its new length set),
// then syncs the files. Writing them twice leaves what writing them once
// does.
void replay(platform::FileSystem& fs, const std::vector<RedoRecord>& records);
// True when the files hold what the records leave: each file's last length,
// and the last bytes written of every sector named.
bool holds_records(platform::FileSystem& fs, const std::vector<RedoRecord>& records);

// --- Reading a journal back -------------------------------------------------

enum class Found {
    void_journal,  // empty, or its header sector zeros
    damaged,       // not whole: cut off before the change it begins was on the device
    rollback,
    redo,          // a log with one record or more
};

struct Contents {
    Found found = Found::void_journal;
    RollbackImage rollback;
    std::vector<RedoRecord> records;  // the log's records as far as each is whole and the next in turn
};

Contents read_journal(platform::File& file);

// True when every file the journal names lies beside it: in its own drive
// and folder, none of them the journal itself, no "..".
bool names_beside(std::string_view journal_name, const Contents& contents);

// Marks a journal void: its header sector zeros, synced.
void make_void(platform::File& journal);

}  // namespace velm::storage::journal
