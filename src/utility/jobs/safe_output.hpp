#pragma once
// The files the utilities write for people (the export, CHECK.TXT, other
// reports): written whole under a temporary name in the target's folder,
// synced and renamed over the older file (platform::ReplacementFile), so a
// link is replaced, never written through, and a failure or a full disk
// leaves the older file as it was. And never onto a file of a catalogue: a
// name with a catalogue file's extension, or a target that is the same file
// (device and inode, links followed) as a file of a catalogue of the working
// folder or of a backup, is refused.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "errors/failure.hpp"
#include "platform/file_system.hpp"
#include "storage/catalogue_names.hpp"

namespace velm::utility {

// The extensions of the files a catalogue keeps beside its entries: its own
// files, the key indexes, the settings file, the lock, a restore's journal
// and copies, a rebuild's or a backup list's temporary files, the rollback
// journals of its changes. A file the utilities write for people never
// takes one. Add here the extension of any new file a catalogue keeps.
inline constexpr std::array<std::string_view, 18> catalogue_extensions{
    "DAT", "DA2", "DA3", "PTO", "NDX", "BMS", "LCK", "RST", "TMP", "JNL",
    "R01", "R02", "R03", "R04", "R05", "R06", "R07", "R08",
};

enum class OutputRefusal {
    none,
    catalogue_name,  // its name has a catalogue file's extension
    catalogue_file,  // it is (or links to) a file of a catalogue or a backup
};

// True when the last part of the path has a catalogue file's extension, or
// is the list of a backup (letters without regard to case).
bool names_catalogue_file(std::string_view host_path);

// Whether a file for people may be written at the path: the name, then the
// identity of what is there against every file of the working folder with a
// catalogue file's extension, every file of the backups (BACKUP\*\*) and the
// files of the catalogue `names` names (wherever its drive puts them).
OutputRefusal output_refusal(platform::FileSystem& fs, std::string_view host_path,
                             const storage::CatalogueNames* names = nullptr);

// A refused output, raised as "permission denied" to callers that only know
// numbers.
struct OutputRefused : Failure {
    OutputRefusal why;
    std::string path;
    OutputRefused(OutputRefusal w, std::string p) : Failure(error::permission_denied), why(w), path(std::move(p)) {}
};

// A text file for people, written whole or not at all.
class SafeOutput {
public:
    // Checks the target (OutputRefused when refused) and starts its
    // replacement. Throws Failure.
    SafeOutput(platform::FileSystem& fs, std::string_view host_path, const storage::CatalogueNames* names = nullptr);

    // Text appended here goes to the file in large writes.
    std::string& buffer() { return buffer_; }
    void append(std::string_view text) { buffer_.append(text); flush_if_full(); }
    void flush_if_full();
    // Writes what is left and puts the file in place of the older one.
    // Throws Failure; the older file is then as it was.
    void commit();
    std::uint64_t written() const { return written_ + buffer_.size(); }
    // Without commit, the temporary file goes and the older file stays.

private:
    void flush();
    std::unique_ptr<platform::ReplacementFile> file_;
    std::string buffer_;
    std::uint64_t written_ = 0;
};

}  // namespace velm::utility
