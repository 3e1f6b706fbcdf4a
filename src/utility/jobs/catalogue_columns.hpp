#pragma once
// The columns of a catalogue's spreadsheet: the entry number, every field of
// the entry form in form order (page 1, then page 2 at ADVANCED and above,
// then page 3 at INSURANCE), each headed by the catalogue's own label, then
// the status.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "platform/file_system.hpp"
#include "storage/catalogue_files.hpp"
#include "storage/formats.hpp"
#include "storage/money.hpp"
#include "storage/record_file.hpp"

namespace velm::utility {

// The file of an entry that holds a field.
enum class EntryFile { main, advanced, insurance };

struct CatalogueColumn {
    int page;                      // 1..3: the form page, and so the level that has it
    EntryFile file;
    const storage::FieldSpec& field;
    std::string_view fixed_label;  // the form's own label; empty for a renamable one
    int label = 0;                 // 1..11: the renamable label that heads it
    bool number = false;           // a sum of money: written as a plain decimal
};

inline constexpr std::size_t catalogue_column_count = 21;
extern const std::array<CatalogueColumn, catalogue_column_count> catalogue_columns;

// The entry number column, before the fields.
inline constexpr std::string_view entry_header = "ENTRY";

// The status column, after the fields, and its two values.
inline constexpr std::string_view status_header = "STATUS";
inline constexpr std::string_view status_saved = "saved";
inline constexpr std::string_view status_deleted = "deleted";

// The form pages a level has: 1, 2 above level 2, 3 above level 4.
int pages_of_level(int level);

// The level that has `pages` form pages (1 collector, 3 advanced, 5
// insurance).
int level_with_pages(int pages);

// The heading of every field (in catalogue_columns order), as UTF-8: the
// catalogue's label without its filling blanks. A label that is blank, or
// the same as a fixed heading (ENTRY, STATUS, TYPE ...) or an earlier
// heading, gives way to its default label and then to the default with the
// column's number, so no two headings match (the import tells columns apart
// by them).
using FieldHeadings = std::array<std::string, catalogue_column_count>;
FieldHeadings field_headings(const storage::FieldLabels& labels);

// The header row of a catalogue with `pages` form pages: ENTRY, the
// headings of the fields of those pages, STATUS.
std::vector<std::string> column_headings(const storage::FieldLabels& labels, int pages);

// Headings compared as the import compares them: ASCII letters without
// regard to case, blanks at either end not counting.
bool same_heading(std::string_view a, std::string_view b);

// The page-2 fields are the entry's only while the advanced record's status
// says it holds them (as the form loads them).
inline bool holds_page_two(int status) { return status >= 1 && status <= 11; }

// A stored text without its filling blanks and the zero bytes of a
// never-written field.
std::string_view unfilled(std::string_view stored);

// The catalogue's files a reader of its entries needs, each only when the
// level has it and it is there (a missing one reads as empty records), all
// opened for reading.
struct EntryReader {
    std::unique_ptr<storage::RecordFile> main, advanced, insurance;

    // `names` and `level` as read_catalogue_facts gives them. Throws Failure
    // (53 without a main file).
    EntryReader(platform::FileSystem& fs, const storage::CatalogueNames& names, int level);

    // The stored text of a column for the entry last read (main by the
    // caller, the others by read()); empty when its file holds nothing for
    // it: the page-2 fields count only while the advanced record's status
    // says it holds them, as the form loads them.
    std::string text(const CatalogueColumn& c) const;
    // The same without its filling blanks (unfilled), in place: valid until
    // the next read.
    std::string_view stored(const CatalogueColumn& c) const;

    // Reads entry n of the advanced and insurance files.
    void read(storage::RecordNumber n);
    // Reads entry n of every file; returns its main record's status word.
    int read_entry(storage::RecordNumber n);

    // The status word of the entry's advanced record (0 without one).
    int advanced_status() const;
};

using storage::plain_decimal;  // sums of money, read as everywhere

}  // namespace velm::utility
