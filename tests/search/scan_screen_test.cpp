// What long scans and listings show and when keys act: the screen at every
// frame the display gets, the screen they leave, the entries at which typed
// keys are seen, and the report file while a listing stops or pauses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/pictures.hpp"
#include "search_fixture.hpp"

namespace velm {
namespace {

using testing::Item;
using testing::padded;
using testing::ProgramRun;
using testing::times;

constexpr int in_use = storage::entry_status::in_use;
constexpr int deleted = storage::entry_status::deleted;

const std::string disk = times(3, "{F2}");
const std::string line_dsk = times(5, "{F2}");

// n items of every status: in use, deleted, free (right after a deleted
// one), another value; ITEM k is entry k.
std::vector<Item> mixed_items(int n) {
    std::vector<Item> items = testing::numbered_items(n);
    constexpr int statuses[] = {in_use, in_use, deleted, 0, in_use, 5, in_use};
    for (int k = 1; k <= n; ++k) items[static_cast<std::size_t>(k - 1)].status = statuses[k % 7];
    return items;
}

// The line_dsk report line of ITEM k.
std::string one_line(int k) {
    const std::string n = std::to_string(k);
    return padded("ITEM " + n, 20) + " - " + padded("NUMBER " + n, 35) + "   " + padded("19" + n, 10) + "\n";
}

TEST(ScanScreen, EveryFrameOfALongScanShowsTheEntryBeingExamined) {
    struct Case {
        const char* what;
        std::string keys;
    };
    const std::vector<Case> cases = {
        {"search", "NOTHING{F6}"},
        {"deleted-entries search", "{F7}"},
    };
    for (const Case& c : cases) {
        ProgramRun p;
        testing::write_catalogue(p, testing::numbered_items(3000));
        long checked = 0;
        p.console.keyboard().show_frames(7, [&](const console::Page& page) {
            if (page.text(3, 63, 17) != "SEQUENTIAL SEARCH" || page.text(16, 48, 12) != "SEARCHING...") return;
            const auto examined = std::min(p.app->search.scan_entry, p.app->search.scan_end);
            EXPECT_EQ(page.text(1, 68, 10), console::format_picture("#########,", static_cast<double>(examined))) << c.what;
            ++checked;
        });
        p.run("3" + c.keys);
        EXPECT_EQ(p.text_at(18, 48, 22), "NO OTHER MATCHES FOUND") << c.what;
        EXPECT_GT(checked, 300) << c.what;
    }
}

TEST(ScanScreen, FramesOfAListingShowTheEntryListedAndItsNumber) {
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(2000));
    long checked = 0;
    p.console.keyboard().show_frames(5, [&](const console::Page& page) {
        if (page.text(1, 60, 8) != "LISTING:") return;
        const auto listed = p.app->catalogue.current_entry;
        EXPECT_EQ(page.text(1, 68, 10), console::format_picture("#########,", static_cast<double>(listed)));
        EXPECT_EQ(page.text(4, 7, 10), padded("ITEM " + std::to_string(listed), 10));
        ++checked;
    });
    p.run("3" + line_dsk + "{F3}1{ENTER}2000{ENTER}LIST{ENTER}");
    EXPECT_EQ(p.text_at(16, 48, 14), "END OF LISTING");
    EXPECT_GT(checked, 300);
}

// The entry number at row 1, column 68 of a page ("ENTRY:" before it), or 0.
std::int64_t shown_entry(const console::Page& page) {
    std::string digits;
    for (char ch : page.text(1, 68, 10))
        if (ch >= '0' && ch <= '9') digits += ch;
    return page.text(1, 60, 8) == " ENTRY: " && !digits.empty() ? std::stoll(digits) : 0;
}

// What a listing to the report file shows while it runs, at every frame and
// when a key stops it for a moment: the last entry it wrote (its number at
// row 1, its TYPE on the form) and that it goes on.
TEST(ScanScreen, AListingToTheReportFileShowsTheEntryItWroteLast) {
    struct Case {
        const char* what;
        std::string keys;
    };
    const std::vector<Case> cases = {
        {"alphabetical listing", disk + "{F4}REP{ENTER}{F2}"},
        {"indexed walk", line_dsk + "ITEM 1{F6}REP{ENTER}{ESC}"},
    };
    for (const Case& c : cases) {
        ProgramRun p;
        testing::indexed_catalogue(p, testing::numbered_items(1500));
        long checked = 0;
        p.console.keyboard().show_frames(5, [&](const console::Page& page) {
            if (page.text(16, 48, 12) != "SEARCHING...") return;
            const std::int64_t n = shown_entry(page);
            EXPECT_EQ(page.text(4, 7, 10), padded("ITEM " + std::to_string(n), 10)) << c.what;
            ++checked;
        });
        p.run("3" + c.keys);
        EXPECT_EQ(p.text_at(18, 48, 22), "NO OTHER MATCHES FOUND") << c.what;
        EXPECT_GT(checked, 50) << c.what;
    }
    // Paused by F8 at the fifth match of the walk: the fourth was written last.
    ProgramRun p;
    testing::indexed_catalogue(p, testing::numbered_items(30));
    p.run("3" + disk + "ITEM 1{F6}REP{ENTER}{AFTER 4}{F8}");
    EXPECT_EQ(p.text_at(25, 25, 16), "Push any key... ");
    EXPECT_EQ(p.text_at(16, 48, 12), "SEARCHING...");
    EXPECT_EQ(p.text_at(1, 60, 18), " ENTRY:         12");  // ITEM 1, ITEM 10, 11 and 12 written
    EXPECT_EQ(p.text_at(4, 7, 10), padded("ITEM 12", 10));
}

// A frame at every chance makes the scans and the listings to the report
// file write everything for every entry; without frames they write only what
// is left to see. Both must end alike.
TEST(ScanScreen, AScanLeavesTheScreenEveryEntryWouldHaveLeft) {
    struct Case {
        const char* what;
        std::string keys;
        bool indexed = false;  // the three indexes built and on
    };
    const std::vector<Case> cases = {
        {"alphabetical listing by TYPE to the report file", disk + "{F4}REP{ENTER}{F1}", true},
        {"alphabetical listing by DESCRIPTION, one line each", line_dsk + "{F4}REP{ENTER}{F2}", true},
        {"alphabetical listing by SOURCE/MFGR from a key", line_dsk + "{ENTER}{ENTER}MAKER{F4}REP{ENTER}{F3}", true},
        {"alphabetical listing stopped by Escape", disk + "{F4}REP{ENTER}{F2}{AFTER 30}{F10}", true},
        {"alphabetical listing stopped by F9", disk + "{F4}REP{ENTER}{F1}{AFTER 45}{F9}", true},
        {"indexed walk to the report file", disk + "ITEM 1{F6}REP{ENTER}", true},
        {"indexed walk, its end taken with Escape", line_dsk + "ITEM 1{F6}REP{ENTER}{ESC}", true},
        {"indexed walk stopped by F9", disk + "{ENTER}NUMBER 1{F6}REP{ENTER}{AFTER 20}{F9}", true},
        {"indexed walk paused by F8", disk + "ITEM 1{F6}REP{ENTER}{AFTER 25}{F8}", true},
        {"search to the report file", disk + "ITEM 1{F6}REP{ENTER}"},
        {"search stopped by F9", "NOTHING{F6}{AFTER 40}{F9}"},
        {"search paused by F8", "NOTHING{F6}{AFTER 40}{F8}"},
        {"search stopped by Escape", "NOTHING{F6}{AFTER 40}{F10}"},
        {"deleted entries to the report file", line_dsk + "{F3}1{ENTER}1{ENTER}REP{ENTER}X" + line_dsk + "{F7}"},
        {"range listing to the report file", disk + "{F3}1{ENTER}200{ENTER}REP{ENTER}"},
        {"range listing on the form", "{F3}1{ENTER}200{ENTER}"},
        {"range listing on the form, deleted then free", "{F3}1{ENTER}3{ENTER}"},
        {"range listing paused by F9", "{F3}1{ENTER}200{ENTER}{AFTER 30}{F9}"},
        {"range listing stopped by Escape", disk + "{F3}1{ENTER}200{ENTER}REP{ENTER}{AFTER 30}{F10}"},
    };
    for (const Case& c : cases) {
        ProgramRun eager;
        ProgramRun seen;
        for (ProgramRun* p : {&eager, &seen}) {
            if (c.indexed) testing::indexed_catalogue(*p, mixed_items(200));
            else testing::write_catalogue(*p, mixed_items(200));
        }
        eager.console.keyboard().show_frames(1, nullptr);
        eager.run("3" + c.keys);
        seen.run("3" + c.keys);
        EXPECT_TRUE(seen.console.visible() == eager.console.visible()) << c.what << "\n" << seen.console.visible().dump();
        EXPECT_EQ(seen.app->search.scan_entry, eager.app->search.scan_entry) << c.what;
        EXPECT_EQ(seen.app->form.running_total, eager.app->form.running_total) << c.what;
        if (eager.dir.exists("REP.DOC")) {
            EXPECT_EQ(seen.dir.read("REP.DOC"), eager.dir.read("REP.DOC")) << c.what;
        }
    }
}

TEST(ScanScreen, KeysTypedDuringAScanAreSeenAtTheEntryTheyWereTypedFor) {
    // One poll as the search starts, then one for each entry in use: the
    // key after n empty polls is seen at the n-th entry in use.
    const std::vector<Item> items = mixed_items(300);
    std::vector<std::int64_t> in_use_entries;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].status == in_use) in_use_entries.push_back(static_cast<std::int64_t>(i + 1));
    for (int polls : {1, 2, 17, 100, 170}) {
        ProgramRun p;
        testing::write_catalogue(p, items);
        p.run("3NOTHING{F6}{AFTER " + std::to_string(polls) + "}{F8}");
        const std::int64_t entry = in_use_entries[static_cast<std::size_t>(polls - 1)];
        EXPECT_EQ(p.app->search.scan_entry, entry) << polls;
        EXPECT_EQ(p.text_at(25, 25, 16), "Push any key... ") << polls;
        EXPECT_EQ(p.text_at(1, 68, 10), console::format_picture("#########,", static_cast<double>(entry))) << polls;
    }
}

TEST(ScanScreen, AListingStoppedOrPausedLeavesWhatItListedInTheReportFile) {
    std::string four;
    for (int k = 1; k <= 4; ++k) four += one_line(k);
    // Escape at the fourth entry: back on the print/search screen.
    ProgramRun p;
    testing::write_catalogue(p, testing::numbered_items(10));
    p.run("3" + line_dsk + "{F3}1{ENTER}10{ENTER}LIST{ENTER}{AFTER 3}{F10}");
    EXPECT_EQ(p.text_at(14, 48, 21), "ENTER THE INFORMATION");
    EXPECT_EQ(p.dir.read("LIST.DOC"), four);
    // F9 at the fourth entry: while the listing waits, its file holds what
    // it listed.
    ProgramRun q;
    testing::write_catalogue(q, testing::numbered_items(10));
    q.run("3" + line_dsk + "{F3}1{ENTER}10{ENTER}LIST{ENTER}{AFTER 3}{F9}");
    EXPECT_EQ(q.dir.read("LIST.DOC"), four);
}

}  // namespace
}  // namespace velm
