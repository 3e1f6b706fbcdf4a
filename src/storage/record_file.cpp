#include "storage/record_file.hpp"

#include <algorithm>
#include <bit>
#include <utility>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "errors/failure.hpp"

namespace velm::storage {

RecordNumber checked_record_number(RecordNumber n) {
    if (n < 1 || n > max_record_number) throw Failure{error::bad_record_number};
    return n;
}

RecordNumber record_number_from(double value) {
    if (!std::isfinite(value)) throw Failure{error::bad_record_number};
    const double whole = std::nearbyint(value);
    if (whole < 1.0 || whole > static_cast<double>(max_record_number)) throw Failure{error::bad_record_number};
    return static_cast<RecordNumber>(whole);
}

RecordFile::RecordFile(platform::FileSystem& fs, std::string_view dos_name, const RecordLayout& layout)
    : RecordFile(fs, dos_name, layout, platform::OpenMode::update) {}

RecordFile::RecordFile(platform::FileSystem& fs, std::string_view dos_name, const RecordLayout& layout,
                       platform::OpenMode mode)
    : name_(dos_name), file_(fs.open(dos_name, mode)), record_(layout) {}

std::uint64_t RecordFile::offset_of(RecordNumber n, std::size_t length) {
    return static_cast<std::uint64_t>(checked_record_number(n) - 1) * length;
}

bool RecordFile::cached(std::uint64_t offset, std::size_t length) const {
    return offset >= cache_offset_ && offset - cache_offset_ + length <= cache_size_;
}

// Reads up to `bytes` from offset into the cache. A throw leaves the cache
// empty.
void RecordFile::fill_cache(std::uint64_t offset, std::size_t bytes) {
    cache_size_ = 0;
    cache_.resize(std::max(cache_.size(), bytes));
    const std::size_t got = file_->read_at(offset, std::span<std::byte>(cache_).first(bytes));
    cache_offset_ = offset;
    cache_size_ = got;
}

// Record n's offset, its bytes (as far as the file has them) in the cache.
std::uint64_t RecordFile::load(RecordNumber n) {
    const std::size_t length = record_length();
    const std::uint64_t offset = offset_of(n, length);
    // The same record again (a listing reads it, then loads it) keeps the run.
    if (n != last_read_) in_order_run_ = n == last_read_ + 1 ? in_order_run_ + 1 : 0;
    if (!cached(offset, length)) {
        // Reading ahead pays only in a run of records read in order: after
        // two steps in order the read takes as many records again as the
        // run has read, up to read_ahead_bytes. Anything else (the entries of
        // an index walk, two neighbours now and then) reads just its record,
        // so that no byte is read that is not used.
        const std::size_t most = std::max<std::size_t>(1, read_ahead_bytes / length);
        const std::size_t records = in_order_run_ < 2 ? 1 : std::min(most, static_cast<std::size_t>(in_order_run_));
        fill_cache(offset, records * length);
    }
    last_read_ = n;
    return offset;
}

// The record at offset from the cache, zero-padded where the file ends.
void RecordFile::copy_out(std::uint64_t offset, std::span<std::byte> out) const {
    std::size_t have = 0;
    if (offset >= cache_offset_ && offset < cache_offset_ + cache_size_)
        have = std::min<std::uint64_t>(out.size(), cache_offset_ + cache_size_ - offset);
    if (have) std::memcpy(out.data(), cache_.data() + (offset - cache_offset_), have);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(have), out.end(), std::byte{0});
}

void RecordFile::read(RecordNumber n) {
    if (const std::byte* h = held(n)) {
        std::memcpy(record_.bytes().data(), h, record_length());
        return;
    }
    copy_out(load(n), record_.bytes());
}

std::span<const std::byte> RecordFile::peek(RecordNumber n) {
    if (const std::byte* h = held(n)) return {h, record_length()};
    const std::uint64_t offset = load(n);
    const std::size_t length = record_length();
    if (cached(offset, length)) return std::span<const std::byte>(cache_).subspan(offset - cache_offset_, length);
    peeked_.resize(length);
    copy_out(offset, peeked_);
    return peeked_;
}

void RecordFile::write(RecordNumber n) {
    release_held();
    const std::uint64_t offset = offset_of(n, record_length());
    store(offset, record_.bytes());
    update_cache(offset);
}

void RecordFile::write_run(RecordNumber first, std::span<const std::byte> records) {
    const std::size_t length = record_length();
    if (records.empty()) return;
    if (records.size() % length != 0) throw std::logic_error("RecordFile::write_run: part of a record");
    checked_record_number(first + static_cast<RecordNumber>(records.size() / length) - 1);
    release_held();
    const std::uint64_t offset = offset_of(first, length);
    store(offset, records);
    if (offset < cache_offset_ + cache_size_ && offset + records.size() > cache_offset_) cache_size_ = 0;
}

// Writes bytes at offset; a write that fails, or is cut short, while the
// file grows leaves it at its old length.
void RecordFile::store(std::uint64_t offset, std::span<const std::byte> bytes) {
    const std::uint64_t old_size = file_->size();
    try {
        file_->write_at(offset, bytes);
    } catch (...) {
        cache_size_ = 0;  // a write cut short may have changed part of the records
        cut_back(old_size);
        throw;
    }
}

void RecordFile::sync() { file_->sync(); }

// After a failed write: the part of a record that went beyond the old end
// goes again. The write's own failure is the one to report.
void RecordFile::cut_back(std::uint64_t old_size) noexcept {
    try {
        if (file_->size() > old_size) file_->truncate(old_size);
    } catch (...) {
    }
}

RecordImage RecordFile::image(RecordNumber n, RecordNumber count) {
    const std::uint64_t length = record_length();
    const std::uint64_t offset = offset_of(n, length);
    RecordImage img;
    img.number = n;
    img.file_size = file_->size();
    if (offset < img.file_size) {
        img.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length * static_cast<std::uint64_t>(count), img.file_size - offset)));
        img.bytes.resize(file_->read_at(offset, img.bytes));
    }
    return img;
}

// Keeps the read-ahead equal to the file after a record was written at offset.
void RecordFile::update_cache(std::uint64_t offset) {
    const std::size_t length = record_length();
    if (cached(offset, length)) {
        std::memcpy(cache_.data() + (offset - cache_offset_), record_.bytes().data(), length);
    } else if (offset < cache_offset_ + cache_size_ && offset + length > cache_offset_) {
        cache_size_ = 0;  // overlaps the cached bytes only in part
    }
}

// --- held records ------------------------------------------------------------------

namespace {

constexpr int position_bits = 32;
constexpr std::size_t held_fetch_ahead = 4;  // records, in the order given
RecordNumber number_of(std::uint64_t sorted) { return static_cast<RecordNumber>(sorted >> position_bits); }
std::uint32_t position_of(std::uint64_t sorted) { return static_cast<std::uint32_t>(sorted); }

// Sorts by record number, positions in order among equal numbers: a
// radix sort of the number's bytes (three passes for numbers up to 2^24,
// several times quicker than a comparison sort of a batch).
void sort_by_number(std::vector<std::uint64_t>& items, std::vector<std::uint64_t>& other,
                    std::vector<std::uint32_t>& counts) {
    other.resize(items.size());
    counts.resize(256);
    constexpr int number_bits = std::bit_width(static_cast<std::uint64_t>(max_record_number));
    for (int shift = position_bits; shift < position_bits + number_bits; shift += 8) {
        std::fill(counts.begin(), counts.end(), 0u);
        for (std::uint64_t v : items) ++counts[(v >> shift) & 0xFF];
        std::uint32_t at = 0;
        for (std::uint32_t& c : counts) at += std::exchange(c, at);
        for (std::uint64_t v : items) other[counts[(v >> shift) & 0xFF]++] = v;
        items.swap(other);
    }
}

}  // namespace

void RecordFile::hold(std::span<const RecordNumber> numbers, const std::function<bool()>& go_on) {
    // The buffers are kept from one batch to the next.
    held_given_.assign(numbers.begin(), numbers.end());
    held_place_.assign(numbers.size(), held_none);
    held_numbers_.clear();
    held_size_ = 0;
    // Room for all at once: its pages are touched only as records come.
    const std::size_t room = numbers.size() * record_length() + held_read_bytes;
    if (held_room_ < room) {
        held_bytes_.reset();
        held_bytes_ = std::make_unique_for_overwrite<std::byte[]>(room);
        held_room_ = room;
    }
    held_sorted_.clear();
    held_at_ = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i] >= 1 && numbers[i] <= max_record_number)
            held_sorted_.push_back(static_cast<std::uint64_t>(numbers[i]) << position_bits | i);
    sort_by_number(held_sorted_, held_sorting_, held_counts_);

    const auto length = static_cast<RecordNumber>(record_length());
    const auto most_gap = static_cast<RecordNumber>(held_gap_bytes);
    const auto most_read = static_cast<RecordNumber>(held_read_bytes);
    try {
        for (std::size_t k = 0; k < held_sorted_.size();) {
            const RecordNumber first = number_of(held_sorted_[k]);
            std::size_t end = k + 1;
            for (; end < held_sorted_.size(); ++end) {
                const RecordNumber next = number_of(held_sorted_[end]);
                const RecordNumber before = number_of(held_sorted_[end - 1]);
                if (next > before + 1 && (next - before - 1) * length > most_gap) break;
                if ((next - first + 1) * length > most_read) break;
            }
            // A record alone is read when it is asked for: no copy of it here.
            if (number_of(held_sorted_[end - 1]) != first) {
                if (go_on && !go_on()) break;
                read_held_run(k, end);
            }
            k = end;
        }
    } catch (const Failure&) {
        held_given_.clear();  // each record's own read raises it in its turn
        held_numbers_.clear();
        held_size_ = 0;
    }
}

// Reads the records held_sorted_[k, end) in one read after those held and
// keeps each once, closing them up over the bytes between them.
void RecordFile::read_held_run(std::size_t k, std::size_t end) {
    const std::size_t length = record_length();
    const RecordNumber first = number_of(held_sorted_[k]);
    const std::size_t bytes = static_cast<std::size_t>(number_of(held_sorted_[end - 1]) - first + 1) * length;
    std::byte* const run = held_bytes_.get() + held_size_;
    const std::size_t got = file_->read_at(offset_of(first, length), std::span<std::byte>(run, bytes));
    for (std::size_t q = k; q < end; ++q) {
        const RecordNumber n = number_of(held_sorted_[q]);
        if (q == k || n != number_of(held_sorted_[q - 1])) {
            // As read() would have it: zero-padded where the file ends.
            const std::size_t at = static_cast<std::size_t>(n - first) * length;
            const std::size_t have = got > at ? std::min(length, got - at) : 0;
            std::byte* const kept = held_bytes_.get() + held_size_;
            if (kept != run + at) std::memmove(kept, run + at, have);
            std::memset(kept + have, 0, length - have);
            held_size_ += length;
            held_numbers_.push_back(n);
        }
        held_place_[position_of(held_sorted_[q])] = static_cast<std::uint32_t>(held_numbers_.size() - 1);
    }
}

// Record n's held bytes, or null. The records are mostly asked for in the
// order given, each once or twice in a row: the bytes of one a few places
// on are fetched into the processor's cache meanwhile.
const std::byte* RecordFile::held(RecordNumber n) {
    if (held_given_.empty()) return nullptr;
    std::size_t at = held_at_;
    if (held_given_[at] != n) {
        if (at + 1 < held_given_.size() && held_given_[at + 1] == n) {
            ++at;
        } else {
            const auto found = std::lower_bound(held_numbers_.begin(), held_numbers_.end(), n);
            if (found == held_numbers_.end() || *found != n) return nullptr;
            return held_bytes_.get() + static_cast<std::size_t>(found - held_numbers_.begin()) * record_length();
        }
        held_at_ = at;
        const std::size_t ahead = at + held_fetch_ahead;
        if (ahead < held_given_.size() && held_place_[ahead] != held_none) {
            const std::byte* next = held_bytes_.get() + static_cast<std::size_t>(held_place_[ahead]) * record_length();
            for (std::size_t line = 0; line <= record_length(); line += 64) __builtin_prefetch(next + line);
        }
    }
    const std::uint32_t place = held_place_[at];
    return place == held_none ? nullptr : held_bytes_.get() + static_cast<std::size_t>(place) * record_length();
}

void RecordFile::release_held() noexcept {
    held_given_ = {};
    held_place_ = {};
    held_numbers_ = {};
    held_bytes_.reset();
    held_room_ = 0;
    held_size_ = 0;
    held_sorted_ = {};
    held_at_ = 0;
}

RecordNumber RecordFile::record_count() {
    const std::uint64_t size = file_->size();
    return static_cast<RecordNumber>((size + record_length() - 1) / record_length());
}

RecordNumber RecordFile::whole_record_count() {
    return static_cast<RecordNumber>(file_->size() / record_length());
}

}  // namespace velm::storage
