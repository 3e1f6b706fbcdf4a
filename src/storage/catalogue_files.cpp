/*
 * Keeps one catalogue's record files, report output and lock, and groups writes of several records
 * into journaled changes. Main and advanced records have a slot each; the parameter, insurance and
 * settings files take turns in a third, so opening one closes another and ends the references to
 * it. Saving an entry fills the record buffers, writes them through a CatalogueChange, links a new
 * entry into the chain and commits last. Journals are settled while the lock covering them is
 * still held, and closing, destruction and a move to another catalogue's lock all keep to that
 * order.
 */
#include "storage/catalogue_files.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "errors/failure.hpp"
#include "platform/cp437.hpp"

namespace velm::storage {

namespace {

JournaledFiles* as_journaled(platform::FileSystem& fs) { return dynamic_cast<JournaledFiles*>(&fs); }

}  // namespace

// A file system that already journals is used as it is; another one is wrapped in a JournaledFiles
// owned here. The reference fs_ is bound from own_journaled_, so own_journaled_ must be declared
// before it in the class.
CatalogueFiles::CatalogueFiles(platform::FileSystem& fs)
    : own_journaled_(as_journaled(fs) ? nullptr : std::make_unique<JournaledFiles>(fs)),
      fs_(own_journaled_ ? *own_journaled_ : *as_journaled(fs)) {
    // Writes a change took back leave no trace in the read-ahead.
    take_back_listener_ = fs_.on_take_back([this] {
        // The listener is not told which file was affected, so every open slot drops its cached
        // records.
        for (RecordFile* f : {main_.get(), advanced_.get(), shared_.get()})
            if (f) f->forget_cached();
    });
}

CatalogueFiles::~CatalogueFiles() {
    // The listener captures this, so it is removed before the members it looks at are destroyed.
    fs_.forget_listener(take_back_listener_);
    // The journals are settled while the lock that covers them is held.
    if (lock_) settle_journals();
}

// Runs from the destructor too, so no exception may get out of it.
void CatalogueFiles::settle_journals() noexcept {
    try {
        fs_.settle();
    } catch (...) {
        // Left valid on the device: whoever takes the lock next settles
        // them, and this one must not touch them after.
        fs_.let_go();
    }
}

void CatalogueFiles::set_names(CatalogueNames names) { names_ = std::move(names); }

const CatalogueNames& CatalogueFiles::current_names() {
    if (!names_) throw Failure{error::bad_file_number};
    return *names_;
}

// Each open first closes what the slot held, as the DOS program did: a
// failing open leaves the slot empty.
RecordFile& CatalogueFiles::open_main_file() {
    // The name is fetched before the slot is emptied: with no names set, the throw leaves the file
    // that was open in place.
    const std::string name = current_names().catalogue_name;
    main_.reset();
    main_ = std::make_unique<RecordFile>(fs_, name, EntryRecord::layout);
    return *main_;
}

RecordFile& CatalogueFiles::open_advanced_file() {
    const std::string name = current_names().advanced;
    advanced_.reset();
    advanced_ = std::make_unique<RecordFile>(fs_, name, AdvancedRecord::layout);
    return *advanced_;
}

// The kind stays none until the open has succeeded, so after a failure shared_as refuses every
// kind. A RecordFile reference got from this slot earlier is dead after the call, whichever kind
// it was.
RecordFile& CatalogueFiles::use_shared(SharedFile kind, std::string_view name, const RecordLayout& layout) {
    shared_.reset();
    shared_kind_ = SharedFile::none;
    shared_ = std::make_unique<RecordFile>(fs_, name, layout);
    shared_kind_ = kind;
    return *shared_;
}

// Reopens even when the slot already holds the parameter file, so the record buffer is a new one
// and a record must be read before it is changed in part.
RecordFile& CatalogueFiles::use_parameter_file() {
    const std::string name = current_names().parameter;
    return use_shared(SharedFile::parameter, name, ParameterRecord::layout);
}

RecordFile& CatalogueFiles::use_insurance_file() {
    const std::string name = current_names().insurance;
    return use_shared(SharedFile::insurance, name, InsuranceRecord::layout);
}

// Unlike use_insurance_file, leaves an insurance file that is already open alone, along with
// whatever its record buffer holds.
RecordFile& CatalogueFiles::keep_insurance_file() {
    if (shared_holds() == SharedFile::insurance) return *shared_;
    return use_insurance_file();
}

RecordFile& CatalogueFiles::use_settings_file() {
    return use_shared(SharedFile::settings, settings_file_name, SettingsRecord::layout);
}

RecordFile& CatalogueFiles::main_file() {
    if (!main_) throw Failure{error::bad_file_number};
    return *main_;
}

RecordFile& CatalogueFiles::advanced_file() {
    if (!advanced_) throw Failure{error::bad_file_number};
    return *advanced_;
}

// Checks the kind as well as the slot, so a caller that expects one file cannot write its record
// into another that has since taken the slot.
RecordFile& CatalogueFiles::shared_as(SharedFile kind) {
    if (!shared_ || shared_kind_ != kind) throw Failure{error::bad_file_number};
    return *shared_;
}

RecordFile& CatalogueFiles::parameter_file() { return shared_as(SharedFile::parameter); }
RecordFile& CatalogueFiles::insurance_file() { return shared_as(SharedFile::insurance); }
RecordFile& CatalogueFiles::settings_file() { return shared_as(SharedFile::settings); }

namespace {
// A threshold rather than a limit: the buffer is written once a finished line brings it to this
// size or past it.
constexpr std::size_t report_write_bytes = 256 * 1024;

// Every character from 32 to 126: eight at a time, each word's bytes
// tested at once (from 128 on, below 32, or 127); a text that does not end
// on a word's end has its last word overlap the one before.
bool printable_ascii(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const auto outside_word = [&](std::size_t at) {
        // memcpy loads the eight bytes whatever their alignment.
        std::uint64_t x = 0;
        std::memcpy(&x, text.data() + at, 8);
        const std::uint64_t del = x ^ (ones * 127);
        // Each term sets the top bit of an offending byte. 0x80 and up has it already; 0x1F less
        // 0x20 gives 0xFF while the top bit of ~0x1F is set; 0x7F becomes 0 in del, and 0 less 1
        // gives 0xFF. 0x41 and 0x7E set nothing. A borrow into the next byte starts only at a byte
        // that is itself flagged, so it can't turn a printable word into a failing one.
        return (x | ((x - ones * 32) & ~x) | ((del - ones) & ~del)) & highs;
    };
    const std::size_t n = text.size();
    std::uint64_t outside = 0;
    // Below eight bytes a word load would run past the text. An empty text counts as printable.
    if (n < 8) {
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            outside |= c < 32 || c > 126;
        }
        return outside == 0;
    }
    for (std::size_t i = 0; i + 8 <= n; i += 8) outside |= outside_word(i);
    // With n = 13 the loop tests bytes 0 to 7 and this call bytes 5 to 12; testing three bytes
    // twice does no harm.
    if (n % 8 != 0) outside |= outside_word(n - 8);
    return outside == 0;
}
}  // namespace

void CatalogueFiles::open_report_file(std::string_view name) {
    // Lines still in the buffer belong to the report open until now, so they are written before it
    // is closed and the write position goes back to 0.
    flush_report();
    report_.reset();
    report_end_ = 0;
    report_ = fs_.open(name, platform::OpenMode::output);
}

void CatalogueFiles::write_report_line(std::string_view text) {
    begin_report_line().append(text);
    end_report_line();
}

// Hands out the buffer shared by all waiting lines, so the caller may only append: what is already
// in it is earlier lines not yet written. A line begun but never ended is cut off here, and
// report_line_start_ marks where the new one starts.
std::string& CatalogueFiles::begin_report_line() {
    if (!report_) throw Failure{error::bad_file_number};
    if (report_line_start_ != no_line) report_lines_.resize(report_line_start_);
    report_line_start_ = report_lines_.size();
    return report_lines_;
}

void CatalogueFiles::end_report_line() {
    if (report_line_start_ == no_line) return;
    // The mark is cleared before flush_report can run, because flush_report cuts the buffer back
    // to a mark still set and would lose the line just finished.
    const std::size_t start = std::exchange(report_line_start_, no_line);
    // A line of printable ASCII (most lines) is its own UTF-8.
    const std::string_view line = std::string_view(report_lines_).substr(start);
    if (!printable_ascii(line)) {
        // The converted text is a string of its own because line is a view into the buffer that
        // replace is about to change.
        const std::string utf8 = cp437::to_utf8(line);
        report_lines_.replace(start, std::string::npos, utf8);
    }
    report_lines_ += '\n';
    if (report_lines_.size() >= report_write_bytes) flush_report();
}

void CatalogueFiles::flush_report() {
    // Only finished lines are written; one still being built is dropped, and its caller's
    // end_report_line then does nothing.
    if (report_line_start_ != no_line) report_lines_.resize(std::exchange(report_line_start_, no_line));
    if (report_lines_.empty() || !report_) return;
    struct Emptied {  // written or not, the lines are gone; the buffer is kept for the next ones
        std::string& lines;
        ~Emptied() { lines.clear(); }
    } emptied{report_lines_};
    report_->write_at(report_end_, std::as_bytes(std::span(report_lines_.data(), report_lines_.size())));
    // Reached only when the write succeeded. After a failed one the position stays, so the next
    // batch goes to the same offset.
    report_end_ += report_lines_.size();
}

bool CatalogueFiles::holds_lock_of(const CatalogueNames& names) {
    // Compares host paths rather than names, so two spellings that lead to the same path count as
    // one lock.
    return lock_ && fs_.host_path(names.lock) == lock_path_;
}

bool CatalogueFiles::lock_catalogue(const CatalogueNames& names) {
    if (holds_lock_of(names)) return true;
    std::string path = fs_.host_path(names.lock);
    // The new lock is taken before the old one is given up, so when another holder has it, false
    // is returned and the catalogue locked until now stays locked.
    std::unique_ptr<platform::Lock> lock = fs_.try_lock(names.lock);
    if (!lock) return false;
    if (lock_) settle_journals();  // the old catalogue's, before its lock goes
    lock_ = std::move(lock);
    lock_path_ = std::move(path);
    locked_names_ = names;
    return true;
}

std::unique_ptr<platform::Lock> CatalogueFiles::hold_saves() {
    // A null result here means that no catalogue is locked, not that the wait failed: the wait
    // itself has no time limit.
    if (!lock_ || !locked_names_) return nullptr;
    return fs_.hold_saves(locked_names_->lock, platform::SaveHold::saving, platform::wait_for_ever);
}

void CatalogueFiles::close_all() {
    // The record files go first, then the report, then the journals, and the lock last. names_ is
    // kept, so the files can be opened again without setting it.
    main_.reset();
    advanced_.reset();
    shared_.reset();
    shared_kind_ = SharedFile::none;
    try {
        flush_report();
    } catch (const Failure&) {  // on the way out there is no screen left to say so
    }
    report_.reset();
    report_end_ = 0;
    report_lines_.clear();
    report_line_start_ = no_line;
    settle_journals();  // a journal left valid is settled at the next open
    lock_.reset();
    lock_path_.clear();
    locked_names_.reset();
}

// --- A change of several records --------------------------------------------

CatalogueChange::CatalogueChange(CatalogueFiles& files)
    : files_(files), depth_(files.journaled().begin(files.names() ? files.names()->journal : std::string())) {}

namespace {

// The record file of `file` (slot 3 must hold it).
RecordFile& record_file_of(CatalogueFiles& files, CatalogueFile file) {
    // Parameter and insurance share a slot, so within one change the caller must bring in the
    // right file before each write; otherwise this throws bad_file_number.
    switch (file) {
        case CatalogueFile::main: return files.main_file();
        case CatalogueFile::advanced: return files.advanced_file();
        case CatalogueFile::parameter: return files.parameter_file();
        case CatalogueFile::insurance: return files.insurance_file();
    }
    throw Failure{error::bad_file_number};
}

}  // namespace

void CatalogueChange::write(CatalogueFile file, RecordNumber n) { record_file_of(files_, file).write(n); }

void CatalogueChange::write_run(CatalogueFile file, RecordNumber first, std::span<const std::byte> records) {
    record_file_of(files_, file).write_run(first, records);
}

void CatalogueChange::commit() {
    // depth_ is zeroed before the call, so a second commit, or an undo after this one, does
    // nothing even if the journal's commit throws.
    const int depth = std::exchange(depth_, 0);
    if (depth > 0) files_.journaled().commit(depth);
}

void CatalogueChange::undo() noexcept {
    const int depth = std::exchange(depth_, 0);
    if (depth > 0) files_.journaled().take_back(depth);
}

// --- Parameters -------------------------------------------------------------

FieldLabels default_labels() {
    FieldLabels labels;
    for (std::size_t i = 0; i < label_count; ++i) labels[i] = std::string(label_table[i].default_text);
    return labels;
}

std::string_view level_name(int level) {
    struct Band {
        int below;
        std::string_view name;
    };
    static constexpr Band bands[] = {{2, "COLLECTOR"}, {4, "ADVANCED"}, {6, "INSURANCE"}};
    // The first band whose bound lies above the level wins, so the bounds must ascend: 1 gives
    // COLLECTOR, 2 and 3 ADVANCED, 5 INSURANCE, and 6 or more falls through to NOT SET.
    for (const Band& b : bands)
        if (level < b.below) return b.name;
    return "NOT SET";
}

std::string label_from_record(const RecordBuffer& record, const LabelSpec& spec) {
    std::string stored = record.text(spec.stored);
    // Read as unsigned so that bytes from 128 up compare as 128 to 255 and not as negative
    // numbers. An empty text gives 0 here.
    const auto first = static_cast<unsigned char>(stored[0]);
    if (first < spec.lowest_first_byte || first > spec.highest_first_byte) return std::string(spec.default_text);
    return stored;
}

namespace {

// The newest entry as stored: raised to 1 when below 1, and taken as 1 when it
// is too large to be an entry number (only a damaged file holds that).
RecordNumber newest_entry_from(double stored) {
    if (stored < 1.0) return 1;
    try {
        return record_number_from(stored);
    } catch (const Failure&) {
        return 1;
    }
}

}  // namespace

Parameters read_parameters(CatalogueFiles& files) {
    // The parameter file must already be in the shared slot. All its records pass through one
    // buffer, so each value is taken out before the next read replaces it.
    RecordFile& file = files.parameter_file();
    RecordBuffer& rec = file.record();
    Parameters p;
    file.read(parameter_records::counts);
    p.level = rec.integer(ParameterRecord::level);
    p.entry_count = rec.double_number(ParameterRecord::entry_count);
    file.read(parameter_records::unused_4);
    file.read(parameter_records::newest);
    p.last_entry = newest_entry_from(rec.single(ParameterRecord::last_entry));
    // label_table is in label order, which is also the order they are read in.
    for (std::size_t i = 0; i < label_count; ++i) {
        file.read(label_table[i].record);
        p.labels[i] = label_from_record(rec, label_table[i]);
    }
    return p;
}

Parameters open_catalogue(CatalogueFiles& files, const CatalogueNames& names) {
    // The parameter file is read first because its level decides which other files are opened.
    // With an insurance level, the insurance file then takes over the shared slot, and
    // parameter_file() throws until use_parameter_file is called again.
    files.set_names(names);
    files.use_parameter_file();
    Parameters p = read_parameters(files);
    // More records than entry numbers: no entry of this program's could be
    // there, and nothing reads on to find out.
    if (files.open_main_file().whole_record_count() > max_record_number) throw Failure{error::bad_record_number};
    if (uses_advanced_file(p.level)) files.open_advanced_file();
    if (uses_insurance_file(p.level)) files.use_insurance_file();
    return p;
}

void store_level(CatalogueFiles& files, std::int16_t level) {
    RecordFile& file = files.use_parameter_file();
    // The counts record holds the entry count as well as the level, so it is read first and only
    // the level is changed. The shared slot is left holding the parameter file, whatever was in it
    // before.
    file.read(parameter_records::counts);
    file.record().set_integer(ParameterRecord::level, level);
    file.write(parameter_records::counts);
}

namespace {

void set_entry_count(RecordBuffer& rec, double count) { rec.set_double_number(ParameterRecord::entry_count, count); }

void set_newest_entry(RecordBuffer& rec, RecordNumber entry) {
    rec.set_single(ParameterRecord::last_entry, static_cast<double>(checked_record_number(entry)));
    rec.set_text(ParameterRecord::last_entry_blanks, "");
}

}  // namespace

void store_entry_count(CatalogueFiles& files, double count) {
    RecordFile& file = files.use_parameter_file();
    file.read(parameter_records::counts);
    set_entry_count(file.record(), count);
    file.write(parameter_records::counts);
}

void store_newest_entry(CatalogueFiles& files, RecordNumber entry) {
    // Checked before the file is opened, so a number out of range fails without closing what the
    // shared slot holds.
    checked_record_number(entry);
    RecordFile& file = files.use_parameter_file();
    file.read(parameter_records::newest);
    set_newest_entry(file.record(), entry);
    file.write(parameter_records::newest);
}

void set_new_entry_links(RecordBuffer& entry, RecordNumber last_entry, RecordNumber n) {
    entry.set_single(EntryRecord::prev_entry, static_cast<double>(checked_record_number(last_entry)));
    // The newest entry's next link points to itself. Entry 8 added after 7 gets prev 7 and next 8;
    // a later entry 9 changes that next to 9.
    entry.set_single(EntryRecord::next_entry, static_cast<double>(checked_record_number(n)));
}

void chain_new_entry(CatalogueFiles& files, CatalogueChange& change, RecordNumber last_entry, RecordNumber n,
                     double entry_count) {
    chain_new_entries(files, change, last_entry, n, n, entry_count);
}

void chain_new_entries(CatalogueFiles& files, CatalogueChange& change, RecordNumber last_entry, RecordNumber first,
                       RecordNumber last, double entry_count) {
    checked_record_number(first);
    checked_record_number(last);
    // Adding 8 to 10 after 7 sets entry 7's next to 8. When last_entry is itself one of the new
    // entries, as for entry 1 in an empty catalogue whose newest entry reads as 1, its record
    // already has its links and is left alone. Links among the new entries are the caller's work.
    if (last_entry < first || last_entry > last) {
        RecordFile& main = files.main_file();
        // This read replaces the main file's record buffer, so anything needed from the new entry
        // must be taken out beforehand.
        main.read(last_entry);
        main.record().set_single(EntryRecord::next_entry, static_cast<double>(first));
        change.write(CatalogueFile::main, last_entry);
    }
    // Puts the insurance file out of the shared slot, so insurance records of the same change must
    // be written before this point.
    RecordFile& parameters = files.use_parameter_file();
    parameters.read(parameter_records::newest);
    set_newest_entry(parameters.record(), last);
    change.write(CatalogueFile::parameter, parameter_records::newest);
    // Both records use the same buffer, so the newest-entry record is written before the counts
    // are read over it.
    parameters.read(parameter_records::counts);
    set_entry_count(parameters.record(), entry_count);
    change.write(CatalogueFile::parameter, parameter_records::counts);
}

// --- Saving an entry ----------------------------------------------------------

KeyTexts key_texts(const RecordBuffer& main) {
    return {main.text(EntryRecord::type), main.text(EntryRecord::description), main.text(EntryRecord::source_mfgr)};
}

namespace {

// A new entry's record starts with nothing of another entry in its
// reserved bytes.
void clear_reserved(RecordBuffer& record) {
    // Fields of other kinds keep what the buffer holds; filling the page has to set them.
    for (const FieldSpec& f : record.layout().fields)
        if (f.kind == FieldKind::reserved) std::fill_n(record.bytes(f).begin(), f.width, std::byte{0});
}

void fill_record(const FillPage& fill, int page, RecordBuffer& record, const FieldSpec& status) {
    record.set_integer(status, entry_status::in_use);
    fill(page, record);
}

}  // namespace

KeyTexts save_entry_records(CatalogueFiles& files, const EntrySave& save, const FillPage& fill) {
    const RecordNumber n = save.entry;
    // All the writes below belong to this one change, and a throw on the way leaves before commit
    // is reached. For an existing entry the advanced and main buffers are not read here, so they
    // must already hold entry n.
    CatalogueChange change(files);
    if (uses_advanced_file(save.level)) {
        fill_record(fill, 2, files.advanced_file().record(), AdvancedRecord::status);
        change.write(CatalogueFile::advanced, n);
    }
    if (uses_insurance_file(save.level)) {
        // Opening gives an empty-handed buffer, so an existing entry's record is read back before
        // the page is filled in; what the page does not set is then kept.
        RecordFile& insurance = files.use_insurance_file();
        if (save.new_entry) clear_reserved(insurance.record());
        else insurance.read(n);
        fill_record(fill, 3, insurance.record(), InsuranceRecord::status);
        change.write(CatalogueFile::insurance, n);
    }
    RecordBuffer& entry = files.main_file().record();
    if (save.new_entry) {
        clear_reserved(entry);
        set_new_entry_links(entry, save.last_entry, n);
    }
    fill_record(fill, 1, entry, EntryRecord::status);
    change.write(CatalogueFile::main, n);
    // Taken before chaining, which reads the previous entry into this same buffer; afterwards the
    // keys would be that entry's.
    KeyTexts keys = key_texts(entry);
    if (save.new_entry) chain_new_entry(files, change, save.last_entry, n, save.entry_count);
    change.commit();
    return keys;
}

}  // namespace velm::storage
