#pragma once
// A report written where the user names it (an inventory, its photos): into
// a temporary file beside the target, pushed to the disk, then renamed over
// the target, so that the target is the old file or the new one, never half
// of one. A name a catalogue's files take is refused.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"

namespace velm::utility {

class ReportOutput {
public:
    // Opens the temporary file ("NAME.tmp" beside the target). Throws
    // Failure (64 for a name of a catalogue's files, see
    // names_catalogue_file).
    ReportOutput(platform::FileSystem& fs, std::string host_path);
    // Without commit(): the temporary file is removed, the target untouched.
    ~ReportOutput();
    ReportOutput(const ReportOutput&) = delete;
    ReportOutput& operator=(const ReportOutput&) = delete;

    // Adds bytes (buffered). Throws Failure.
    void write(std::string_view bytes);
    void write(std::span<const std::uint8_t> bytes);

    // Writes what is buffered, pushes the file to the disk and renames it
    // over the target. Throws Failure; the target is then as it was.
    void commit();

    std::uint64_t bytes() const { return written_ + buffer_.size(); }
    const std::string& path() const { return path_; }

private:
    void flush();

    platform::FileSystem& fs_;
    std::string path_, temporary_;
    std::unique_ptr<platform::File> file_;
    std::string buffer_;
    std::uint64_t written_ = 0;
    bool committed_ = false;
};

}  // namespace velm::utility
