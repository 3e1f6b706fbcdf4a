/*
 * Plays scripted keys through the whole program and reads back the screen and the application
 * state, to pin down the prompt that asks for an entry number to edit. Each test builds its own
 * ProgramRun and fills its catalogue through the form before it reaches the prompt. Started at the
 * main menu, the first 2 picks the prompt and the rest is typed into it; started at
 * Place::edit_selection, the keys go straight to the prompt. Later runs on the same ProgramRun
 * work on the catalogue the earlier ones left.
 */
#include "form/edit_selection.hpp"

#include <gtest/gtest.h>

#include "support/catalogue_bytes.hpp"
#include "support/program_run.hpp"

namespace velm {
namespace {

using app::Place;
using testing::ProgramRun;

// A catalogue of `count` entries typed A, B, C, ... (made through the form).
void make_entries(ProgramRun& p, int count) {
    std::string keys = "1";
    // Entry n is typed as 'A' + n - 1, which is why entry 12 must show L and entry 3 must show C.
    for (int i = 0; i < count; ++i) keys += std::string(1, static_cast<char>('A' + i)) + "{F5}";
    p.run(keys + "{F10}");
}

TEST(EditSelection, OpensTheTypedEntry) {
    ProgramRun p;
    make_entries(p, 15);
    // The first 2 is the menu choice, so the number typed is 12.
    p.run_from(Place::main_menu, "212{ENTER}");
    EXPECT_EQ(p.app->catalogue.current_entry, 12);
    EXPECT_EQ(p.app->form.form_mode, app::FormMode::edit_entry);
    EXPECT_EQ(p.text_at(4, 7, 1), "L");
    EXPECT_EQ(p.text_at(1, 18, 22), " EDIT / CHANGE SCREEN ");
}

TEST(EditSelection, ANumberAboveTheCountGetsTheMessage) {
    ProgramRun p;
    make_entries(p, 9);
    p.run_from(Place::main_menu, "212{ENTER}");
    EXPECT_EQ(p.text_at(6, 1, 33), "ENTER ENTRY NUMBER TO EDIT:    12");
    EXPECT_EQ(p.text_at(8, 1, 37), "This number enter is greater than the");
    EXPECT_EQ(p.text_at(10, 1, 33), "number of entries so far (    9).");
    EXPECT_EQ(p.text_at(12, 1, 30), "Push any key to start over... ");
    p.run_from(Place::edit_selection, "X");  // a key starts over
    EXPECT_EQ(p.text_at(8, 1, 37), std::string(37, ' '));
    EXPECT_EQ(p.text_at(25, 63, 17), " F10 - MAIN MENU ");
}

TEST(EditSelection, ALetterEchoesZeroButStaysInTheText) {
    ProgramRun p;
    make_entries(p, 3);
    p.run_from(Place::main_menu, "21A");
    EXPECT_EQ(p.text_at(6, 29, 2), "10");
    // After the A is echoed as 0, a Backspace draws the kept text again: 1AB less its B shows 1A,
    // not 10. The third of the first Backspaces meets an empty text.
    p.run_from(Place::edit_selection, "1A{BS}{BS}{BS}1AB{BS}");
    EXPECT_EQ(p.text_at(6, 29, 7), "1A     ");
}

TEST(EditSelection, ControlCharactersAreNeverTyped) {
    ProgramRun p;
    make_entries(p, 15);
    // Making the entries may ring too, so only the difference from here on is compared.
    const int bells = p.console.bell_count();
    p.run_from(Place::main_menu, "21{#3}{#0}{#26}2{ENTER}");
    EXPECT_EQ(p.app->catalogue.current_entry, 12);
    EXPECT_EQ(p.console.bell_count() - bells, 3);
}

TEST(EditSelection, BackspaceGoesBackInTheTypedText) {
    ProgramRun p;
    make_entries(p, 9);
    p.run_from(Place::main_menu, "245{BS}{ENTER}");
    EXPECT_EQ(p.app->catalogue.current_entry, 4);
    // One digit is followed by two Backspaces, so one of them finds nothing to remove; the entry
    // opened must be 3, not 73.
    p.run_from(Place::edit_selection, "7{LEFT}{BS}{BS}3{ENTER}");  // Backspace with nothing typed stays at nothing
    EXPECT_EQ(p.app->catalogue.current_entry, 3);
}

TEST(EditSelection, NothingOrNoNumberStartsOverWithoutMessage) {
    ProgramRun p;
    make_entries(p, 3);
    for (const char* keys : {"{ENTER}", "X{ENTER}", "0{ENTER}"}) {
        p.run_from(Place::edit_selection, keys);
        EXPECT_EQ(p.text_at(6, 1, 28), "ENTER ENTRY NUMBER TO EDIT: ") << keys;
        EXPECT_EQ(p.text_at(8, 1, 37), std::string(37, ' ')) << keys;
        EXPECT_EQ(p.app->form.form_mode, app::FormMode::new_entry) << keys;
    }
}

TEST(EditSelection, MoreKeysThanTheHistoryHoldsAreRefused) {
    ProgramRun p;
    make_entries(p, 3);
    const int bells = p.console.bell_count();
    // The three zeros past the limit ring once each and are dropped. Backspace then makes room for
    // the 2, and the leading zeros do not change the value.
    p.run_from(Place::edit_selection, std::string(form::most_typed_keys + 3, '0') + "{BS}2{ENTER}");
    EXPECT_EQ(p.console.bell_count() - bells, 3);
    EXPECT_EQ(p.app->catalogue.current_entry, 2);
}

TEST(EditSelection, AFractionTakesTheNearestEntry) {
    ProgramRun p;
    make_entries(p, 3);
    // 2.5 lies halfway and must go up to 3; cutting the fraction off, or rounding halves to even,
    // would open entry 2.
    p.run_from(Place::edit_selection, "2.5{ENTER}");
    EXPECT_EQ(p.app->catalogue.current_entry, 3);
    EXPECT_EQ(p.text_at(4, 7, 1), "C");
}

TEST(EditSelection, F10ReturnsToTheMainMenu) {
    ProgramRun p;
    make_entries(p, 3);
    p.run_from(Place::main_menu, "2{F10}");
    EXPECT_EQ(p.text_at(5, 28, 22), " <1> Make New Entries ");
    EXPECT_EQ(p.app->form.form_mode, app::FormMode::new_entry);
}

TEST(EditSelection, F9InTheFormAsksAgain) {
    ProgramRun p;
    make_entries(p, 3);
    // Here the second 2 is the entry number, so F9 is pressed in the form of entry 2.
    p.run_from(Place::main_menu, "22{ENTER}{F9}");
    EXPECT_EQ(p.text_at(6, 1, 28), "ENTER ENTRY NUMBER TO EDIT: ");
}

}  // namespace
}  // namespace velm
