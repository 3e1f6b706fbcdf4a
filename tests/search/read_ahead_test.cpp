// Walks and listings through a key index that read their records ahead, a
// batch of index entries at a time, against the same jobs entry by entry:
// the report file, the printed lines, every frame the display gets, the
// screen and the state they leave, and where the index's cursor stands, all
// alike, whatever the batch and wherever a key stops or pauses the job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search_fixture.hpp"

namespace velm {
namespace {

using testing::Item;
using testing::ProgramRun;
using testing::times;

const std::string disk = times(3, "{F2}");
const std::string line_cp = times(4, "{F2}");
const std::string line_dsk = times(5, "{F2}");

// 300 entries whose keys lie in another order than the entries: equal
// TYPE keys, a DESCRIPTION of each, 7 makers; deleted, free and keyless
// entries among them.
// A prefix and a number ("T" 5: "T5").
std::string numbered(std::string_view prefix, int n) {
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}

std::vector<Item> scattered_items() {
    std::vector<Item> items;
    for (int i = 1; i <= 300; ++i) {
        Item it{numbered("T", i * 37 % 101), numbered("D", i * 53 % 300), numbered("MAKER ", i % 7),
                numbered("Y", i),           numbered("N", i),            std::to_string(i) + ".25",
                storage::entry_status::in_use, numbered("C", i)};
        if (i % 13 == 0) it.status = storage::entry_status::deleted;
        if (i % 17 == 0) it.status = 0;
        if (i % 19 == 0) it.type = it.description = it.source = "";
        items.push_back(it);
    }
    return items;
}

// The insurance file of the items: every field tells its entry.
void write_insurance(ProgramRun& p, int count) {
    std::string file;
    for (int i = 1; i <= count; ++i) {
        storage::RecordBuffer r(storage::InsuranceRecord::layout);
        for (const storage::FieldSpec& f : storage::InsuranceRecord::fields)
            if (f.kind == storage::FieldKind::text) r.set_text(f, std::string(f.name) + " " + std::to_string(i));
        file += testing::bytes_of(r);
    }
    p.dir.write("VELM.DA3", file);
}

// What a run leaves to compare.
struct Outcome {
    std::vector<std::string> frames;
    std::string report;
    std::vector<std::string> printed;
    std::string screen;
    double total = 0;
    std::int64_t scan_entry = 0;
    int next_code = 0;  // the index's next entry from where its cursor stands
    std::string next_key;
    std::int64_t next_record = 0;
};

Outcome run_job(const std::string& keys, int level, std::size_t read_ahead_bytes) {
    ProgramRun p;
    const std::vector<Item> items = scattered_items();
    testing::write_catalogue(p, items, level);
    testing::index_catalogue(p, items);
    if (level > 4) write_insurance(p, static_cast<int>(items.size()));
    p.app->search.read_ahead_bytes = read_ahead_bytes;
    Outcome o;
    p.console.keyboard().show_frames(3, [&](const console::Page& page) { o.frames.push_back(page.dump()); });
    p.run("3" + keys);
    if (p.dir.exists("REP.DOC")) o.report = p.dir.read("REP.DOC");
    o.printed = p.printer.lines();
    o.screen = p.screen();
    o.total = p.app->form.running_total;
    o.scan_entry = p.app->search.scan_entry;
    o.next_code = p.app->index_store.index_seek(p.app->search.last_index, o.next_key, o.next_record, 1);
    return o;
}

TEST(ReadAhead, AWalkReadingItsRecordsAheadDoesWhatItDidEntryByEntry) {
    struct Case {
        const char* what;
        std::string keys;
        int level;
    };
    const std::vector<Case> cases = {
        {"by TYPE to the report file", disk + "{F4}REP{ENTER}{F1}", 1},
        {"by DESCRIPTION, one line each", line_dsk + "{F4}REP{ENTER}{F2}", 1},
        {"by SOURCE/MFGR, printed one line each", line_cp + "{F4}{F3}", 1},
        {"from a start key, INSURANCE level", disk + "T5{F4}REP{ENTER}{F1}", 5},
        {"stopped by Escape", disk + "{F4}REP{ENTER}{F2}{AFTER 120}{ESC}", 1},
        {"stopped by F9 while printed", line_cp + "{F4}{F1}{AFTER 40}{F9}", 5},
        {"the indexed walk", disk + "{ENTER}{ENTER}MAKER 3{F6}REP{ENTER}{ESC}", 1},
        {"the indexed walk over equal keys, INSURANCE level", line_dsk + "T1{F6}REP{ENTER}{ESC}", 5},
        {"the indexed walk paused by F8", disk + "{ENTER}{ENTER}MAKER{F6}REP{ENTER}{AFTER 30}{F8}", 1},
        {"the indexed walk stopped by F9", line_cp + "{ENTER}{ENTER}MAKER{F6}{AFTER 70}{F9}", 1},
    };
    for (const Case& c : cases) {
        const Outcome one_by_one = run_job(c.keys, c.level, 0);
        ASSERT_GT(one_by_one.frames.size(), 10u) << c.what;
        // A batch of one entry, of a few, and as large as the program takes.
        for (std::size_t bytes : {std::size_t{1}, std::size_t{7 * 746}, app::SearchState{}.read_ahead_bytes}) {
            const Outcome ahead = run_job(c.keys, c.level, bytes);
            const std::string what = std::string(c.what) + ", batches of " + std::to_string(bytes) + " bytes";
            EXPECT_EQ(ahead.report, one_by_one.report) << what;
            EXPECT_EQ(ahead.printed, one_by_one.printed) << what;
            EXPECT_EQ(ahead.frames, one_by_one.frames) << what;
            EXPECT_EQ(ahead.screen, one_by_one.screen) << what;
            EXPECT_EQ(ahead.total, one_by_one.total) << what;
            EXPECT_EQ(ahead.scan_entry, one_by_one.scan_entry) << what;
            EXPECT_EQ(ahead.next_code, one_by_one.next_code) << what;
            EXPECT_EQ(ahead.next_key, one_by_one.next_key) << what;
            EXPECT_EQ(ahead.next_record, one_by_one.next_record) << what;
        }
    }
}

}  // namespace
}  // namespace velm
