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

#include "storage/catalogue_files.hpp"
#include "storage/formats.hpp"
#include "storage/money.hpp"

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

using storage::plain_decimal;  // sums of money, read as everywhere

}  // namespace velm::utility
