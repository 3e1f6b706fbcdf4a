#pragma once
// The open files of the program and the operations on a catalogue's file
// set: opening it, its parameters, and the stores and links that the level
// selection and the entry form need.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "storage/catalogue_names.hpp"
#include "storage/journaled_files.hpp"
#include "storage/formats.hpp"
#include "storage/record_file.hpp"

namespace velm::storage {

// What slot 3 holds: one of three files, opening one closes the other.
enum class SharedFile { none, settings, parameter, insurance };

// The four file slots: 1 main file, 2 advanced file, 3 the settings,
// parameter or insurance file, 4 the report file. Opening a slot closes what
// it held. Every failure is a Failure with the mapped error number.
//
// The files are opened through a JournaledFiles (the one given, or one of
// its own over the file system given), so that a CatalogueChange makes its
// writes whole or not at all; index stores built over journaled() share it.
class CatalogueFiles {
public:
    explicit CatalogueFiles(platform::FileSystem& fs);
    ~CatalogueFiles();
    CatalogueFiles(const CatalogueFiles&) = delete;
    CatalogueFiles& operator=(const CatalogueFiles&) = delete;

    platform::FileSystem& file_system() { return fs_; }
    JournaledFiles& journaled() { return fs_; }

    // The derived names of the catalogue in use; the open_/use_ operations
    // below open files under these names only. Until set they raise
    // Failure{52}.
    void set_names(CatalogueNames names);
    const std::optional<CatalogueNames>& names() const { return names_; }

    // Slot 1, 236-byte records.
    RecordFile& open_main_file();
    // Slot 2, 340-byte records.
    RecordFile& open_advanced_file();
    // Slot 3, 14-byte records.
    RecordFile& use_parameter_file();
    // Slot 3, 170-byte records.
    RecordFile& use_insurance_file();
    // Slot 3 as the insurance file: the one it holds, or opened as above.
    RecordFile& keep_insurance_file();
    // Slot 3, "VELM.BMS", 22-byte records.
    RecordFile& use_settings_file();

    // The file a slot holds now. Failure{52} (bad file number) when it holds
    // nothing, or for slot 3 another of its three files.
    RecordFile& main_file();
    RecordFile& advanced_file();
    RecordFile& parameter_file();
    RecordFile& insurance_file();
    RecordFile& settings_file();

    // Slot 4: the report file, a text file for people, written line by line
    // as UTF-8 with LF line ends. Opening creates the file or empties it;
    // the one open before is closed first (a failing open leaves none open).
    void open_report_file(std::string_view name);
    // Appends one line of code page 437 text. The lines are gathered and go
    // to the operating system in large writes (a listing of a million
    // entries makes a few thousand, not millions): when enough are
    // gathered, at flush_report, and when the file is closed. Failure{52}
    // when no report file is open.
    void write_report_line(std::string_view text);
    // write_report_line of a line built in place: what is appended to the
    // string begin_report_line returns (the lines gathered), up to
    // end_report_line, is the line. A line begun and never ended (its
    // building failed) goes at the next begin or flush, unwritten.
    std::string& begin_report_line();
    void end_report_line();
    // What is gathered goes to the operating system now. A failing write
    // raises its number; the lines it held are dropped, so that the next
    // flush does not fail on them again.
    void flush_report();
    bool report_open() const { return report_ != nullptr; }

    bool main_open() const { return main_ != nullptr; }
    bool advanced_open() const { return advanced_ != nullptr; }
    SharedFile shared_holds() const { return shared_ ? shared_kind_ : SharedFile::none; }

    // The catalogue lock: one window changes a catalogue at a time. Takes the
    // lock of the catalogue the names give (their lock file) unless it is
    // held already; the lock held before is dropped only once the new one is
    // taken. Returns false, keeping what it held, when another holder has it.
    // Throws Failure when the lock file cannot be opened or made.
    bool lock_catalogue(const CatalogueNames& names);
    // The names of the catalogue whose lock is held; none while none is.
    const std::optional<CatalogueNames>& locked_names() const { return locked_names_; }
    // True when the lock held is the one of these names (the same lock file).
    bool holds_lock_of(const CatalogueNames& names);

    // The save lock of the catalogue whose lock is held, taken alone for
    // one change: while it lives, jobs that read the catalogue beside this
    // window (an export, a backup) wait, so that none sees the change half
    // made. A change holds it from its first write to its last (the keys
    // included) and gives it up before the error screens. Waits for the
    // readers to finish. Null while no catalogue lock is held. Throws
    // Failure when the lock file cannot be opened.
    std::unique_ptr<platform::Lock> hold_saves();

    // Closes every slot and drops the catalogue lock (at exit, on a signal
    // and before a hand-over); report lines still gathered are written
    // first, as far as they can be, and the journals are settled.
    void close_all();

private:
    const CatalogueNames& current_names();
    // Settles the journals (a log's files synced, the journals made void and
    // removed); a failure leaves them to the next holder of the lock.
    void settle_journals() noexcept;
    RecordFile& use_shared(SharedFile kind, std::string_view name, const RecordLayout& layout);
    RecordFile& shared_as(SharedFile kind);

    std::unique_ptr<JournaledFiles> own_journaled_;  // when the file system given is not one
    JournaledFiles& fs_;
    int take_back_listener_ = 0;
    std::optional<CatalogueNames> names_;
    std::unique_ptr<RecordFile> main_;
    std::unique_ptr<RecordFile> advanced_;
    std::unique_ptr<RecordFile> shared_;
    SharedFile shared_kind_ = SharedFile::none;
    std::unique_ptr<platform::File> report_;
    std::uint64_t report_end_ = 0;
    std::string report_lines_;  // gathered, not yet written
    static constexpr std::size_t no_line = std::string::npos;
    std::size_t report_line_start_ = no_line;  // of the line begun in report_lines_
    std::unique_ptr<platform::Lock> lock_;
    std::string lock_path_;  // the host path of the lock file held
    std::optional<CatalogueNames> locked_names_;
};

// The file of a catalogue that a change writes to.
enum class CatalogueFile { main, advanced, parameter, insurance };

// The record writes of one change to a catalogue (a save, the taking in of
// entries), made whole or not at all: they reach the files only at
// commit(), through the catalogue's journal (names().journal), and
// read back from the change until then. Begun within another change (a
// save's records within the entry form's save with its keys) it is a part
// of that one: its commit leaves the writing to the outer change, and its
// undo takes back its own writes only.
class CatalogueChange {
public:
    explicit CatalogueChange(CatalogueFiles& files);
    ~CatalogueChange() { undo(); }
    CatalogueChange(const CatalogueChange&) = delete;
    CatalogueChange& operator=(const CatalogueChange&) = delete;

    // Writes the record buffer of `file` as record n (slot 3 must hold that
    // file). Throws Failure like RecordFile::write.
    void write(CatalogueFile file, RecordNumber n);
    // Writes whole records, back to back, as records first, first + 1, ...
    // of `file` in one write (RecordFile::write_run).
    void write_run(CatalogueFile file, RecordNumber first, std::span<const std::byte> records);

    // Puts the change on the device, whole (a part: leaves it to the outer
    // change). Throws Failure; the files then hold nothing of it.
    void commit();

    // Takes back every write of this change (or part) that was not
    // committed. Never throws.
    void undo() noexcept;

private:
    CatalogueFiles& files_;
    int depth_;  // 0 once committed or undone
};

// --- Parameters -------------------------------------------------------------

// Field labels; label k at index k - 1, each exactly label_widths[k - 1] wide.
using FieldLabels = std::array<std::string, label_count>;

FieldLabels default_labels();

struct Parameters {
    int level = 0;              // 1 collector, 3 advanced, 5 insurance; any value kept
    double entry_count = 0;     // the highest entry made so far
    RecordNumber last_entry = 1;  // the newest entry, for the links
    FieldLabels labels = default_labels();
};

// "COLLECTOR" below 2, "ADVANCED" below 4, "INSURANCE" below 6, else "NOT SET".
std::string_view level_name(int level);
// The level's files: the advanced file above 2, the insurance file above 4.
inline bool uses_advanced_file(int level) { return level > 2; }
inline bool uses_insurance_file(int level) { return level > 4; }

// Reads the parameters from the open parameter file (slot 3): level and
// entry count from record 1, record 4 read and ignored, the newest entry from
// record 5 (below 1, or too large to be an entry number, it is 1; a fraction
// is rounded), then labels 1, 2-10 and 11, each falling back to its default
// when its first byte is outside the stored range. Never fails on the values.
Parameters read_parameters(CatalogueFiles& files);

// One label from the record that holds it (see label_table).
std::string label_from_record(const RecordBuffer& record, const LabelSpec& spec);

// Opens the catalogue set for the names: sets them, use_parameter_file,
// read_parameters, open_main_file (a main file of more whole records than
// entry numbers, 16,777,216, is Failure{63}), open_advanced_file when the
// level is above 2, use_insurance_file when above 4. Slot 3 then holds the insurance file at
// levels above 4, the parameter file otherwise. (The key indexes are opened by
// the caller between deriving the names and this.)
Parameters open_catalogue(CatalogueFiles& files, const CatalogueNames& names);

// Read-modify-writes of the parameter file; each first does
// use_parameter_file, so slot 3 holds the parameter file afterwards.
void store_level(CatalogueFiles& files, std::int16_t level);           // record 1, bytes 0-1
void store_entry_count(CatalogueFiles& files, double count);           // record 1, bytes 2-9
void store_newest_entry(CatalogueFiles& files, RecordNumber entry);    // record 5, bytes 2-9

// The links of new entry n in its main record: prev_entry = last_entry (the
// newest entry so far), next_entry = n (the newest points at itself).
void set_new_entry_links(RecordBuffer& entry, RecordNumber last_entry, RecordNumber n);

// Makes new entry n, whose own records are written already, the newest
// entry, within `change`: main record last_entry points forward to n
// (unless it is n), then parameter record 5 holds n as the newest entry, then
// parameter record 1 holds entry_count. Slot 3 holds the parameter file
// afterwards; the main record buffer holds record last_entry.
void chain_new_entry(CatalogueFiles& files, CatalogueChange& change, RecordNumber last_entry, RecordNumber n,
                     double entry_count);

// The same for a run of new entries first..last, written already, each
// linked back to the one before it and forward to the one after it (the
// last to itself): main record last_entry points forward to first (unless
// it lies within the run, which wrote it), then last is the newest entry,
// then the count.
void chain_new_entries(CatalogueFiles& files, CatalogueChange& change, RecordNumber last_entry, RecordNumber first,
                       RecordNumber last, double entry_count);

// --- Saving an entry ----------------------------------------------------------

// The texts the key indexes are kept on: type, description, source_mfgr.
using KeyTexts = std::array<std::string, 3>;
KeyTexts key_texts(const RecordBuffer& main);

// One save of an entry (the entry form's F5, an import's row).
struct EntrySave {
    RecordNumber entry = 0;
    bool new_entry = false;      // chained as the newest entry and counted
    int level = 0;               // the catalogue's level: which of its files the entry has
    RecordNumber last_entry = 1; // new entries: the newest entry so far
    double entry_count = 0;      // new entries: the count to store with it
};

// Sets the fields of form page 1, 2 or 3 in the record buffer of its file.
// The buffer holds, when it is called, what the save keeps of the record and
// the status 2 (in use), which it may change.
using FillPage = std::function<void(int page, RecordBuffer& record)>;

// Saves an entry, the one path of every save: the entry's own records (the
// advanced record at levels above 2, the insurance record above 4, the main
// record), then, for a new entry, the chain: the newest entry's link, the
// newest entry and the count. All of it is one CatalogueChange, whole or not
// at all across failures, kills and power cuts: a failure is thrown again
// with the catalogue as before the save. Called within a change (the entry
// form's, which holds the keys as well) it is a part of that one. A new entry's records start with
// zero reserved bytes and its main record with the new links; an entry saved
// again keeps the stored bytes of its insurance record and what the main
// record buffer holds of it (the entry as loaded: links, reserved bytes).
// Returns the key texts of the main record written. Slot 3 holds the
// parameter file afterwards for a new entry, else the insurance file at
// levels above 4.
KeyTexts save_entry_records(CatalogueFiles& files, const EntrySave& save, const FillPage& fill);

}  // namespace velm::storage
