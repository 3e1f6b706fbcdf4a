#pragma once
// A file of fixed-length records addressed by number from 1, with the one
// record buffer through which its records are read and written.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "storage/formats.hpp"
#include "storage/record_buffer.hpp"

namespace velm::storage {

// Checks a record number: 1 to max_record_number, else Failure{63}
// (bad record number). Returns it unchanged.
RecordNumber checked_record_number(RecordNumber n);

// A record number held as a number (an entry number from a single, a typed
// number): rounded to the nearest whole number (ties to even), then checked
// as above; NaN and infinities are Failure{63} too.
RecordNumber record_number_from(double value);

// Record n (and those after it, for a run) as its file held it at one
// moment.
struct RecordImage {
    RecordNumber number = 0;
    std::uint64_t file_size = 0;   // the file's length then
    std::vector<std::byte> bytes;  // the records' bytes then: fewer, or none, past the end
};

class RecordFile {
public:
    // Bytes read at most at once when records are read in order.
    static constexpr std::size_t read_ahead_bytes = 256 * 1024;
    // Held records (hold): neighbours at most this far apart are read
    // together, in reads of at most held_read_bytes. Reading the bytes
    // between two records costs less than a read of its own up to about here.
    static constexpr std::size_t held_gap_bytes = 16 * 1024;
    static constexpr std::size_t held_read_bytes = 1024 * 1024;

    // Opens (creating it empty when missing) the file by DOS name for reading
    // and writing. Throws Failure with the mapped error number.
    RecordFile(platform::FileSystem& fs, std::string_view dos_name, const RecordLayout& layout);
    // The same with another open mode: OpenMode::existing opens a file that
    // must be there (53 when it is not) and never creates one.
    RecordFile(platform::FileSystem& fs, std::string_view dos_name, const RecordLayout& layout, platform::OpenMode mode);

    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    const std::string& name() const { return name_; }
    const RecordLayout& layout() const { return record_.layout(); }
    std::size_t record_length() const { return record_.size(); }

    RecordBuffer& record() { return record_; }
    const RecordBuffer& record() const { return record_; }

    // Fills the record buffer with record n. A record beyond the end of the
    // file reads as zero bytes (the file is not extended); a partial last
    // record reads zero-padded. Throws Failure{63} for a bad number and the
    // mapped number for a failing read; on failure the buffer is unchanged.
    void read(RecordNumber n);

    // Record n as read() would put it in the buffer, without copying it there
    // (the buffer is left as it is): the bytes in the read-ahead, or a
    // zero-padded copy beyond the end of the file. Valid until the next read,
    // peek or write. Throws as read() does.
    std::span<const std::byte> peek(RecordNumber n);

    // Stores the whole record buffer as record n, extending the file when n
    // lies beyond its end. When it returns the bytes are with the operating
    // system. Throws Failure{63} for a bad number and the mapped number (disk
    // full: 61) for a failing write; other records are not touched, and a
    // write that fails or is cut short while the file grows leaves the file
    // at its old length, so that no reader ever meets part of a record.
    void write(RecordNumber n);

    // Drops the read-ahead and the held records: the file's bytes changed
    // behind it (a change taken back).
    void forget_cached() noexcept {
        cache_size_ = 0;
        last_read_ = 0;
        in_order_run_ = 0;
        release_held();
    }

    // Records about to be read in an order of their own (the entries of an
    // index walk), in that order. Those that lie near another of them are
    // read now, in file order, neighbours together (held_gap_bytes,
    // held_read_bytes), and kept: read() and peek() take them from here, as
    // the file held them now. A record with no neighbour among them is left
    // to be read when it is asked for, as are bad numbers. `go_on` is asked
    // before each read: false stops the reading (what is read stays held).
    // A failing read is not raised here: what is held goes, and the read of
    // each record when asked for raises it. Replaces what was held before;
    // any write here lets it all go.
    void hold(std::span<const RecordNumber> numbers, const std::function<bool()>& go_on = {});
    // Lets the held records and their memory go.
    void release_held() noexcept;
    // Stores whole records, back to back in `records`, as records first,
    // first + 1, ... in one write; the record buffer is left alone. As
    // write() otherwise: a write that fails while the file grows leaves it
    // at its old length.
    void write_run(RecordNumber first, std::span<const std::byte> records);

    // Records n .. n + count - 1 as the file holds them now; the record
    // buffer is left alone. Throws Failure like read.
    RecordImage image(RecordNumber n, RecordNumber count = 1);

    // Pushes what was written to the device. Throws Failure.
    void sync();

    // Records in the file, a partial last one included.
    RecordNumber record_count();
    // Whole records in the file (a partial last one left out).
    RecordNumber whole_record_count();

private:
    static std::uint64_t offset_of(RecordNumber n, std::size_t length);
    bool cached(std::uint64_t offset, std::size_t length) const;
    void fill_cache(std::uint64_t offset, std::size_t bytes);
    std::uint64_t load(RecordNumber n);
    void copy_out(std::uint64_t offset, std::span<std::byte> out) const;
    void update_cache(std::uint64_t offset);
    void store(std::uint64_t offset, std::span<const std::byte> bytes);
    void cut_back(std::uint64_t old_size) noexcept;
    const std::byte* held(RecordNumber n);
    void read_held_run(std::size_t first, std::size_t end);

    std::string name_;
    std::unique_ptr<platform::File> file_;
    RecordBuffer record_;
    // Read-ahead: file bytes [cache_offset_, cache_offset_ + cache_size_).
    std::vector<std::byte> cache_;
    std::uint64_t cache_offset_ = 0;
    std::size_t cache_size_ = 0;
    RecordNumber last_read_ = 0;
    RecordNumber in_order_run_ = 0;  // reads in a row, each of the record after the one before
    std::vector<std::byte> peeked_;  // a record peeked beyond the end of the file

    // Held records: the numbers as given, for each the place of its bytes in
    // held_bytes_ (held_none when not held); the held numbers in file order,
    // their bytes in the same order (each read lands after them and is
    // closed up over the bytes between its records); the position given
    // last asked for.
    static constexpr std::uint32_t held_none = UINT32_MAX;
    std::vector<RecordNumber> held_given_;
    std::vector<std::uint32_t> held_place_;
    std::vector<RecordNumber> held_numbers_;
    std::unique_ptr<std::byte[]> held_bytes_;  // room for every record of the batch and one read more
    std::size_t held_room_ = 0;
    std::size_t held_size_ = 0;
    std::vector<std::uint64_t> held_sorted_;  // number << 32 | position given, in file order
    std::vector<std::uint64_t> held_sorting_;  // the other half of the sort
    std::vector<std::uint32_t> held_counts_;  // the sort's counts
    std::size_t held_at_ = 0;
};

}  // namespace velm::storage
