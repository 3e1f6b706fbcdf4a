// Entries through the whole program: keys in, the catalogue files' bytes out.
#include "form/entry_records.hpp"

#include <gtest/gtest.h>

#include "app/cell_grid.hpp"
#include "app/key_indexes.hpp"
#include "index/index_build.hpp"
#include "index/index_check.hpp"
#include "support/catalogue_bytes.hpp"
#include "support/program_run.hpp"

namespace velm {
namespace {

using app::Place;
using testing::ProgramRun;
using testing::record_at;

// The 2-byte status at offset 234 ends the record. Record n of VELM.DAT starts at (n - 1) * 236,
// so a field of entry 2 is reached by adding entry_length to its offset.
constexpr std::size_t entry_length = 236;

// Holds the raw bytes of one VELM.DAT record and cuts the fields out by offset. The links stay
// undecoded 4-byte strings, to be compared with the constants one and two.
struct Entry {
    std::string bytes;
    std::string text(std::size_t offset, std::size_t width) const { return bytes.substr(offset, width); }
    std::string type() const { return text(174, 40); }
    std::string description() const { return text(0, 60); }
    std::string next() const { return text(154, 4); }
    std::string prev() const { return text(162, 4); }
    int status() const { return testing::int16_at(bytes, 234); }
};

// Reads the file again at each call, so a result kept from before a save does not change with it.
// Entries count from 1.
Entry entry(const ProgramRun& p, std::size_t n) { return {record_at(p.dir.read("VELM.DAT"), entry_length, n)}; }

// Fields are stored with trailing blanks, so expected texts need the full width; a longer text
// would be cut to it.
std::string padded(std::string s, std::size_t width) {
    s.resize(width, ' ');
    return s;
}

// The last byte is the exponent: 0x81 stands for 1 and each step up doubles it, so 0x82 gives 2.
// The explicit length 4 is needed because the literal starts with zero bytes, which would end a C
// string at once.
const std::string one = std::string("\0\0\0\x81", 4);
const std::string two = std::string("\0\0\0\x82", 4);

// Replaces the whole parameter file with a single 14-byte record: the level in the first 2 bytes,
// zeros for the rest. Any count and newest entry stored before are lost, so a test that only wants
// a level calls this before making entries.
void write_level(ProgramRun& p, int level) { p.dir.write("VELM.PTO", testing::int16_bytes(level) + std::string(12, '\0')); }

// Entries made through the form, one by one: TYPE, then DESCRIPTION.
std::string new_entries(std::initializer_list<std::pair<const char*, const char*>> entries) {
    // The 1 opens the new entry form from the main menu and the final {F10} goes back there, so
    // callers can append further menu keys such as "1{F3}".
    std::string keys = "1";
    for (auto [type, description] : entries) keys += std::string(type) + "{ENTER}" + description + "{F5}";
    return keys + "{F10}";
}

TEST(SaveEntry, TheFirstEntryIsLinkedToItself) {
    ProgramRun p;
    p.run(new_entries({{"BELL", "SILVER BELL"}}));
    const Entry e = entry(p, 1);
    EXPECT_EQ(e.type(), padded("BELL", 40));
    EXPECT_EQ(e.description(), padded("SILVER BELL", 60));
    // An entry with no neighbour on one side holds its own number there, so the ends of the chain
    // are self links and not zeros.
    EXPECT_EQ(e.next(), one);
    EXPECT_EQ(e.prev(), one);
    EXPECT_EQ(e.status(), 2);
    EXPECT_EQ(e.text(139, 15), std::string(15, '\0'));  // reserved bytes of a new entry
    const std::string pto = p.dir.read("VELM.PTO");
    // Parameter records are 14 bytes with their data from offset 2. Record 5 holds the number of
    // the newest entry as a 4-byte single; record 1 holds the count as an 8-byte double.
    EXPECT_EQ(record_at(pto, 14, 5).substr(2, 8), one + "    ");
    EXPECT_EQ(record_at(pto, 14, 1).substr(2, 8), std::string("\0\0\0\0\0\0\0\x81", 8));  // count 1
}

TEST(SaveEntry, LaterEntriesAreLinkedBackAndForward) {
    ProgramRun p;
    p.run(new_entries({{"A", "FIRST"}, {"B", "SECOND"}}));
    EXPECT_EQ(entry(p, 1).next(), two);
    EXPECT_EQ(entry(p, 1).prev(), one);
    EXPECT_EQ(entry(p, 2).prev(), one);
    // The newest entry ends the chain with its own number until a later save points it forward.
    EXPECT_EQ(entry(p, 2).next(), two);
    EXPECT_EQ(record_at(p.dir.read("VELM.PTO"), 14, 5).substr(2, 4), two);
}

TEST(SaveEntry, LeavingWritesTheCountThreeSavesHigher) {
    ProgramRun p;
    p.run(new_entries({{"A", ""}, {"B", ""}}));
    p.run_from(Place::main_menu, "1{F5}{F5}{F5}{F10}");
    // 5 is 1.25 times 4: the exponent byte 0x83 is two doublings above 0x81, and the 0x20 before
    // it carries the .25.
    EXPECT_EQ(record_at(p.dir.read("VELM.PTO"), 14, 1).substr(2, 8), std::string("\0\0\0\0\0\0\x20\x83", 8));  // 5
    EXPECT_EQ(p.app->catalogue.entry_count, 5);
}

TEST(SaveEntry, AnEmptyFormIsSavedAsBlanksInUse) {
    ProgramRun p;
    p.run("1{F5}");
    const Entry e = entry(p, 1);
    EXPECT_EQ(e.type(), std::string(40, ' '));
    EXPECT_EQ(e.text(166, 8), std::string(8, ' '));
    EXPECT_EQ(e.status(), 2);
    // The form is empty again and waits on entry 2.
    EXPECT_EQ(p.text_at(1, 60, 18), " ENTRY:          2");
    // 177 is the shade drawn in a field cell that holds nothing, in contrast to a typed blank.
    EXPECT_EQ(p.console.char_at(4, 7), 177);
}

TEST(SaveEntry, AFreshFormFindsTheNextFreeEntryAndMendsTheCount) {
    ProgramRun p;
    p.run(new_entries({{"A", ""}, {"B", ""}, {"C", ""}}));
    write_level(p, 0);  // the count lags behind the entries
    // Entering at the reload makes the program take up the changed parameter file. Entries 1 to 3
    // are in use beyond the stored count of 0, so the count must come back as 3 and the form must
    // open on 4.
    p.run_from(Place::catalogue_reload, "1");
    EXPECT_EQ(p.text_at(1, 60, 18), " ENTRY:          4");
    EXPECT_EQ(p.app->catalogue.entry_count, 3);
    EXPECT_EQ(p.text_at(10, 50, 29), std::string(29, ' '));
}

TEST(EditEntry, EditingKeepsLinksAndReservedBytes) {
    ProgramRun p;
    p.run(new_entries({{"A", "ONE"}, {"B", "TWO"}}));
    std::string dat = p.dir.read("VELM.DAT");
    // The two replaced ranges, 139 to 153 and 214 to 233, belong to no field of the form. Each
    // text has exactly the length it replaces, so the offsets behind it do not move.
    dat.replace(139, 15, "RESERVED-BYTES!");
    dat.replace(214, 20, "MORE RESERVED BYTES.");
    p.dir.write("VELM.DAT", dat);
    // The first {ENTER} confirms entry number 1, the second passes over TYPE, and CHANGED is typed
    // over the shorter ONE, leaving nothing of it.
    p.run_from(Place::main_menu, "21{ENTER}{ENTER}CHANGED{F5}");
    const Entry e = entry(p, 1);
    EXPECT_EQ(e.description(), padded("CHANGED", 60));
    EXPECT_EQ(e.type(), padded("A", 40));
    EXPECT_EQ(e.text(139, 15), "RESERVED-BYTES!");
    EXPECT_EQ(e.text(214, 20), "MORE RESERVED BYTES.");
    EXPECT_EQ(e.next(), two);
    EXPECT_EQ(e.prev(), one);
    // After the save the edit selection asks again.
    EXPECT_EQ(p.text_at(6, 1, 28), "ENTER ENTRY NUMBER TO EDIT: ");
}

TEST(EditEntry, AStoredDarkShadeIsShownButSavedAsABlank) {
    ProgramRun p;
    p.run(new_entries({{"AB", ""}}));
    std::string dat = p.dir.read("VELM.DAT");
    // TYPE starts at offset 174 and at screen column 7, so its second character is the one at
    // column 8.
    dat[174 + 1] = '\xB2';
    p.dir.write("VELM.DAT", dat);
    p.run_from(Place::main_menu, "21{ENTER}");
    EXPECT_EQ(p.console.char_at(4, 8), 178);
    // The screen and the form's cells differ on purpose: a save takes the cells, so the shade
    // reaches the file as a blank.
    EXPECT_EQ(p.app->form.form_cells.get(4, 8), ' ');
    p.run_from(Place::form_loop, "{F5}");
    EXPECT_EQ(entry(p, 1).type(), padded("A", 40));
}

TEST(NewEntry, CtrlKeysTypeNothingIntoTheEntry) {
    ProgramRun p;
    // Ctrl+C, Ctrl+Z and Ctrl+S between the letters; Ctrl+I is Tab and Ctrl+M
    // Enter, keys the form uses.
    p.run("1Silver thimble{#3}{#26}{#19}!{#13}Gift{#9}X{F5}");
    EXPECT_EQ(entry(p, 1).type(), padded("Silver thimble!", 40));
    EXPECT_EQ(entry(p, 1).description().substr(0, 10), "GiftX     ");  // the cells Tab passed stay empty
    // One bell each for codes 3, 26 and 19; Tab and Enter act as form keys and do not ring.
    EXPECT_EQ(p.console.bell_count(), 3);
}

TEST(EditEntry, DeleteTwiceFreesTheSlotAndAnotherSaveRevivesIt) {
    ProgramRun p;
    p.run(new_entries({{"A", ""}}));
    p.run_from(Place::main_menu, "21{ENTER}{F4}");
    EXPECT_EQ(entry(p, 1).status(), 9);
    EXPECT_EQ(p.text_at(4, 60, 15), " ENTRY DELETED ");
    p.run_from(Place::form_loop, "{F4}");
    EXPECT_EQ(entry(p, 1).status(), 0);
    EXPECT_EQ(p.text_at(22, 12, 33), " NO INFORMATION HAS BEEN ENTERED ");
    EXPECT_EQ(p.text_at(4, 7, 1), "A");
    // Freeing the slot left the text on the form, so this save has something to write and the
    // status goes from 0 back to 2.
    p.run_from(Place::form_loop, "{F5}");
    EXPECT_EQ(entry(p, 1).status(), 2);
}

TEST(EditEntry, BrowsingStopsAtBothEndsAndAddsToTheTotal) {
    ProgramRun p;
    p.run(new_entries({{"A", ""}, {"B", ""}}));
    // VALUEs 10 and 2.5.
    std::string dat = p.dir.read("VELM.DAT");
    dat.replace(166, 8, "10      ");
    // Only the leading number counts towards the total, so this text adds 2.5.
    dat.replace(entry_length + 166, 8, "2.5 USD ");
    p.dir.write("VELM.DAT", dat);
    // F1 at the first entry has nowhere to go back to but loads entry 1 again, which is why its
    // value is added twice; F2 at the last entry does the same.
    p.run_from(Place::main_menu, "21{ENTER}{F1}");
    EXPECT_EQ(p.app->catalogue.current_entry, 1);
    EXPECT_EQ(p.text_at(4, 7, 1), "A");
    p.run_from(Place::form_loop, "{F2}{F2}");
    EXPECT_EQ(p.app->catalogue.current_entry, 2);
    EXPECT_EQ(p.text_at(4, 7, 1), "B");
    // Loaded: 1, 1 again, 2, 2 again.
    EXPECT_DOUBLE_EQ(p.app->form.running_total, 10 + 10 + 2.5 + 2.5);
}

TEST(CopyEntry, TheAnswersOfThePrompt) {
    struct Case {
        const char* answer;
        const char* copied;   // TYPE shown afterwards, "" for nothing copied
        long long offer;      // copy_source afterwards (COLLECTOR level)
    };
    // Three entries exist and the form stands on entry 4, so 1 to 3 can be copied and 4 is the
    // entry being made.
    const Case cases[] = {
        {"", "C", 3},      // the offered (newest) entry
        {"99", "C", 3},    // too large: the newest
        {"0", "C", 3},     // not a number above 0: the newest
        {"X", "C", 3},
        {"2", "B", 2},
        {"4", "", 0},      // the new entry's own number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each answer gets a new program, because copy_source is kept after a copy and would
        // change the next offer.
        ProgramRun p;
        p.run(new_entries({{"A", ""}, {"B", ""}, {"C", ""}}) + "1{F3}" + c.answer + "{ENTER}");
        if (*c.copied) {
            EXPECT_EQ(p.text_at(4, 7, 1), c.copied);
            // The copied text must be in the form's cells as well as on the screen, since a save
            // takes it from the cells.
            EXPECT_EQ(p.app->form.form_cells.get(4, 7), c.copied[0]);
        } else {
            EXPECT_EQ(p.text_at(23, 10, 58), "THE NUMBER YOU ENTERED IS GREATER THAN THE TOTAL ENTRIES. ");
            EXPECT_EQ(p.console.char_at(4, 7), 177);
        }
        EXPECT_EQ(p.app->catalogue.current_entry, 4);
        EXPECT_EQ(p.text_at(1, 60, 18), " ENTRY:          4");
        if (*c.copied) {
            EXPECT_EQ(p.app->form.copy_source, c.offer);
        }
    }
}

TEST(CopyEntry, WithNoEarlierEntryTheCopyIsRefusedAndTheTypingKept) {
    for (const char* answer : {"", "0", "5", "X"}) {
        SCOPED_TRACE(answer);
        ProgramRun p;
        p.run(std::string("1BELL{F3}") + answer + "{ENTER}");
        EXPECT_EQ(p.console.bell_count(), 1);
        EXPECT_EQ(p.row(23), std::string(80, ' '));
        // The \xB1 is 177, the shade of the empty cell behind the typed text: the refused copy has
        // neither cleared nor filled the field.
        EXPECT_EQ(p.text_at(4, 7, 5), "BELL\xB1");
        EXPECT_EQ(p.app->catalogue.current_entry, 1);
        // Still on the form: the typing goes on where it stood and is saved.
        p.run_from(Place::form_loop, "S{F5}");
        EXPECT_EQ(entry(p, 1).type(), padded("BELLS", 40));
    }
}

TEST(CopyEntry, TheCopyIsSavedAsANewEntryOnlyWithF5) {
    ProgramRun p;
    p.run(new_entries({{"A", "ONE"}}) + "1{F3}{ENTER}");
    // The file still has the length of one record, so the copy exists only on the form until F5.
    EXPECT_EQ(p.dir.read("VELM.DAT").size(), entry_length);
    p.run_from(Place::form_loop, "{F5}");
    EXPECT_EQ(entry(p, 2).description(), padded("ONE", 60));
    EXPECT_EQ(entry(p, 2).prev(), one);
}

TEST(CopyEntry, AtHigherLevelsTheOfferFollowsTheNewestEntryAgain) {
    ProgramRun p;
    write_level(p, 3);
    p.run(new_entries({{"A", ""}, {"B", ""}}) + "1{F3}{ENTER}");
    EXPECT_EQ(p.text_at(4, 7, 1), "B");
    // At level 3 the source is reset to 0 after the copy. The second program writes no level and
    // keeps entry 2 as its next offer.
    EXPECT_EQ(p.app->form.copy_source, 0);
    ProgramRun q;
    q.run(new_entries({{"A", ""}, {"B", ""}}) + "1{F3}{ENTER}");
    EXPECT_EQ(q.app->form.copy_source, 2);
}

TEST(LoadEntry, AnAdvancedRecordNotInUseGivesEmptyPageTwoFields) {
    ProgramRun p;
    write_level(p, 3);
    p.run("1A{PGDN}COND{F5}B{PGDN}OTHER COND{F5}{F10}");
    std::string da2 = p.dir.read("VELM.DA2");
    ASSERT_EQ(da2.size(), 680u);
    EXPECT_EQ(da2.substr(0, 4), "COND");
    // Records of VELM.DA2 are 340 bytes with the status at offset 328, so this is the low byte of
    // entry 2's status. Clearing it is enough, as the stored 2 has a zero high byte.
    da2[340 + 328] = 0;  // entry 2's advanced status: not in use
    p.dir.write("VELM.DA2", da2);
    p.run_from(Place::main_menu, "21{ENTER}");
    EXPECT_EQ(p.app->form.form_cells.text(1, 12, 51), padded("COND", 40));
    // Entry 1 was loaded just before and left COND in the cells, so this also shows that loading
    // entry 2 empties them. An empty result means no cell is filled, unlike a field of blanks.
    p.run_from(Place::main_menu, "22{ENTER}");
    EXPECT_EQ(p.app->form.form_cells.text(1, 12, 51), "");
    EXPECT_EQ(p.app->form.loaded_texts[1], "");
}

TEST(LoadEntry, EveryCharacterOfAFieldGoesThroughTheFilterWhateverItsLengthAndColumn) {
    // Loads fill cells and texts in blocks; each length (an overlapping last
    // block or none, texts past the last column) gives what character by
    // character would.
    const auto shown = [](std::uint8_t c) { return form::filter_loaded(c); };
    // Column 66 leaves 15 cells on an 80-column row, so lengths from 16 up run past its end;
    // columns 1 and 7 have room for all 40.
    for (const int first : {1, 7, 66}) {
        for (std::size_t length = 0; length <= 40; ++length) {
            std::string text(length, ' ');
            // The step 37 is odd, so no two characters of a text are equal and a block put in the
            // wrong place shows. Length 2 at column 1 gives the bytes 23 and 60.
            for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 37 + length * 11 + first) % 256);
            app::CellGrid cells;
            // Filled with question marks beforehand so that positions the call does not write
            // stand out.
            std::string loaded(length, '?');
            cells.set_text_shown(3, first, text, shown, loaded.data());
            std::string expected;
            for (const char c : text) expected += static_cast<char>(form::filter_loaded(static_cast<std::uint8_t>(c)));
            EXPECT_EQ(loaded, expected) << first << " " << length;
            // The loaded text keeps its whole length while the cells stop at the last column, so
            // only the cells are compared with a shortened text.
            const std::size_t room = static_cast<std::size_t>(app::CellGrid::columns - first + 1);
            EXPECT_EQ(cells.text(3, first, app::CellGrid::columns), expected.substr(0, room)) << first << " " << length;
            EXPECT_EQ(cells.text(3, 1, first - 1), "");
        }
    }
}

TEST(SaveEntry, InsuranceLevelWritesAllThreeRecords) {
    ProgramRun p;
    write_level(p, 5);
    p.run("1BELL{PGDN}GOOD{PGDN}SHOP{F5}{F10}");
    EXPECT_EQ(entry(p, 1).type(), padded("BELL", 40));
    EXPECT_EQ(p.dir.read("VELM.DA2").substr(0, 4), "GOOD");
    // A record is marked in use by the value 2 in each of the three files, at offset 328 here and
    // 168 in VELM.DA3.
    EXPECT_EQ(testing::int16_at(p.dir.read("VELM.DA2"), 328), 2);
    EXPECT_EQ(p.dir.read("VELM.DA3").substr(0, 4), "SHOP");
    EXPECT_EQ(testing::int16_at(p.dir.read("VELM.DA3"), 168), 2);
    EXPECT_EQ(record_at(p.dir.read("VELM.PTO"), 14, 1).substr(2, 8), std::string("\0\0\0\0\0\0\0\x81", 8));
}

TEST(SaveEntry, DiskFullOnTheAdvancedFileKeepsEveryEarlierEntry) {
    ProgramRun p;
    write_level(p, 3);
    p.run(new_entries({{"A", "ONE"}, {"B", "TWO"}}));
    const std::string before = p.dir.read("VELM.DAT");
    // Makes the first write to VELM.DA2 fail with error 61, which the program reports as a full
    // disk.
    p.fs.fail_nth(platform::FileOp::write, 1, 61, "VELM.DA2");
    EXPECT_FALSE(p.run_from(Place::main_menu, "1C{F5}"));
    EXPECT_EQ(p.text_at(1, 2, 18), "Your disk is full.");
    const std::string after = p.dir.read("VELM.DAT");
    // Entry 2 got its forward link to entry 3; nothing else changed.
    EXPECT_EQ(after.substr(0, entry_length), before.substr(0, entry_length));
    // Compares just the 154 bytes in front of entry 2's forward link, so this check holds whether
    // or not that link was written.
    EXPECT_EQ(after.substr(entry_length, 154), before.substr(entry_length, 154));
    EXPECT_EQ(p.dir.read("VELM.DA2").size(), 2 * 340u);
}

// Gives each test a catalogue with indexing switched on and three empty indexes: VELMXX01 by TYPE,
// VELMXX02 by DESCRIPTION and VELMXX03 by SOURCE/MFGR. The settings must be in place before a test
// first runs the program.
class EntryKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        p.dir.write("VELM.BMS", testing::settings_record(7, 0, "VELM.DAT") + testing::index_record(1));
        auto fs = platform::make_host_file_system(p.dir.str());
        for (const char* n : {"VELMXX01", "VELMXX02", "VELMXX03"}) ASSERT_EQ(index::create_index(*fs, n, {}), 0);
    }
    std::vector<index::IndexEntry> entries(const char* name) {
        // The program's files and indexes are closed first, then the index is read through a file
        // system of its own on the same directory, so the result is what is on disk and not what
        // the program holds.
        p.app->files.close_all();
        app::close_indexes(*p.app);
        auto fs = platform::make_host_file_system(p.dir.str());
        index::CheckReport report = index::check_index(*fs, name);
        EXPECT_TRUE(report.clean()) << index::format_report(report, false);
        return report.entries;
    }
    static index::IndexEntry key(const char* text, std::int64_t record) { return {padded(text, 40), record}; }
    ProgramRun p;
};

TEST_F(EntryKeysTest, NewEntriesAddTheirKeysButNoBlankOne) {
    // The second entry's first {ENTER} passes TYPE, leaving it blank, so entry 2 appears in the
    // DESCRIPTION index alone. There PLATE ONLY comes before SILVER BELL, by key and not by entry
    // number.
    p.run("1BELL{ENTER}SILVER BELL{ENTER}ACME{F5}{ENTER}PLATE ONLY{F5}{F10}");
    EXPECT_EQ(entries("VELMXX01"), (std::vector{key("BELL", 1)}));
    EXPECT_EQ(entries("VELMXX02"), (std::vector{key("PLATE ONLY", 2), key("SILVER BELL", 1)}));
    EXPECT_EQ(entries("VELMXX03"), (std::vector{key("ACME", 1)}));
}

TEST_F(EntryKeysTest, AnEditedEntryComesLastAmongEqualKeys) {
    // Saving the edit takes entry 1's key out and adds it again, which puts it behind the equal
    // key of entry 2 even though nothing was changed.
    p.run("1BELL{F5}BELL{F5}{F10}21{ENTER}{F5}{F10}");
    EXPECT_EQ(entries("VELMXX01"), (std::vector{key("BELL", 2), key("BELL", 1)}));
}

TEST_F(EntryKeysTest, EditingAnEntryWithABlankTypeKeepsEachKeyOnce) {
    // NEW is typed over DESC and leaves its fourth letter, so the new key is NEWC. The old DESC
    // key must go, and the blank TYPE has no key to remove or add.
    p.run("1{ENTER}DESC{ENTER}MAKER{F5}{F10}21{ENTER}{ENTER}NEW{F5}{F10}");
    EXPECT_TRUE(entries("VELMXX01").empty());
    EXPECT_EQ(entries("VELMXX02"), (std::vector{key("NEWC", 1)}));
    EXPECT_EQ(entries("VELMXX03"), (std::vector{key("MAKER", 1)}));
}

TEST_F(EntryKeysTest, AFailedInsertSaysSoAndRestarts) {
    // An index made for another key length refuses the key.
    auto fs = platform::make_host_file_system(p.dir.str());
    index::IndexSpec spec;
    // The form's keys are 40 characters wide, so an index for 20 turns them away.
    spec.key_length = 20;
    ASSERT_EQ(index::create_index(*fs, "VELMXX01", spec), 0);
    p.run("1BELL{F5}");
    EXPECT_EQ(p.row(1).substr(0, 71), "7470 - INDEXING PROBLEM - ENTRY WAS SAVED IN CATALOG, BUT NOT IN INDEX.");
    EXPECT_EQ(p.row(3).substr(0, 25), "INDEXING ERROR CODE  125 ");
    EXPECT_EQ(p.row(5).substr(0, 25), "Push any key for menu... ");
    // The main record is written although its key was refused, as the message says.
    EXPECT_EQ(entry(p, 1).type(), padded("BELL", 40));
}

}  // namespace
}  // namespace velm

namespace velm {
namespace {

TEST(SaveEntry, AShownResultIsSavedAndShownAgainWithoutCounting) {
    for (auto mode : {app::FormMode::search_result, app::FormMode::deleted_search}) {
        ProgramRun p;
        p.run(new_entries({{"A", ""}, {"B", ""}}));
        std::string dat = p.dir.read("VELM.DAT");
        dat[234] = 9;  // entry 1 deleted
        p.dir.write("VELM.DAT", dat);
        p.run_from(Place::main_menu, "");
        // Mode and scan entry are set by hand after the menu is reached; entering at show_match
        // then acts as if a search had just found entry 1.
        p.app->form.form_mode = mode;
        p.app->search.scan_entry = 1;
        const std::string pto = p.dir.read("VELM.PTO");
        p.run_from(Place::show_match, "X{F5}");
        EXPECT_EQ(entry(p, 1).type(), padded("X", 40));
        EXPECT_EQ(entry(p, 1).status(), 2);
        EXPECT_EQ(entry(p, 1).next(), two);  // an existing entry keeps its links
        // The parameter file must be the same byte for byte: saving a match touches neither the
        // count nor the newest entry.
        EXPECT_EQ(p.dir.read("VELM.PTO"), pto);
        EXPECT_EQ(p.app->catalogue.current_entry, 1);
        EXPECT_EQ(p.app->catalogue.entry_count, 2);
        EXPECT_EQ(p.text_at(4, 7, 1), "X");  // shown again
        EXPECT_EQ(p.app->form.form_mode, mode);
    }
}

TEST_F(EntryKeysTest, AFailedRemovalSaysSoAndTheSaveGoesOn) {
    p.run("1BELL{ENTER}ONE{F5}{F10}");
    // Index 2 is replaced by one for another key length: its removal fails.
    auto fs = platform::make_host_file_system(p.dir.str());
    index::IndexSpec spec;
    spec.key_length = 20;
    // The program must let go of its open indexes before one is replaced underneath it.
    p.app->files.close_all();
    app::close_indexes(*p.app);
    ASSERT_EQ(index::create_index(*fs, "VELMXX02", spec), 0);
    p.run_from(Place::catalogue_reload, "21{ENTER}{F5}");
    EXPECT_EQ(p.row(19).substr(0, 62), "7270 - INDEXING PROBLEM - CAN NOT DELETE EXISTING INDEX ENTRY.");
    EXPECT_EQ(p.row(20).substr(0, 25), "INDEXING ERROR CODE  125 ");
    EXPECT_EQ(p.row(22).substr(0, 44), "Push any key to complete catalog changes... ");
    // The same edit again, now with an X to answer the removal message, which lets the save go on
    // to adding the keys.
    p.run_from(Place::catalogue_reload, "21{ENTER}{F5}X");
    // The save went on to the additions: index 1 holds the key once, last.
    EXPECT_EQ(p.row(1).substr(0, 4), "7470");  // index 2 refuses the addition too
    // The edit was started twice, yet the key stands there once.
    EXPECT_EQ(entries("VELMXX01"), (std::vector{key("BELL", 1)}));
}

}  // namespace
}  // namespace velm
