// Saves that lose nothing: every write of a save failing in turn, the entry
// count after each save, the key indexes after every kind of save, and the
// bytes a save does not set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "app/key_indexes.hpp"
#include "app/trampoline.hpp"
#include "errors/failure.hpp"
#include "index/index_build.hpp"
#include "index/index_check.hpp"
#include "storage/formats.hpp"
#include "storage/record_buffer.hpp"
#include "support/catalogue_bytes.hpp"
#include "support/program_run.hpp"

namespace velm {
namespace {

using app::Place;
using platform::FileOp;
using storage::EntryRecord;
using storage::RecordNumber;
using testing::ProgramRun;
using testing::record_at;

constexpr const char* index_names[] = {"VELMXX01", "VELMXX02", "VELMXX03"};

std::string padded(std::string s, std::size_t width) {
    s.resize(width, ' ');
    return s;
}

storage::RecordBuffer record_of(const std::string& file, const storage::RecordLayout& layout, std::size_t n) {
    storage::RecordBuffer r(layout);
    const std::string bytes = record_at(file, layout.length, n);
    std::memcpy(r.bytes().data(), bytes.data(), bytes.size());
    return r;
}

// The settings with the index feature on and three empty key indexes.
void switch_indexes_on(ProgramRun& p) {
    p.dir.write("VELM.BMS", testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(1));
    auto fs = platform::make_host_file_system(p.dir.str());
    for (const char* n : index_names) ASSERT_EQ(index::create_index(*fs, n, {}), 0);
}

void write_level(ProgramRun& p, int level) {
    p.dir.write("VELM.PTO", testing::int16_bytes(level) + std::string(12, '\0'));
}

// The entries of one key index, read as another program would.
std::vector<index::IndexEntry> index_entries(const ProgramRun& p, int i, std::vector<std::string>& problems) {
    auto fs = platform::make_host_file_system(p.dir.str());
    const index::CheckReport report = index::check_index(*fs, index_names[i]);
    if (!report.clean()) problems.push_back(index::format_report(report, false));
    return report.entries;
}

// What a reader of the files finds: every file a whole number of records;
// every entry in use linked to entries in use, in one chain in the order
// made; last_entry the newest; the count at least the newest; the records
// of every level there for each entry; each index holding the keys of the
// entries in use (except those of `unindexed`), each once, and no key of
// any other record number.
struct ReadBack {
    std::vector<RecordNumber> saved;
    std::vector<std::string> problems;
};

ReadBack read_back(const ProgramRun& p, int level, bool indexed, std::set<RecordNumber> unindexed = {}) {
    ReadBack r;
    auto problem = [&](std::string text) { r.problems.push_back(std::move(text)); };
    const std::string dat = p.dir.read("VELM.DAT"), da2 = p.dir.read("VELM.DA2"), da3 = p.dir.read("VELM.DA3"),
                      pto = p.dir.read("VELM.PTO");
    if (dat.size() % EntryRecord::length) problem("VELM.DAT ends inside a record");
    if (da2.size() % storage::AdvancedRecord::length) problem("VELM.DA2 ends inside a record");
    if (da3.size() % storage::InsuranceRecord::length) problem("VELM.DA3 ends inside a record");
    if (pto.size() % storage::ParameterRecord::length) problem("VELM.PTO ends inside a record");

    std::map<RecordNumber, storage::RecordBuffer> entries;
    for (std::size_t n = 1; n <= dat.size() / EntryRecord::length; ++n) {
        storage::RecordBuffer e = record_of(dat, EntryRecord::layout, n);
        if (e.integer(EntryRecord::status) != storage::entry_status::in_use) continue;
        r.saved.push_back(static_cast<RecordNumber>(n));
        entries.emplace(static_cast<RecordNumber>(n), e);
    }
    if (r.saved.empty()) return r;
    const RecordNumber newest = r.saved.back();
    const auto counts = record_of(pto, storage::ParameterRecord::layout, 1);
    const auto newest_rec = record_of(pto, storage::ParameterRecord::layout, 5);
    if (newest_rec.single(storage::ParameterRecord::last_entry) != static_cast<double>(newest))
        problem("last_entry is not the newest entry " + std::to_string(newest));
    if (counts.double_number(storage::ParameterRecord::entry_count) < static_cast<double>(newest))
        problem("the entry count is below the newest entry");
    // One chain from the first entry to the newest, in number order.
    for (std::size_t i = 0; i < r.saved.size(); ++i) {
        const RecordNumber n = r.saved[i];
        const std::string entry = "entry " + std::to_string(n);
        const storage::RecordBuffer& e = entries.at(n);
        if (e.single(EntryRecord::prev_entry) != static_cast<double>(i == 0 ? n : r.saved[i - 1]))
            problem(entry + " links back wrong");
        if (e.single(EntryRecord::next_entry) != static_cast<double>(i + 1 < r.saved.size() ? r.saved[i + 1] : n))
            problem(entry + " links forward wrong");
        using storage::AdvancedRecord, storage::InsuranceRecord;
        if (level > 2 && record_of(da2, AdvancedRecord::layout, n).integer(AdvancedRecord::status) != 2)
            problem(entry + " has no advanced record");
        if (level > 4 && record_of(da3, InsuranceRecord::layout, n).integer(InsuranceRecord::status) != 2)
            problem(entry + " has no insurance record");
    }
    if (!indexed) return r;
    const storage::FieldSpec key_fields[] = {EntryRecord::type, EntryRecord::description, EntryRecord::source_mfgr};
    for (int i = 0; i < 3; ++i) {
        std::multiset<std::pair<std::string, std::int64_t>> held;
        for (const index::IndexEntry& e : index_entries(p, i, r.problems)) held.insert({e.key, e.record});
        const std::string index = "index " + std::to_string(i + 1);
        for (const auto& [n, e] : entries) {
            if (unindexed.count(n)) continue;
            std::string key = e.text(key_fields[i]).substr(0, 40);
            if (key.find_first_not_of(' ') == std::string::npos) continue;
            if (held.count({key, n}) != 1) problem(index + " does not hold entry " + std::to_string(n) + " once");
        }
        for (const auto& [key, n] : held)
            if (!entries.count(static_cast<RecordNumber>(n))) problem(index + " holds a key of " + std::to_string(n));
    }
    return r;
}

std::string all(const std::vector<std::string>& problems) {
    std::string s;
    for (const std::string& t : problems) s += t + "\n";
    return s;
}

// An entry at INSURANCE level: TYPE, DESCRIPTION, SOURCE/MFGR, then a
// field of page 2 and one of page 3, and the save.
std::string insurance_entry(const std::string& name) {
    return name + "{ENTER}" + name + " DESC{ENTER}" + name + " MAKER{PGDN}" + name + " COND{PGDN}" + name + " SHOP{F5}";
}

// Two entries made, the third about to be saved: the program at the menu.
void two_entries(ProgramRun& p) {
    switch_indexes_on(p);
    write_level(p, 5);
    p.run('1' + insurance_entry("A") + insurance_entry("B") + "{F10}");
}

// The writes of one more entry's save (its record in the log, then the
// sectors of its records, its link, the parameters and its keys), counted
// on a run of their own.
int writes_of_a_save() {
    ProgramRun counted;
    two_entries(counted);
    EXPECT_EQ(read_back(counted, 5, true).saved, (std::vector<RecordNumber>{1, 2}));
    const int before = counted.fs.count(FileOp::write);
    counted.run_from(Place::main_menu, '1' + insurance_entry("C"));
    return counted.fs.count(FileOp::write) - before;
}

TEST(SaveFaults, EveryWriteOfASaveFailingInTurnLeavesTheCatalogueAsItWas) {
    const int writes = writes_of_a_save();
    ASSERT_GE(writes, 7);  // the journal, the entry's three records, the parameters, three indexes

    // Each write fails outright; the writes into the files are also cut
    // short after 7 bytes, as a full disk cuts them.
    struct Fault {
        int nth;
        const char* file;  // "" for any file
        bool cut_short;
    };
    std::vector<Fault> faults;
    for (int k = 1; k < writes; ++k) faults.push_back({k, "", false});
    for (const char* file : {"VELM.DAT", "VELM.DA2", "VELM.DA3", "VELM.PTO", "VELMXX02.NDX", "VELM.JNL"})
        faults.push_back({1, file, true});

    for (const Fault& f : faults) {
        SCOPED_TRACE(std::string(f.file) + " write " + std::to_string(f.nth) + (f.cut_short ? " cut" : " failing"));
        ProgramRun p;
        two_entries(p);
        if (f.cut_short) p.fs.cut_short_nth(f.nth, 7, error::disk_full, f.file);
        else p.fs.fail_nth(FileOp::write, f.nth, error::disk_full, f.file);
        EXPECT_FALSE(p.run_from(Place::main_menu, '1' + insurance_entry("C")));
        ASSERT_NE(p.screen().find("Your disk is full."), std::string::npos) << p.screen();
        // The save, its keys with it, is not there at all.
        const ReadBack after = read_back(p, 5, true);
        EXPECT_EQ(after.problems, std::vector<std::string>{}) << all(after.problems);
        EXPECT_EQ(after.saved, (std::vector<RecordNumber>{1, 2}));

        // After a key the program starts over; the next entry is made and
        // linked after the newest.
        p.fs.clear_faults();
        p.run_from(Place::main_menu, std::string("X1") + insurance_entry("D") + "{F10}");
        const ReadBack next = read_back(p, 5, true);
        EXPECT_EQ(next.problems, std::vector<std::string>{}) << all(next.problems);
        EXPECT_EQ(next.saved, (std::vector<RecordNumber>{1, 2, 3}));
    }
}

TEST(SaveFaults, ASaveWhoseLogCannotBeMadeVoidStands) {
    // A save is on the device once its record is in the log; the log is
    // made void when the program leaves. When that fails, the log stays and
    // the next start writes it into the files again.
    ProgramRun p;
    two_entries(p);
    p.run_from(Place::main_menu, '1' + insurance_entry("C"));
    EXPECT_EQ(p.text_at(1, 60, 18), " ENTRY:          4") << "the form went on";
    p.fs.fail_always(FileOp::write, error::disk_full, "VELM.JNL");
    EXPECT_TRUE(p.run("{F10}{F10}"));  // the program left
    EXPECT_NE(p.dir.read("VELM.JNL").substr(0, 512), std::string(512, '\0')) << "the log stayed valid";
    p.fs.clear_faults();
    p.start_afresh();
    EXPECT_TRUE(p.run("{F10}"));
    const ReadBack r = read_back(p, 5, true);
    EXPECT_EQ(r.problems, std::vector<std::string>{}) << all(r.problems);
    EXPECT_EQ(r.saved, (std::vector<RecordNumber>{1, 2, 3}));
    EXPECT_FALSE(p.dir.exists("VELM.JNL"));
}

TEST(SaveFaults, AKillAtAnyWriteOfASaveLeavesItWholeOrNotThereAtTheNextStart) {
    // The program killed after each write of a new entry's save in turn: at
    // the next start the entry is in the catalogue whole, counted, linked and
    // with its keys, or not there at all, and the next new entry takes a
    // number of its own.
    const int writes = writes_of_a_save();
    for (int k = 0; k <= writes; ++k) {
        SCOPED_TRACE(::testing::Message() << "killed after " << k << " writes");
        ProgramRun p;
        two_entries(p);
        p.fs.stop_after_writes(k, error::device_fault);
        p.run_from(Place::main_menu, '1' + insurance_entry("C"));
        p.fs.clear_faults();
        p.start_afresh();
        EXPECT_TRUE(p.run('1' + insurance_entry("D") + "{F10}{F10}"));  // the program left
        const bool made = k >= 1;  // the save's record in the log
        const ReadBack r = read_back(p, 5, true);
        EXPECT_EQ(r.problems, std::vector<std::string>{}) << all(r.problems);
        const std::vector<RecordNumber> saved = made ? std::vector<RecordNumber>{1, 2, 3, 4} : std::vector<RecordNumber>{1, 2, 3};
        EXPECT_EQ(r.saved, saved);
        const std::string dat = p.dir.read("VELM.DAT");
        EXPECT_EQ(record_at(dat, EntryRecord::length, r.saved.size()).substr(174, 1), "D");
        if (made) {
            EXPECT_EQ(record_at(dat, EntryRecord::length, 3).substr(174, 1), "C");
        }
        EXPECT_EQ(record_of(p.dir.read("VELM.PTO"), storage::ParameterRecord::layout, 1)
                      .double_number(storage::ParameterRecord::entry_count),
                  static_cast<double>(r.saved.size()));
        EXPECT_FALSE(p.dir.exists("VELM.JNL")) << "settled and removed when the program left";
    }
}

TEST(SaveFaults, ACountingAtTheReloadThatFailsIsPutBackAndDoneAtTheNextStart) {
    // What a save cut off by a kill between an entry's own records and its
    // link left (as other programs save): entry 3 past the count and off the
    // chain. Its counting at the next start (the link from entry 2, the
    // newest entry, the count) fails at each write in turn.
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE("write " + std::to_string(k) + " fails");
        ProgramRun p;
        two_entries(p);
        p.run_from(Place::main_menu, '1' + insurance_entry("C") + "{F10}{F10}");
        std::string dat = p.dir.read("VELM.DAT"), pto = p.dir.read("VELM.PTO");
        const std::string two("\0\0\0\x82", 4);  // 2 as a single
        dat.replace(EntryRecord::length + EntryRecord::next_entry.offset, 4, two);
        pto.replace(storage::ParameterRecord::entry_count.offset, 8, std::string(7, '\0') + "\x82");
        pto.replace(4 * storage::ParameterRecord::length + storage::ParameterRecord::last_entry.offset, 4, two);
        p.dir.write("VELM.DAT", dat);
        p.dir.write("VELM.PTO", pto);
        p.start_afresh();
        const std::string before = p.dir.read("VELM.DAT") + p.dir.read("VELM.PTO");
        p.fs.fail_nth(FileOp::write, k, error::disk_full);
        EXPECT_FALSE(p.run(""));
        EXPECT_NE(p.screen().find("Your disk is full."), std::string::npos) << p.screen();
        EXPECT_EQ(p.dir.read("VELM.DAT") + p.dir.read("VELM.PTO"), before);
        p.fs.clear_faults();
        p.start_afresh();
        p.run("");
        EXPECT_EQ(p.app->catalogue.entry_count, 3);
        const ReadBack r = read_back(p, 5, true);
        EXPECT_EQ(r.problems, std::vector<std::string>{}) << all(r.problems);
    }
}

TEST(SaveFaults, AWriteCutShortAtTheEndOfTheFileLeavesItsOldLength) {
    // Entry 18 is the first to reach past 4,096 bytes. The save writes the
    // main file's neighbouring sectors (the entry, the link from entry 17)
    // in one write, which a full disk cuts short.
    ProgramRun p;
    std::string keys = "1";
    for (int i = 0; i < 17; ++i) keys += "X{F5}";
    p.run(keys + "{F10}");
    ASSERT_EQ(p.dir.read("VELM.DAT").size(), 17 * EntryRecord::length);
    const std::string before = p.dir.read("VELM.DAT");
    p.fs.cut_short_nth(1, 4096 - 17 * EntryRecord::length, error::disk_full, "VELM.DAT");
    EXPECT_FALSE(p.run_from(Place::main_menu, "1Y{F5}"));
    EXPECT_EQ(p.dir.read("VELM.DAT"), before);
    const ReadBack r = read_back(p, 1, false);
    EXPECT_EQ(r.problems, std::vector<std::string>{}) << all(r.problems);
}

// --- The entry count ----------------------------------------------------------

TEST(EntryCount, ASavedEntryIsFoundByTheNextSearch) {
    ProgramRun p;
    p.run("1BELL{F5}{F1}");
    // The count is written with the save.
    EXPECT_EQ(record_at(p.dir.read("VELM.PTO"), 14, 1).substr(2, 8), std::string("\0\0\0\0\0\0\0\x81", 8));
    EXPECT_EQ(p.app->catalogue.entry_count, 1);
    p.run_from(Place::search_screen, "BELL{F8}");
    EXPECT_EQ(p.text_at(4, 7, 4), "BELL");  // shown as a match
    EXPECT_EQ(p.screen().find("NO OTHER MATCHES FOUND"), std::string::npos);
}

TEST(EntryCount, AfterAClosedWindowTheNextStartKnowsEverySavedEntry) {
    ProgramRun p;
    p.run("1BELL{F5}PLATE{F5}");
    app::shut_down(*p.app);  // the window closed (SIGHUP): the files closed, the form never left
    p.start_afresh();
    p.run("22{ENTER}");
    EXPECT_EQ(p.text_at(4, 7, 5), "PLATE");
    EXPECT_EQ(p.app->catalogue.entry_count, 2);
}

// --- The key indexes after a save ---------------------------------------------

// The entries of key index i (0..2), which must pass the checker.
std::vector<index::IndexEntry> checked_entries(const ProgramRun& p, int i) {
    std::vector<std::string> problems;
    auto e = index_entries(p, i, problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
    return e;
}

index::IndexEntry key(const char* text, std::int64_t record) { return {padded(text, 40), record}; }

TEST(SavedKeys, ASaveOfAMatchOfASearchWithoutTheIndexMovesItsKeys) {
    struct Case {
        const char* name;
        const char* before;  // after entry 1 (BELL) was made
        const char* search;  // on the print/search screen, showing entry 1
    };
    const Case cases[] = {
        {"entry by entry (F8)", "", "BELL{F8}"},
        {"deleted entries (F7)", "21{ENTER}{F4}{F10}", "{F7}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun p;
        switch_indexes_on(p);
        p.run(std::string("1BELL{ENTER}SILVER{F5}{F10}") + c.before + "3" + c.search);
        ASSERT_EQ(p.text_at(4, 7, 4), "BELL");
        p.run_from(Place::form_loop, "GONG{F5}");
        EXPECT_EQ(checked_entries(p, 0), (std::vector{key("GONG", 1)}));
        EXPECT_EQ(checked_entries(p, 1), (std::vector{key("SILVER", 1)}));
    }
}

int status_of_entry(const ProgramRun& p, std::size_t n) {
    return record_of(p.dir.read("VELM.DAT"), EntryRecord::layout, n).integer(EntryRecord::status);
}

TEST(SavedKeys, DeletingADeletedEntryFreesItsSlotAndTakesItsKeysOut) {
    ProgramRun p;
    switch_indexes_on(p);
    p.run("1BELL{ENTER}SILVER{ENTER}ROYAL{F5}PLATE{F5}{F10}");
    const std::vector<index::IndexEntry> both[] = {{key("BELL", 1), key("PLATE", 2)}, {key("SILVER", 1)}, {key("ROYAL", 1)}};
    const std::vector<index::IndexEntry> plate_only[] = {{key("PLATE", 2)}, {}, {}};
    p.run_from(Place::main_menu, "21{ENTER}{F4}");  // marked deleted: its keys stay
    EXPECT_EQ(status_of_entry(p, 1), storage::entry_status::deleted);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(checked_entries(p, i), both[i]) << i;
    p.run_from(Place::form_loop, "{F4}");  // deleted again: the slot is free, its keys gone at once
    EXPECT_EQ(status_of_entry(p, 1), storage::entry_status::free);
    EXPECT_EQ(p.text_at(22, 12, 33), " NO INFORMATION HAS BEEN ENTERED ");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(checked_entries(p, i), plate_only[i]) << i;
    p.run_from(Place::form_loop, "{F5}");  // saved: an entry in use again, with its keys
    EXPECT_EQ(status_of_entry(p, 1), storage::entry_status::in_use);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(checked_entries(p, i), both[i]) << i;
}

TEST(SavedKeys, ANewEntryInAFreeSlotTakesKeysLeftThereOut) {
    ProgramRun p;
    switch_indexes_on(p);
    p.run("1BELL{ENTER}SILVER{F5}PLATE{F5}{F10}");
    // Entries 1 and 2 deleted twice: free slots, their keys gone.
    p.run_from(Place::main_menu, "21{ENTER}{F4}{F4}{F10}22{ENTER}{F4}{F4}{F10}");
    EXPECT_TRUE(checked_entries(p, 0).empty());
    // Their keys as an older program left them when it freed the slots.
    auto fs = platform::make_host_file_system(p.dir.str());
    const std::vector<index::IndexEntry> left[] = {{key("BELL", 1), key("PLATE", 2)}, {key("SILVER", 1)}, {}};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(index::build_index(*fs, index_names[i], {}, left[i]), 0);
    // A count that lags behind free slots only (a damaged parameter file:
    // an entry past the count would be counted again at the reload) has the
    // next new entry take slot 1.
    std::string pto = p.dir.read("VELM.PTO");
    pto.replace(2, 8, std::string(8, '\0'));
    p.dir.write("VELM.PTO", pto);
    p.run_from(Place::catalogue_reload, "1GONG{F5}{F10}");
    EXPECT_EQ(record_at(p.dir.read("VELM.DAT"), EntryRecord::length, 1).substr(174, 4), "GONG");
    EXPECT_EQ(checked_entries(p, 0), (std::vector{key("GONG", 1), key("PLATE", 2)}));
    EXPECT_TRUE(checked_entries(p, 1).empty());
}

TEST(SavedKeys, AFreeEntryMarkedDeletedIsIndexedOnce) {
    // Freed here its keys are gone; freed by an older program they may stand
    // there still. Marked deleted (an entry again) it is indexed once.
    for (const bool keys_left : {false, true}) {
        SCOPED_TRACE(keys_left ? "keys left" : "keys gone");
        ProgramRun p;
        switch_indexes_on(p);
        p.run("1BELL{ENTER}SILVER{F5}PLATE{F5}{F10}");
        p.run_from(Place::main_menu, "21{ENTER}{F4}{F4}{F10}");  // entry 1 deleted twice: a free slot
        if (keys_left) {
            auto fs = platform::make_host_file_system(p.dir.str());
            const std::vector<index::IndexEntry> left[] = {{key("BELL", 1), key("PLATE", 2)}, {key("SILVER", 1)}, {}};
            for (int i = 0; i < 3; ++i) ASSERT_EQ(index::build_index(*fs, index_names[i], {}, left[i]), 0);
        }
        p.run_from(Place::catalogue_reload, "21{ENTER}{F4}{F10}");
        EXPECT_EQ(checked_entries(p, 0), (std::vector{key("BELL", 1), key("PLATE", 2)}));
        EXPECT_EQ(checked_entries(p, 1), (std::vector{key("SILVER", 1)}));
        // Freed (its keys out) and marked deleted again (back in): once.
        p.run_from(Place::catalogue_reload, "21{ENTER}{F4}{F4}{F10}");
        EXPECT_EQ(checked_entries(p, 0), (std::vector{key("BELL", 1), key("PLATE", 2)}));
        EXPECT_EQ(checked_entries(p, 1), (std::vector{key("SILVER", 1)}));
    }
}

// --- Bytes a save does not set ------------------------------------------------

TEST(SavedBytes, TheInsuranceRecordKeepsItsReservedBytes) {
    const std::pair<const char*, const char*> saves[] = {
        {"an edit", "21{ENTER}{F5}{F10}"},
        {"a shown match", "3A{F6}{F5}"},
    };
    for (auto [name, keys] : saves) {
        SCOPED_TRACE(name);
        ProgramRun p;
        write_level(p, 5);
        p.run('1' + insurance_entry("A") + "{F10}");
        std::string da3 = p.dir.read("VELM.DA3");
        ASSERT_EQ(da3.size(), storage::InsuranceRecord::length);
        EXPECT_EQ(da3.substr(100, 10), std::string(10, '\0'));  // a new record's
        da3.replace(100, 10, "RESERVED-1");
        da3.replace(120, 10, "RESERVED-2");
        p.dir.write("VELM.DA3", da3);
        p.run_from(Place::main_menu, keys);
        da3 = p.dir.read("VELM.DA3");
        EXPECT_EQ(da3.substr(100, 10), "RESERVED-1");
        EXPECT_EQ(da3.substr(120, 10), "RESERVED-2");
        EXPECT_EQ(da3.substr(0, 6), "A SHOP");
    }
}

}  // namespace
}  // namespace velm
