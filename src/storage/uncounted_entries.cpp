#include "storage/uncounted_entries.hpp"

#include <vector>

namespace velm::storage {
namespace {

bool saved_entry(int status) { return status == entry_status::in_use || status == entry_status::deleted; }

// The entries among the main file's whole records past the count, in order.
std::vector<RecordNumber> entries_past(RecordFile& main, RecordNumber entry_count) {
    std::vector<RecordNumber> found;
    const RecordNumber records = main.whole_record_count();
    for (RecordNumber n = entry_count + 1; n <= records; ++n) {
        main.read(n);
        if (saved_entry(main.record().integer(EntryRecord::status))) found.push_back(n);
    }
    return found;
}

// Entry n's own links as a new entry's save writes them: back to the
// newest entry before it, forward to itself.
void link_back(CatalogueChange& change, RecordFile& main, RecordNumber last_entry, RecordNumber n) {
    main.read(n);
    RecordBuffer& entry = main.record();
    if (entry.single(EntryRecord::prev_entry) == static_cast<double>(last_entry) &&
        entry.single(EntryRecord::next_entry) == static_cast<double>(n))
        return;
    set_new_entry_links(entry, last_entry, n);
    change.write(CatalogueFile::main, n);
}

// Slot 3 as it was before the parameter writes.
void hold_again(CatalogueFiles& files, SharedFile held) {
    if (held == SharedFile::insurance && files.shared_holds() != held) files.use_insurance_file();
}

}  // namespace

std::optional<CountedEntries> take_in_entries_past_count(CatalogueFiles& files, RecordNumber entry_count,
                                                         RecordNumber last_entry) {
    RecordFile& main = files.main_file();
    const std::vector<RecordNumber> found = entries_past(main, entry_count);
    if (found.empty()) return std::nullopt;
    const SharedFile held = files.shared_holds();
    CountedEntries r{found.back(), last_entry, static_cast<int>(found.size())};
    CatalogueChange change(files);
    {
        RecordNumber counted = entry_count;
        for (const RecordNumber n : found) {
            // One the newest entry names already got its link before the cut.
            if (n <= r.last_entry) continue;
            link_back(change, main, r.last_entry, n);
            chain_new_entry(files, change, r.last_entry, n, static_cast<double>(n));
            r.last_entry = counted = n;
        }
        if (counted < r.entry_count) {
            RecordFile& parameters = files.use_parameter_file();
            parameters.read(parameter_records::counts);
            parameters.record().set_double_number(ParameterRecord::entry_count, static_cast<double>(r.entry_count));
            change.write(CatalogueFile::parameter, parameter_records::counts);
        }
    }
    change.commit();  // a failure: the next use of slot 3 opens what it needs
    hold_again(files, held);
    return r;
}

}  // namespace velm::storage
