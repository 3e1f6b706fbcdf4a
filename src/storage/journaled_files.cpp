#include "storage/journaled_files.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>

#include "errors/failure.hpp"
#include "storage/formats.hpp"

namespace velm::storage {
namespace {

using Bytes = std::vector<std::byte>;
using SectorBytes = std::array<std::byte, journal_sector>;

// --- The journal's bytes (doc/FORMATS.md, "Rollback journals") ---------------

constexpr std::string_view journal_magic = "VELM-JNL";
constexpr std::uint32_t journal_version = 2;
constexpr std::size_t header_hashed = 32;  // the header's bytes its own hash covers
// Bounds a damaged journal cannot push the reading past.
constexpr std::uint64_t most_journal_bytes = std::uint64_t{1} << 32;

// FNV-1a over 64-bit little-endian words (the bytes after the last whole
// word one at a time), eight bytes a step: a journal hashes every sector a
// change writes.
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

void put_le(Bytes& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
}

std::uint64_t get_le(std::span<const std::byte> in, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | std::to_integer<std::uint64_t>(in[at + static_cast<std::size_t>(i)]);
    return v;
}

struct JournalEntry {
    std::uint64_t sector = 0;
    // The 512 bytes it held, for a sector that begins before the old length
    // (held by the staging, or by the decoded journal's body).
    const std::byte* old_bytes = nullptr;
    std::uint64_t new_hash = 0;
};

struct JournalFile {
    std::string name;
    std::uint64_t old_size = 0;
    std::uint64_t new_size = 0;
    std::vector<JournalEntry> entries;
};

struct JournalImage {
    std::vector<JournalFile> files;
    Bytes body;  // a decoded journal's, which the entries' old bytes lie in
};

// A sector's bytes as far as a file of `size` bytes holds them, zeros after.
SectorBytes within(const SectorBytes& bytes, std::uint64_t sector, std::uint64_t size) {
    SectorBytes out{};
    const std::uint64_t from = sector * journal_sector;
    if (from < size) std::memcpy(out.data(), bytes.data(), static_cast<std::size_t>(std::min<std::uint64_t>(journal_sector, size - from)));
    return out;
}

Bytes encode(const JournalImage& image) {
    std::size_t body_bytes = 0;
    for (const JournalFile& f : image.files) {
        body_bytes += 22 + f.name.size();
        for (const JournalEntry& e : f.entries) body_bytes += 16 + (e.sector * journal_sector < f.old_size ? journal_sector : 0);
    }
    Bytes body;
    body.reserve(body_bytes);
    for (const JournalFile& f : image.files) {
        put_le(body, f.name.size(), 2);
        for (const char c : f.name) body.push_back(static_cast<std::byte>(c));
        put_le(body, f.old_size, 8);
        put_le(body, f.new_size, 8);
        put_le(body, f.entries.size(), 4);
        for (const JournalEntry& e : f.entries) {
            put_le(body, e.sector, 8);
            // A sector the file did not reach had nothing to put back: a
            // rollback cuts the file to its old length.
            if (e.sector * journal_sector < f.old_size) body.insert(body.end(), e.old_bytes, e.old_bytes + journal_sector);
            put_le(body, e.new_hash, 8);
        }
    }
    Bytes out;
    out.reserve(journal_sector + body.size());
    for (const char c : journal_magic) out.push_back(static_cast<std::byte>(c));
    put_le(out, journal_version, 4);
    put_le(out, image.files.size(), 4);
    put_le(out, body.size(), 8);
    put_le(out, fnv1a(body), 8);
    put_le(out, fnv1a(std::span(out).first(header_hashed)), 8);
    out.resize(journal_sector, std::byte{0});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

enum class Decoded { image, void_journal, damaged };

// Reads a journal: its image when it is whole.
Decoded decode(platform::File& file, JournalImage& image) {
    const std::uint64_t size = file.size();
    if (size < journal_sector) return size == 0 ? Decoded::void_journal : Decoded::damaged;
    SectorBytes header{};
    file.read_at(0, header);
    if (std::all_of(header.begin(), header.end(), [](std::byte b) { return b == std::byte{0}; })) return Decoded::void_journal;
    if (std::memcmp(header.data(), journal_magic.data(), journal_magic.size()) != 0 ||
        get_le(header, 8, 4) != journal_version || get_le(header, 32, 8) != fnv1a(std::span(header).first(header_hashed)))
        return Decoded::damaged;
    const std::uint64_t files = get_le(header, 12, 4);
    const std::uint64_t body_bytes = get_le(header, 16, 8);
    if (body_bytes > size - journal_sector || body_bytes > most_journal_bytes) return Decoded::damaged;
    Bytes& body = image.body;
    body.resize(static_cast<std::size_t>(body_bytes));
    if (file.read_at(journal_sector, body) != body.size() || fnv1a(body) != get_le(header, 24, 8)) return Decoded::damaged;
    std::size_t at = 0;
    auto take = [&](std::size_t n) {
        if (body.size() - at < n) throw Decoded::damaged;
        const std::size_t from = at;
        at += n;
        return from;
    };
    try {
        for (std::uint64_t i = 0; i < files; ++i) {
            JournalFile f;
            const auto name_length = static_cast<std::size_t>(get_le(body, take(2), 2));
            const std::size_t name_at = take(name_length);
            f.name.assign(reinterpret_cast<const char*>(body.data() + name_at), name_length);
            f.old_size = get_le(body, take(8), 8);
            f.new_size = get_le(body, take(8), 8);
            const std::uint64_t entries = get_le(body, take(4), 4);
            for (std::uint64_t k = 0; k < entries; ++k) {
                JournalEntry e;
                e.sector = get_le(body, take(8), 8);
                if (e.sector * journal_sector < f.old_size) e.old_bytes = body.data() + take(journal_sector);
                e.new_hash = get_le(body, take(8), 8);
                f.entries.push_back(e);
            }
            image.files.push_back(std::move(f));
        }
    } catch (Decoded) {
        return Decoded::damaged;
    }
    return at == body.size() ? Decoded::image : Decoded::damaged;
}

SectorBytes read_sector(platform::File& file, std::uint64_t sector) {
    SectorBytes bytes{};
    file.read_at(sector * journal_sector, bytes);
    return bytes;
}

// The hash a journal keeps of a sector's new bytes: zeros past the file's
// new length.
std::uint64_t sector_hash(std::span<const std::byte> bytes, std::uint64_t sector, std::uint64_t size) {
    const std::uint64_t from = sector * journal_sector;
    if (from + journal_sector <= size) return fnv1a(bytes.first(journal_sector));
    SectorBytes clipped{};
    if (from < size) std::memcpy(clipped.data(), bytes.data(), static_cast<std::size_t>(size - from));
    return fnv1a(clipped);
}

// True when a file holds every listed sector's new bytes; neighbouring
// sectors are read together.
bool holds_sectors(platform::File& file, const JournalFile& f) {
    constexpr std::size_t most_read = 256;
    Bytes bytes;
    for (std::size_t i = 0; i < f.entries.size();) {
        std::size_t n = 1;
        while (i + n < f.entries.size() && n < most_read && f.entries[i + n].sector == f.entries[i].sector + n) ++n;
        bytes.assign(n * journal_sector, std::byte{0});
        file.read_at(f.entries[i].sector * journal_sector, bytes);
        for (std::size_t k = 0; k < n; ++k, ++i)
            if (sector_hash(std::span(bytes).subspan(k * journal_sector), f.entries[i].sector, f.new_size) != f.entries[i].new_hash)
                return false;
    }
    return true;
}

// True when every file holds the whole change: its new length and every
// sector's new bytes.
bool holds_change(platform::FileSystem& fs, const JournalImage& image) {
    for (const JournalFile& f : image.files) {
        if (!fs.exists(f.name)) {
            if (f.new_size != 0) return false;
            continue;
        }
        auto file = fs.open(f.name, platform::OpenMode::read_only);
        if (file->size() != f.new_size || !holds_sectors(*file, f)) return false;
    }
    return true;
}

// Puts back a file's old sectors and length through an open handle.
void put_back(platform::File& file, const JournalFile& f) {
    for (const JournalEntry& e : f.entries) {
        const std::uint64_t from = e.sector * journal_sector;
        if (from >= f.old_size) continue;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(journal_sector, f.old_size - from));
        file.write_at(from, std::span(e.old_bytes, n));
    }
    if (file.size() != f.old_size) file.truncate(f.old_size);
}

void put_back(platform::FileSystem& fs, const JournalImage& image) {
    std::vector<std::unique_ptr<platform::File>> files;
    for (const JournalFile& f : image.files) {
        if (!fs.exists(f.name)) continue;  // nothing there to put back into
        files.push_back(fs.open(f.name, platform::OpenMode::existing));
        put_back(*files.back(), f);
    }
    for (auto& file : files) file->start_sync();
    for (auto& file : files) file->sync_data();
}

std::string upper_trimmed(std::string_view name) {
    std::string out(name.substr(0, name.find_last_not_of(' ') + 1));
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The folder part of a DOS name: up to its last "\" or ":".
std::string_view folder_part(std::string_view name) {
    const std::size_t end = name.find_last_of("\\:");
    return end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1);
}

std::string trimmed(std::string_view name) {
    const std::size_t end = name.find_last_not_of(' ');
    return std::string(name.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

const SectorBytes zero_sector{};

// Marks a journal void: its header sector zeros, synced.
void void_journal(platform::File& journal) {
    journal.write_at(0, zero_sector);
    journal.sync_data();
}

}  // namespace

std::string journal_name_for(std::string_view file_name) {
    const std::string name = trimmed(file_name);
    const std::size_t part = name.find_last_of("\\:");
    const std::size_t dot = name.rfind('.');
    const std::size_t stem = dot == std::string::npos || (part != std::string::npos && dot < part) ? name.size() : dot;
    return name.substr(0, stem) + "." + std::string(journal_extension);
}

bool journal_left(platform::FileSystem& fs, std::string_view journal_name) {
    try {
        if (!fs.exists(journal_name)) return false;
        auto journal = fs.open(journal_name, platform::OpenMode::read_only);
        SectorBytes header{};
        return journal->read_at(0, header) > 0 && header != zero_sector;
    } catch (const Failure&) {
        return false;
    }
}

JournalFound settle_journal(platform::FileSystem& fs, std::string_view journal_name) {
    if (!fs.exists(journal_name)) return JournalFound::none;
    JournalImage image;
    JournalFound found = JournalFound::none;
    {
        auto journal = fs.open(journal_name, platform::OpenMode::existing);
        switch (decode(*journal, image)) {
            case Decoded::void_journal: break;
            case Decoded::damaged: found = JournalFound::damaged; break;
            case Decoded::image: {
                const std::string itself = upper_trimmed(journal_name);
                const std::string folder = upper_trimmed(folder_part(itself));
                for (const JournalFile& f : image.files) {
                    const std::string name = upper_trimmed(f.name);
                    if (name.empty() || name == itself || upper_trimmed(folder_part(name)) != folder ||
                        name.find("..") != std::string::npos)
                        return JournalFound::refused;
                }
                if (holds_change(fs, image)) {
                    found = JournalFound::kept;
                } else {
                    put_back(fs, image);
                    found = JournalFound::rolled_back;
                }
                void_journal(*journal);
                break;
            }
        }
    }
    fs.remove(journal_name);
    return found;
}

// --- The files of a change --------------------------------------------------

class JournaledFile final : public platform::File {
public:
    using Tracked = JournaledFiles::Tracked;

    JournaledFile(JournaledFiles& owner, std::shared_ptr<Tracked> tracked, std::unique_ptr<platform::File> own,
                  bool writable)
        : owner_(owner), tracked_(std::move(tracked)), own_(std::move(own)), writable_(writable) {
        ++tracked_->users;
    }
    ~JournaledFile() override { owner_.release(*tracked_); }

    std::size_t read_at(std::uint64_t offset, std::span<std::byte> out) override {
        const auto& st = tracked_->staging;
        if (!st.touched) return own_->read_at(offset, out);
        if (offset >= st.size) return 0;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), st.size - offset));
        read_logical(offset, out.first(n));
        return n;
    }

    void write_at(std::uint64_t offset, std::span<const std::byte> data) override {
        if (!owner_.changing()) {
            owner_.before_direct_change(*tracked_);
            own_->write_at(offset, data);
            return;
        }
        if (data.empty()) return;
        const std::uint64_t end = offset + data.size();
        owner_.before_staged_change(*tracked_, offset / journal_sector, (end - 1) / journal_sector);
        touch();
        owner_.noted_staging();
        auto& st = tracked_->staging;
        const std::uint64_t grown_from = st.grown_from();
        std::uint64_t s = offset / journal_sector;
        for (; s < grown_from && s * journal_sector < end; ++s) {
            JournaledFiles::Sector& sec = sector(s);
            const std::uint64_t from = std::max(offset, s * journal_sector);
            const std::uint64_t to = std::min(end, (s + 1) * journal_sector);
            std::memcpy(sec.bytes.data() + (from - s * journal_sector), data.data() + (from - offset),
                        static_cast<std::size_t>(to - from));
        }
        if (s * journal_sector < end) {
            const std::uint64_t from = std::max(offset, s * journal_sector);
            const std::span<std::byte> held = st.grown.hold(s, (end - 1) / journal_sector);
            std::memcpy(held.data() + (from - s * journal_sector), data.data() + (from - offset), static_cast<std::size_t>(end - from));
        }
        st.size = std::max(st.size, end);
    }

    std::uint64_t size() override {
        const auto& st = tracked_->staging;
        return st.touched ? st.size : own_->size();
    }

    void truncate(std::uint64_t size) override {
        if (!owner_.changing()) {
            owner_.before_direct_change(*tracked_);
            own_->truncate(size);
            return;
        }
        owner_.before_staged_change(*tracked_, size / journal_sector, std::numeric_limits<std::uint64_t>::max());
        touch();
        owner_.noted_staging();
        auto& st = tracked_->staging;
        if (size < st.size) {
            st.cut = std::min(st.cut, size);
            // What lies past the cut reads as zeros should the file grow again.
            for (auto it = st.sectors.lower_bound(size / journal_sector); it != st.sectors.end(); ++it) {
                const std::uint64_t from = it->first * journal_sector;
                const std::uint64_t keep = size > from ? size - from : 0;
                std::fill(it->second.bytes.begin() + static_cast<std::ptrdiff_t>(keep), it->second.bytes.end(), std::byte{0});
            }
            st.grown.drop_from((size + journal_sector - 1) / journal_sector);
            if (std::byte* last = st.grown.find(size / journal_sector)) {
                const auto keep = static_cast<std::size_t>(size % journal_sector);
                std::fill(last + keep, last + journal_sector, std::byte{0});
            }
        }
        st.size = size;
    }

    // Within a change the commit syncs; outside one, straight through.
    void sync() override {
        if (!owner_.changing()) own_->sync();
    }
    void sync_data() override {
        if (!owner_.changing()) own_->sync_data();
    }
    void start_sync() noexcept override { own_->start_sync(); }

private:
    // The file as the change leaves it, over [offset, offset + out.size()),
    // which lies within its length.
    void read_logical(std::uint64_t offset, std::span<std::byte> out) {
        const auto& st = tracked_->staging;
        const std::uint64_t base_end = std::min(st.cut, st.old_size);
        std::size_t got = 0;
        if (offset < base_end)
            got = own_->read_at(offset, out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), base_end - offset))));
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::byte{0});
        const std::uint64_t end = offset + out.size();
        for (auto it = st.sectors.lower_bound(offset / journal_sector); it != st.sectors.end() && it->first * journal_sector < end;
             ++it) {
            const std::uint64_t s0 = it->first * journal_sector;
            const std::uint64_t from = std::max(offset, s0);
            const std::uint64_t to = std::min(end, s0 + journal_sector);
            std::memcpy(out.data() + (from - offset), it->second.bytes.data() + (from - s0), static_cast<std::size_t>(to - from));
        }
        st.grown.read(offset, out);
    }

    void touch() {
        if (!writable_) throw Failure{error::bad_file_mode};
        auto& st = tracked_->staging;
        if (!tracked_->writer) tracked_->writer = own_;
        if (st.touched) return;
        st.old_size = st.size = st.cut = own_->size();
        st.touched = true;
    }

    // Sector s as staged, staged now from what the file reads when it was not.
    JournaledFiles::Sector& sector(std::uint64_t s) {
        auto& st = tracked_->staging;
        const auto it = st.sectors.find(s);
        if (it != st.sectors.end()) return it->second;
        JournaledFiles::Sector sec;
        const std::uint64_t from = s * journal_sector;
        if (from < st.old_size)
            own_->read_at(from, std::span(sec.old_bytes).first(static_cast<std::size_t>(std::min<std::uint64_t>(journal_sector, st.old_size - from))));
        if (from < st.size) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(journal_sector, st.size - from));
            read_logical(from, std::span(sec.bytes).first(n));
        }
        return st.sectors.emplace(s, sec).first->second;
    }

    JournaledFiles& owner_;
    std::shared_ptr<Tracked> tracked_;
    std::shared_ptr<platform::File> own_;
    bool writable_;
};

JournaledFiles::JournaledFiles(platform::FileSystem& inner) : inner_(inner) {}

JournaledFiles::~JournaledFiles() {
    try {
        settle();
    } catch (...) {
    }
}

std::unique_ptr<platform::File> JournaledFiles::open(std::string_view dos_name, platform::OpenMode mode) {
    if (mode == platform::OpenMode::output) {
        // A file written afresh: what it held before is gone whatever the
        // journals say of it.
        const std::string key = inner_.host_path(dos_name);
        heal_hot();
        settle_covering({key});
        return inner_.open(dos_name, mode);
    }
    std::string key = inner_.host_path(dos_name);
    auto own = inner_.open(dos_name, mode);
    auto& slot = tracked_[key];
    if (!slot) {
        slot = std::make_shared<Tracked>();
        slot->name = trimmed(dos_name);
        slot->key = key;
    }
    return std::make_unique<JournaledFile>(*this, slot, std::move(own), mode != platform::OpenMode::read_only);
}

void JournaledFiles::release(Tracked& t) noexcept {
    if (--t.users > 0 || t.staging.touched) return;
    forget_tracked(&t);
    tracked_.erase(t.key);  // the last handle goes: the shared pointer in the file keeps t alive till then
}

void JournaledFiles::before_staged_change(Tracked& t, std::uint64_t first, std::uint64_t last) {
    // The outermost part is the change itself: taking it back drops all.
    for (std::size_t i = 1; i < parts_.size(); ++i) {
        const auto [it, fresh] = parts_[i].saved.try_emplace(&t);
        SavedStaging& saved = it->second;
        const Staging& st = t.staging;
        if (fresh) {
            saved.touched = st.touched;
            saved.old_size = st.old_size;
            saved.size = st.size;
            saved.cut = st.cut;
            saved.grown = st.grown.layout();
        }
        if (!st.touched) continue;  // nothing held yet: the lengths say it all
        const std::uint64_t grown_from = st.grown_from();
        if (last == std::numeric_limits<std::uint64_t>::max()) {
            for (auto s = st.sectors.lower_bound(first); s != st.sectors.end(); ++s) saved.sectors.try_emplace(s->first, s->second);
        } else {
            for (std::uint64_t s = first; s <= last && s < grown_from; ++s) {
                if (saved.sectors.count(s)) continue;
                const auto held = st.sectors.find(s);
                saved.sectors.emplace(s, held == st.sectors.end() ? std::nullopt : std::optional<Sector>(held->second));
            }
        }
        // Past the old length only the sectors the runs held when the part
        // began need their bytes: the others go again at a take-back.
        for (const auto& [run, count] : saved.grown) {
            const std::uint64_t from = std::max(run, first), to = std::min(run + count - 1, last);
            for (std::uint64_t s = from; s <= to; ++s) {
                if (saved.grown_sectors.count(s)) continue;
                if (const std::byte* held = t.staging.grown.find(s))
                    std::memcpy(saved.grown_sectors[s].data(), held, journal_sector);
            }
        }
    }
}

// A file no longer tracked is unchanged for every part (it is untouched).
void JournaledFiles::forget_tracked(Tracked* t) noexcept {
    for (Part& p : parts_) p.saved.erase(t);
}

void JournaledFiles::rename(std::string_view from, std::string_view to) {
    heal_hot();
    settle_covering({inner_.host_path(from), inner_.host_path(to)});
    inner_.rename(from, to);
}

void JournaledFiles::remove(std::string_view dos_name) {
    heal_hot();
    settle_covering({inner_.host_path(dos_name)});
    inner_.remove(dos_name);
}

void JournaledFiles::before_direct_change(const Tracked& t) {
    heal_hot();
    settle_covering({t.key});
}

int JournaledFiles::begin(std::string_view journal_name) {
    Part part;
    part.staged = staged_;
    if (parts_.empty()) {
        heal_hot();
        journal_ = std::string(journal_name);
    }
    parts_.push_back(std::move(part));
    return static_cast<int>(parts_.size());
}

void JournaledFiles::commit(int depth) {
    if (depth < 1 || static_cast<std::size_t>(depth) != parts_.size()) return;
    if (depth > 1) {
        parts_.pop_back();
        return;
    }
    try {
        write_change();
    } catch (...) {
        parts_.clear();
        drop_staging();
        told_take_back();
        throw;
    }
    parts_.clear();
    drop_staging();
}

void JournaledFiles::take_back(int depth) noexcept {
    if (depth < 1 || static_cast<std::size_t>(depth) != parts_.size()) return;
    const bool dropped = staged_ != parts_.back().staged;
    if (depth == 1) {
        parts_.clear();
        drop_staging();
    } else {
        Part part = std::move(parts_.back());
        parts_.pop_back();
        for (auto& [tp, saved] : part.saved) {
            Staging& st = tp->staging;
            if (!saved.touched) {
                st = Staging{};
                tp->writer.reset();
                continue;
            }
            st.touched = true;
            st.old_size = saved.old_size;
            st.size = saved.size;
            st.cut = saved.cut;
            for (auto& [s, sector] : saved.sectors) {
                if (sector) st.sectors.insert_or_assign(s, *sector);
                else st.sectors.erase(s);
            }
            for (const auto& [s, bytes] : saved.grown_sectors) std::memcpy(st.grown.hold(s, s).data(), bytes.data(), journal_sector);
            st.grown.keep_only(saved.grown);
        }
        for (auto it = tracked_.begin(); it != tracked_.end();) {
            Tracked& t = *it->second;
            if (t.users == 0 && !t.staging.touched) {
                forget_tracked(&t);
                it = tracked_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (dropped) told_take_back();
}

void JournaledFiles::commit_so_far() {
    if (parts_.empty()) return;
    try {
        write_change();
    } catch (...) {
        drop_staging();
        told_take_back();
        throw;
    }
    drop_staging();
    // What the parts held when they began is on the device now.
    for (Part& p : parts_) {
        p.saved.clear();
        p.staged = staged_;
    }
}

void JournaledFiles::drop_staging() noexcept {
    for (auto it = tracked_.begin(); it != tracked_.end();) {
        it->second->staging = Staging{};
        it->second->writer.reset();
        it = it->second->users == 0 ? tracked_.erase(it) : std::next(it);
    }
}

int JournaledFiles::on_take_back(std::function<void()> listener) {
    listeners_.emplace(next_listener_, std::move(listener));
    return next_listener_++;
}

void JournaledFiles::told_take_back() noexcept {
    for (const auto& [number, listener] : listeners_) {
        try {
            listener();
        } catch (...) {
        }
    }
}

platform::File& JournaledFiles::journal_file(const std::string& name) {
    auto& file = journal_files_[name];
    if (!file) file = inner_.open(name, platform::OpenMode::update);
    return *file;
}

void JournaledFiles::settle_one(const std::string& journal) {
    void_journal(journal_file(journal));
    lingering_.erase(journal);
}

void JournaledFiles::settle_covering(const std::set<std::string>& keys) {
    std::vector<std::string> due;
    for (const auto& [journal, covered] : lingering_)
        if (std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return covered.count(k) > 0; }))
            due.push_back(journal);
    for (const std::string& journal : due) settle_one(journal);
}

void JournaledFiles::settle() {
    heal_hot();
    while (!lingering_.empty()) settle_one(lingering_.begin()->first);
    for (auto it = journal_files_.begin(); it != journal_files_.end();) {
        const std::string name = it->first;
        it = journal_files_.erase(it);
        inner_.remove(name);
    }
}

void JournaledFiles::heal_hot() {
    while (!hot_.empty()) {
        const auto it = hot_.begin();
        journal_files_.erase(*it);  // settle_journal removes the file: this handle would write to no name
        lingering_.erase(*it);
        settle_journal(inner_, *it);
        hot_.erase(it);
    }
}

void JournaledFiles::write_change() {
    // The files the change alters, and what it alters of each.
    struct Altered {
        Tracked* t;
        JournalFile journal;
        std::vector<std::pair<std::uint64_t, const Sector*>> writes;
    };
    std::vector<Altered> altered;
    std::deque<SectorBytes> cut_sectors;  // the old bytes of sectors a cut takes, for the journal
    std::set<std::string> keys;
    std::size_t sectors = 0;
    for (auto& [key, tp] : tracked_) {
        Tracked& t = *tp;
        const Staging& st = t.staging;
        if (!st.touched) continue;
        Altered a{&t, {t.name, st.old_size, st.size, {}}, {}};
        for (const auto& [s, sec] : st.sectors) {
            const SectorBytes now = within(sec.bytes, s, st.size);
            // Written with the bytes it held (and before any cut, which would
            // take them): nothing to do.
            if (now == within(sec.old_bytes, s, st.old_size) && (s + 1) * journal_sector <= st.cut) continue;
            a.journal.entries.push_back({s, sec.old_bytes.data(), fnv1a(now)});
            a.writes.emplace_back(s, &sec);
        }
        // A cut takes what lay past it; those sectors go back on a rollback.
        if (st.cut < st.old_size) {
            for (std::uint64_t s = st.cut / journal_sector; s * journal_sector < st.old_size; ++s) {
                if (st.sectors.count(s)) continue;
                const SectorBytes& old_bytes = cut_sectors.emplace_back(read_sector(*t.writer, s));
                SectorBytes now{};
                const std::uint64_t from = s * journal_sector;
                if (from < st.cut) std::memcpy(now.data(), old_bytes.data(), static_cast<std::size_t>(st.cut - from));
                a.journal.entries.push_back({s, old_bytes.data(), fnv1a(within(now, s, st.size))});
            }
        }
        // Past the old length every sector held is new: a hash each, the
        // bytes written a run at a time.
        for (const auto& [first, bytes] : st.grown.runs()) {
            const std::span<const std::byte> run(bytes);
            for (std::uint64_t s = first; s - first < run.size() / journal_sector && s * journal_sector < st.size; ++s)
                a.journal.entries.push_back({s, nullptr, sector_hash(run.subspan((s - first) * journal_sector), s, st.size)});
        }
        if (a.journal.entries.empty() && st.size == st.old_size) continue;
        sectors += a.journal.entries.size();
        keys.insert(t.key);
        altered.push_back(std::move(a));
    }
    if (altered.empty()) return;
    heal_hot();

    auto apply = [](Altered& a) {
        platform::File& f = *a.t->writer;
        const Staging& st = a.t->staging;
        if (st.cut < st.old_size) f.truncate(st.cut);
        // Runs of neighbouring sectors go in one write each.
        Bytes run;
        std::uint64_t run_from = 0;
        const auto write_run = [&] {
            if (!run.empty()) f.write_at(run_from, run);
            run.clear();
        };
        for (const auto& [s, sec] : a.writes) {
            const std::uint64_t from = s * journal_sector;
            if (from >= st.size) continue;
            if (run.empty() || run_from + run.size() != from) {
                write_run();
                run_from = from;
            }
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(journal_sector, st.size - from));
            run.insert(run.end(), sec->bytes.begin(), sec->bytes.begin() + static_cast<std::ptrdiff_t>(n));
        }
        write_run();
        for (const auto& [first, bytes] : st.grown.runs()) {
            const std::uint64_t from = first * journal_sector;
            if (from < st.size)
                f.write_at(from, std::span(bytes).first(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), st.size - from))));
        }
        if (f.size() != st.size) f.truncate(st.size);
    };

    // One sector of one file, its length kept: written in place.
    const Staging& first = altered.front().t->staging;
    if (altered.size() == 1 && sectors == 1 && first.cut == first.old_size && first.size == first.old_size &&
        altered.front().writes.size() == 1) {
        settle_covering(keys);
        apply(altered.front());
        altered.front().t->writer->sync_data();
        return;
    }

    for (const auto& [journal, covered] : std::map(lingering_))
        if (journal != journal_ && std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return covered.count(k) > 0; }))
            settle_one(journal);

    JournalImage image;
    for (Altered& a : altered) image.files.push_back(std::move(a.journal));
    // Valid on the device from the moment its write may land there; until
    // it is synced whole, what it held before may be valid still.
    auto& covered = lingering_[journal_];
    covered.insert(keys.begin(), keys.end());
    platform::File& journal = journal_file(journal_);
    const Bytes bytes = encode(image);
    journal.write_at(0, bytes);
    journal.sync_data();
    covered = keys;

    try {
        for (Altered& a : altered) apply(a);
        for (Altered& a : altered) a.t->writer->start_sync();
        for (Altered& a : altered) a.t->writer->sync_data();
    } catch (...) {
        try {
            for (std::size_t i = 0; i < altered.size(); ++i) put_back(*altered[i].t->writer, image.files[i]);
            for (Altered& a : altered) a.t->writer->sync_data();
            settle_one(journal_);
        } catch (...) {
            hot_.insert(journal_);  // the next open, or the next change, puts them back
        }
        throw;
    }
    // The change is on the device. Its journal goes void at once, so that
    // nothing written to these files later (by this program or another) is
    // rolled back; the voiding is synced before this writes to them outside
    // a change, or at the close: until then a cut may keep the journal
    // valid, describing files that hold all of the change, which settling
    // keeps. Should the voiding fail, the change stands all the same.
    try {
        journal.write_at(0, zero_sector);
    } catch (const Failure&) {
    }
}

}  // namespace velm::storage
