/*
 * Gathers report bytes in memory and writes them in blocks at a running offset to a temporary
 * file, which is renamed over the target at commit.
 */
#include "utility/jobs/report_output.hpp"

#include "errors/failure.hpp"
#include "utility/jobs/export_csv.hpp"

namespace velm::utility {
namespace {
constexpr std::size_t flush_bytes = 1 << 20;
}  // namespace

ReportOutput::ReportOutput(platform::FileSystem& fs, std::string host_path)
    : fs_(fs), path_(std::move(host_path)), temporary_(path_ + ".tmp") {
    // Tested before the open, so a refused name has created no temporary file.
    if (names_catalogue_file(path_)) throw Failure{error::bad_file_name};
    file_ = fs_.open_path(temporary_, platform::OpenMode::output);
    buffer_.reserve(flush_bytes);
}

ReportOutput::~ReportOutput() {
    if (committed_) return;
    file_.reset();
    // A Failure escaping a destructor would end the program, so one from the removal is dropped
    // here.
    try {
        fs_.remove_path(temporary_);
    } catch (const Failure&) {
    }
}

void ReportOutput::write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= flush_bytes) flush();
}

void ReportOutput::write(std::span<const std::uint8_t> bytes) {
    write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void ReportOutput::flush() {
    file_->write_at(written_, std::as_bytes(std::span(buffer_.data(), buffer_.size())));
    written_ += buffer_.size();
    buffer_.clear();
}

void ReportOutput::commit() {
    // committed_ is set last: a throw from any step before it still lets the destructor remove the
    // temporary file.
    flush();
    file_->sync();
    file_.reset();
    fs_.rename_path(temporary_, path_);
    committed_ = true;
}

}  // namespace velm::utility
