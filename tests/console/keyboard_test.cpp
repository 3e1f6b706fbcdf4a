// The key queue, the function-key map, read_line and the key scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/keys.hpp"
#include "console/scripted_backend.hpp"

namespace velm::console {
namespace {

using namespace std::string_literals;

// Every key of a script, read whole with next_key until the script is used up.
std::vector<std::string> keys_of(ScriptedConsole& con) {
    // next_key waits for a key, so only the exception of a used-up script ends the loop. The keys
    // gathered up to then are returned.
    std::vector<std::string> out;
    try {
        for (;;) out.push_back(con.next_key());
    } catch (const ScriptExhausted&) {
    }
    return out;
}

TEST(KeyMap, InstalledMapGivesTheFunctionKeyCharacters) {
    ScriptedConsole con("{F1}{F2}{F3}{F4}{F5}{F6}{F7}{F8}{F9}{F10}");
    con.install_function_keys();
    std::vector<std::string> expected;
    // F1 to F9 give the single characters 169 to 177. The cast is needed because these codes lie
    // above the range of a signed char.
    for (int c = 169; c <= 177; ++c) expected.push_back(std::string(1, static_cast<char>(c)));
    expected.push_back("\x1b");  // F10: Escape, then Enter as a key of its own
    expected.push_back("\r");
    EXPECT_EQ(keys_of(con), expected);
}

TEST(KeyMap, WithoutTheMapFunctionKeysGiveTheirScanCodes) {
    ScriptedConsole con("{F1}{F10}{F11}");
    // The s suffix keeps the leading zero byte; as plain C strings these would all be empty. The
    // second byte is the scan code, such as 59 (";") for F1.
    EXPECT_EQ(keys_of(con), (std::vector<std::string>{"\0;"s, "\0D"s, "\0\x85"s}));
}

TEST(KeyMap, AssignedStringsAreQueuedCharacterByCharacter) {
    ScriptedConsole con("{F2}{F3}x");
    con.install_function_keys();
    con.assign_function_key(2, "AB");
    // An empty string makes the key produce nothing at all, so "x" comes straight after the "B" of
    // F2.
    con.assign_function_key(3, "");
    EXPECT_EQ(keys_of(con), (std::vector<std::string>{"A", "B", "x"}));
    EXPECT_THROW(con.assign_function_key(11, "x"), std::out_of_range);
}

TEST(KeyMap, OrdinaryAndCursorKeys) {
    // A script can mix plain characters, named keys, codes such as {#178} and UTF-8 text. The two
    // bytes of é arrive as one key, \x82 in code page 437.
    ScriptedConsole con("a{ENTER}{ESC}{BS}{TAB}{UP}{DOWN}{LEFT}{RIGHT}{PGUP}{PGDN}{INS}{DEL}{HOME}{END}{#178}\xC3\xA9{SPACE}");
    EXPECT_EQ(keys_of(con), (std::vector<std::string>{"a", "\r", "\x1b", "\b", "\t", "\0H"s, "\0P"s, "\0K"s, "\0M"s,
                                                       "\0I"s, "\0Q"s, "\0R"s, "\0S"s, "\0G"s, "\0O"s, "\xB2", "\x82", " "}));
}

TEST(KeyStrings, HelpersReadTheCodeThatCounts) {
    EXPECT_TRUE(is_scan(scan_key(scan::up), scan::up));
    EXPECT_FALSE(is_scan("H", scan::up));  // the letter is not the cursor key
    EXPECT_TRUE(is_key("H", 'H'));
    EXPECT_TRUE(is_key("\xAD", key::f5));
    // A scan key is a zero byte followed by its code, so last_code gives the 83 of Del where
    // first_code would give 0. An empty string has no code, and first_code answers 0 for it as
    // well.
    EXPECT_EQ(last_code(scan_key(scan::del)), 83);
    EXPECT_EQ(first_code(""), 0);
    EXPECT_EQ(describe_key("\xAD"), "{F5}");
    EXPECT_EQ(describe_key(scan_key(scan::pgdn)), "{PGDN}");
    EXPECT_EQ(describe_key("\r"), "{ENTER}");
    EXPECT_EQ(describe_key("q"), "q");
    EXPECT_EQ(describe_key("\xC8"), "{#200}");
    EXPECT_EQ(describe_key(""), "{}");
}

TEST(KeyScripts, NamesRoundTripAndBadScriptsAreRefused) {
    for (const char* name : {"{F1}", "{F10}", "{UP}", "{PGDN}", "{ENTER}", "{ESC}", "{BS}", "{TAB}", "{#200}", "{BTAB}"}) {
        auto items = parse_key_script(name);
        // A fatal check, because items[0] is read next and an empty list would make that
        // undefined.
        ASSERT_EQ(items.size(), 1u) << name;
        EXPECT_EQ(key_name(items[0].key), name);
    }
    EXPECT_EQ(parse_key_script("{f5}{Esc}")[1].key, KeyEvent::typed(27));
    // {AFTER n} is no item of its own: it sets the delay of the key that follows. That is why
    // {AFTER 2} with nothing behind it is refused below.
    EXPECT_EQ(parse_key_script("{AFTER 3}x")[0], (ScriptItem{KeyEvent::typed('x'), 3}));
    // In order: an unknown name, a missing brace, a code above one byte, a delay without a number,
    // a delay without a key, and a character that code page 437 lacks.
    for (const char* bad : {"{NOPE}", "{F5", "{#256}", "{AFTER}x", "{AFTER 2}", "\xE2\x82\xAC" /* euro */}) {
        EXPECT_THROW(parse_key_script(bad), std::invalid_argument) << bad;
    }
}

TEST(KeyQueue, PollFindsOnlyWhatIsQueuedSoDiscardsNeverEatScriptedKeys) {
    ScriptedConsole con("{F10}A");
    con.install_function_keys();
    EXPECT_EQ(con.poll_key(), "");  // nothing typed yet
    // F10 queues Escape and Enter. This takes the Escape only, so the Enter stays queued for
    // discard_key.
    EXPECT_EQ(con.wait_key(), key::escape);
    con.discard_key();  // absorbs the Enter of F10
    EXPECT_EQ(con.poll_key(), "");
    // "A" was still in the script because the polls and the discard looked only at keys already
    // queued. A key without {AFTER} is delivered when the program waits.
    EXPECT_EQ(con.next_key(), "A");
    EXPECT_THROW(con.next_key(), ScriptExhausted);
}

TEST(KeyQueue, KeysTypedWhileTheProgramPolls) {
    ScriptedConsole con("{AFTER 2}{F8}{AFTER 0}x");
    con.install_function_keys();
    EXPECT_EQ(con.poll_key(), "");
    EXPECT_EQ(con.poll_key(), "");
    // The first two polls count off {AFTER 2}, and the third finds F8 (169 + 7 = 176, or \xB0).
    // {AFTER 0} makes "x" ready for the very next poll.
    EXPECT_EQ(con.poll_key(), "\xB0");
    EXPECT_EQ(con.poll_key(), "x");
    EXPECT_EQ(con.poll_key(), "");

    ScriptedConsole waiting("{AFTER 5}y");  // a wait does not sit out the polls
    EXPECT_EQ(waiting.wait_key(), 'y');
}

TEST(KeyQueue, WaitKeyTakesATwoCharacterKeyWhole) {
    ScriptedConsole con("{UP}k");
    // wait_key returns only the first code, 0 for a cursor key, but removes both characters from
    // the queue.
    EXPECT_EQ(con.wait_key(), 0);
    EXPECT_EQ(con.wait_key(), 'k');  // the scan code 72 ("H") was not left behind
}

TEST(KeyQueue, SpinningOnPollFailsTheTest) {
    ScriptedConsole con("x");
    // "x" has no {AFTER}, so polling never delivers it and the loop would run forever.
    // ScriptSpinning turns that into a failure that can be caught.
    EXPECT_THROW(
        for (;;) if (!con.poll_key().empty()) break;, ScriptSpinning);
}

TEST(KeyQueue, ABenchmarkMayPollLongerWithTheGuardOff) {
    ScriptedConsole con("{AFTER 1500000}x");
    con.keyboard().set_spin_guard(false);
    // Starts at 1 so that the poll that finds the key is counted too: 1,500,000 empty polls and
    // then the one that succeeds.
    long polls = 1;
    while (con.poll_key().empty()) ++polls;
    EXPECT_EQ(polls, 1'500'001);
}

TEST(KeyQueue, FramesWhileWorkRunsOnlyWhenAskedFor) {
    ScriptedConsole con("x");
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(con.frame_due());
    std::vector<std::string> frames;
    // Asks for every third frame. The 100 calls before this do not shift the count, as the first
    // frame comes at the third update, "103". The callback copies the text out, since the page
    // goes on changing.
    con.keyboard().show_frames(3, [&](const Page& p) { frames.push_back(p.text(1, 1, 3)); });
    int due = 0;
    for (int i = 1; i <= 9; ++i) {
        con.write_at(1, 1, std::to_string(100 + i));
        if (con.frame_due()) {
            ++due;
            con.offer_frame();
        }
    }
    EXPECT_EQ(due, 3);
    EXPECT_EQ(frames, (std::vector<std::string>{"103", "106", "109"}));
    con.wait_key();  // a wait is always a frame
    EXPECT_EQ(frames.size(), 4u);
}

TEST(KeyQueue, WaitingShowsTheScreenFirst) {
    ScriptedConsole con("a");
    con.next_key();
    EXPECT_EQ(con.keyboard().waits(), 1);
    EXPECT_EQ(con.keyboard().keys_left(), 0u);
}

// --- read_line ---------------------------------------------------------------

struct LineCase {
    // A result of nullopt means cancelled, which differs from the empty string that Enter alone
    // gives. The bells field counts the keys refused.
    const char* script;
    std::optional<std::string> result;
    int bells;
};

TEST(ReadLine, EditingKeys) {
    // In the row with three LEFT and three RIGHT keys, the third of each finds no room to move,
    // which makes two beeps while the text stays "AB".
    const LineCase cases[] = {
        {"VELM{ENTER}", "VELM", 0},
        {"{ENTER}", "", 0},
        {"AB{BS}C{ENTER}", "AC", 0},
        {"{BS}A{ENTER}", "A", 1},                          // nothing before the cursor
        {"AC{LEFT}B{ENTER}", "ABC", 0},                    // typing inserts
        {"ABC{HOME}{DEL}{END}D{ENTER}", "BCD", 0},
        {"AB{LEFT}{LEFT}{LEFT}{RIGHT}{RIGHT}{RIGHT}{ENTER}", "AB", 2},
        {"A{DEL}{ENTER}", "A", 1},                         // nothing under the cursor
        {"A{TAB}{UP}{PGDN}{INS}{#3}B{ENTER}", "AB", 5},      // refused keys beep
        {"A{F1}{F9}B{ENTER}", "AB", 2},                    // function keys are not text
        {"\xC3\xA9t\xC3\xA9{ENTER}", "\x82t\x82", 0},      // code page 437 characters
        {"NAME{ESC}", std::nullopt, 0},
        {"NAME{F10}", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        ScriptedConsole con(c.script);
        // With the map installed, F1 and F9 arrive as single characters above 127, much like é
        // does, and read_line must still tell them from text.
        con.install_function_keys();
        EXPECT_EQ(con.read_line(), c.result) << c.script;
        EXPECT_EQ(con.bell_count(), c.bells) << c.script;
        EXPECT_EQ(con.keyboard().keys_left(), 0u) << c.script;
    }
}

TEST(ReadLine, EchoesAtTheCursorAndLeavesTheCursorAfterTheText) {
    ScriptedConsole con("B:VELMX{BS}{ENTER}");
    con.set_colours(0, 7);
    con.write_text("Enter drive and file name to use: ");
    auto line = con.read_line();
    EXPECT_EQ(line, "B:VELM");
    // The prompt is 34 characters long, so the echo starts at column 35. The blank after "B:VELM"
    // is where the erased "X" stood.
    EXPECT_EQ(con.text_at(1, 35, 7), "B:VELM ");
    EXPECT_EQ(con.attribute_at(1, 35), (Attribute{0, 7}));
    EXPECT_EQ(con.cursor(), (Cursor{1, 41, false}));  // after the text, hidden again
}

TEST(ReadLine, CancelledByF10LeavesNoEnterQueued) {
    ScriptedConsole con("AB{F10}");
    con.install_function_keys();
    con.move_cursor(3, 10, true);
    EXPECT_EQ(con.read_line(), std::nullopt);
    // F10 sends Escape and then Enter. read_line must take both, or the Enter would answer the
    // next question. The typed "AB" stays on the screen, with the cursor after it and still shown.
    EXPECT_EQ(con.poll_key(), "");
    EXPECT_EQ(con.cursor(), (Cursor{3, 12, true}));
}

TEST(ReadLine, GoesOnAtTheNextRowAndTheCallerJudgesTheLength) {
    ScriptedConsole con("B:ABCDEFGHI{ENTER}");
    // Writing an empty string only places the cursor.
    con.write_at(11, 71, "");
    EXPECT_EQ(con.read_line(), "B:ABCDEFGHI");  // columns 71..80, then row 12
    EXPECT_EQ(con.bell_count(), 0);
    EXPECT_EQ(con.text_at(11, 71, 10), "B:ABCDEFGH");
    EXPECT_EQ(con.text_at(12, 1, 2), "I ");
    EXPECT_EQ(con.cursor().row, 12);
    EXPECT_EQ(con.cursor().col, 2);

    // Filling a row to its end leaves the cursor waiting at column 81.
    ScriptedConsole full("0123456789{ENTER}");
    full.write_at(11, 71, "");
    EXPECT_EQ(full.read_line(), "0123456789");
    EXPECT_EQ(full.cursor(), (Cursor{11, 81, false}));

    ScriptedConsole limited("ABCDEF{ENTER}");
    // With a limit of 4, "E" and "F" are refused with a beep each, and Enter still ends the line
    // normally.
    EXPECT_EQ(limited.read_line(4), "ABCD");
    EXPECT_EQ(limited.bell_count(), 2);
}

TEST(ReadLine, PastRow24TheTextAreaScrollsAndRow25StaysPut) {
    // "A" to "F" fill columns 75 to 80 of row 24. "G" scrolls the text area, so the line now
    // starts on row 23, and the start that read_line keeps must move with it. Erasing "H" and "G"
    // brings the cursor back to column 81 of row 23.
    ScriptedConsole con("ABCDEFGH{BS}{BS}{ENTER}");
    con.write_at(1, 1, "TOP");
    con.write_at(24, 75, "");
    EXPECT_EQ(con.read_line(), "ABCDEF");
    EXPECT_EQ(con.text_at(23, 75, 6), "ABCDEF");  // moved up a row with the text area
    EXPECT_EQ(con.row_text(24), std::string(80, ' '));
    EXPECT_EQ(con.text_at(1, 1, 3), "   ");  // scrolled off
    EXPECT_EQ(con.cursor(), (Cursor{23, 81, false}));

    // Row 25 cannot scroll, so input stops at column 80: ten characters fit, and "A" and "B" are
    // refused. write_text would go on at column 1 and overwrite the row, which must not happen to
    // a line being edited.
    ScriptedConsole bottom("0123456789AB{ENTER}");
    bottom.write_at(25, 71, "");
    EXPECT_EQ(bottom.read_line(), "0123456789");
    EXPECT_EQ(bottom.bell_count(), 2);
    EXPECT_EQ(bottom.row_text(24), std::string(80, ' '));
}

}  // namespace
}  // namespace velm::console
