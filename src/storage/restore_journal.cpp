/*
 * Carries out the last step of a restore so that it can be taken up again after being cut short.
 * The restored files wait under temporary names, and a small journal decides what becomes of them:
 * with a whole journal they are renamed into place and the files it lists are removed, otherwise
 * they are deleted and the catalogue keeps its old files. A slot number for each file ties
 * together the file set, the temporary names and the journal. The journal goes last, so an
 * interrupted run finds it again.
 */
#include "storage/restore_journal.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "platform/blank_padding.hpp"
#include "platform/dos_names.hpp"
#include "storage/journaled_files.hpp"
#include "storage/photo_files.hpp"
#include "storage/settings_file.hpp"

namespace velm::storage {
namespace {

constexpr std::string_view journal_start = "REMOVE";
constexpr std::string_view journal_end = "END";
constexpr std::size_t journal_most_bytes = 4096;

std::string read_small(platform::FileSystem& fs, const std::string& name) {
    auto file = fs.open(name, platform::OpenMode::read_only);
    // Zero bytes are only room for the read; the resize after it cuts the text to what was really
    // read.
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(file->size(), journal_most_bytes)), '\0');
    text.resize(file->read_at(0, std::as_writable_bytes(std::span(text))));
    return text;
}

// The slots a journal names to remove; nothing when it is not whole.
std::optional<std::vector<int>> read_journal(platform::FileSystem& fs, const std::string& name) {
    const std::string text = read_small(fs, name);
    const std::size_t end = text.rfind(journal_end);
    // The end mark is the last thing written, so a journal cut short lacks it and counts as not
    // whole. An empty file fails here too.
    if (end == std::string::npos || text.compare(0, journal_start.size(), journal_start) != 0) return std::nullopt;
    std::vector<int> slots;
    // Each digit is a slot of its own, so slots must stay within 1 to 9: "REMOVE 3 7" gives 3 and
    // 7, but a slot 12 would be read as 1 and 2.
    for (std::size_t i = journal_start.size(); i < end; ++i)
        if (text[i] >= '1' && text[i] <= '9') slots.push_back(text[i] - '0');
    return slots;
}

}  // namespace

std::vector<SetFile> catalogue_file_set(const CatalogueNames& names, const IndexFileNames& index_files) {
    std::vector<SetFile> set = {{1, std::string(platform::without_trailing_blanks(names.catalogue_name))},
                                {2, std::string(platform::without_trailing_blanks(names.advanced))},
                                {3, std::string(platform::without_trailing_blanks(names.insurance))},
                                {4, std::string(platform::without_trailing_blanks(names.parameter))}};
    // An empty name leaves its slot unused instead of moving the later ones up: with the second
    // name empty, the third is still 7. Slot 8 is the settings file's, so there is room for three
    // index files.
    for (std::size_t k = 0; k < index_files.size(); ++k)
        if (!index_files[k].empty()) set.push_back({5 + static_cast<int>(k), std::string(platform::without_trailing_blanks(index_files[k]))});
    set.push_back({8, std::string(settings_file_name)});
    return set;
}

std::string restore_temporary_name(const SetFile& file) {
    // The slot in the extension (R02 for slot 2) keeps files with the same base name apart.
    return platform::with_extension(file.name, "R0" + std::to_string(file.slot));
}

std::string restore_journal_name(const CatalogueNames& names) {
    return platform::with_extension(platform::without_trailing_blanks(names.catalogue_name), "RST");
}

// Call this only when all temporary files are complete: from a whole journal on, the restore is
// finished, not abandoned. Slots 3 and 7 give "REMOVE 3 7", then "END" on the next line; an empty
// list still makes a whole journal.
void write_restore_journal(platform::FileSystem& fs, const CatalogueNames& names, const std::vector<int>& remove) {
    std::string text(journal_start);
    for (int slot : remove) text += ' ' + std::to_string(slot);
    text += "\r\n" + std::string(journal_end) + "\r\n";
    auto file = fs.open(restore_journal_name(names), platform::OpenMode::output);
    file->write_at(0, std::as_bytes(std::span(text.data(), text.size())));
    file->sync();
}

void settle_change_journals(platform::FileSystem& fs, const CatalogueNames& names, const IndexFileNames& index_files) {
    settle_journal(fs, names.journal);
    for (const std::string& index_file : index_files)
        if (!index_file.empty()) settle_journal(fs, journal_name_for(index_file));
}

// Goes by journals alone: temporary files left without one do not make it true.
bool cut_short_work_left(platform::FileSystem& fs, const CatalogueNames& names, const IndexFileNames& index_files) {
    if (fs.exists(restore_journal_name(names)) || journal_left(fs, names.journal)) return true;
    for (const std::string& index_file : index_files)
        if (!index_file.empty() && journal_left(fs, journal_name_for(index_file))) return true;
    return false;
}

RestoreFinish finish_cut_short_restore(platform::FileSystem& fs, const CatalogueNames& names,
                                       const IndexFileNames& index_files) {
    // The files as a whole change left them, before anything replaces them.
    settle_change_journals(fs, names, index_files);
    const std::vector<SetFile> set = catalogue_file_set(names, index_files);
    const std::string journal = restore_journal_name(names);
    const bool journal_there = fs.exists(journal);
    RestoreFinish r;
    // An empty list of slots still counts as a value here, so a restore that removes nothing is
    // finished as well.
    if (const std::optional<std::vector<int>> remove = journal_there ? read_journal(fs, journal) : std::nullopt) {
        for (const SetFile& f : set) {
            const std::string temp = restore_temporary_name(f);
            if (!fs.exists(temp)) continue;  // renamed before the cut
            fs.rename(temp, f.name);
            // Counts the renames of this run only, not those made before a cut.
            ++r.copied;
        }
        for (const SetFile& f : set) {
            // A listed slot that is not in the set, such as that of an unnamed index file, is
            // passed over.
            if (std::find(remove->begin(), remove->end(), f.slot) == remove->end()) continue;
            fs.remove(f.name);
            ++r.removed;
        }
        finish_photo_restore(fs, names, true);
        // Removed for good before the journal that names them goes.
        if (r.removed > 0) fs.sync_folder(journal);
        // Until this point a cut leaves the journal in place, and the next call goes through the
        // same steps again.
        fs.remove(journal);
        r.state = CutShortRestore::finished;
        return r;
    }
    // No whole journal: no temporary file has been renamed on its account, so dropping them all
    // leaves the old files as they were.
    bool found = journal_there;
    if (finish_photo_restore(fs, names, false) != PhotoRestore::none) found = true;
    for (const SetFile& f : set) {
        const std::string temp = restore_temporary_name(f);
        if (!fs.exists(temp)) continue;
        fs.remove(temp);
        found = true;
    }
    if (journal_there) fs.remove(journal);
    // Abandoned also covers leftovers without a journal, such as a lone temporary file or photo
    // folder.
    r.state = found ? CutShortRestore::abandoned : CutShortRestore::none;
    return r;
}

}  // namespace velm::storage
