// The terminal key decoder on byte sequences recorded from real terminals.
#include "console/terminal_keys.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace velm::console {
namespace {

using std::chrono::milliseconds;

// Joins the decoded keys into one key-script string, so a test compares a whole run at once and a
// sequence that is dropped adds nothing to it. A refused entry is shown by its own mark and its
// key is not looked at.
std::string printed(const std::vector<DecodedKey>& keys) {
    std::ostringstream out;
    for (const auto& k : keys) out << (k.refused ? "{REFUSED}" : key_name(k.key));
    return out.str();
}

// One row of a table test. The first field is only the label printed when the row fails, and
// several tables use it for a case name instead of a terminal. The bytes are a std::string so that
// a row can hold a NUL, given with its length.
struct Recording {
    const char* terminal;
    std::string bytes;
    std::string keys;  // in key-script form
};

// What each terminal sends for F1..F10, the cursor and paging keys, Ins, Del,
// Enter, Tab and Backspace (recorded with `cat -v` in each).
TEST(KeyDecoder, RecordedTerminals) {
    // The order is part of the test: every recording expected to give this string lists its bytes
    // in exactly this order of keys.
    const std::string all_keys = "{F1}{F2}{F3}{F4}{F5}{F6}{F7}{F8}{F9}{F10}{UP}{DOWN}{RIGHT}{LEFT}{PGUP}{PGDN}{INS}{DEL}{HOME}{END}{ENTER}{TAB}{BS}";
    // Page Up, Page Down, Insert and Delete, which the full recordings share. Home and End stay
    // out of it because their bytes differ between terminals.
    const std::string common_tail = "\x1b[5~\x1b[6~\x1b[2~\x1b[3~";
    // Literals such as "\x1b" "1" are split on purpose: a hex escape takes in every hex digit
    // after it, so "\x1b1" would be read as one oversized character. The modifier row shows a
    // parameter being ignored, as ESC [ 1 ; 5 A is still Up.
    const Recording recordings[] = {
        {"xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[A\x1b[B\x1b[C\x1b[D" + common_tail +
                      "\x1b[H\x1b[F\r\t\x7f",
         all_keys},
        {"xterm application cursor keys", "\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1bOA\x1bOB\x1bOC\x1bOD" +
                                              common_tail + "\x1bOH\x1bOF\r\t\x7f",
         all_keys},
        {"tmux and screen", "\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[A\x1b[B\x1b[C\x1b[D" + common_tail +
                                "\x1b[1~\x1b[4~\r\t\x7f",
         all_keys},
        {"Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[A\x1b[B\x1b[C\x1b[D" + common_tail +
                              "\x1b[1~\x1b[4~\r\t\x7f",
         all_keys},
        {"rxvt and PuTTY", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[A\x1b[B\x1b[C\x1b[D" +
                               common_tail + "\x1b[7~\x1b[8~\r\t\x08",
         all_keys},
        {"modifiers are ignored", "\x1b[1;2P\x1b[1;5A\x1b[5;5~\x1bO2Q\x1b[a\x1b[3$\x1b[Z", "{F1}{UP}{PGUP}{F2}{UP}{DEL}{BTAB}"},
        {"Alt+digits for terminals that keep F1 and F10", "\x1b" "1\x1b" "5\x1b" "9\x1b" "0", "{F1}{F5}{F9}{F10}"},
        {"control keys arrive as characters", "\x03\x11\x13\x1a\n", "{#3}{#17}{#19}{#26}{ENTER}"},
        {"keypad in application mode", "\x1bOp\x1bOy\x1bOk\x1bOM", "09+{ENTER}"},
    };
    for (const auto& r : recordings) EXPECT_EQ(printed(decode_all(r.bytes)), r.keys) << r.terminal;
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
    // No byte of an unknown sequence may leak out as typed text: a, ESC [ 9 9 ~, b gives "ab". A
    // byte that cannot belong to a CSI ends it and still counts itself, so the 0x01 in the broken
    // one arrives as {#1}. The NUL row passes its length because a plain literal would end at the
    // first byte.
    const Recording cases[] = {
        {"unknown CSI", "a\x1b[99~b", "ab"},
        {"bracketed paste marks", "\x1b[200~x\x1b[201~", "x"},
        {"focus and device replies", "\x1b[I\x1b[?1;2c\x1b[O", ""},
        {"Alt with a letter", "\x1bxq", "q"},
        {"keypad 5", "\x1b[E\x1b[G5", "5"},
        {"broken CSI", "\x1b[1\x01z", "{#1}z"},
        {"runaway CSI", "\x1b[" + std::string(40, '1'), ""},
        {"lone NUL", std::string("\0y", 2), "y"},
    };
    for (const auto& c : cases) EXPECT_EQ(printed(decode_all(c.bytes)), c.keys) << c.terminal;
}

TEST(KeyDecoder, TypedUtf8BecomesCodePage437OrIsRefused) {
    EXPECT_EQ(printed(decode_all("\xC3\xA9\xC3\xB1\xC2\xA3\xC3\xBC")), "{#130}{#164}{#156}{#129}");  // é ñ £ ü
    // The three bytes of the euro sign give one refusal, not three, and the letter after them is
    // decoded as usual.
    EXPECT_EQ(printed(decode_all("\xE2\x82\xAC" "a")), "{REFUSED}a");                                     // euro sign
    EXPECT_EQ(printed(decode_all("\xE2\x86\x90")), "{REFUSED}");  // arrow glyph of code 27: not an Escape
    EXPECT_EQ(printed(decode_all("\xFF" "b")), "{REFUSED}b");     // not UTF-8
    EXPECT_EQ(printed(decode_all("\xC3")), "{REFUSED}");          // cut off
}

// Characters outside code page 437 as collectors paste them from web pages.
TEST(KeyDecoder, TypedCharactersAreComposedThenMappedOrGivenACloseOne) {
    // The u followed by U+0308 becomes one key, 129. Where the page lacks the composed letter the
    // accent is lost and the base stays, so o with a tilde gives "o". A substitute is a single
    // character, which is why the oe ligature gives "o". The half sign, two of the shades and the
    // reversed not sign do exist in the page, as 171, 176, 177 and 169, but are refused because
    // function keys arrive under those codes; 178 passes.
    const Recording cases[] = {
        {"decomposed letters (NFC)", "u\xCC\x88" "e\xCC\x81" "A\xCC\x8A" "n\xCC\x83", "{#129}{#130}{#143}{#164}"},
        {"an accent the page has no letter for", "o\xCC\x83" "a\xCC\x81\xCC\xA7", "o{#160}"},
        {"an accent without its letter", "\xCC\x88" "x", "x"},
        {"typographic quotes and dashes", "\xE2\x80\x9C" "Caf\xC3\xA9\xE2\x80\x93\xC3\x98rsted\xE2\x80\x9D", "\"Caf{#130}-Orsted\""},
        {"apostrophes and other letters", "\xE2\x80\x99\xC5\x93\xC3\xB8\xC4\x85\xC5\xA0\xE2\x80\x94", "'oo" "aS-"},
        {"no single close character", "\xE2\x82\xAC\xE2\x80\xA6\xD0\x96" "b", "{REFUSED}{REFUSED}{REFUSED}b"},
        {"codes the function keys deliver", "\xC2\xBD\xE2\x96\x91\xE2\x96\x92\xE2\x8C\x90\xE2\x96\x93", "{REFUSED}{REFUSED}{REFUSED}{REFUSED}{#178}"},
    };
    for (const auto& c : cases) EXPECT_EQ(printed(decode_all(c.bytes)), c.keys) << c.terminal;
}

TEST(KeyDecoder, ALetterWaitsBrieflyForAnAccentCutOffByTheRead) {
    KeyDecoder d;
    // Time is handed to the decoder with each call, so the test picks its own clock values and
    // never sleeps.
    const TerminalClock::time_point t0{};
    d.feed("u", t0);
    EXPECT_EQ(d.next(t0), (DecodedKey{KeyEvent::typed('u')}));  // nothing after it: at once
    // 0xCC can begin a combining accent, so the letter before it is held back until the next byte
    // shows whether the two belong together.
    d.feed("u\xCC", t0);
    EXPECT_EQ(d.next(t0 + milliseconds(5)), std::nullopt);
    d.feed("\x88", t0 + milliseconds(6));
    EXPECT_EQ(d.next(t0 + milliseconds(6)), (DecodedKey{KeyEvent::typed(129)}));
    d.feed("e\xCC", t0);  // the rest never comes: the letter alone, then a beep
    EXPECT_EQ(d.next(t0 + escape_delay * 2), (DecodedKey{KeyEvent::typed('e')}));
    EXPECT_TRUE(d.next(t0 + escape_delay * 2)->refused);
}

TEST(KeyDecoder, PastedTextIsTypedAndNothingInItActsAsAKey) {
    // Inside the paste marks the cursor sequence, the Alt digit and the bare Escape vanish,
    // leaving "abc". The same ESC [ A after the end mark is a key again, which shows that the mark
    // was recognised even right behind a lone Escape.
    const Recording cases[] = {
        {"escapes, Alt+digits and sequences dropped", "\x1b[200~a\x1b[Ab\x1b" "1c\x1b[21~\x1b\x1b[201~\x1b[A", "abc{UP}"},
        {"a line end is one Enter", "\x1b[200~x\r\ny\nz\x1b[201~", "x{ENTER}y{ENTER}z"},
        {"the same mapping", "\x1b[200~\xE2\x80\x9Cu\xCC\x88\xC2\xBD\x1b[201~", "\"{#129}{REFUSED}"},
    };
    for (const auto& c : cases) EXPECT_EQ(printed(decode_all(c.bytes)), c.keys) << c.terminal;
    // A paste whose end mark is lost ends when the terminal has been silent.
    KeyDecoder d;
    const TerminalClock::time_point t0{};
    d.feed("\x1b[200~p", t0);
    EXPECT_EQ(d.next(t0), (DecodedKey{KeyEvent::typed('p')}));
    // Were the paste still open, this sequence would be dropped as in the first row above; that it
    // arrives as Up shows the silence closed the paste.
    d.feed("\x1b[A", t0 + std::chrono::seconds(2));
    EXPECT_EQ(d.next(t0 + std::chrono::seconds(2)), (DecodedKey{KeyEvent::extended(scan::up)}));
}

TEST(KeyDecoder, EscapeWaitsBrieflySoSequencesAreNotSplit) {
    KeyDecoder d;
    const TerminalClock::time_point t0{};
    d.feed("\x1b", t0);
    EXPECT_EQ(d.next(t0 + milliseconds(5)), std::nullopt);
    // The deadline tells the caller when to ask again if no more bytes come; once nothing is
    // pending it is empty.
    EXPECT_EQ(d.deadline(), t0 + escape_delay);
    d.feed("[", t0 + milliseconds(10));  // the rest comes in a later read
    EXPECT_EQ(d.next(t0 + milliseconds(20)), std::nullopt);
    d.feed("A", t0 + milliseconds(20));
    EXPECT_EQ(d.next(t0 + milliseconds(20)), (DecodedKey{KeyEvent::extended(scan::up)}));
    EXPECT_EQ(d.deadline(), std::nullopt);

    // These two calls pin the delay to the millisecond: 24 ms after the byte the decoder still
    // waits, at 25 ms the byte counts as the Escape key.
    d.feed("\x1b", t0 + milliseconds(100));
    EXPECT_EQ(d.next(t0 + milliseconds(124)), std::nullopt);
    EXPECT_EQ(d.next(t0 + milliseconds(125)), (DecodedKey{KeyEvent::typed(key::escape)}));

    d.feed("\x1b\x1b[B", t0 + milliseconds(200));  // Escape pressed twice quickly, then Down
    // The second Escape byte already proves that the first one starts no sequence, so the first is
    // delivered without waiting.
    EXPECT_EQ(d.next(t0 + milliseconds(200)), (DecodedKey{KeyEvent::typed(key::escape)}));
    EXPECT_EQ(d.next(t0 + milliseconds(200)), (DecodedKey{KeyEvent::extended(scan::down)}));

    d.feed("\x1b[", t0 + milliseconds(300));  // never finished: dropped, input goes on
    EXPECT_EQ(d.next(t0 + milliseconds(330)), std::nullopt);
    // The z must not be taken as the final byte of the sequence given up before it.
    d.feed("z", t0 + milliseconds(331));
    EXPECT_EQ(d.next(t0 + milliseconds(331)), (DecodedKey{KeyEvent::typed('z')}));
}

// Reads that come one after another, each before the Escape delay has run
// out, then a silence.
std::vector<DecodedKey> decode_in_reads(const std::vector<std::string>& reads) {
    KeyDecoder d;
    TerminalClock::time_point now{};
    std::vector<DecodedKey> out;
    for (const std::string& r : reads) {
        d.feed(r, now);
        while (auto k = d.next(now)) out.push_back(*k);
        // One millisecond keeps the few reads of a case well inside the Escape delay, so only the
        // call after the loop lets a wait run out.
        now += milliseconds(1);
    }
    while (auto k = d.next(now + escape_delay)) out.push_back(*k);
    EXPECT_EQ(d.deadline(), std::nullopt);
    return out;
}

// However the reads cut the bytes, they give the keys they give in one read.
TEST(KeyDecoder, ReadsCutAnywhereGiveTheSameKeys) {
    const std::string overlong = "\x1b[" + std::string(40, '1');
    // The rest of a sequence too long to keep must be swallowed up to its final byte, even in a
    // later read: of "Az" the A ends it and only z is typed. In "1$q" the $ has to count as the
    // final byte, or q would be eaten in its place. In the last row the e belongs to Alt and is
    // dropped, so it must not be held as a letter waiting for an accent.
    const struct {
        const char* what;
        std::vector<std::string> reads;
        std::string keys;
    } cases[] = {
        {"a pasted line end cut between return and line feed", {"\x1b[200~x\r", "\ny\x1b[201~"}, "x{ENTER}y"},
        {"an overlong CSI and its final byte", {overlong.substr(0, 35), overlong.substr(35) + "Az"}, "z"},
        {"an overlong CSI cut later", {overlong + "1;1", "1A" "z"}, "z"},
        {"an overlong CSI ended by a byte of no sequence", {overlong, "\x01z"}, "{#1}z"},
        {"an overlong CSI of intermediates", {"\x1b[" + std::string(33, ' '), "  ~q"}, "q"},
        {"rxvt's shifted final after overlong parameters", {overlong, "1$q"}, "q"},
        {"overlong SS3 digits", {"\x1bO" + std::string(31, '5'), "55Pq"}, "q"},
        {"Alt with a letter, then a character cut off", {"\x1b" "e", "\xC3"}, "{REFUSED}"},
    };
    // Each case runs cut and joined against the same expected keys, so an error in the expectation
    // cannot hide behind two equal results.
    for (const auto& c : cases) {
        std::string whole;
        for (const std::string& r : c.reads) whole += r;
        EXPECT_EQ(printed(decode_in_reads(c.reads)), c.keys) << c.what;
        EXPECT_EQ(printed(decode_all(whole)), c.keys) << c.what << " (one read)";
    }
    // After a silence the rest of an overlong sequence has timed out: what
    // comes then is typed.
    KeyDecoder d;
    const TerminalClock::time_point t0{};
    d.feed(overlong, t0);
    EXPECT_EQ(d.next(t0), std::nullopt);
    d.feed("12", t0 + std::chrono::seconds(1));
    // The elements of a braced list are evaluated from left to right, so the two calls take the
    // digits in order.
    EXPECT_EQ(printed({*d.next(t0 + std::chrono::seconds(1)), *d.next(t0 + std::chrono::seconds(1))}), "12");
}

TEST(KeyDecoder, LearnsTheTerminalsOwnSequences) {
    KeyDecoder d;
    d.add_sequence("\x1b[25~", KeyEvent::function_key(7));
    // Sequences added by the caller only fill gaps: ESC O P still gives F1, not the F9 offered
    // here.
    d.add_sequence("\x1bOP", KeyEvent::function_key(9));  // a known one keeps its meaning
    const TerminalClock::time_point t0{};
    d.feed("\x1b[25~\x1bOP", t0);
    EXPECT_EQ(d.next(t0), (DecodedKey{KeyEvent::function_key(7)}));
    EXPECT_EQ(d.next(t0), (DecodedKey{KeyEvent::function_key(1)}));
}

}  // namespace
}  // namespace velm::console
