#pragma once
// Changes of several files made whole or not at all, whatever cuts them off
// (a failure, a kill, a power cut): a journal beside the files, in 512-byte
// sectors, in one of two forms (doc/FORMATS.md, "Journals of changes").
//
// JournaledFiles stands in front of a file system. Outside a change its
// files read and write straight through. Within one (begin .. commit) their
// writes and cuts are held in memory and read back from there: sector by
// sector, with their old bytes, where the file reached before the change;
// past that, as runs of sectors (an append is one growing buffer).
//
// A small change (its sectors up to JournalBounds::redo_change_bytes: a
// save, F4, an insert) commits in the redo form, waiting for one sync:
//   1. a record of it (the new bytes of every sector it alters, each file's
//      lengths) is appended to the journal's log and synced: from then on
//      the change is on the device;
//   2. its sectors go into the files (there for every reader at once), not
//      synced.
// The log is settled (its files synced, then the journal made void, synced)
// before it grows past JournalBounds::redo_log_bytes or past what a full
// disk lets it (a new log then starts over the journal's first bytes),
// before anything else writes a file it covers (a change through another
// journal or in the rollback form, a write outside a change, a rename, a
// removal, a file written afresh), and at settle(): the close, a hand-over,
// a change of lock. Until then a cut leaves every committed change in the
// log; settling the journal left (settle_journal, at the next open) writes
// its records into the files again, in turn. A log that another process
// left in a journal this one is about to write is settled first.
//
// A larger change (an import's batch of megabytes, which a log would hold
// twice) commits in the rollback form:
//   1. the journal is written: for every sector the change alters, its old
//      bytes and a hash of its new ones, with each file's length before and
//      after, and synced;
//   2. the sectors go into the files and each file is synced: from then on
//      the change is on the device;
//   3. the journal is marked void (its first sector zeros; synced before the
//      files are written outside a change, and at the close).
// A rollback journal found valid at the next open, a change cut off between
// 1 and 3, is looked at: files that hold every new sector had the whole
// change and keep it; otherwise the old sectors go back and the files get
// their old lengths.
//
// So after any cut a file holds all of a change or none of it. The journal
// file itself stays (void) for the next change and is removed by settle().
//
// A change of one sector of one file that keeps the file's length, when no
// log covers the file, is written in place and synced without a journal: a
// device writes a sector whole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "storage/journal_format.hpp"
#include "storage/sector_runs.hpp"

namespace velm::storage {

inline constexpr std::size_t journal_sector = 512;

// The journal of a file's own changes: its name with the extension JNL
// ("VELMXX01.NDX" -> "VELMXX01.JNL").
std::string journal_name_for(std::string_view file_name);

enum class JournalFound {
    none,         // no journal, or one marked void
    kept,         // rollback form: the files hold the whole change: the journal was dropped
    rolled_back,  // rollback form: the change was cut off: its files are as before it
    replayed,     // redo form: the changes its log holds were written into the files again
    damaged,      // a journal cut off before it was whole (the change never began): dropped
    refused,      // it names a file outside its own folder: not acted on, left as it is
};

// Settles the journal `journal_name` that a cut-off process left: rolls a
// rollback journal's change back when its files do not hold all of it, or
// writes a redo journal's records into the files again (the files synced
// after), then makes it void and removes it. Only files beside the journal
// (its drive and folder, no other) are written: a journal that names any
// other is not acted on. Through a JournaledFiles, a journal of its own is
// left to it. Throws Failure when a file cannot be read or written; the
// journal then stays, and the next call settles it.
JournalFound settle_journal(platform::FileSystem& fs, std::string_view journal_name);

// True when a journal lies there whose changes its files do not hold whole
// (nor void, nor a log whose files hold every record it has): a change that
// a cut left, for settle_journal before anyone reads the files. A journal
// of a JournaledFiles's own is none. Never throws.
bool journal_left(platform::FileSystem& fs, std::string_view journal_name);

// When a change takes the redo form, and how far a log grows before it is
// settled. A redo_change_bytes of 0 keeps every change in the rollback form.
struct JournalBounds {
    std::uint64_t redo_change_bytes = 256 * 1024;  // the new bytes of the sectors a change alters
    std::uint64_t redo_log_bytes = 1024 * 1024;    // the records a log holds
};

class JournaledFile;

class JournaledFiles final : public platform::FileSystem {
public:
    explicit JournaledFiles(platform::FileSystem& inner, JournalBounds bounds = {});
    ~JournaledFiles() override;  // settle(), failures ignored
    JournaledFiles(const JournaledFiles&) = delete;
    JournaledFiles& operator=(const JournaledFiles&) = delete;

    platform::FileSystem& inner() { return inner_; }

    // Starts a change whose journal is `journal_name` (a DOS name beside the
    // files, e.g. "VELM.JNL"); within a change it starts a part of it
    // (the name is then not used) that end_part can take back alone.
    // Returns the depth of the part (1 for a change).
    int begin(std::string_view journal_name);
    // Ends the part begun at `depth`: the outermost part commits the change
    // (steps 1 and 2 above). Throws Failure; the files then hold nothing of
    // the change (or, when even putting them back failed, the journal stays
    // valid and the next open puts them back).
    void commit(int depth);
    // Takes back what the part begun at `depth` wrote (the whole change for
    // depth 1), and ends it.
    void take_back(int depth) noexcept;
    // Commits what the change holds so far and goes on with it: before a
    // screen waits for a key, the writes it reports are on the device.
    void commit_so_far();
    bool changing() const { return !parts_.empty(); }

    // Settles every journal this left valid (a log's files synced first),
    // marks it void (synced) and removes it.
    void settle();
    // Forgets every journal without touching it, after a settle() that
    // failed and before the catalogue's lock goes: whoever takes the lock
    // next settles them.
    void let_go() noexcept;
    // settle_journal for a journal that another process may have left; one
    // of this one's own is left as it is (its files hold what it says).
    JournalFound settle_left(std::string_view journal_name);
    // True when `journal_name` is a journal this has written and not yet
    // removed.
    bool own_journal(std::string_view journal_name);

    // Calls `listener` whenever writes that were held are dropped (take_back,
    // a failed commit): caches of what the files held must go. Returns its
    // number for forget_listener.
    int on_take_back(std::function<void()> listener);
    void forget_listener(int number) { listeners_.erase(number); }

    // --- platform::FileSystem -------------------------------------------------
    // Files opened for update, existing or read_only take part in changes;
    // output files (written whole, then renamed or kept) go straight through.
    std::unique_ptr<platform::File> open(std::string_view dos_name, platform::OpenMode mode) override;
    std::unique_ptr<platform::Lock> try_lock(std::string_view dos_name) override { return inner_.try_lock(dos_name); }
    std::unique_ptr<platform::Lock> hold_saves(std::string_view dos_name, platform::SaveHold kind,
                                               std::chrono::milliseconds patience) override {
        return inner_.hold_saves(dos_name, kind, patience);
    }
    std::unique_ptr<platform::ReplacementFile> replace_path(std::string_view host_path) override {
        return inner_.replace_path(host_path);
    }
    std::unique_ptr<platform::File> open_scratch() override { return inner_.open_scratch(); }
    std::optional<platform::FileIdentity> identify_path(std::string_view host_path) override {
        return inner_.identify_path(host_path);
    }
    std::unique_ptr<platform::FileSystem> in_folder(std::string_view host_path) override { return inner_.in_folder(host_path); }
    void rename(std::string_view from, std::string_view to) override;
    void remove(std::string_view dos_name) override;
    void sync_folder(std::string_view dos_name) override { inner_.sync_folder(dos_name); }
    std::unique_ptr<platform::File> open_path(std::string_view host_path, platform::OpenMode mode) override {
        return inner_.open_path(host_path, mode);
    }
    bool make_folder(std::string_view dos_name) override { return inner_.make_folder(dos_name); }
    std::vector<platform::FolderEntry> list_folder(std::string_view dos_name) override {
        return inner_.list_folder(dos_name);
    }
    void remove_folder(std::string_view dos_name) override { inner_.remove_folder(dos_name); }
    bool exists(std::string_view dos_name) override { return inner_.exists(dos_name); }
    std::optional<platform::FileIdentity> identify(std::string_view dos_name) override {
        return inner_.identify(dos_name);
    }
    std::string host_path(std::string_view dos_name) override { return inner_.host_path(dos_name); }

private:
    friend class JournaledFile;
    // What a change holds of one file, for the files that read and write
    // through it.
    struct Sector {
        std::array<std::byte, journal_sector> old_bytes{};  // as the file held it
        std::array<std::byte, journal_sector> bytes{};      // as the change leaves it
    };
    struct Staging {
        bool touched = false;
        std::uint64_t old_size = 0;  // the file's length when the change first touched it
        std::uint64_t size = 0;      // its length now
        std::uint64_t cut = 0;       // the least length it was cut to (old_size when never cut)
        std::map<std::uint64_t, Sector> sectors;  // those that begin before old_size
        SectorRuns grown;  // those past them: zeros where not held, and past size
        // The first sector that held nothing of the file before the change.
        std::uint64_t grown_from() const { return (old_size + journal_sector - 1) / journal_sector; }
    };
    struct Tracked {
        std::string name;  // the DOS name it was opened by, trailing blanks dropped
        std::string key;   // its host path
        std::shared_ptr<platform::File> writer;  // a handle that writes it, kept while it is staged
        Staging staging;
        int users = 0;     // its open files
    };
    // What a part changed of one file, as it was when the part began: the
    // lengths, and each sector before the part first changed it (none: the
    // change held no such sector then); past the old length, where the runs
    // lay and the bytes of their sectors that the part changed. Saved as the
    // part changes them, so that a part costs what it writes, not what the
    // change holds.
    struct SavedStaging {
        bool touched = false;
        std::uint64_t old_size = 0, size = 0, cut = 0;
        std::map<std::uint64_t, std::optional<Sector>> sectors;
        SectorRuns::Layout grown;
        std::map<std::uint64_t, std::array<std::byte, journal_sector>> grown_sectors;
    };
    struct Part {
        std::map<Tracked*, SavedStaging> saved;  // the files the part changed
        std::uint64_t staged = 0;                // staged_ then
    };
    void before_direct_change(const Tracked& t);
    // Before a change within a part alters t's lengths or its sectors from
    // `first` to `last`: saves them for every part that has not yet.
    void before_staged_change(Tracked& t, std::uint64_t first, std::uint64_t last);
    void forget_tracked(Tracked* t) noexcept;
    void release(Tracked& t) noexcept;
    // A journal this writes, by its host path.
    struct Journal {
        std::string name;  // its DOS name
        std::unique_ptr<platform::File> file;
        bool lingering = false;  // may be valid on the device
        bool redo = false;       // lingering as a log of records
        // The files it covers, by host path: for a log, with a handle that
        // syncs each.
        std::map<std::string, std::shared_ptr<platform::File>> covered;
        std::uint64_t mark = 0;      // a log's: every record repeats it
        std::uint64_t end = 0;       // where the log's next record goes
        std::uint64_t sequence = 0;  // the log's records so far
        std::uint64_t length = 0;    // the file's
    };
    struct Altered;
    void write_change();
    void commit_redo(Journal& j, std::vector<Altered>& altered);
    void commit_rollback(Journal& j, std::vector<Altered>& altered);
    static void apply(const Altered& a);
    // What a rollback journal says of the altered files (the hashes only
    // when `hashed`).
    static std::vector<journal::RollbackFile> rollback_files(const std::vector<Altered>& altered, bool hashed);
    // The altered files as before the change, synced.
    static void put_back_synced(const std::vector<Altered>& altered);
    void drop_staging() noexcept;
    void noted_staging() { ++staged_; }
    void told_take_back() noexcept;
    void settle_covering(const std::set<std::string>& keys);
    void settle_one(Journal& j);
    bool log_covers(const std::set<std::string>& keys) const;
    Journal& journal_of(const std::string& name);
    platform::File& journal_file(Journal& j);
    void settle_found_log(Journal& j);
    // Writes bytes of a log at `at` and syncs them.
    void write_log(Journal& j, std::uint64_t at, const journal::Bytes& bytes);
    // Zeros past a log's end, once its records near the journal's length.
    void grow_log(Journal& j) noexcept;
    // Settles the journals a failed commit left (true when there were any).
    bool heal_hot();

    platform::FileSystem& inner_;
    JournalBounds bounds_;
    std::map<std::string, std::shared_ptr<Tracked>> tracked_;  // by host path
    std::vector<Part> parts_;
    std::uint64_t staged_ = 0;  // writes and cuts staged so far
    std::string journal_;  // the DOS name of the change under way's
    std::map<std::string, Journal> journals_;  // by host path
    std::uint64_t next_mark_;
    // Journals that a failed commit could not take back, by host path, with
    // their DOS names: settled before the next change.
    std::map<std::string, std::string> hot_;
    std::map<int, std::function<void()>> listeners_;
    int next_listener_ = 1;
};

// A change (or a part of one) as a scope: begun by the constructor, taken
// back by the destructor unless commit() was called.
class Change {
public:
    Change(JournaledFiles& files, std::string_view journal_name) : files_(files), depth_(files.begin(journal_name)) {}
    ~Change() {
        if (depth_ > 0) files_.take_back(depth_);
    }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    void commit() {
        const int depth = depth_;
        depth_ = 0;
        files_.commit(depth);
    }

private:
    JournaledFiles& files_;
    int depth_;
};

}  // namespace velm::storage
