/*
 * Decides whether a path may be overwritten, and writes a text file to it through a replacement
 * that takes effect at commit. The decision goes from cheap to costly: first the name alone, then
 * whether anything exists there, then the identity of that file against the catalogue and backup
 * files. SafeOutput makes this decision in its constructor, before the replacement is started.
 * After that, text gathers in a buffer and goes out in blocks, and commit writes the remainder
 * before putting the file in place.
 */
#include "utility/jobs/safe_output.hpp"

#include <algorithm>
#include <vector>

#include "index/key_indexes.hpp"
#include "storage/restore_journal.hpp"
#include "utility/jobs/backups.hpp"
#include "utility/jobs/rebuild.hpp"
#include "utility/jobs/report_text.hpp"

namespace velm::utility {
namespace {

constexpr std::size_t flush_bytes = 1 << 20;

// Whole names a catalogue's folder keeps whatever their extension.
constexpr std::array<std::string_view, 1> catalogue_file_names{backup_list_name};

std::string_view last_part(std::string_view path) {
    // Both separators count, since a host path may use either; a path without one is a name
    // already.
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

bool has_catalogue_extension(std::string_view name) {
    // The last dot decides: "LIST.DAT.TXT" has the extension TXT and passes, while "list.dat" is
    // raised to DAT and is found.
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return false;
    const std::string extension = upper(name.substr(dot + 1));
    return std::find(catalogue_extensions.begin(), catalogue_extensions.end(), extension) != catalogue_extensions.end();
}

bool is_catalogue_file_name(std::string_view name) {
    const std::string whole = upper(name);
    return has_catalogue_extension(name) ||
           std::find(catalogue_file_names.begin(), catalogue_file_names.end(), whole) != catalogue_file_names.end();
}

// The DOS names of the files a catalogue may have, wherever they are: its
// set, the lock, the restore's journal and copies, the rebuild's temporary
// index files and sort scratch file.
std::vector<std::string> names_of(const storage::CatalogueNames& names) {
    std::vector<std::string> all;
    const storage::IndexFileNames indexes = index::index_file_names(names.catalogue_name);
    for (const storage::SetFile& f : storage::catalogue_file_set(names, indexes)) {
        all.push_back(f.name);
        all.push_back(storage::restore_temporary_name(f));
    }
    // An index slot may have an empty name; it has no temporary file to add.
    for (const std::string& f : indexes)
        if (!f.empty()) all.push_back(temporary_index_name(f));
    if (std::string scratch = sort_scratch_name(names.catalogue_name); !scratch.empty()) all.push_back(std::move(scratch));
    all.push_back(names.lock);
    all.push_back(storage::restore_journal_name(names));
    return all;
}

bool same_file(const platform::FileIdentity& a, const platform::FileIdentity& b) {
    // Inode numbers are unique within one device, so both parts must agree.
    return a.device == b.device && a.inode == b.inode;
}

}  // namespace

bool names_catalogue_file(std::string_view host_path) { return is_catalogue_file_name(last_part(host_path)); }

OutputRefusal output_refusal(platform::FileSystem& fs, std::string_view host_path, const storage::CatalogueNames* names) {
    if (names_catalogue_file(host_path)) return OutputRefusal::catalogue_name;
    const std::optional<platform::FileIdentity> target = fs.identify_path(host_path);
    // With nothing at the path there is no file to overwrite, and the name has passed already.
    if (!target) return OutputRefusal::none;
    auto is_target = [&](const std::string& dos_name) {
        const std::optional<platform::FileIdentity> id = fs.identify(dos_name);
        // A name from the list that has no file behind it matches nothing, so names_of may list
        // files that do not exist.
        return id && same_file(*id, *target);
    };
    // These are looked up by name because they may lie outside the working folder, which the next
    // loop lists.
    if (names)
        for (const std::string& n : names_of(*names))
            if (is_target(n)) return OutputRefusal::catalogue_file;
    for (const platform::FolderEntry& e : fs.list_folder({}))
        if (!e.folder && is_catalogue_file_name(e.name) && is_target(e.name)) return OutputRefusal::catalogue_file;
    for (const platform::FolderEntry& b : fs.list_folder(backup_root)) {
        if (!b.folder) continue;
        const std::string folder = std::string(backup_root) + "\\" + b.name;
        // Inside a backup every plain file is compared, whatever its extension; the search goes
        // one folder deep, as in BACKUP\NAME\FILE.
        for (const platform::FolderEntry& f : fs.list_folder(folder))
            if (!f.folder && is_target(folder + "\\" + f.name)) return OutputRefusal::catalogue_file;
    }
    return OutputRefusal::none;
}

SafeOutput::SafeOutput(platform::FileSystem& fs, std::string_view host_path, const storage::CatalogueNames* names) {
    if (const OutputRefusal why = output_refusal(fs, host_path, names); why != OutputRefusal::none)
        throw OutputRefused(why, std::string(host_path));
    file_ = fs.replace_path(host_path);
}

void SafeOutput::flush_if_full() {
    // Text added through buffer() does not pass this test by itself, so a caller using it must
    // call this between pieces to keep the buffer small.
    if (buffer_.size() >= flush_bytes) flush();
}

void SafeOutput::flush() {
    file_->write_at(written_, std::as_bytes(std::span(buffer_.data(), buffer_.size())));
    // The offset moves by what leaves the buffer, so written() gives the same total before and
    // after a flush.
    written_ += buffer_.size();
    buffer_.clear();
}

void SafeOutput::commit() {
    flush();
    file_->commit();
}

}  // namespace velm::utility
