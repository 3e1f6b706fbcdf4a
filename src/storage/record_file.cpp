#include "storage/record_file.hpp"

#include <algorithm>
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

void RecordFile::read(RecordNumber n) { copy_out(load(n), record_.bytes()); }

std::span<const std::byte> RecordFile::peek(RecordNumber n) {
    const std::uint64_t offset = load(n);
    const std::size_t length = record_length();
    if (cached(offset, length)) return std::span<const std::byte>(cache_).subspan(offset - cache_offset_, length);
    peeked_.resize(length);
    copy_out(offset, peeked_);
    return peeked_;
}

void RecordFile::write(RecordNumber n) {
    const std::uint64_t offset = offset_of(n, record_length());
    store(offset, record_.bytes());
    update_cache(offset);
}

void RecordFile::write_run(RecordNumber first, std::span<const std::byte> records) {
    const std::size_t length = record_length();
    if (records.empty()) return;
    if (records.size() % length != 0) throw std::logic_error("RecordFile::write_run: part of a record");
    checked_record_number(first + static_cast<RecordNumber>(records.size() / length) - 1);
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

RecordNumber RecordFile::record_count() {
    const std::uint64_t size = file_->size();
    return static_cast<RecordNumber>((size + record_length() - 1) / record_length());
}

RecordNumber RecordFile::whole_record_count() {
    return static_cast<RecordNumber>(file_->size() / record_length());
}

}  // namespace velm::storage
