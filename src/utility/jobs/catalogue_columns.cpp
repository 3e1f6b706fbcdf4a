/*
 * Describes the columns of a catalogue entry spread over up to three files, reads their values and
 * works out unique headings for them. The column table says which page, file and field each value
 * comes from. EntryReader opens the files the level calls for, is moved to an entry by read() or
 * read_entry(), and then gives values by column. The heading functions go through the same table
 * in the same order, so a heading and a value belong together by position.
 */
#include "utility/jobs/catalogue_columns.hpp"

#include "platform/blank_padding.hpp"
#include "platform/cp437.hpp"
#include "platform/dos_names.hpp"

namespace velm::utility {

using storage::AdvancedRecord;
using storage::EntryRecord;
using storage::InsuranceRecord;

// A row has either a fixed label or the number of a label that can be changed, counted from 1; 0
// means fixed. The order of the rows matters: headings are stored by row, and a row's position can
// become part of its heading.
const std::array<CatalogueColumn, catalogue_column_count> catalogue_columns{{
    {1, EntryFile::main, EntryRecord::type, "TYPE"},
    {1, EntryFile::main, EntryRecord::description, "DESCRIPTION"},
    {1, EntryFile::main, EntryRecord::source_mfgr, "SOURCE/MFGR"},
    {1, EntryFile::main, EntryRecord::year_period, "YEAR/PERIOD"},
    {1, EntryFile::main, EntryRecord::note, {}, 1},
    {1, EntryFile::main, EntryRecord::value, "VALUE", 0, true},
    {2, EntryFile::advanced, AdvancedRecord::condition, {}, 2},
    {2, EntryFile::advanced, AdvancedRecord::variation, {}, 3},
    {2, EntryFile::advanced, AdvancedRecord::other, {}, 4},
    {2, EntryFile::advanced, AdvancedRecord::version, {}, 5},
    {2, EntryFile::advanced, AdvancedRecord::date_purch, {}, 6},
    {2, EntryFile::advanced, AdvancedRecord::orig_cost, {}, 7, true},
    {2, EntryFile::advanced, AdvancedRecord::note_1, {}, 8},
    {2, EntryFile::advanced, AdvancedRecord::note_2, {}, 9},
    {2, EntryFile::advanced, AdvancedRecord::note_3, {}, 10},
    {3, EntryFile::insurance, InsuranceRecord::purch_from, "PURCH. FROM"},
    {3, EntryFile::insurance, InsuranceRecord::address, "ADDRESS"},
    {3, EntryFile::insurance, InsuranceRecord::city_state, "CITY/STATE"},
    {3, EntryFile::insurance, InsuranceRecord::zip, "ZIP"},
    {3, EntryFile::insurance, InsuranceRecord::phone, "PHONE"},
    {3, EntryFile::insurance, InsuranceRecord::misc, {}, 11},
}};

// Cuts blanks and zero bytes off the end, and leaves those inside the text. The length 2 is given
// because the set holds a zero byte, at which a plain literal would end. The result points into
// the text passed in.
std::string_view unfilled(std::string_view stored) {
    const std::size_t end = stored.find_last_not_of(std::string_view(" \0", 2));
    return stored.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// The main file is always opened; the other two stay null when the level does not use them or the
// file is not there, and the methods below allow for that.
EntryReader::EntryReader(platform::FileSystem& fs, const storage::CatalogueNames& names, int level) {
    const auto mode = platform::OpenMode::read_only;
    main = std::make_unique<storage::RecordFile>(fs, names.catalogue_name, EntryRecord::layout, mode);
    if (storage::uses_advanced_file(level) && fs.exists(names.advanced))
        advanced = std::make_unique<storage::RecordFile>(fs, names.advanced, AdvancedRecord::layout, mode);
    if (storage::uses_insurance_file(level) && fs.exists(names.insurance))
        insurance = std::make_unique<storage::RecordFile>(fs, names.insurance, InsuranceRecord::layout, mode);
}

// Gives 0 when there is no advanced file. text() and stored() rely on holds_page_two() refusing
// that 0, as they then use the file without testing the pointer.
int EntryReader::advanced_status() const {
    return advanced ? advanced->record().integer(AdvancedRecord::status) : 0;
}

std::string EntryReader::text(const CatalogueColumn& c) const {
    switch (c.file) {
        case EntryFile::main: return main->record().text(c.field);
        case EntryFile::advanced: return holds_page_two(advanced_status()) ? advanced->record().text(c.field) : std::string();
        case EntryFile::insurance: return insurance ? insurance->record().text(c.field) : std::string();
    }
    return {};
}

// Unlike text(), this copies nothing: the view points into the current record, so it has to be
// used before the next read.
std::string_view EntryReader::stored(const CatalogueColumn& c) const {
    switch (c.file) {
        case EntryFile::main: return unfilled(main->record().text_view(c.field));
        case EntryFile::advanced:
            return holds_page_two(advanced_status()) ? unfilled(advanced->record().text_view(c.field)) : std::string_view();
        case EntryFile::insurance: return insurance ? unfilled(insurance->record().text_view(c.field)) : std::string_view();
    }
    return {};
}

// Leaves the main file where it is, for a caller that has already read entry n there; read_entry()
// moves all of them.
void EntryReader::read(storage::RecordNumber n) {
    if (advanced) advanced->read(n);
    if (insurance) insurance->read(n);
}

int EntryReader::read_entry(storage::RecordNumber n) {
    read(n);
    main->read(n);
    return main->record().integer(EntryRecord::status);
}

int pages_of_level(int level) { return storage::uses_insurance_file(level) ? 3 : storage::uses_advanced_file(level) ? 2 : 1; }

// Answers only 1, 3 or 5, so a level passed through pages_of_level() and back need not come out
// the same.
int level_with_pages(int pages) { return pages >= 3 ? 5 : pages == 2 ? 3 : 1; }

namespace {

using platform::upper_ascii;

}  // namespace

// Outer blanks and the case of ASCII letters do not count, so " Zip" equals "ZIP"; two blank
// headings are equal too.
bool same_heading(std::string_view a, std::string_view b) {
    a = platform::without_outer_blanks(a);
    b = platform::without_outer_blanks(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
    return true;
}

FieldHeadings field_headings(const storage::FieldLabels& labels) {
    FieldHeadings headings;
    // Looks through all fixed labels, even those of later rows that have no heading yet, and
    // through the headings already given before this row. An empty heading counts as taken, which
    // sends a blank label to its default.
    auto taken = [&](std::string_view h, std::size_t before) {
        if (h.empty() || same_heading(h, entry_header) || same_heading(h, status_header)) return true;
        for (const CatalogueColumn& c : catalogue_columns)
            if (c.label == 0 && same_heading(h, c.fixed_label)) return true;
        for (std::size_t i = 0; i < before; ++i)
            if (same_heading(headings[i], h)) return true;
        return false;
    };
    for (std::size_t i = 0; i < catalogue_columns.size(); ++i) {
        const CatalogueColumn& c = catalogue_columns[i];
        if (c.label == 0) {
            headings[i] = std::string(c.fixed_label);
            continue;
        }
        const std::string_view fallback = platform::without_outer_blanks(storage::label_table[static_cast<std::size_t>(c.label - 1)].default_text);
        // Tries the catalogue's own label, then the default, then the default with the column's
        // number. If labels 1 and 2 both read NOTES, column 5 keeps it and column 7 falls back to
        // its default, or to that default followed by 7.
        for (std::string candidate : {cp437::to_utf8(platform::without_outer_blanks(labels[static_cast<std::size_t>(c.label - 1)])),
                                      std::string(fallback), std::string(fallback) + " " + std::to_string(i + 1)}) {
            headings[i] = std::move(candidate);
            if (!taken(headings[i], i)) break;
        }
    }
    return headings;
}

std::vector<std::string> column_headings(const storage::FieldLabels& labels, int pages) {
    // Headings are worked out for all columns before the pages are filtered, so a field has the
    // same heading however many pages are shown.
    const FieldHeadings fields = field_headings(labels);
    std::vector<std::string> headings{std::string(entry_header)};
    for (std::size_t i = 0; i < catalogue_columns.size(); ++i)
        if (catalogue_columns[i].page <= pages) headings.push_back(fields[i]);
    headings.emplace_back(status_header);
    return headings;
}

}  // namespace velm::utility
