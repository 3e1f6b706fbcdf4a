// The inventory for the insurer, read back as a reader gets it: the PDF
// through poppler's pdftotext, pdfimages and pdfinfo (every listed entry's
// texts there and no deleted or free one's, the totals those of a sum made
// here, one image a photo at no more than 300 dpi, the pages counted in
// every footer), the HTML page and its photos, the order and the money
// rules, the flags, the screen, and a target that is never half written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "errors/failure.hpp"
#include "photo_fixture.hpp"
#include "platform/cp437.hpp"
#include "spreadsheet_fixture.hpp"
#include "utility/jobs/inventory.hpp"
#include "utility/jobs/inventory_text.hpp"
#include "utility/jobs/inventory_writers.hpp"
#include "utility/jobs/photos.hpp"
#include "utility_fixture.hpp"

namespace velm {
namespace {

using testing::FullEntry;
using testing::ProgramRun;

// Column numbers of the fields the tests set.
enum Column { type, description, source, year, note, value, condition = 6, date_purch = 10, orig_cost = 11, purch_from = 15, misc = 20 };

// The texts not given stay empty, and tests fill them in by column number afterwards. The status
// is the entry's only mark of being deleted or free; its texts are kept, so a test can look for
// them where they must not appear.
FullEntry entry(std::string t, std::string d, std::string v, int status = storage::entry_status::in_use) {
    FullEntry e;
    e.texts[type] = std::move(t);
    e.texts[description] = std::move(d);
    e.texts[value] = std::move(v);
    e.status = status;
    return e;
}

// An INSURANCE catalogue: two TYPEs spelt two ways, sums of money grouped,
// with a "$" or no numbers at all, a deleted and a free entry, code page
// 437 letters; photos of two listed entries (one turned by its camera, one
// a PNG), a broken one, and one of the deleted entry.
std::vector<FullEntry> inventory_entries() {
    // The entry at index k has the number k + 1: index 3 is the deleted entry 4, index 4 the free
    // entry 5. The VALUEs that count are 1,234.50 + 99.95 + 200 = 1,534.45; "ABT 300" adds
    // nothing, and 5000 or 7000 in a total would show that a deleted or free entry was summed.
    // Many expected numbers below depend on these rows.
    std::vector<FullEntry> e{
        entry("BELLS", "Brass school bell", "1,234.50"),
        entry("bells", "Silver table bell", "$99.95"),
        entry("DOLLS", "Porcelain doll", "ABT 300"),
        entry("PLATES", "DELETEDPLATE", "5000", storage::entry_status::deleted),
        entry("PLATES", "FREESLOT", "7000", storage::entry_status::free),
        entry("PLATES", "Willow plate", "200"),
    };
    e[0].texts[source] = "Whitechapel Foundry";
    e[0].texts[year] = "1890s";
    e[0].texts[note] = "chipped";
    e[0].texts[condition] = "GOOD";
    e[0].texts[orig_cost] = "120";
    e[0].texts[purch_from] = "Harrow Antiques";
    // The second sum that is no number, beside the VALUE "ABT 300". The ORIG COST total is 120 +
    // 1,000 = 1,120.
    e[1].texts[orig_cost] = "ABOUT 50";
    e[1].texts[misc] = "boxed";
    e[3].texts[source] = "DELETEDMAKER";
    // Byte 82 hex is é in code page 437, and the readers of the PDF and the HTML page must get it
    // as UTF-8. The blank after it also ends the hex escape, which would otherwise take in a
    // following hex digit.
    e[5].texts[note] = "Caf\x82 find";
    e[5].texts[orig_cost] = "1,000";
    e[5].texts[date_purch] = "1999";
    return e;
}

// A scratch folder with the catalogue above and its photos. Listed entries have four photos, three
// of them readable: two of entry 1 and one of entry 6. Entry 2's is broken, and that of the
// deleted entry 4 must appear nowhere.
struct InventoryCatalogue {
    ProgramRun p;
    explicit InventoryCatalogue(int level = 5) {
        testing::write_full_catalogue(p.dir, inventory_entries(), level);
        p.dir.write("PHOTOS/VELM-1.JPG", testing::test_jpeg(2048, 1536, 1, 6));
        p.dir.write("PHOTOS/VELM-1-2.PNG", testing::test_png(300, 200));
        p.dir.write("PHOTOS/VELM-6.jpg", testing::test_jpeg(1600, 1200, 2));
        p.dir.write("PHOTOS/VELM-2.JPG", "broken");
        p.dir.write("PHOTOS/VELM-4.JPG", testing::test_jpeg(64, 48));
    }
    // The date is fixed, so the text written does not depend on the day of the run. An empty
    // `type` lists every TYPE.
    utility::InventoryResult write(const std::string& file, std::string type = {},
                                   platform::Paper paper = platform::Paper::a4) {
        utility::InventoryOptions o;
        o.type_prefix = std::move(type);
        o.paper = paper;
        o.date = "2 January 2026";
        return utility::write_inventory(p.fs, (p.dir.path() / file).string(), o);
    }
};

// The tests call the tools by these same full paths, so tools installed elsewhere count as missing
// and the tests are skipped.
bool have_poppler() { return std::filesystem::exists("/usr/bin/pdftotext") && std::filesystem::exists("/usr/bin/pdfimages"); }

// Collects what the command writes to its standard output. The exit status is not looked at: a
// command that fails gives an empty or short text, and the comparisons made on it then fail.
std::string run(const std::string& command) {
    std::string out;
    if (std::FILE* f = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) out.append(buffer, n);
        ::pclose(f);
    }
    return out;
}

// Text with every blank and line end taken out: a field wrapped over two
// lines is found as one.
std::string squeezed(std::string_view s) {
    std::string out;
    // Only single ASCII bytes are dropped, and none of them occurs inside a longer UTF-8
    // character, so accented letters stay whole. The form feed is what pdftotext puts between
    // pages. Texts searched for in the result must be written without blanks as well, as in
    // "Runningtotal".
    for (char c : s)
        if (c != ' ' && c != '\n' && c != '\f' && c != '\t') out += c;
    return out;
}

// Page 0 means the whole document, any other number that page alone, counted from 1. The "-" at
// the end sends the text to standard output, where run() reads it.
std::string pdf_text(const std::filesystem::path& pdf, int page = 0) {
    const std::string pages = page ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    return run("/usr/bin/pdftotext -enc UTF-8" + pages + " '" + pdf.string() + "' -");
}

// Gives -1 when pdfinfo printed no page count, a number no comparison with the writer's own count
// can match.
int pdf_pages(const std::filesystem::path& pdf) {
    const std::string info = run("/usr/bin/pdfinfo '" + pdf.string() + "'");
    std::smatch m;
    return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

// The sum of the sums of money that are numbers, made here without the
// program's reader: digits with commas between groups of three, an optional
// "$" and decimal part; anything else counts nothing.
double independent_sum(const std::vector<FullEntry>& entries, int column) {
    // A comma is accepted only before a full group of three digits: "1,234.50" and "1000" match,
    // "12,50" and "ABT 300" do not. There is no place for a minus sign, and the entries summed
    // with it have none.
    const std::regex number(R"(^\s*\$?(\d{1,3}(,\d{3})*|\d+)(\.\d+)?\s*$)");
    double sum = 0;
    for (const FullEntry& e : entries) {
        if (e.status != storage::entry_status::in_use || !std::regex_match(e.texts[column], number)) continue;
        // Drops the "$", commas and blanks the pattern let through, since std::stod would stop at
        // a comma: "1,234.50" becomes 1234.50, where the text as typed would give 1.
        std::string digits;
        for (char c : e.texts[column])
            if ((c >= '0' && c <= '9') || c == '.') digits += c;
        sum += std::stod(digits);
    }
    return sum;
}

// The search goes on one character after the start of each match, so matches that overlap are
// counted too.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Inventory, ThePdfHoldsEveryListedEntrysTextsAndNoDeletedOrFreeOne) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfimages) are not installed";
    InventoryCatalogue c;
    const utility::InventoryResult r = c.write("inventory.pdf");
    ASSERT_EQ(r.outcome, utility::InventoryOutcome::done);
    const std::string text = squeezed(pdf_text(c.p.dir.path() / "inventory.pdf"));
    const std::vector<FullEntry> entries = inventory_entries();
    // Texts that a listed entry has as well. PLATES belongs to the deleted entry 4 and the free
    // entry 5 but also to entry 6, so it may not be demanded absent.
    std::set<std::string> listed;
    for (const FullEntry& e : entries)
        if (e.status == storage::entry_status::in_use) listed.insert(e.texts.begin(), e.texts.end());
    for (const FullEntry& e : entries) {
        for (std::size_t k = 0; k < e.texts.size(); ++k) {
            // VALUE is left out because it is shown in another form than typed: 200 becomes
            // $200.00. The forms expected are looked for after the loop.
            if (e.texts[k].empty() || k == value) continue;
            const std::string shown = squeezed(cp437::to_utf8(e.texts[k]));
            if (e.status == storage::entry_status::in_use) {
                EXPECT_NE(text.find(shown), std::string::npos) << "missing: " << shown;
            } else if (!listed.count(e.texts[k])) {
                EXPECT_EQ(text.find(shown), std::string::npos) << "a deleted or free entry's text: " << shown;
            }
        }
    }
    // The dagger follows a sum that could not be read as a number, which is shown as typed and
    // adds nothing to a total.
    for (const char* shown : {"$1,234.50", "$99.95", "$200.00", "ABT300\u2020", "ABOUT50\u2020", "No.1", "No.6"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown;
    EXPECT_EQ(text.find("No.4"), std::string::npos);
    EXPECT_EQ(text.find("No.5"), std::string::npos);
    for (const char* label : {"SOURCE/MFGR", "CONDITION", "PURCH.FROM", "MISC", "DATEPURCH"})
        EXPECT_NE(text.find(label), std::string::npos) << label;
    // TYPE then DESCRIPTION, letters without regard to case.
    const std::size_t brass = text.find("Brassschoolbell"), silver = text.find("Silvertablebell"),
                      doll = text.find("Porcelaindoll"), willow = text.find("Willowplate");
    // Compared byte by byte, "bells" would come after "PLATES" and put the silver bell last. A
    // text not found gives npos, the largest number, which could pass as the last place; the loop
    // above has already made sure that all four are there.
    EXPECT_LT(brass, silver);
    EXPECT_LT(silver, doll);
    EXPECT_LT(doll, willow);
    EXPECT_EQ(r.totals.items, 4u);
}

TEST(Inventory, TheTotalsAreTheSumsOfTheListedNumbers) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfimages) are not installed";
    InventoryCatalogue c;
    const utility::InventoryResult r = c.write("inventory.pdf");
    const std::vector<FullEntry> entries = inventory_entries();
    // The same total is reached in two ways, from the entries by the test's own rule and as a
    // fixed text two lines down, so a change of the entries or of money_text shows up here before
    // the PDF is searched.
    const std::string total = utility::money_text(independent_sum(entries, Column::value));
    const std::string cost = utility::money_text(independent_sum(entries, orig_cost));
    EXPECT_EQ(total, "$1,534.45");
    EXPECT_EQ(cost, "$1,120.00");
    const std::filesystem::path pdf = c.p.dir.path() / "inventory.pdf";
    const std::string all = squeezed(pdf_text(pdf));
    // The cover, the summary's last row, the grand total, the last page's
    // running total.
    EXPECT_GE(occurrences(all, total), 4u) << all;
    EXPECT_GE(occurrences(all, cost), 2u);
    EXPECT_NE(squeezed(pdf_text(pdf, 1)).find(total), std::string::npos) << "on the cover";
    // The page number comes from the writer's own count, so a wrong r.pages fails here too.
    EXPECT_NE(squeezed(pdf_text(pdf, r.pages)).find("Runningtotal" + total), std::string::npos);
    // One is a VALUE, "ABT 300", the other an ORIG COST, "ABOUT 50": both columns go into the same
    // count.
    EXPECT_NE(all.find("2sumsofmoneyarenotanumber"), std::string::npos);
    EXPECT_EQ(r.totals.not_numbers, 2u);
    ASSERT_EQ(r.totals.types.size(), 3u);
    EXPECT_EQ(r.totals.types[0].items, 2u) << "BELLS and bells are one TYPE";
}

TEST(Inventory, EveryPhotoIsOneImageAtNoMoreThan300Dpi) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfimages) are not installed";
    InventoryCatalogue c;
    const utility::InventoryResult r = c.write("inventory.pdf");
    // Two photos of entry 1, one of entry 2 and one of entry 6 make 4; the one of deleted entry 4
    // is not among them. r.photos counts those that were read, hence 3.
    EXPECT_EQ(r.totals.photos, 4u) << "the broken one counts as a photo of a listed entry";
    EXPECT_EQ(r.photos, 3u);
    ASSERT_EQ(r.photo_problems.size(), 1u);
    EXPECT_NE(r.photo_problems[0].find("VELM-2.JPG"), std::string::npos);
    const std::string list = run("/usr/bin/pdfimages -list '" + (c.p.dir.path() / "inventory.pdf").string() + "'");
    std::istringstream lines(list);
    std::string line;
    int images = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        // Passes over the heading and the line of dashes: only an image's line begins with a
        // digit, its page. The size is tested first, so f[0] is never read from an empty line.
        if (f.size() < 14 || !std::isdigit(static_cast<unsigned char>(f[0][0]))) continue;
        ++images;
        // In the list of pdfimages, column 2 is the kind, 8 the encoding, and 12 and 13 the
        // resolution across and down. A transparency mask would be listed with a kind of its own,
        // so the PNG too must have become one plain JPEG.
        EXPECT_EQ(f[2], "image");
        EXPECT_EQ(f[8], "jpeg") << "the photo embedded as a JPEG";
        // One more than 300 leaves room for the rounding of the whole number that pdfimages
        // prints.
        EXPECT_LE(std::stoi(f[12]), 301) << line;
        EXPECT_LE(std::stoi(f[13]), 301) << line;
    }
    EXPECT_EQ(images, 3) << list;
    // The photo its camera turned stands upright: taller than wide.
    EXPECT_NE(list.find(" 389   519 "), std::string::npos) << list;
}

TEST(Inventory, EveryPageSaysItsNumberOfTheRightCount) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfimages) are not installed";
    // Enough entries for several pages of items.
    ProgramRun p;
    std::vector<FullEntry> many;
    // Every third entry is a MUGS, the others CUPS: 30 and 60. The VALUEs run from 1 to 90, which
    // gives 90 * 91 / 2 = 4,095. The END after the number keeps ITEM 1 from being found inside
    // ITEM 10.
    for (int i = 1; i <= 90; ++i) many.push_back(entry(i % 3 ? "CUPS" : "MUGS", "ITEM " + std::to_string(i) + " END", std::to_string(i)));
    testing::write_full_catalogue(p.dir, many, 3);
    utility::InventoryOptions o;
    const utility::InventoryResult r = utility::write_inventory(p.fs, (p.dir.path() / "many.pdf").string(), o);
    const std::filesystem::path pdf = p.dir.path() / "many.pdf";
    const int pages = pdf_pages(pdf);
    // pdfinfo counts the pages in the finished file, independently of the number the writer
    // reports and prints in its footers.
    EXPECT_EQ(static_cast<std::uint64_t>(pages), r.pages);
    EXPECT_GT(pages, 4);
    for (int k = 1; k <= pages; ++k)
        EXPECT_NE(squeezed(pdf_text(pdf, k)).find("page" + std::to_string(k) + "of" + std::to_string(pages)), std::string::npos)
            << "page " << k;
    EXPECT_NE(squeezed(pdf_text(pdf, 1)).find("$4,095.00"), std::string::npos);
    const std::string all = squeezed(pdf_text(pdf));
    // Exactly once: an item lost at a page break gives 0, one repeated on the next page 2.
    for (int i = 1; i <= 90; ++i) EXPECT_EQ(occurrences(all, "ITEM" + std::to_string(i) + "END"), 1u) << i;
}

TEST(Inventory, TheTypeTextAndThePaperChooseWhatAndOnWhat) {
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils (pdftotext, pdfimages) are not installed";
    InventoryCatalogue c;
    // The text is matched from the start of TYPE without regard to case, so "bell" takes both
    // BELLS and bells: 1,234.50 + 99.95 = 1,334.45.
    const utility::InventoryResult bells = c.write("bells.pdf", "bell", platform::Paper::letter);
    EXPECT_EQ(bells.totals.items, 2u);
    EXPECT_EQ(utility::money_text(bells.totals.value), "$1,334.45");
    const std::string text = squeezed(pdf_text(c.p.dir.path() / "bells.pdf"));
    EXPECT_NE(text.find("Theitemswhosetypestartswith\u201Cbell\u201D"), std::string::npos);
    EXPECT_EQ(text.find("Porcelaindoll"), std::string::npos);
    // US Letter is 8.5 by 11 inches, at 72 points to the inch 612 by 792.
    EXPECT_NE(run("/usr/bin/pdfinfo '" + (c.p.dir.path() / "bells.pdf").string() + "'").find("612 x 792 pts"), std::string::npos);
    // A text that matches no TYPE gives an inventory without items, not a failure.
    EXPECT_EQ(c.write("none.pdf", "NOTHING").totals.items, 0u);
}

TEST(Inventory, TheHtmlPageHoldsTheItemsAndItsPhotosLieBesideIt) {
    InventoryCatalogue c;
    const utility::InventoryResult r = c.write("inventory.html");
    ASSERT_EQ(r.outcome, utility::InventoryOutcome::done);
    const std::string html = c.p.dir.read("inventory.html");
    EXPECT_NE(html.find("@media print"), std::string::npos);
    EXPECT_NE(html.find("counter(pages)"), std::string::npos);
    EXPECT_NE(html.find("Caf\u00E9 find"), std::string::npos);
    EXPECT_EQ(html.find("DELETEDPLATE"), std::string::npos);
    EXPECT_EQ(occurrences(html, "<img src=\"inventory-photos/"), 3u);
    // The broken photo of entry 2 leaves a note on the page in place of an image.
    EXPECT_EQ(occurrences(html, "could not be read"), 1u);
    // The copy of a PNG is a JPEG and carries its old extension in its name, so VELM-1-2.PNG
    // becomes VELM-1-2-png.jpg.
    for (const char* photo : {"VELM-1.jpg", "VELM-1-2-png.jpg", "VELM-6.jpg"})
        EXPECT_TRUE(c.p.dir.exists(std::string("inventory-photos/") + photo)) << photo;
    // Only the three photos shown are copied; a fourth file would be the broken one or the deleted
    // entry's.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(c.p.dir.path() / "inventory-photos"), {}), 3);
    // Written again without a photo: its old copy goes, nothing else does.
    c.p.dir.write("inventory-photos/mine.txt", "the user's");
    // Takes away the original in PHOTOS, not the copy beside the page. The second writing has to
    // notice that the copy is no longer wanted, and still leave alone a file it did not make.
    std::filesystem::remove(c.p.dir.path() / "PHOTOS" / "VELM-6.jpg");
    c.write("inventory.html");
    EXPECT_FALSE(c.p.dir.exists("inventory-photos/VELM-6.jpg"));
    EXPECT_TRUE(c.p.dir.exists("inventory-photos/mine.txt"));
}

TEST(Inventory, TheTargetIsTheOldFileOrTheNewOneNeverHalfOfOne) {
    InventoryCatalogue c;
    c.p.dir.write("old.pdf", "OLD");
    const auto before = testing::folder_files(c.p.dir);
    // Every write to a file fails from here to clear_faults(), so the inventory breaks off after
    // it has begun. The old file must keep its content, and the folder must hold exactly what it
    // held before.
    c.p.fs.fail_always(platform::FileOp::write, 61);
    EXPECT_THROW(c.write("old.pdf"), Failure);
    c.p.fs.clear_faults();
    EXPECT_EQ(c.p.dir.read("old.pdf"), "OLD");
    EXPECT_EQ(testing::folder_files(c.p.dir), before) << "no temporary file left";

    const std::string catalogue = c.p.dir.read("VELM.DAT");
    // Refused by the name alone, whatever the case of its letters and whether or not such a file
    // exists: OTHER.DA2 belongs to no catalogue here.
    for (const char* name : {"VELM.DAT", "velm.pto", "OTHER.DA2"})
        EXPECT_EQ(c.write(name).outcome, utility::InventoryOutcome::refused) << name;
    EXPECT_EQ(c.write("notes.txt").outcome, utility::InventoryOutcome::unknown_format);
    EXPECT_EQ(c.p.dir.read("VELM.DAT"), catalogue);
    EXPECT_FALSE(c.p.dir.exists("notes.txt"));
}

TEST(Inventory, SumsOfMoneyAreReadAsEverywhereAndTheOthersMarked) {
    // `counted` is what the text adds to the total, `marked` whether it is flagged as no number.
    // An empty text adds 0 and is not marked; "12,50" is marked, since its comma is not followed
    // by three digits.
    struct Case {
        std::string text;
        double counted;
        bool marked;
    } cases[] = {
        {"1,234.50", 1234.5, false}, {"$12", 12, false},   {" 99 ", 99, false},      {"12,50", 0, true},
        {"ABOUT 5", 0, true},        {"", 0, false},        {"-3.25", -3.25, false}, {"100 USD", 0, true},
    };
    // Each text gets a folder and a catalogue of one entry, so the totals are those of that text
    // alone.
    for (const Case& k : cases) {
        ProgramRun p;
        testing::write_full_catalogue(p.dir, {entry("CUPS", "A CUP", k.text)}, 1);
        utility::Inventory inventory(p.fs);
        ASSERT_EQ(inventory.size(), 1u);
        const utility::InventoryItem item = inventory.item(0);
        EXPECT_EQ(item.value, k.counted) << k.text;
        EXPECT_EQ(item.value_marked, k.marked) << k.text;
        EXPECT_EQ(inventory.totals().value, k.counted) << k.text;
        EXPECT_EQ(inventory.totals().not_numbers, k.marked ? 1u : 0u) << k.text;
        // An empty VALUE is no field; a text that is no number is listed as typed.
        const bool listed = std::any_of(item.fields.begin(), item.fields.end(),
                                        [](const utility::InventoryField& f) { return f.role == utility::FieldRole::value; });
        EXPECT_EQ(listed, !k.text.empty()) << k.text;
    }
    EXPECT_EQ(utility::money_text(1234567.891), "$1,234,567.89");
    EXPECT_EQ(utility::money_text(-12), "-$12.00");
    // Rounding to cents gives zero, which must not keep the minus sign.
    EXPECT_EQ(utility::money_text(-0.001), "$0.00");
}

TEST(Inventory, TheChartShowsTheLargestTenThenTheRestAsOther) {
    utility::InventoryTotals t;
    // T1 to T12 with one item each and VALUEs from 1 to 12, handed over smallest first, so
    // chart_bars has to put them in order itself. The ten largest are T12 down to T3; T1 and T2
    // are left for the last bar, with 1 + 2 = 3 and two items.
    for (int i = 1; i <= 12; ++i) t.types.push_back({std::string(1, 'T') + std::to_string(i), 1, static_cast<double>(i)});
    const std::vector<utility::ChartBar> bars = utility::chart_bars(t);
    ASSERT_EQ(bars.size(), 11u);
    EXPECT_EQ(bars[0].label, "T12");
    EXPECT_EQ(bars[9].label, "T3");
    EXPECT_TRUE(bars[10].other);
    EXPECT_EQ(bars[10].value, 3.0);
    EXPECT_EQ(bars[10].items, 2u);
    // Exactly ten TYPEs is the edge: all have a bar of their own, and an eleventh would be empty.
    t.types.resize(10);
    EXPECT_EQ(utility::chart_bars(t).size(), 10u) << "no other without a rest";
}

TEST(Inventory, EveryCharacterOfTheCataloguesTextsHasAGlyphInTheFont) {
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    utility::FastText text(context);
    // Gives up the test's own reference while `text` is still to be used, so FastText has to hold
    // one for itself.
    g_object_unref(context);
    for (const char* font : {"DejaVu Sans 9", "DejaVu Sans Bold 9"}) {
        const int style = text.style(font);
        // Code 0 is left out; each other byte is turned into UTF-8 as the inventory's texts are,
        // then looked up in both the regular and the bold font.
        for (int code = 1; code < 256; ++code) {
            std::string utf8;
            cp437::append_utf8(utf8, cp437::to_unicode(static_cast<std::uint8_t>(code)));
            EXPECT_TRUE(text.covers(style, utf8)) << font << ": code " << code;
        }
    }
}

TEST(Inventory, LinesBreakAtBlanksAndAWordTooLongBetweenCharacters) {
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    utility::FastText text(context);
    g_object_unref(context);
    const int style = text.style("DejaVu Sans 9");
    // The widths below are multiples of this one, so the test does not depend on the size of the
    // font's letters: 2.5 words have room for two words and the blank between them, but not for
    // three.
    const double word = text.width(style, "WORD");
    // Cuts each line out of `s` by its byte offsets and also checks that it fits. The small
    // allowance is for rounding when widths are added up.
    auto lines = [&](std::string_view s, double width) {
        std::vector<std::string> out;
        for (const utility::FastText::Line& l : text.wrap(style, s, width)) {
            out.emplace_back(s.substr(l.begin, l.end - l.begin));
            EXPECT_LE(l.width, width + 1e-6) << s;
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(lines("WORD WORD WORD", word * 2.5), (V{"WORD WORD", "WORD"}));
    EXPECT_EQ(lines("WORD   WORD", word * 1.5), (V{"WORD", "WORD"})) << "blanks at a break dropped";
    EXPECT_EQ(lines("  WORD", word * 3), (V{"  WORD"})) << "leading blanks kept";
    // No blank to break at: after four letters a fifth would pass 1.2 words, so the text is cut
    // between characters into three lines.
    EXPECT_EQ(lines("WORDWORDWORD", word * 1.2), (V{"WORD", "WORD", "WORD"}));
    // An empty text is still one line, of no characters.
    EXPECT_EQ(lines("", word), (V{""}));
}

TEST(Inventory, TheFlagsWriteItAndSendThePdfToLp) {
    InventoryCatalogue c;
    // The doll is the only item, and its VALUE, "ABT 300", is no number: the total is $0.00 with
    // one sum not counted. It has no photo.
    const testing::ScriptRun r = testing::run_flags(c.p.fs, {"--inventory", (c.p.dir.path() / "x.pdf").string(), "--type", "doll"});
    EXPECT_EQ(r.status, utility::exit_status::ok) << r.err;
    EXPECT_NE(r.out.find("1 item, 0 photos"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("total VALUE $0.00"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 sum of money not a number"), std::string::npos) << r.out;

    const std::string pdf = (c.p.dir.path() / "y.pdf").string();
    {
        // Stands in for lp and answers with the line that the program is expected to repeat. The
        // braces end its life before the refused cases are run.
        const testing::FakePrintCommand lp("echo 'request id is fake-9 (1 file(s))'\n");
        const testing::ScriptRun printed = testing::run_flags(c.p.fs, {"--inventory", pdf, "--paper", "letter", "--print"});
        EXPECT_EQ(printed.status, utility::exit_status::ok) << printed.err;
        // A photo that cannot be read is reported on the error output, while the inventory is
        // still written, printed and ended with ok.
        EXPECT_NE(printed.err.find("VELM-2.JPG: neither a JPEG nor a PNG"), std::string::npos) << printed.err;
        EXPECT_NE(printed.out.find("sent to the default printer (request id is fake-9"), std::string::npos) << printed.out;
        // The arguments come back one to a line. The "--" ends the options, so the path after it
        // is taken as a file even if it begins with a dash.
        EXPECT_EQ(lp.arguments(), "-t\nInventory of VELM\n--\n" + pdf + "\n");
    }
    // Arguments that make no sense end with `usage`: printing an HTML page, an unknown extension
    // or paper, a missing name. A catalogue's file name is well formed but refused, which gives
    // `failed`.
    struct Refused {
        std::vector<std::string_view> args;
        int status;
    } refused[] = {
        {{"--inventory", "x.html", "--print"}, utility::exit_status::usage},
        {{"--inventory", "x.txt"}, utility::exit_status::usage},
        {{"--inventory", "x.pdf", "--paper", "a5"}, utility::exit_status::usage},
        {{"--inventory"}, utility::exit_status::usage},
        {{"--inventory", "VELM.DAT"}, utility::exit_status::failed},
    };
    // The argument named on a failure is the second, or the only one when there is one: 1 % 1 is
    // 0, while 1 % 2 and more give 1, so the index stays inside the list.
    for (const Refused& k : refused) EXPECT_EQ(testing::run_flags(c.p.fs, k.args).status, k.status) << k.args[1 % k.args.size()];
}

TEST(Inventory, TheFlagsAttachAndDetachPhotos) {
    InventoryCatalogue c;
    c.p.dir.write("new.jpg", testing::test_jpeg(40, 30));
    const std::string file = (c.p.dir.path() / "new.jpg").string();
    // Entry 6 already has VELM-6.jpg, so the new photo becomes number 2 and gets the number in its
    // name.
    testing::ScriptRun r = testing::run_flags(c.p.fs, {"--attach", "6", file});
    EXPECT_EQ(r.status, utility::exit_status::ok) << r.err;
    EXPECT_NE(r.out.find("is photo 2 of entry 6: PHOTOS\\VELM-6-2.JPG"), std::string::npos) << r.out;
    // With two photos and none named there is no telling which to take out, so nothing is removed
    // and the message lists both with their numbers.
    r = testing::run_flags(c.p.fs, {"--detach", "6"});
    EXPECT_EQ(r.status, utility::exit_status::usage);
    EXPECT_NE(r.err.find("entry 6 has 2 photos (VELM-6.jpg, VELM-6-2.JPG): name the one to take out, 1 to 2"), std::string::npos)
        << r.err;
    r = testing::run_flags(c.p.fs, {"--detach", "6", "2"});
    EXPECT_EQ(r.status, utility::exit_status::ok) << r.err;
    EXPECT_FALSE(c.p.dir.exists("PHOTOS/VELM-6-2.JPG"));
    EXPECT_EQ(testing::run_flags(c.p.fs, {"--attach", "5", file}).status, utility::exit_status::failed) << "a free entry";
    EXPECT_EQ(testing::run_flags(c.p.fs, {"--attach", "x", file}).status, utility::exit_status::usage);
    // Photos are numbered from 1, so 0 is a wrong argument, not a photo that was not found.
    EXPECT_EQ(testing::run_flags(c.p.fs, {"--detach", "6", "0"}).status, utility::exit_status::usage);
}

TEST(Inventory, ItIsWrittenBesideAWindowWhereThePhotosAreNotChanged) {
    InventoryCatalogue c;
    c.p.dir.write("new.jpg", testing::test_jpeg(40, 30));
    // Holds the lock as an open window of the program would. It is released when `window` goes, so
    // the variable has to live until the end of the test.
    auto window = c.p.fs.try_lock("VELM.LCK");
    ASSERT_TRUE(window);
    // The inventory only reads the catalogue and so needs no lock; the two flags that change
    // photos must answer in_use instead.
    const testing::ScriptRun r = testing::run_flags(c.p.fs, {"--inventory", (c.p.dir.path() / "x.html").string()});
    EXPECT_EQ(r.status, utility::exit_status::ok) << r.err;
    for (std::vector<std::string_view> args : {std::vector<std::string_view>{"--attach", "1", "new.jpg"}, {"--detach", "1", "1"}})
        EXPECT_EQ(testing::run_flags(c.p.fs, args).status, utility::exit_status::in_use) << args[0];
    EXPECT_TRUE(c.p.dir.exists("PHOTOS/VELM-1.JPG"));
    // Entry 1 has photos 1 and 2, so this is the name that an attached photo would have been
    // given.
    EXPECT_FALSE(c.p.dir.exists("PHOTOS/VELM-1-3.JPG"));
}

TEST(Inventory, TheScreenWritesItAfterTheQuestionsWithAProgressBar) {
    InventoryCatalogue c;
    c.p.dir.write("VELM.PDF", "OLD");
    // Keeps the test away from the system's own lp, whatever printers the machine has.
    const testing::FakePrintCommand none("");
    auto u = std::make_unique<testing::UtilityRun>(c.p.dir.str());
    // The item, the function, the offered name, every type, the locale's
    // paper; then the question.
    EXPECT_FALSE(u->run("I1{ENTER}{ENTER}N"));
    EXPECT_EQ(u->text_at(9, 4, 31), "FILE NAME (ENTER FOR VELM.PDF):") << u->screen();
    EXPECT_EQ(u->text_at(15, 4, 35), "THE FILE EXISTS. REPLACE IT? (Y/N) ") << u->screen();
    u = std::make_unique<testing::UtilityRun>(c.p.dir.str());
    // One more N than before answers the question about the file, and the old one must stay as it
    // was.
    EXPECT_FALSE(u->run("I1{ENTER}{ENTER}NN"));
    EXPECT_EQ(c.p.dir.read("VELM.PDF"), "OLD");

    u.reset();
    u = std::make_unique<testing::UtilityRun>(c.p.dir.str());
    // BELL takes entries 1 and 2, and Y replaces the old file. The photos counted are the two of
    // entry 1; the broken one of entry 2 is not among them.
    EXPECT_FALSE(u->run("I1{ENTER}BELL{ENTER}NY"));
    EXPECT_EQ(u->text_at(16, 4, 48), "THE INVENTORY IS IN VELM.PDF: 2 ITEMS, 2 PHOTOS,") << u->screen();
    EXPECT_EQ(u->text_at(14, 66, 5), " 100%") << "the progress bar";
    // The first bytes of every PDF, so the old content has been replaced by a real document.
    EXPECT_EQ(c.p.dir.read("VELM.PDF").substr(0, 5), "%PDF-");
}

TEST(Inventory, TheScreenAddsAndTakesOutPhotos) {
    InventoryCatalogue c;
    c.p.dir.write("cup.jpg", testing::test_jpeg(40, 30));
    auto u = std::make_unique<testing::UtilityRun>(c.p.dir.str());
    EXPECT_FALSE(u->run("I2 3{ENTER}cup.jpg{ENTER}"));
    EXPECT_EQ(u->text_at(18, 4, 41), "PHOTOS\\VELM-3.JPG IS PHOTO 1 OF ENTRY 3 (") << u->screen();
    EXPECT_TRUE(c.p.dir.exists("PHOTOS/VELM-3.JPG"));

    u.reset();
    u = std::make_unique<testing::UtilityRun>(c.p.dir.str());
    // Function 3, entry 1, its photo 2, and Y to agree. The list on row 8 still names both photos,
    // as it was shown before the choice.
    EXPECT_FALSE(u->run("I31{ENTER}2{ENTER}Y"));
    EXPECT_EQ(u->text_at(8, 4, 40), "ITS PHOTOS: 1 VELM-1.JPG, 2 VELM-1-2.PNG") << u->screen();
    EXPECT_FALSE(c.p.dir.exists("PHOTOS/VELM-1-2.PNG"));
    // Only the chosen photo goes, and the other keeps its name.
    EXPECT_TRUE(c.p.dir.exists("PHOTOS/VELM-1.JPG"));
}

TEST(Inventory, PaperFollowsTheLocalesTerritory) {
    // The territory after the underscore decides, not the language: fr_CA gives letter. An
    // encoding after the dot or a part after "@" changes nothing, and a name without a territory,
    // as "C" or an empty one, gives A4.
    const std::pair<const char*, platform::Paper> cases[] = {
        {"en_US.UTF-8", platform::Paper::letter}, {"fr_CA.UTF-8", platform::Paper::letter},
        {"es_MX", platform::Paper::letter},       {"en_GB.UTF-8", platform::Paper::a4},
        {"de_DE@euro", platform::Paper::a4},      {"C", platform::Paper::a4},
        {"", platform::Paper::a4},
    };
    for (const auto& [locale, paper] : cases) EXPECT_EQ(platform::paper_of_locale_name(locale), paper) << locale;
}

}  // namespace
}  // namespace velm
