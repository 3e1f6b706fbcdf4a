/*
 * Serves a catalogue's entries column by column from up to three files opened read-only. A read
 * loads an entry's records into the files' buffers, and text() then picks the buffer by the
 * column's file and trims it. So a read has to come before text(), and the next read replaces what
 * text() looked at.
 */
#include "utility/jobs/catalogue_entries.hpp"

namespace velm::utility {

using storage::EntryRecord;

std::string_view unfilled(std::string_view stored) {
    // The length 2 is needed: without it the literal would end at its zero byte and only blanks be
    // trimmed. "AB \0\0" gives "AB"; a text of nothing but filling gives npos and so an empty
    // view.
    const std::size_t end = stored.find_last_not_of(std::string_view(" \0", 2));
    return stored.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

CatalogueEntries::CatalogueEntries(platform::FileSystem& fs, const CatalogueFacts& facts) {
    const auto& names = facts.names;
    const auto mode = platform::OpenMode::read_only;
    main_ = std::make_unique<storage::RecordFile>(fs, names.catalogue_name, EntryRecord::layout, mode);
    const int level = facts.parameters.level;
    if (storage::uses_advanced_file(level) && fs.exists(names.advanced))
        advanced_ = std::make_unique<storage::RecordFile>(fs, names.advanced, storage::AdvancedRecord::layout, mode);
    if (storage::uses_insurance_file(level) && fs.exists(names.insurance))
        insurance_ = std::make_unique<storage::RecordFile>(fs, names.insurance, storage::InsuranceRecord::layout, mode);
}

int CatalogueEntries::read_main(RecordNumber n) {
    main_->read(n);
    return main_->record().integer(EntryRecord::status);
}

int CatalogueEntries::read(RecordNumber n) {
    if (advanced_) advanced_->read(n);
    if (insurance_) insurance_->read(n);
    return read_main(n);
}

int CatalogueEntries::advanced_status() const {
    return advanced_ ? advanced_->record().integer(storage::AdvancedRecord::status) : 0;
}

std::string_view CatalogueEntries::text(const CatalogueColumn& c) const {
    switch (c.file) {
        case EntryFile::main: return unfilled(main_->record().text_view(c.field));
        case EntryFile::advanced:
            // Also guards the pointer: without an advanced file the status is 0, which holds no
            // page two.
            if (!holds_page_two(advanced_status())) return {};
            return unfilled(advanced_->record().text_view(c.field));
        case EntryFile::insurance: return insurance_ ? unfilled(insurance_->record().text_view(c.field)) : std::string_view();
    }
    return {};
}

}  // namespace velm::utility
