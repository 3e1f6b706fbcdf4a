// The spreadsheet file's pieces: the CSV reader and writer, the plain
// decimals of sums of money, the headings, and typed text.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <tuple>

#include "platform/cp437.hpp"
#include "storage/catalogue_files.hpp"
#include "utility/jobs/catalogue_columns.hpp"
#include "utility/jobs/csv.hpp"
#include "utility/jobs/import_csv.hpp"

namespace velm {
namespace {

using namespace std::string_literals;
using Rows = std::vector<std::vector<std::string>>;
namespace csv = utility::csv;

// A file in memory, handed out in blocks of `block` bytes at most.
class TextFile final : public platform::File {
public:
    explicit TextFile(std::string text, std::size_t block = 1 << 20) : text_(std::move(text)), block_(block) {}
    std::size_t read_at(std::uint64_t offset, std::span<std::byte> out) override {
        if (offset >= text_.size()) return 0;
        const std::size_t n = std::min({out.size(), text_.size() - static_cast<std::size_t>(offset), block_});
        std::memcpy(out.data(), text_.data() + offset, n);
        return n;
    }
    void write_at(std::uint64_t, std::span<const std::byte>) override {}
    std::uint64_t size() override { return text_.size(); }
    void truncate(std::uint64_t) override {}
    void sync() override {}

private:
    std::string text_;
    std::size_t block_;
};

struct Read {
    Rows rows;
    std::vector<std::uint64_t> row_numbers;
    std::optional<csv::CsvError> error;
};

Read read_all(const std::string& text, std::size_t block = 1 << 20, csv::Limits limits = {}) {
    TextFile file(text, block);
    csv::Reader reader(file, limits);
    Read r;
    std::vector<std::string> fields;
    try {
        while (reader.next(fields)) {
            r.rows.push_back(fields);
            r.row_numbers.push_back(reader.row());
        }
    } catch (const csv::CsvError& e) {
        r.error = e;
    }
    return r;
}

TEST(Csv, ReadsWhatSpreadsheetsWrite) {
    struct Case {
        const char* name;
        std::string text;
        Rows rows;
    };
    const Case cases[] = {
        {"CR LF and bare fields", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"LF, no line end at the end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"quotes, doubled quotes, commas", "\"x, y\",\"say \"\"hi\"\"\"\n", {{"x, y", "say \"hi\""}}},
        {"a line end inside quotes", "\"two\r\nlines\",b\n", {{"two\r\nlines", "b"}}},
        {"empty fields", ",,\n\"\",x,\n", {{"", "", ""}, {"", "x", ""}}},
        {"a byte-order mark", "\xEF\xBB\xBFTYPE\n", {{"TYPE"}}},
        {"empty lines passed over", "a\n\n\r\nb\n", {{"a"}, {"b"}}},
        {"a quote inside a bare field", "ab\"c,d\n", {{"ab\"c", "d"}}},
        {"text after a closing quote", "\"ab\"c,d\n", {{"abc", "d"}}},
        {"UTF-8", "caf\xC3\xA9,\xE2\x82\xAC\n", {{"caf\xC3\xA9", "\xE2\x82\xAC"}}},
        {"leading blanks kept", "  a , b\n", {{"  a ", " b"}}},
    };
    for (const Case& c : cases) {
        for (std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
            const Read r = read_all(c.text, block);
            EXPECT_FALSE(r.error) << c.name;
            EXPECT_EQ(r.rows, c.rows) << c.name << ", blocks of " << block;
        }
    }
}

TEST(Csv, RowsWrittenAreReadBackWhateverTheyHoldWhereverTheirBytesFall) {
    // Fields of every length up to a few words, their commas, quotes, line
    // ends and UTF-8 at every place within the reader's words and blocks.
    std::mt19937 rng(11);
    const std::string alphabet[] = {"a", "Z", "7", " ", ",", "\"", "\r", "\n", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "'", "="};
    Rows rows;
    std::string text;
    for (int r = 0; r < 300; ++r) {
        std::vector<std::string> row(1 + rng() % 5);
        std::vector<csv::Field> fields;
        for (std::string& f : row) {
            const std::size_t n = rng() % 40;
            while (f.size() < n) f += alphabet[rng() % std::size(alphabet)];
        }
        for (const std::string& f : row) fields.push_back({f});
        csv::append_row(text, fields);
        rows.push_back(row);
    }
    for (std::size_t block : {std::size_t{5}, std::size_t{64}, std::size_t{1} << 20}) {
        const Read r = read_all(text, block);
        EXPECT_FALSE(r.error) << "blocks of " << block;
        EXPECT_EQ(r.rows, rows) << "blocks of " << block;
    }
    // Bare fields, and a stop or a zero byte at each place of a long field.
    for (std::size_t at = 0; at < 20; ++at) {
        const std::string before(at, 'x'), after(20 - at, 'y');
        EXPECT_EQ(read_all(before + "," + after + "\n").rows, (Rows{{before, after}})) << at;
        EXPECT_EQ(read_all("\"" + before + "\"\"" + after + "\"\n").rows, (Rows{{before + "\"" + after}})) << at;
        for (const std::string& zero : {before + '\0' + after, "\"" + before + '\0' + after + "\""}) {
            const Read r = read_all("h\n" + zero + "\n");
            ASSERT_TRUE(r.error) << at;
            EXPECT_EQ(r.error->problem, csv::Problem::zero_byte) << at;
        }
    }
}

TEST(Csv, RowsAreNumberedAsASpreadsheetShowsThem) {
    // A quoted line end stays in its row; an empty line is a row of its own.
    const Read r = read_all("h\n\"a\nb\"\n\nc\n");
    EXPECT_EQ(r.row_numbers, (std::vector<std::uint64_t>{1, 2, 4}));
}

TEST(Csv, StopsAtWhatNoSpreadsheetWritesNamingTheRow) {
    struct Case {
        const char* name;
        std::string text;
        csv::Problem problem;
        std::uint64_t row;
        std::size_t column;
        std::string message;
    };
    const Case cases[] = {
        {"Latin-1 bytes", "TYPE,DESCRIPTION\nBELL,caf\xE9\n", csv::Problem::bad_utf8, 2, 2,
         "row 2, column 2: bytes that are not UTF-8 text (save the file as UTF-8)"},
        {"a cut-off character", "a\n\xC3", csv::Problem::bad_utf8, 2, 1, ""},
        {"a zero byte", "a,b\n1,\0002\n"s, csv::Problem::zero_byte, 2, 2, "row 2, column 2: a zero byte: this is not a text file"},
        {"a quote left open", "a,b\n1,\"2\n3,4\n", csv::Problem::open_quote, 2, 2,
         "row 2, column 2: a quote opened here is never closed (the file ends inside it)"},
        {"a field too long", "a\n" + std::string(70000, 'x') + "\n", csv::Problem::field_too_long, 2, 1, ""},
        {"too many fields", "a\n" + std::string(2000, ','), csv::Problem::too_many_fields, 2, 1025, ""},
    };
    for (const Case& c : cases) {
        const Read r = read_all(std::string(c.text), 7);
        ASSERT_TRUE(r.error) << c.name;
        EXPECT_EQ(r.error->problem, c.problem) << c.name;
        EXPECT_EQ(r.error->row, c.row) << c.name;
        EXPECT_EQ(r.error->column, c.column) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(csv::error_text(*r.error), c.message) << c.name;
        }
    }
}

TEST(Csv, WritesQuotedTextsAndBareNumbers) {
    std::string out;
    const csv::Field fields[] = {{"plain"}, {"a, \"b\""}, {"12.50", false}, {""}};
    csv::append_row(out, fields);
    EXPECT_EQ(out, "\"plain\",\"a, \"\"b\"\"\",12.50,\"\"\r\n");
    const Read back = read_all(out);
    EXPECT_EQ(back.rows, (Rows{{"plain", "a, \"b\"", "12.50", ""}}));
}

// A text a spreadsheet would run as a formula goes out after the apostrophe
// that marks a text, and comes back as it was.
TEST(Csv, FormulaTextsAreMarkedAsTextAndReadBackAsTheyWere) {
    const struct {
        std::string text, written;
    } cases[] = {
        {"=1+1", "'=1+1"},     {"+44 LONDON", "'+44 LONDON"}, {"-BOXED-", "'-BOXED-"}, {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTAB", "'\tTAB"},   {"'=X", "''=X"},                {"'TIS", "'TIS"},        {"A=B", "A=B"},
        {"'", "'"},             {"", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        const csv::Field fields[] = {{c.text}, {"-12.50", false}};
        csv::append_row(out, fields);
        EXPECT_EQ(out, "\"" + c.written + "\",-12.50\r\n") << c.text;
        EXPECT_EQ(read_all(out).rows, (Rows{{c.text, "-12.50"}})) << c.text;
    }
    // A spreadsheet's own mark goes too, quoted or bare.
    EXPECT_EQ(read_all("'=SUM(1),'-5,'plain\n").rows, (Rows{{"=SUM(1)", "-5", "'plain"}}));
}

TEST(Csv, HeadingsAreTheCatalogueLabelsAndNeverMatchEachOther) {
    storage::FieldLabels labels = storage::default_labels();
    EXPECT_EQ(utility::column_headings(labels, 1),
              (std::vector<std::string>{"ENTRY", "TYPE", "DESCRIPTION", "SOURCE/MFGR", "YEAR/PERIOD", "NOTE", "VALUE", "STATUS"}));
    EXPECT_EQ(utility::column_headings(labels, 3).size(), 23u);
    EXPECT_EQ(utility::column_headings(labels, 3)[21], "MISC");  // the filling blanks go
    labels[1] = "TYPE     ";   // label 2 renamed as a fixed heading
    labels[2] = "         ";   // label 3 blank
    labels[3] = "Ma\x9b  ";      // label 4 with a code page 437 character
    labels[7] = "NOTE  ";      // label 8 as label 1 is named
    labels[0] = "ZIP ";        // label 1 as a heading of page 3 is named
    labels[4] = "ENTRY  ";     // label 5 as the entry number column
    const std::vector<std::string> h = utility::column_headings(labels, 2);
    EXPECT_EQ(h[5], "NOTE");
    EXPECT_EQ(h[7], "CONDITION");
    EXPECT_EQ(h[8], "VARIATION");
    EXPECT_EQ(h[9], "Ma\xC2\xA2");
    EXPECT_EQ(h[10], "VERSION");
    EXPECT_EQ(h[13], "NOTE-1") << "label 8 as label 1's default, which label 1 falls back to";
}

TEST(Csv, TypedTextAsTheFormTakesTypedCharacters) {
    struct Case {
        const char* utf8;
        std::string cp437;
        std::uint64_t replaced;
    };
    const Case cases[] = {
        {"plain", "plain", 0},
        {"caf\xC3\xA9", "caf\x82", 0},                   // é is on the page
        {"cafe\xCC\x81", "caf\x82", 0},                  // e and a combining acute, composed
        {"\xE2\x98\xBA \xE2\x96\x91", "\x01 \xB0", 0},    // the page's own glyphs
        {"\xE2\x80\x99quoted\xE2\x80\x99", "'quoted'", 2},  // close characters
        {"10 \xE2\x82\xAC", "10 ?", 1},                  // no euro sign on the page
        {"two\r\nlines\t", "two  lines ", 3},            // control characters
        {"q\xCC\x88", "q", 1},                          // an accent no letter of the page takes
    };
    for (const Case& c : cases) {
        std::uint64_t replaced = 0;
        EXPECT_EQ(utility::typed_text(c.utf8, replaced), c.cp437) << c.utf8;
        EXPECT_EQ(replaced, c.replaced) << c.utf8;
    }
    // A control character or an accented letter anywhere in a longer text.
    for (std::size_t at = 0; at < 17; ++at) {
        const std::string before(at, 'a'), after(16 - at, 'z');
        for (const auto& [in, out, replaced] : {std::tuple{"\x7F", " ", 1u}, {"\x1F", " ", 1u}, {"\xC3\xA9", "\x82", 0u}, {"~", "~", 0u}}) {
            std::uint64_t n = 0;
            EXPECT_EQ(utility::typed_text(before + in + after, n), before + out + after) << at << " " << in;
            EXPECT_EQ(n, replaced) << at << " " << in;
        }
    }
    // Every byte a field can hold comes back from its UTF-8 (0 is a blank).
    for (int b = 1; b < 256; ++b) {
        std::uint64_t replaced = 0;
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(utility::typed_text(cp437::to_utf8(one), replaced), one) << b;
        EXPECT_EQ(replaced, 0u) << b;
    }
}

}  // namespace
}  // namespace velm
