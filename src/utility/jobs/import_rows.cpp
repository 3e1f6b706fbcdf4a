/*
 * Turns the rows of a spreadsheet file into catalogue texts and decides what each row does to the
 * catalogue. A RowMapper is built once from the header row and fixes the use of each column and
 * the level afterwards; its map fills an ImportRow from a row's cells. RowJudge then compares that
 * row with the stored entries and gives a Verdict, from which written_fields picks the fields that
 * note_fields reports on. Counts and notes gather in the Tally passed along. A form error throws
 * RowError, while a refused row is an ordinary verdict.
 */
#include "utility/jobs/import_rows.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/blank_padding.hpp"
#include "platform/cp437.hpp"
#include "utility/jobs/report_text.hpp"

namespace velm::utility {

using storage::EntryRecord;

namespace {

// Printable ASCII is its own code page 437: most texts take no decoding.
// Eight bytes at a time (the texts are short): a byte at or above 0x80, below
// a blank (its subtraction borrows) or 0x7F (its addition reaches 0x80) sets
// a high bit; a borrow or carry across bytes comes only after such a byte.
bool plain_ascii(std::string_view s) {
    constexpr std::uint64_t every_byte = 0x0101010101010101ULL, high_bits = every_byte << 7, blanks = every_byte * ' ';
    // Traced for single bytes: 'A' (0x41) gives 0x41, 0x21 and 0x42, with no high bit; a tab
    // (0x09) gives 0xE9 in the subtraction, and 0x7F gives 0x80 in the addition.
    const auto outside = [](std::uint64_t w) { return ((w | (w - blanks) | (w + every_byte)) & high_bits) != 0; };
    const auto word_at = [&](std::size_t i) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        return w;
    };
    // Below eight bytes there is no whole word, and the size() - 8 further down would wrap around,
    // so these texts are tested byte by byte.
    if (s.size() < 8) {
        // One unsigned comparison tests both ends of the range: '~' is 126 - 32 = 94 and passes,
        // 0x7F gives 95 and fails, and a tab wraps round to 233 and fails.
        for (const char ch : s)
            if (static_cast<unsigned char>(static_cast<unsigned char>(ch) - 32u) >= 95u) return false;
        return true;
    }
    for (std::size_t i = 0; i + 8 <= s.size(); i += 8)
        if (outside(word_at(i))) return false;
    // With 11 bytes the loop tests bytes 0 to 7 and this word bytes 3 to 10. Testing some bytes
    // twice does no harm, and nothing past the end is read.
    return !outside(word_at(s.size() - 8));  // the last bytes, in a word that may overlap the one before
}

}  // namespace

std::string typed_text(std::string_view utf8, std::uint64_t& replaced) {
    std::string out;
    typed_text(utf8, out, replaced);
    return out;
}

// Works through the text one character at a time and writes at most one byte for each, so the
// result's length in bytes is also its length in characters; field_text relies on this when it
// cuts to a width. `replaced` is added to, not set, so the caller must start it at zero.
void typed_text(std::string_view utf8, std::string& out, std::uint64_t& replaced) {
    if (plain_ascii(utf8)) {
        out.assign(utf8);
        return;
    }
    out.clear();
    // No character adds more bytes than it takes from the input, so the buffer does not grow again
    // in the loop.
    out.reserve(utf8.size());
    // The last character taken, for an accent after it; 0 (no accent composes
    // with it) when there is none.
    char32_t base = 0;
    while (!utf8.empty()) {
        const auto decoded = cp437::decode_utf8(utf8);
        if (!decoded) {  // the reader lets no such bytes through; taken as one unknown character
            out += '?';
            ++replaced;
            utf8.remove_prefix(1);
            base = 0;
            continue;
        }
        const char32_t ch = decoded->ch;
        utf8.remove_prefix(decoded->length);
        // A combining mark follows its letter, so the letter's byte is already in `out` and is
        // overwritten: "e" and then U+0301 become the single byte of é. This is not counted as
        // replaced, since nothing is lost.
        if (cp437::is_combining_mark(ch)) {
            const std::optional<char32_t> composed = cp437::compose(base, ch);
            const std::optional<std::uint8_t> code = composed ? cp437::typed_code(*composed) : std::nullopt;
            if (code) {
                out.back() = static_cast<char>(*code);
                // The composed character becomes the new base, so that a second accent is tried on
                // top of it.
                base = *composed;
            } else {
                ++replaced;  // the accent is dropped, its letter stands
            }
            continue;
        }
        // Set before the branches below, each of which adds exactly one byte. A base other than 0
        // therefore means that `out` is not empty and that its last byte stands for that base,
        // which the overwriting above needs.
        base = ch;
        if (ch < 0x20 || ch == 0x7F) {  // a line end or tab inside a field
            out += ' ';
            ++replaced;
            continue;
        }
        const std::optional<std::uint8_t> code = cp437::typed_code(ch);
        // Codes below 0x20 are symbols in the page but control codes in ASCII. One is taken only
        // when it stands for exactly this character; as a mere close match it becomes "?".
        if (!code || (*code < 0x20 && cp437::to_unicode(*code) != ch)) {
            out += '?';
            ++replaced;
            continue;
        }
        if (cp437::to_unicode(*code) != ch && !(ch >= 0x20 && ch < 0x7F)) ++replaced;  // a close character
        out += static_cast<char>(*code);
    }
}

namespace {

std::string quoted(std::string_view text) { return '"' + std::string(text) + '"'; }

std::string row_words(std::uint64_t row) { return "row " + std::to_string(row); }

// --- Headings --------------------------------------------------------------------

// A column of the catalogue: a field, the entry number or the status.
struct Target {
    ColumnUse use = ColumnUse::field;
    // Has a meaning only with ColumnUse::field; it stays 0 for the entry number, the status and a
    // skipped column.
    std::size_t field = 0;
};

// The column a heading names, if any: a field by its heading (a renamed
// field also by its default label, unless another field is headed so),
// ENTRY or STATUS.
std::optional<Target> column_named(std::string_view heading, const FieldHeadings& headings) {
    if (same_heading(heading, entry_header)) return Target{ColumnUse::entry};
    if (same_heading(heading, status_header)) return Target{ColumnUse::status};
    for (std::size_t f = 0; f < catalogue_column_count; ++f)
        if (same_heading(heading, headings[f])) return Target{ColumnUse::field, f};
    for (std::size_t f = 0; f < catalogue_column_count; ++f) {
        // Labels count from 1 and 0 means that the column has none, hence the test before the
        // subtraction.
        const CatalogueColumn& c = catalogue_columns[f];
        if (c.label && same_heading(heading, storage::label_table[static_cast<std::size_t>(c.label - 1)].default_text))
            return Target{ColumnUse::field, f};
    }
    return std::nullopt;
}

}  // namespace

// Works in three steps whose order matters: headings to targets, then the choices over them, then
// the uses and the level. Because choices come before the search for doubles, skipping one of two
// columns that name the same field lets the other be taken.
RowMapper::RowMapper(const std::vector<std::string>& header, const storage::FieldLabels& labels, int level,
                     bool no_entries, const std::vector<ColumnChoice>& choices) {
    const FieldHeadings headings = field_headings(labels);
    std::vector<std::optional<Target>> targets;
    for (const std::string& h : header) targets.push_back(column_named(h, headings));
    std::vector<bool> chosen(header.size(), false);
    for (const ColumnChoice& choice : choices) {
        std::optional<Target> target;
        if (!platform::without_outer_blanks(choice.target).empty()) {
            // A target is resolved by the same rules as a heading in the file, so a default label
            // works here too. A target that names nothing stops the import instead of being passed
            // over.
            target = column_named(choice.target, headings);
            if (!target)
                throw RowError{1, quoted(choice.target) + " is not a column of the catalogue (a field's label, " +
                                      std::string(entry_header) + " or " + std::string(status_header) + ")"};
        } else {
            target = Target{ColumnUse::skipped};
        }
        bool found = false;
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (!same_heading(header[i], choice.heading)) continue;
            // Every column with this heading gets the target, and a later choice for the same
            // heading replaces an earlier one.
            targets[i] = target;
            chosen[i] = found = true;
        }
        // A choice that matches no column is an error, as the caller would otherwise believe it
        // had taken effect.
        if (!found) throw RowError{1, "row 1: there is no column " + quoted(choice.heading) + " in the file"};
    }

    int pages_wanted = 1;
    std::vector<bool> taken(catalogue_column_count, false);
    bool entry_taken = false, status_taken = false;
    for (std::size_t i = 0; i < header.size(); ++i) {
        ImportColumn c;
        c.number = i + 1;
        c.heading = header[i];
        c.chosen = chosen[i];
        if (const std::optional<Target>& t = targets[i]) {
            c.use = t->use;
            c.field = t->field;
            // Points at the flag for the two columns that are not fields; null for fields, which
            // use `taken`, and for skipped columns, which may occur many times.
            bool* once = t->use == ColumnUse::entry ? &entry_taken : t->use == ColumnUse::status ? &status_taken : nullptr;
            if (t->use == ColumnUse::field) {
                if (taken[t->field]) c.use = ColumnUse::twice;
                taken[t->field] = true;
                // Only a column that is really taken counts towards the pages; a double or skipped
                // one cannot raise the level.
                if (c.use == ColumnUse::field) pages_wanted = std::max(pages_wanted, catalogue_columns[t->field].page);
            } else if (once) {
                if (*once) c.use = ColumnUse::twice;
                *once = true;
            }
        }
        columns_.push_back(std::move(c));
    }
    level_after_ = level;
    if (no_entries && pages_wanted > pages_of_level(level)) level_after_ = level_with_pages(pages_wanted);
    // A second pass, because the level afterwards depends on the pages of all the columns. given_
    // ends up with exactly the fields that the file supplies and the catalogue can hold.
    for (ImportColumn& c : columns_) {
        if (c.use != ColumnUse::field) continue;
        if (catalogue_columns[c.field].page > pages_of_level(level_after_)) c.use = ColumnUse::not_at_level;
        else given_[c.field] = true;
    }
}

// Asks whether a heading was recognised, not whether its column will be imported: columns marked
// twice or not_at_level count as well.
bool RowMapper::any_known() const {
    return std::any_of(columns_.begin(), columns_.end(),
                       [](const ImportColumn& c) { return c.use != ColumnUse::unknown && c.use != ColumnUse::skipped; });
}

namespace {

// Returns whether the status says deleted. `given` tells an empty cell from an explicit "saved",
// which both return false: the first leaves an existing entry's status alone, the second undeletes
// it.
bool deleted_status(std::string_view cell, std::uint64_t row, std::size_t column, bool& given) {
    const std::string_view s = platform::without_outer_blanks(cell);
    given = !s.empty();
    if (s.empty() || same_heading(s, status_saved)) return false;
    if (same_heading(s, status_deleted)) return true;
    throw RowError{row, row_words(row) + ", column " + std::to_string(column) + ": the status " + quoted(s) +
                            " is neither " + std::string(status_saved) + " nor " + std::string(status_deleted)};
}

void field_text(const CatalogueColumn& c, const std::string& cell, std::string& text, ImportRow::Mapped& mapped) {
    // The row object is reused, so the marks of the row before must go first.
    mapped = {};
    std::string_view utf8 = cell;
    // Declared outside the branch because `utf8` may point into it until typed_text has run.
    std::optional<std::string> number;
    if (c.number && !platform::without_outer_blanks(cell).empty()) {
        number = plain_decimal(cell);
        if (number) utf8 = *number;
        else mapped.not_number = true;
    }
    std::uint64_t replaced = 0;
    typed_text(utf8, text, replaced);
    // Counted over the whole cell, including characters that the cut below then drops.
    mapped.replaced = static_cast<std::uint32_t>(std::min<std::uint64_t>(replaced, UINT32_MAX));
    // Trailing blanks are the field's filling anyway.
    text.resize(platform::without_trailing_blanks(text).size());
    if (text.size() > c.field.width) {
        text.resize(c.field.width);
        mapped.cut = true;
    }
}

}  // namespace

// Fills `out` and returns true, or returns false for a row of empty fields, in which case `out`
// still holds the row before and must not be used. Throws RowError when the number of fields
// differs from the header's or a status word is unknown. The number of fields is tested first, so
// a blank row must have the right number too.
bool RowMapper::map(const std::vector<std::string>& fields, std::uint64_t row, Tally& tally, ImportRow& out) const {
    if (fields.size() != columns_.size())
        throw RowError{row, row_words(row) + " has " + std::to_string(fields.size()) +
                                (fields.size() == 1 ? " field" : " fields") + ", the header row " +
                                std::to_string(columns_.size())};
    if (std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return platform::without_outer_blanks(f).empty(); })) {
        ++tally.p.empty_rows;
        return false;
    }
    // `out` is meant to be reused from row to row: clearing the texts empties fields that the file
    // lacks. The `mapped` marks of those fields are not reset, so they may be read only for
    // columns whose use is field, as note_fields does.
    for (std::string& t : out.texts) t.clear();
    out.deleted = out.status_given = false;
    out.entry.clear();
    for (const ImportColumn& c : columns_) {
        const std::string& cell = fields[c.number - 1];
        switch (c.use) {
            case ColumnUse::entry: out.entry = std::string(platform::without_outer_blanks(cell)); break;
            case ColumnUse::status: out.deleted = deleted_status(cell, row, c.number, out.status_given); break;
            case ColumnUse::field: field_text(catalogue_columns[c.field], cell, out.texts[c.field], out.mapped[c.field]); break;
            // Cells of unknown, skipped, doubled and too high columns are not looked at, so a bad
            // word in a second status column does not stop the pass.
            default: break;
        }
    }
    return true;
}

// Takes the flags of the fields that will be written, so that a cut or replaced character in a
// field that stays as it is raises neither a count nor a note. One field may give up to three
// notes.
void RowMapper::note_fields(const ImportRow& row, const FieldFlags& written, std::uint64_t row_number, Tally& tally) const {
    std::string where;
    for (const ImportColumn& c : columns_) {
        if (c.use != ColumnUse::field || !written[c.field]) continue;
        const ImportRow::Mapped& m = row.mapped[c.field];
        if (!m.not_number && !m.replaced && !m.cut) continue;
        // Built only once there is something to report, as most rows may have nothing.
        if (where.empty()) where = row_words(row_number) + ": ";
        if (m.not_number) {
            ++tally.p.not_numbers;
            tally.note(row_number, where + c.heading + " " + quoted(cp437::to_utf8(platform::without_outer_blanks(row.texts[c.field]))) + " is not a number (kept as text)");
        }
        if (m.replaced) {
            tally.p.replaced += m.replaced;
            tally.note(row_number, where + c.heading + " has " + std::to_string(m.replaced) +
                                       (m.replaced == 1 ? " character" : " characters") +
                                       " the PC character set lacks (taken as ?, blank or the closest)");
        }
        if (m.cut) {
            ++tally.p.cut_fields;
            tally.note(row_number, where + c.heading + " cut to " + std::to_string(catalogue_columns[c.field].field.width) + " characters");
        }
    }
}

// A new entry writes all that the file gives, and so does a duplicate, which the caller may choose
// to add; a changed row writes just the differing fields. Unchanged and refused rows write none.
FieldFlags written_fields(const RowMapper& mapper, const Verdict& v) {
    switch (v.kind) {
        case RowKind::new_entry:
        case RowKind::duplicate: return mapper.given();
        case RowKind::changed: return v.changed;
        default: return {};
    }
}

// --- Fingerprints ------------------------------------------------------------------

namespace {

// Two hashes of the texts, each from its own seed.
class Printer {
public:
    // Feeds the length, then the whole words, then one last word padded with zeros. That last word
    // is added even when nothing is left, so an empty text still feeds two words and holds its
    // place among the fields.
    void add(std::string_view text) {
        word(text.size() + 0x100);  // the length parts one text from the next
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t w;
            std::memcpy(&w, text.data() + i, 8);
            word(w);
        }
        std::uint64_t last = 0;
        std::memcpy(&last, text.data() + i, text.size() - i);
        word(last);
    }
    Fingerprint print() const { return {finish(a_), finish(b_ ^ 0x94D049BB133111EBULL)}; }

private:
    // Each step depends on the state before it, so the same texts in another order give another
    // print. Words are taken in the machine's byte order, which makes prints fit for comparison in
    // memory, not for keeping in a file.
    void word(std::uint64_t w) {
        a_ = std::rotl((a_ ^ w) * 0x9E3779B97F4A7C15ULL, 31) * 0xBF58476D1CE4E5B9ULL;
        b_ = std::rotl((b_ + w) * 0xC2B2AE3D27D4EB4FULL, 27) ^ (b_ >> 17);
        b_ *= 0x165667B19E3779F9ULL;
    }
    static std::uint64_t finish(std::uint64_t z) {  // splitmix64's last steps
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::uint64_t a_ = 0x243F6A8885A308D3ULL, b_ = 0x13198A2E03707344ULL;
};

// A field's text as two entries are compared: a sum of money that is a
// number as its plain decimal.
std::string_view comparable(const CatalogueColumn& c, std::string_view text, std::string& scratch) {
    if (c.number && !text.empty()) {
        if (std::optional<std::string> d = plain_decimal(text)) {
            scratch = std::move(*d);
            return scratch;
        }
    }
    return text;
}

bool same_text(const CatalogueColumn& c, std::string_view stored, std::string_view row) {
    if (stored == row) return true;
    // Two buffers, as both views are alive during the comparison; sharing one would make the first
    // view show the second number.
    std::string a, b;
    return c.number && comparable(c, stored, a) == comparable(c, row, b);
}

// The print of the fields of `pages` form pages, each text compared as
// `comparable` gives it. A row's texts are so already: the mapping writes
// sums of money that are numbers as plain decimals.
template <class TextOf>
Fingerprint print_of(int pages, TextOf text_of, bool texts_comparable) {
    Printer p;
    std::string scratch;
    for (std::size_t f = 0; f < catalogue_column_count; ++f) {
        // Both sides must be printed with the same number of pages, or equal entries would get
        // different prints. A field the file lacks is printed as empty, so an entry that has text
        // there is no duplicate of the row.
        if (catalogue_columns[f].page > pages) continue;
        const std::string_view text = text_of(f);
        p.add(texts_comparable ? text : comparable(catalogue_columns[f], text, scratch));
    }
    return p.print();
}

std::unique_ptr<const EntryFingerprints> print_entries(platform::FileSystem& fs, const CatalogueFacts& facts,
                                                       RecordNumber count, int pages) {
    auto prints = std::make_unique<EntryFingerprints>();
    EntryReader entries(fs, facts.names, facts.parameters.level);
    for (RecordNumber n = 1; n <= count; ++n) {
        // The main record alone decides whether the slot counts; the entry's other records are
        // read only for entries whose status keeps keys.
        entries.main->read(n);
        if (!keeps_keys(entries.main->record().integer(EntryRecord::status))) continue;
        entries.read(n);
        prints->items.push_back({print_of(pages, [&](std::size_t f) { return entries.stored(catalogue_columns[f]); }, false),
                                 static_cast<std::uint32_t>(n)});
    }
    // The order by print allows the binary search in find, and the entry number as second key
    // makes it return the lowest of several equal entries.
    std::sort(prints->items.begin(), prints->items.end(), [](const auto& x, const auto& y) {
        return x.print != y.print ? x.print < y.print : x.entry < y.entry;
    });
    return prints;
}

// An ENTRY cell as a number: digits (a spreadsheet's ".0" after them too).
std::optional<RecordNumber> entry_number(std::string_view cell) {
    const std::size_t point = cell.find('.');
    const std::string_view whole = cell.substr(0, point);
    // The limit of nine digits keeps the conversion below from overflowing or throwing; leading
    // zeros count towards it.
    if (whole.empty() || whole.size() > 9 || whole.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    if (point != std::string_view::npos && cell.find_first_not_of('0', point + 1) != std::string_view::npos) return std::nullopt;
    const RecordNumber n = std::stoll(std::string(whole));
    if (n < 1 || n > storage::max_record_number) return std::nullopt;
    return n;
}

}  // namespace

// Needs the items sorted as print_entries leaves them. A match rests on the two hashes; the texts
// are not compared again.
std::optional<RecordNumber> EntryFingerprints::find(const Fingerprint& print) const {
    const auto it = std::lower_bound(items.begin(), items.end(), print, [](const Item& i, const Fingerprint& p) { return i.print < p; });
    if (it == items.end() || it->print != print) return std::nullopt;
    return it->entry;
}

// --- Judging a row -------------------------------------------------------------------

RowJudge::RowJudge(platform::FileSystem& fs, const CatalogueFacts& facts, const RowMapper& mapper, RecordNumber entry_count)
    : fs_(fs), facts_(facts), mapper_(mapper), entry_count_(entry_count), pages_(pages_of_level(mapper.level_after())) {}

// Reads the whole catalogue, so it is done once and only when needed: a file whose rows all name
// an entry does not cause it through judge. Without entries existing_ is left unset, which is why
// judge returns before using it.
void RowJudge::know_entries() {
    if (!existing_ && entry_count_ > 0) existing_ = print_entries(fs_, facts_, entry_count_, pages_);
}

Verdict RowJudge::refuse(std::uint64_t row_number, Tally& tally, const std::string& why) {
    ++tally.p.refused;
    tally.note(row_number, row_words(row_number) + ": " + why + ": refused");
    return {RowKind::refused};
}

// Call it once for each row, in file order, since it counts into the tally and remembers the
// entries named. Refused, duplicate, changed and unchanged rows are counted here; a new entry is
// not, and is left to the caller.
Verdict RowJudge::judge(const ImportRow& row, std::uint64_t row_number, Tally& tally) {
    if (!row.entry.empty()) {
        const std::optional<RecordNumber> n = entry_number(row.entry);
        if (!n) return refuse(row_number, tally, std::string(entry_header) + " " + quoted(row.entry) + " is not an entry number");
        // This bound also protects named_ in judge_update, which has entry_count_ + 1 places.
        if (*n > entry_count_) {
            ++past_count_;
            return refuse(row_number, tally, "there is no entry " + grouped(static_cast<std::uint64_t>(*n)) +
                                                 (entry_count_ ? " (the last is " + grouped(static_cast<std::uint64_t>(entry_count_)) + ")"
                                                               : " (the catalogue has none)"));
        }
        return judge_update(*n, row, row_number, tally);
    }
    // A Verdict as it starts out stands for a new entry and is returned as such when no equal
    // entry is found. The file's own rows are not added to the prints here, so two equal new rows
    // both count as new.
    Verdict v;
    if (entry_count_ == 0) return v;
    know_entries();
    if (existing_->items.empty()) return v;
    const Fingerprint print = print_of(pages_, [&](std::size_t f) -> std::string_view { return row.texts[f]; }, true);
    if (const std::optional<RecordNumber> same = existing_->find(print)) {
        v.kind = RowKind::duplicate;
        v.entry = *same;
        ++tally.p.duplicates;
        if (row.deleted) ++tally.p.duplicates_deleted;
        tally.note(row_number, row_words(row_number) + " is the same as entry " + grouped(static_cast<std::uint64_t>(*same)) +
                                   " in every field: a duplicate");
    }
    return v;
}

Verdict RowJudge::judge_update(RecordNumber n, const ImportRow& row, std::uint64_t row_number, Tally& tally) {
    const std::string entry = "entry " + grouped(static_cast<std::uint64_t>(n));
    // One flag for each entry number, with place 0 unused, made at the first update.
    if (named_.empty()) named_.resize(static_cast<std::size_t>(entry_count_) + 1);
    if (named_[static_cast<std::size_t>(n)]) return refuse(row_number, tally, entry + " is named by an earlier row too");
    // Marked before the status is looked at, so a second row naming a free entry is refused as a
    // repeat, not as free.
    named_[static_cast<std::size_t>(n)] = true;
    if (!entries_) entries_ = std::make_unique<EntryReader>(fs_, facts_.names, facts_.parameters.level);
    const int status = entries_->read_entry(n);
    if (status == storage::entry_status::free) return refuse(row_number, tally, entry + " is free");
    if (!keeps_keys(status))
        return refuse(row_number, tally, entry + " has the status word " + std::to_string(status) + ", neither saved nor deleted");

    Verdict v;
    v.entry = n;
    const bool was_deleted = status == storage::entry_status::deleted;
    // An empty status cell keeps the entry's own. For a deleted entry, "saved" makes
    // status_changes true, and that alone makes the row a changed one.
    v.deleted = row.status_given ? row.deleted : was_deleted;
    v.status_changes = v.deleted != was_deleted;
    bool any = v.status_changes;
    const FieldFlags& given = mapper_.given();
    for (std::size_t f = 0; f < catalogue_column_count; ++f) {
        // Fields the file does not give are passed over, so their empty texts in the row never
        // wipe what is stored.
        if (!given[f] || same_text(catalogue_columns[f], entries_->stored(catalogue_columns[f]), row.texts[f])) continue;
        v.changed[f] = true;
        any = true;
    }
    // The save writes the advanced record: one that holds no page-2 fields
    // gets them all, empty where the row has none (as the form saves them).
    v.fills_page_two = pages_ >= 2 && !holds_page_two(entries_->advanced_status());
    if (!any) {
        v.kind = RowKind::unchanged;
        ++tally.p.unchanged;
        return v;
    }
    v.kind = RowKind::changed;
    ++tally.p.changed;
    // Counts rows for each field: a row that changes two fields adds one to each of them and one
    // to `changed`, so the field counts may add up to more than the rows.
    for (std::size_t f = 0; f < catalogue_column_count; ++f)
        if (v.changed[f]) ++tally.p.changed_fields[f];
    if (v.status_changes) ++(v.deleted ? tally.p.deleted_now : tally.p.undeleted);
    return v;
}

}  // namespace velm::utility
