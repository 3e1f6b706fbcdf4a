#pragma once
// The entries of a catalogue as its spreadsheet holds them: the export
// writes them and the import compares its rows with them.
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"
#include "storage/record_file.hpp"
#include "utility/jobs/catalogue_columns.hpp"
#include "utility/jobs/catalogue_facts.hpp"

namespace velm::utility {

// The page-2 fields are the entry's only while the advanced record's status
// says it holds them (as the form loads them).
inline bool holds_page_two(int status) { return status >= 1 && status <= 11; }

// The catalogue's files read for their entries, each only when the level has
// it and it is there (a missing one reads as empty records); never written.
class CatalogueEntries {
public:
    // Throws Failure when a file that is there cannot be opened.
    CatalogueEntries(platform::FileSystem& fs, const CatalogueFacts& facts);

    // Reads entry n's records; returns the status of its main record.
    int read(RecordNumber n);
    // Reads only entry n's main record; returns its status. text() of the
    // other files' columns is then that of the entry read before.
    int read_main(RecordNumber n);

    // The stored text of a column for the entry read, without its filling
    // blanks (and the zero bytes of a never-written field); empty when its
    // file holds nothing for the entry.
    std::string_view text(const CatalogueColumn& c) const;

    // The status word of the entry's advanced record (0 without one).
    int advanced_status() const;

    // The entry's main record as read.
    const storage::RecordBuffer& main_record() const { return main_->record(); }

private:
    std::unique_ptr<storage::RecordFile> main_, advanced_, insurance_;
};

// A stored text without its filling blanks and the zero bytes of a
// never-written field.
std::string_view unfilled(std::string_view stored);

}  // namespace velm::utility
