/*
 * Turns changes to files into journal bytes and back, then applies or checks them against the
 * files. A journal starts with one hashed header sector that names its form. The rollback form has
 * one hashed body of old sectors and hashes of new ones; the redo form has a run of records, each
 * on a sector boundary with its own hashes. read_journal decodes either form into a Contents,
 * whose entries point into the decoded bodies instead of owning sector bytes. From there
 * names_beside checks the names, holds_change or holds_records compares the files, and put_back or
 * replay writes them.
 */
#include "storage/journal_format.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "errors/failure.hpp"
#include "platform/blank_padding.hpp"
#include "platform/dos_names.hpp"

namespace velm::storage::journal {
namespace {

constexpr std::string_view journal_magic = "VELM-JNL";
constexpr std::string_view record_magic = "VELM-REC";
constexpr std::uint32_t journal_version = 3;
constexpr std::uint32_t rollback_only_version = 2;  // the rollback form alone, its header laid out as below
// These numbers are stored in the header, so changing one makes existing journals unreadable or
// read as the other form.
enum class Form : std::uint32_t { rollback = 1, redo = 2 };
// The sum of what encode_header puts before the hash: 8 magic, 4 version, 4 form, 4 files, 4
// zeros, 8 body length, 8 hash or mark. The header's own hash follows at byte 40.
constexpr std::size_t header_hashed = 40;     // the header's bytes its own hash covers
// Version 2 has no form word and no zero word, which makes it 8 bytes shorter: 8 + 4 + 4 + 8 + 8 =
// 32.
constexpr std::size_t old_header_hashed = 32;  // the same in version 2
constexpr std::size_t record_header_bytes = 64;
// 8 magic, 8 mark, 8 sequence, 4 files, 4 zeros, 8 body length and 8 body hash make 48. The
// header's hash takes bytes 48 to 55, and the last 8 of the 64 stay zero.
constexpr std::size_t record_header_hashed = 48;
// Bounds a damaged journal cannot push the reading past.
constexpr std::uint64_t most_journal_bytes = std::uint64_t{1} << 32;

void put_le(Bytes& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
}

// Does no bounds check: the caller must know that `at + width` lies within `in`, and width may be
// at most 8. It goes from the highest byte down, so the byte at `at` ends up lowest.
std::uint64_t get_le(std::span<const std::byte> in, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | std::to_integer<std::uint64_t>(in[at + static_cast<std::size_t>(i)]);
    return v;
}

void put_text(Bytes& out, std::string_view text) {
    for (const char c : text) out.push_back(static_cast<std::byte>(c));
}

bool starts_with(std::span<const std::byte> bytes, std::string_view text) {
    return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// Rounds up to a multiple of 512: 1 gives 512, 512 stays 512, 513 gives 1024.
std::uint64_t whole_sectors(std::uint64_t bytes) { return (bytes + sector_bytes - 1) / sector_bytes * sector_bytes; }

// The form decides which fields count. A redo header keeps its mark in the same 8 bytes where a
// rollback header keeps the body's hash.
struct Header {
    Form form = Form::rollback;
    std::uint64_t files = 0;       // rollback
    std::uint64_t body_bytes = 0;  // rollback
    std::uint64_t body_hash = 0;   // rollback
    std::uint64_t mark = 0;        // redo
};

SectorBytes encode_header(const Header& h) {
    Bytes out;
    put_text(out, journal_magic);
    put_le(out, journal_version, 4);
    put_le(out, static_cast<std::uint32_t>(h.form), 4);
    put_le(out, h.files, 4);
    // Four zero bytes bring the 8-byte fields that follow to offset 24, where decode_header looks
    // for them.
    put_le(out, 0, 4);
    put_le(out, h.body_bytes, 8);
    put_le(out, h.form == Form::redo ? h.mark : h.body_hash, 8);
    put_le(out, fnv1a(std::span(out).first(header_hashed)), 8);
    SectorBytes sector{};
    std::copy(out.begin(), out.end(), sector.begin());
    return sector;
}

// Gives nothing unless magic, version, hash and form all hold. The hash is compared before any
// other field is taken, so a half-written header yields no counts or lengths.
std::optional<Header> decode_header(const SectorBytes& s) {
    if (!starts_with(s, journal_magic)) return std::nullopt;
    Header h;
    const std::uint64_t version = get_le(s, 8, 4);
    // With no form word in this version, the file count sits at 12 instead of 16, and `h.form`
    // keeps its default, rollback.
    if (version == rollback_only_version) {
        if (get_le(s, 32, 8) != fnv1a(std::span(s).first(old_header_hashed))) return std::nullopt;
        h.files = get_le(s, 12, 4);
        h.body_bytes = get_le(s, 16, 8);
        h.body_hash = get_le(s, 24, 8);
        return h;
    }
    if (version != journal_version || get_le(s, 40, 8) != fnv1a(std::span(s).first(header_hashed))) return std::nullopt;
    const std::uint64_t form = get_le(s, 12, 4);
    if (form != static_cast<std::uint32_t>(Form::rollback) && form != static_cast<std::uint32_t>(Form::redo)) return std::nullopt;
    h.form = static_cast<Form>(form);
    h.files = get_le(s, 16, 4);
    h.body_bytes = get_le(s, 24, 8);
    (h.form == Form::redo ? h.mark : h.body_hash) = get_le(s, 32, 8);
    return h;
}

// Reads a body field by field; running past its end throws Short.
class BodyReader {
public:
    struct Short {};
    explicit BodyReader(std::span<const std::byte> body) : body_(body) {}
    // take runs first: it checks the width and moves the position on, so get_le is not reached
    // when too few bytes are left.
    std::uint64_t number(int width) { return get_le(body_, take(static_cast<std::size_t>(width)), width); }
    const std::byte* bytes(std::size_t n) { return body_.data() + take(n); }
    std::string name() {
        const auto n = static_cast<std::size_t>(number(2));
        return std::string(reinterpret_cast<const char*>(bytes(n)), n);
    }
    bool at_end() const { return at_ == body_.size(); }

private:
    // Compares with what is left rather than adding n to at_, since a huge n could wrap the sum
    // round. at_ never passes the body's end, so the subtraction cannot wrap.
    std::size_t take(std::size_t n) {
        if (body_.size() - at_ < n) throw Short{};
        const std::size_t from = at_;
        at_ += n;
        return from;
    }
    std::span<const std::byte> body_;
    std::size_t at_ = 0;
};

// Needs a file of at least one sector, which read_journal has checked; otherwise `size -
// sector_bytes` would wrap. On false the image may already hold a body and some of its files.
bool decode_rollback(platform::File& file, const Header& h, RollbackImage& image) {
    const std::uint64_t size = file.size();
    if (h.body_bytes > size - sector_bytes || h.body_bytes > most_journal_bytes) return false;
    // Sized once, before any entry is made: the entries' old_bytes point into this buffer, so
    // resizing it later would leave them dangling. Moving the image keeps them good, but a copy's
    // entries would still point into the original's body.
    image.body.resize(static_cast<std::size_t>(h.body_bytes));
    if (file.read_at(sector_bytes, image.body) != image.body.size() || fnv1a(image.body) != h.body_hash) return false;
    BodyReader in(image.body);
    try {
        for (std::uint64_t i = 0; i < h.files; ++i) {
            RollbackFile f;
            f.name = in.name();
            f.old_size = in.number(8);
            f.new_size = in.number(8);
            const std::uint64_t entries = in.number(4);
            for (std::uint64_t k = 0; k < entries; ++k) {
                RollbackEntry e;
                e.sector = in.number(8);
                // Old bytes are present just for sectors that begin before the old length, the
                // same test encode_rollback makes. The two must agree, or every field after this
                // one is read from the wrong place.
                if (e.sector * sector_bytes < f.old_size) e.old_bytes = in.bytes(sector_bytes);
                e.new_hash = in.number(8);
                f.entries.push_back(e);
            }
            image.files.push_back(std::move(f));
        }
    } catch (BodyReader::Short) {
        return false;
    }
    // Bytes left over mean that the counts and the body disagree, so that counts as a failure too.
    return in.at_end();
}

// Expects `r.body` to be filled and its hash checked. The sectors it adds point into that body,
// which must then stay as it is for as long as they are used.
bool parse_record(RedoRecord& r, std::uint64_t files) {
    BodyReader in(r.body);
    try {
        for (std::uint64_t i = 0; i < files; ++i) {
            RedoFile f;
            f.name = in.name();
            f.old_size = in.number(8);
            f.cut = in.number(8);
            f.new_size = in.number(8);
            const std::uint64_t sectors = in.number(4);
            for (std::uint64_t k = 0; k < sectors; ++k) {
                const std::uint64_t s = in.number(8);
                f.sectors.emplace_back(s, in.bytes(sector_bytes));
            }
            r.files.push_back(std::move(f));
        }
    } catch (BodyReader::Short) {
        return false;
    }
    return in.at_end();
}

// The records of a log from the sector after its header, as long as each is
// whole and the next of this log in turn: one cut off while it was written
// ends them (it was never on the device, nor its change in the files).
std::vector<RedoRecord> decode_records(platform::File& file, std::uint64_t mark) {
    std::vector<RedoRecord> records;
    const std::uint64_t size = file.size();
    std::uint64_t at = sector_bytes;
    // Sequence numbers start at 1 and rise by one, so whoever writes a log must number its records
    // the same way. A gap or a repeat ends the reading there, and a record with another log's mark
    // does too.
    for (std::uint64_t sequence = 1;; ++sequence) {
        std::array<std::byte, record_header_bytes> h{};
        if (size < at + record_header_bytes || file.read_at(at, h) != h.size()) break;
        if (!starts_with(h, record_magic) || get_le(h, 8, 8) != mark || get_le(h, 16, 8) != sequence ||
            get_le(h, 48, 8) != fnv1a(std::span(h).first(record_header_hashed)))
            break;
        const std::uint64_t body_bytes = get_le(h, 32, 8);
        // The subtraction cannot wrap, as the size check above has shown that the record's header
        // fits in the file.
        if (body_bytes > size - at - record_header_bytes || body_bytes > most_journal_bytes) break;
        RedoRecord r;
        r.body.resize(static_cast<std::size_t>(body_bytes));
        if (file.read_at(at + record_header_bytes, r.body) != r.body.size() || fnv1a(r.body) != get_le(h, 40, 8) ||
            !parse_record(r, get_le(h, 24, 4)))
            break;
        // Moving hands over the body's buffer itself, so the sector pointers into it stay good,
        // also when `records` grows.
        records.push_back(std::move(r));
        // Records start on sector boundaries: a body of 555 bytes with its 64-byte header makes
        // 619, so the next record begins 1024 bytes on.
        at += whole_sectors(record_header_bytes + body_bytes);
    }
    return records;
}

// A name as names are matched: without its padding, letters in upper case.
std::string upper_trimmed(std::string_view name) { return platform::upper_ascii(platform::without_trailing_blanks(name)); }

// Every file a log's records leave: its length and the sectors named, as
// the last record to write each left it.
struct Expected {
    std::string name;
    std::uint64_t size = 0;
    std::map<std::uint64_t, SectorBytes> sectors;
    // The file cut (or set) to `length`: sectors past it go, the last one
    // keeps its bytes before it.
    void cut_to(std::uint64_t length) {
        // For a length of 1000, (1000 + 511) / 512 = 2, so sectors 2 and up go; sector 1 stays and
        // is zeroed from byte 1000 % 512 = 488. For 1024, sectors 2 and up go as well, and the
        // find below meets nothing to zero.
        sectors.erase(sectors.lower_bound((length + sector_bytes - 1) / sector_bytes), sectors.end());
        if (const auto last = sectors.find(length / sector_bytes); last != sectors.end())
            std::fill(last->second.begin() + static_cast<std::ptrdiff_t>(length % sector_bytes), last->second.end(), std::byte{0});
    }
};

// Plays the records through in memory, in the order replay uses, so that just the final state is
// compared. Of each file it keeps the sectors that were named and not cut away since.
std::vector<Expected> expected_of(const std::vector<RedoRecord>& records) {
    std::map<std::string, Expected> by_name;
    for (const RedoRecord& r : records)
        for (const RedoFile& f : r.files) {
            // Keyed by the matched form of the name, so records that spell one file differently
            // build up one entry.
            Expected& e = by_name[upper_trimmed(f.name)];
            e.name = f.name;
            // The cut comes before the sectors. If one record wrote sector 5 and the next cuts the
            // file to 512 bytes and grows it again, the old bytes of sector 5 must no longer be
            // expected.
            e.cut_to(f.cut);
            for (const auto& [s, bytes] : f.sectors) std::memcpy(e.sectors[s].data(), bytes, sector_bytes);
            e.cut_to(f.new_size);
            e.size = f.new_size;
        }
    std::vector<Expected> out;
    for (auto& [name, e] : by_name) out.push_back(std::move(e));
    return out;
}

}  // namespace

// Because whole words are mixed in at once, the result differs from the byte-by-byte hash for
// input of 8 bytes or more. Ten bytes take one word step and two byte steps. Hashing a range in
// pieces is not the same as hashing it whole, and journals already written depend on this exact
// scheme.
std::uint64_t fnv1a(std::span<const std::byte> bytes) {
    std::uint64_t h = 14695981039346656037ull;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word = 0;
        for (int k = 7; k >= 0; --k) word = (word << 8) | std::to_integer<std::uint64_t>(bytes[i + static_cast<std::size_t>(k)]);
        h ^= word;
        h *= 1099511628211ull;
    }
    for (; i < bytes.size(); ++i) {
        h ^= std::to_integer<std::uint64_t>(bytes[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// `bytes` starts at the sector itself, not at the file's start, and must hold the part that lies
// before `size`. With size 1000 and sector 1, 488 bytes are copied and 24 stay zero; a sector at
// or past the end gives all zeros.
SectorBytes within(std::span<const std::byte> bytes, std::uint64_t sector, std::uint64_t size) {
    SectorBytes out{};
    const std::uint64_t from = sector * sector_bytes;
    if (from < size) std::memcpy(out.data(), bytes.data(), static_cast<std::size_t>(std::min<std::uint64_t>(sector_bytes, size - from)));
    return out;
}

std::uint64_t sector_hash(std::span<const std::byte> bytes, std::uint64_t sector, std::uint64_t size) {
    const std::uint64_t from = sector * sector_bytes;
    // A sector wholly inside the file needs no zeros, so it is hashed where it lies, without the
    // copy.
    if (from + sector_bytes <= size) return fnv1a(bytes.first(sector_bytes));
    return fnv1a(within(bytes, sector, size));
}

// Each entry whose sector begins before the old length must have old_bytes pointing at a full 512
// bytes, even where the file ended partway through that sector.
Bytes encode_rollback(const RollbackImage& image) {
    std::size_t body_bytes = 0;
    for (const RollbackFile& f : image.files) {
        // 22 is the fixed part of a file: 2 for the name's length, 8 and 8 for the sizes, 4 for
        // the entry count. An entry's 16 are its sector number and its hash.
        body_bytes += 22 + f.name.size();
        for (const RollbackEntry& e : f.entries) body_bytes += 16 + (e.sector * sector_bytes < f.old_size ? sector_bytes : 0);
    }
    // The body after room for the header, which is written last.
    Bytes out(sector_bytes);
    out.reserve(sector_bytes + body_bytes);
    for (const RollbackFile& f : image.files) {
        put_le(out, f.name.size(), 2);
        put_text(out, f.name);
        put_le(out, f.old_size, 8);
        put_le(out, f.new_size, 8);
        put_le(out, f.entries.size(), 4);
        for (const RollbackEntry& e : f.entries) {
            put_le(out, e.sector, 8);
            // A sector the file did not reach had nothing to put back: a
            // rollback cuts the file to its old length.
            if (e.sector * sector_bytes < f.old_size) out.insert(out.end(), e.old_bytes, e.old_bytes + sector_bytes);
            put_le(out, e.new_hash, 8);
        }
    }
    // Taken after the last insertion, since growing `out` could move its bytes from under the
    // span.
    const std::span<const std::byte> body = std::span(out).subspan(sector_bytes);
    Header h;
    h.form = Form::rollback;
    h.files = image.files.size();
    h.body_bytes = body.size();
    h.body_hash = fnv1a(body);
    const SectorBytes header = encode_header(h);
    std::copy(header.begin(), header.end(), out.begin());
    return out;
}

namespace {

// True when a file holds every listed sector's new bytes; neighbouring
// sectors are read together.
bool holds_sectors(platform::File& file, const RollbackFile& f) {
    constexpr std::size_t most_read = 256;
    Bytes bytes;
    for (std::size_t i = 0; i < f.entries.size();) {
        std::size_t n = 1;
        while (i + n < f.entries.size() && n < most_read && f.entries[i + n].sector == f.entries[i].sector + n) ++n;
        // Zeroed again for each run, so that bytes from the run before cannot stand in where a
        // read comes up short.
        bytes.assign(n * sector_bytes, std::byte{0});
        file.read_at(f.entries[i].sector * sector_bytes, bytes);
        // Moves `i` along with `k`, so the outer loop goes on at the first entry after this run.
        for (std::size_t k = 0; k < n; ++k, ++i)
            if (sector_hash(std::span(bytes).subspan(k * sector_bytes), f.entries[i].sector, f.new_size) != f.entries[i].new_hash)
                return false;
    }
    return true;
}

}  // namespace

bool holds_change(platform::FileSystem& fs, const RollbackImage& image) {
    for (const RollbackFile& f : image.files) {
        if (!fs.exists(f.name)) {
            // A missing file counts as one of length zero, so it holds the change just when the
            // new length is zero.
            if (f.new_size != 0) return false;
            continue;
        }
        auto file = fs.open(f.name, platform::OpenMode::read_only);
        if (file->size() != f.new_size || !holds_sectors(*file, f)) return false;
    }
    return true;
}

void put_back(platform::File& file, const RollbackFile& f) {
    for (const RollbackEntry& e : f.entries) {
        const std::uint64_t from = e.sector * sector_bytes;
        // Such an entry carries no old bytes in a decoded journal, and the cut to the old length
        // removes whatever was written there.
        if (from >= f.old_size) continue;
        // Stops at the old length: with an old size of 1000, sector 1 gets 488 bytes back, not
        // 512.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(sector_bytes, f.old_size - from));
        file.write_at(from, std::span(e.old_bytes, n));
    }
    if (file.size() != f.old_size) file.truncate(f.old_size);
}

// The files stay open in `files` until the end, so that all are written before the first
// start_sync, and start_sync has been called on each before the first sync_data.
void put_back(platform::FileSystem& fs, const RollbackImage& image) {
    std::vector<std::unique_ptr<platform::File>> files;
    for (const RollbackFile& f : image.files) {
        if (!fs.exists(f.name)) continue;  // nothing there to put back into
        files.push_back(fs.open(f.name, platform::OpenMode::existing));
        put_back(*files.back(), f);
    }
    for (auto& file : files) file->start_sync();
    for (auto& file : files) file->sync_data();
}

// The file count and body length stay zero, because a log's records carry their own. The mark must
// be the one later given to encode_record, or decode_records stops at the first record.
SectorBytes redo_header(std::uint64_t mark) {
    Header h;
    h.form = Form::redo;
    h.mark = mark;
    return encode_header(h);
}

Bytes encode_record(std::uint64_t mark, std::uint64_t sequence, const std::vector<RedoFile>& files) {
    std::size_t body_bytes = 0;
    // 30 is 2 for the name's length, three sizes of 8 and a sector count of 4. A file with a
    // 5-letter name and one sector takes 30 + 5 + 520 = 555 bytes.
    for (const RedoFile& f : files) body_bytes += 30 + f.name.size() + f.sectors.size() * (8 + sector_bytes);
    Bytes out;
    out.reserve(static_cast<std::size_t>(whole_sectors(record_header_bytes + body_bytes)));
    // Room for the header, which needs the body's length and hash and so is filled in last. The
    // resize also zeroes the 8 bytes that the 56-byte header does not cover.
    out.resize(record_header_bytes);
    for (const RedoFile& f : files) {
        put_le(out, f.name.size(), 2);
        put_text(out, f.name);
        put_le(out, f.old_size, 8);
        put_le(out, f.cut, 8);
        put_le(out, f.new_size, 8);
        put_le(out, f.sectors.size(), 4);
        for (const auto& [s, bytes] : f.sectors) {
            put_le(out, s, 8);
            out.insert(out.end(), bytes, bytes + sector_bytes);
        }
    }
    const std::span<const std::byte> body = std::span(out).subspan(record_header_bytes);
    Bytes h;
    put_text(h, record_magic);
    put_le(h, mark, 8);
    put_le(h, sequence, 8);
    put_le(h, files.size(), 4);
    put_le(h, 0, 4);
    put_le(h, body.size(), 8);
    put_le(h, fnv1a(body), 8);
    // The hash is worked out before its own bytes are appended, so it covers the 48 bytes that
    // decode_records checks.
    put_le(h, fnv1a(h), 8);
    std::copy(h.begin(), h.end(), out.begin());
    // The padding comes after length and hash are taken, so neither counts it; a reader finds the
    // next record by rounding up in the same way.
    out.resize(static_cast<std::size_t>(whole_sectors(out.size())), std::byte{0});
    return out;
}

// The records must be given in log order, as later ones overwrite earlier ones. Each file is
// opened once and shared by all records that name it, and syncing waits until the last record is
// written.
void replay(platform::FileSystem& fs, const std::vector<RedoRecord>& records) {
    std::map<std::string, std::unique_ptr<platform::File>> files;  // by name, as the records name them
    for (const RedoRecord& r : records)
        for (const RedoFile& f : r.files) {
            auto& file = files[upper_trimmed(f.name)];
            if (!file) file = fs.open(f.name, platform::OpenMode::update);
            // The cut goes first, so that bytes the change dropped are gone before the file grows
            // again; done after the writes, it could remove sectors just written.
            if (file->size() > f.cut) file->truncate(f.cut);
            for (const auto& [s, bytes] : f.sectors) {
                const std::uint64_t from = s * sector_bytes;
                // Keeps the zeros past the new length out of the file: with a new size of 1000,
                // sector 1 writes 488 bytes and sector 2 none.
                if (from < f.new_size)
                    file->write_at(from, std::span(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(sector_bytes, f.new_size - from))));
            }
            if (file->size() != f.new_size) file->truncate(f.new_size);
        }
    for (auto& [name, file] : files) file->start_sync();
    for (auto& [name, file] : files) file->sync_data();
}

bool holds_records(platform::FileSystem& fs, const std::vector<RedoRecord>& records) {
    for (const Expected& e : expected_of(records)) {
        if (!fs.exists(e.name)) {
            if (e.size != 0) return false;
            continue;
        }
        auto file = fs.open(e.name, platform::OpenMode::read_only);
        if (file->size() != e.size) return false;
        for (const auto& [s, bytes] : e.sectors) {
            // Starts as zeros because the last sector may be read just in part, and cut_to leaves
            // zeros past the length in the expected bytes as well.
            SectorBytes now{};
            file->read_at(s * sector_bytes, now);
            if (now != bytes) return false;
        }
    }
    return true;
}

// Fills either `rollback` or `records`, never both. `found` must be looked at first: a rollback
// body that fails partway leaves what was decoded so far in `rollback` while `found` says damaged.
Contents read_journal(platform::File& file) {
    Contents c;
    const std::uint64_t size = file.size();
    if (size < sector_bytes) {
        c.found = size == 0 ? Found::void_journal : Found::damaged;
        return c;
    }
    SectorBytes sector{};
    file.read_at(0, sector);
    // Returns with the default, void_journal. This must come before decode_header, which would
    // turn a zeroed sector down for its magic and make it count as damaged.
    if (std::all_of(sector.begin(), sector.end(), [](std::byte b) { return b == std::byte{0}; })) return c;
    const std::optional<Header> h = decode_header(sector);
    c.found = Found::damaged;
    if (!h) return c;
    if (h->form == Form::rollback) {
        if (decode_rollback(file, *h, c.rollback)) c.found = Found::rollback;
    } else {
        c.records = decode_records(file, h->mark);
        // A log with a good header but no whole first record stays damaged, since it has nothing
        // to replay.
        if (!c.records.empty()) c.found = Found::redo;
    }
    return c;
}

// Contents that name no files give true. Both sides go through upper_trimmed, so letter case and
// trailing blanks do not matter. Two dots in a row are refused anywhere in a name, even inside a
// plain file name.
bool names_beside(std::string_view journal_name, const Contents& contents) {
    const std::string itself = upper_trimmed(journal_name);
    const std::string folder = upper_trimmed(platform::folder_prefix(itself));
    auto beside = [&](std::string_view file_name) {
        const std::string name = upper_trimmed(file_name);
        return !name.empty() && name != itself && upper_trimmed(platform::folder_prefix(name)) == folder && name.find("..") == std::string::npos;
    };
    for (const RollbackFile& f : contents.rollback.files)
        if (!beside(f.name)) return false;
    for (const RedoRecord& r : contents.records)
        for (const RedoFile& f : r.files)
            if (!beside(f.name)) return false;
    return true;
}

// Overwrites just the first sector; the body or records after it stay in the file, but
// read_journal stops at the zeros. If a new log's header is written over them, a different mark
// keeps the old records from being taken for its own.
void make_void(platform::File& journal) {
    static const SectorBytes zeros{};
    journal.write_at(0, zeros);
    journal.sync_data();
}

}  // namespace velm::storage::journal
