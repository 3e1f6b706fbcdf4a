/*
 * Reads a catalogue once into an order of entries and a set of totals, then hands out single items
 * on request. The constructor gathers the catalogue's facts, picks the columns its level has and
 * walks the records from 1 up, keeping a small sort record for each one in use whose TYPE matches.
 * After the walk the types get their places, the entries are sorted, and runs with equal short
 * keys are read again and settled. The results live in Reader, and item() goes back to the files
 * for the fields.
 */
#include "utility/jobs/inventory.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/blank_padding.hpp"
#include "platform/cp437.hpp"
#include "utility/jobs/catalogue_columns.hpp"
#include "utility/jobs/export_csv.hpp"
#include "platform/dos_names.hpp"

namespace velm::utility {

using storage::EntryRecord;

namespace {

// Progress is reported at entries 4096, 8192 and so on, so a smaller catalogue gets just the
// closing call with 1.0.
constexpr storage::RecordNumber tick_every = 4096;
constexpr std::size_t type_width = EntryRecord::type.width;
constexpr std::size_t description_width = EntryRecord::description.width;

// Zero and blank bytes fold alike, so a field that was never written sorts and matches like one
// filled with blanks.
char folded(char c) {
    return c == '\0' ? ' ' : platform::upper_ascii(c);  // a never-written field holds zero bytes
}

// The order of the items: TYPE, then DESCRIPTION, each with its ASCII
// letters folded to capitals, then the entry number. 28 bytes an entry: the
// TYPE as its place among the catalogue's TYPEs, the first characters of
// the DESCRIPTION; entries that agree in those are put in order by their
// whole DESCRIPTIONs, read again (sort_ties).
constexpr std::size_t description_prefix = 20;
// The description bytes are folded before they are stored, so memcmp can compare them. It compares
// bytes as unsigned, as std::string does in sort_ties, so the two steps agree on the order.
struct SortEntry {
    std::uint32_t type;  // while reading: the TYPE's number; then its place in the order
    std::array<char, description_prefix> description;
    std::uint32_t entry;
    bool same_prefix(const SortEntry& o) const {
        return type == o.type && std::memcmp(description.data(), o.description.data(), description_prefix) == 0;
    }
    bool operator<(const SortEntry& o) const {
        if (type != o.type) return type < o.type;
        const int c = std::memcmp(description.data(), o.description.data(), description_prefix);
        return c != 0 ? c < 0 : entry < o.entry;
    }
};

// A TYPE met while reading: its totals and its number.
struct TypeSlot {
    TypeTotal total;
    std::uint32_t number = 0;
};

// Writes exactly stored.size() characters and no terminator, so out must have room for them.
void fold_into(char* out, std::span<const std::byte> stored) {
    for (std::size_t i = 0; i < stored.size(); ++i) out[i] = folded(static_cast<char>(stored[i]));
}

std::string folded_type(std::span<const std::byte> stored) {
    std::string key(type_width, ' ');
    fold_into(key.data(), stored);
    return key;
}

// The stored field keeps its filling blanks, so the prefix "ART " matches a TYPE of "ART" followed
// by blanks but not "ARTS". An empty prefix matches every entry.
bool starts_with_folded(std::span<const std::byte> stored, std::string_view prefix) {
    if (prefix.size() > stored.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (folded(static_cast<char>(stored[i])) != folded(prefix[i])) return false;
    return true;
}

// A sum of money as the inventory counts it.
struct Money {
    double value = 0;
    bool marked = false;  // not a number: listed as typed, counted as 0
};

// Three outcomes: a blank or zero-filled text gives 0 without a mark, a text that is no plain
// decimal gives 0 with the mark, and the rest gives its value.
Money money_of(std::string_view text) {
    // The length is given because a plain literal would end at the zero byte and leave it out of
    // the set.
    if (text.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos) return {};
    if (!storage::plain_decimal(text)) return {0, true};
    return {storage::money_value(text), false};
}

// Runs of entries that agree in TYPE and the first characters of their
// DESCRIPTION, put in order by their whole DESCRIPTIONs.
void sort_ties(storage::RecordFile& main, std::vector<SortEntry>& order) {
    std::vector<std::pair<std::string, std::uint32_t>> run;
    for (std::size_t first = 0; first < order.size();) {
        std::size_t end = first + 1;
        while (end < order.size() && order[end].same_prefix(order[first])) ++end;
        // An entry alone in its run is already in place, which saves reading its record again.
        if (end - first > 1) {
            run.clear();
            for (std::size_t k = first; k < end; ++k) {
                main.read(order[k].entry);
                std::string description(description_width, ' ');
                fold_into(description.data(), main.record().bytes(EntryRecord::description));
                run.emplace_back(std::move(description), order[k].entry);
            }
            // The pairs compare by description first and entry number second, so equal
            // descriptions stay in entry order.
            std::sort(run.begin(), run.end());
            // Only the entry numbers are put back: type and prefix are the same throughout the
            // run.
            for (std::size_t k = first; k < end; ++k) order[k].entry = run[k - first].second;
        }
        first = end;
    }
}

}  // namespace

// When one text is the beginning of the other, the shorter comes first: "Art" is before "ARTS",
// while "Art" and "ART" are before neither.
bool type_before(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (folded(a[i]) != folded(b[i])) return folded(a[i]) < folded(b[i]);
    return a.size() < b.size();
}

struct Inventory::Reader {
    CatalogueFacts facts;
    std::unique_ptr<EntryReader> entries;
    // Parallel to headings: headings[k] belongs to columns[k], and item() relies on it.
    std::vector<const CatalogueColumn*> columns;  // the level's, in form order
    std::vector<std::string> headings;
    std::vector<std::string> labels;  // the headings of the fields
    std::vector<SortEntry> order;
    std::vector<storage::PhotoFile> photos;
    InventoryTotals totals;
    bool stopped = false;
};

Inventory::Inventory(platform::FileSystem& fs, const InventoryReadOptions& options) : reader_(std::make_unique<Reader>()) {
    Reader& r = *reader_;
    r.facts = read_catalogue_facts(fs);
    InventoryTotals& t = r.totals;
    // The name and prefix are set before the test for a main file, so the totals carry them even
    // when there is nothing to read.
    t.catalogue = cp437::to_utf8(platform::without_trailing_blanks(r.facts.names.base_name));
    t.type_prefix = cp437::to_utf8(options.type_prefix);
    if (!r.facts.main_file) return;
    const int level = r.facts.parameters.level;
    const int pages = pages_of_level(level);
    t.level = level;
    t.has_cost = pages >= 2;
    const FieldHeadings fields = field_headings(r.facts.parameters.labels);
    for (std::size_t f = 0; f < catalogue_columns.size(); ++f) {
        if (catalogue_columns[f].page > pages) continue;
        r.columns.push_back(&catalogue_columns[f]);
        r.headings.push_back(fields[f]);
    }
    r.labels = r.headings;
    for (std::size_t i = 0; i < r.columns.size(); ++i) {
        // A column is known by the address of its field definition, not by its heading, which
        // comes from the catalogue's own labels.
        if (&r.columns[i]->field == &EntryRecord::value) t.value_label = r.headings[i];
        if (&r.columns[i]->field == &storage::AdvancedRecord::orig_cost) t.cost_label = r.headings[i];
    }
    r.entries = std::make_unique<EntryReader>(fs, r.facts.names, level);
    storage::RecordFile& main = *r.entries->main;
    const CatalogueColumn* cost_column = nullptr;
    for (const CatalogueColumn* c : r.columns)
        if (&c->field == &storage::AdvancedRecord::orig_cost) cost_column = c;

    // Types by their folded, blank-padded text (the items' order), each
    // named as its first entry spells it.
    std::map<std::string, TypeSlot> types;
    r.photos = storage::list_photos(fs, r.facts.names);
    const auto records = r.facts.records;
    for (storage::RecordNumber n = 1; n <= records; ++n) {
        // A stop leaves the order unsorted, t.types empty and t.items at 0, so stopped() must be
        // checked before the results are used.
        if (options.progress && n % tick_every == 0 &&
            !options.progress(static_cast<double>(n) / static_cast<double>(records))) {
            r.stopped = true;
            return;
        }
        main.read(n);
        const storage::RecordBuffer& record = main.record();
        if (record.integer(EntryRecord::status) != storage::entry_status::in_use) continue;
        const std::span<const std::byte> type = record.bytes(EntryRecord::type);
        if (!starts_with_folded(type, options.type_prefix)) continue;
        const auto [slot, added] = types.try_emplace(folded_type(type));
        // Numbers run from 0 in the order the types are met; the new type is already in the map,
        // hence the 1 taken off.
        if (added) slot->second.number = static_cast<std::uint32_t>(types.size() - 1);
        SortEntry& e = r.order.emplace_back();
        e.type = slot->second.number;
        fold_into(e.description.data(), record.bytes(EntryRecord::description).first(description_prefix));
        e.entry = static_cast<std::uint32_t>(n);
        t.photos += storage::photos_of(r.photos, n).size();

        const Money value = money_of(record.text(EntryRecord::value));
        TypeTotal& total = slot->second.total;
        // The first entry of a type gives it its spelling: "Tools" met before "TOOLS" names them
        // both.
        if (total.items++ == 0) total.type = field_utf8(record.text(EntryRecord::type));
        total.value += value.value;
        t.value += value.value;
        t.not_numbers += value.marked;
        // The second read is made just for levels that have a cost column.
        if (cost_column) {
            r.entries->read(n);
            const Money cost = money_of(r.entries->text(*cost_column));
            t.cost += cost.value;
            t.not_numbers += cost.marked;
        }
    }
    // The TYPEs' places in the order, then the entries in it.
    std::vector<std::uint32_t> place(types.size());
    for (auto& [key, slot] : types) {
        place[slot.number] = static_cast<std::uint32_t>(t.types.size());
        t.types.push_back(std::move(slot.total));
    }
    // This must come before the sort, which would otherwise order the types by when they were met.
    for (SortEntry& e : r.order) e.type = place[e.type];
    std::sort(r.order.begin(), r.order.end());
    sort_ties(main, r.order);
    t.items = r.order.size();
    if (options.progress) options.progress(1.0);
}

// Defined here because the unique_ptr needs the complete Reader to delete it.
Inventory::~Inventory() = default;

bool Inventory::catalogue() const { return reader_->facts.main_file; }
bool Inventory::stopped() const { return reader_->stopped; }
const InventoryTotals& Inventory::totals() const { return reader_->totals; }
std::uint64_t Inventory::size() const { return reader_->order.size(); }
const storage::CatalogueNames& Inventory::names() const { return reader_->facts.names; }
const std::vector<std::string>& Inventory::labels() const { return reader_->labels; }

InventoryItem Inventory::item(std::uint64_t i) {
    Reader& r = *reader_;
    InventoryItem item;
    // at() throws std::out_of_range for an index past the end. Without a main file the order is
    // empty, so this also keeps the null entries pointer from being reached.
    item.entry = r.order.at(static_cast<std::size_t>(i)).entry;
    r.entries->main->read(item.entry);
    r.entries->read(item.entry);
    for (std::size_t k = 0; k < r.columns.size(); ++k) {
        const CatalogueColumn& c = *r.columns[k];
        std::string text = field_utf8(r.entries->text(c));
        // Type and description are copied here because the text is moved into the field below.
        if (&c.field == &EntryRecord::type) item.type = text;
        if (&c.field == &EntryRecord::description) item.description = text;
        if (text.empty()) continue;
        InventoryField field{r.headings[k], std::move(text), c.number};
        if (&c.field == &EntryRecord::type) field.role = FieldRole::type;
        if (&c.field == &EntryRecord::description) field.role = FieldRole::description;
        if (&c.field == &EntryRecord::value) field.role = FieldRole::value;
        // A blank VALUE was skipped above, so the item keeps 0, no mark and an empty value_text.
        if (c.number) {
            const Money m = money_of(field.text);
            field.not_a_number = m.marked;
            if (&c.field == &EntryRecord::value) {
                item.value = m.value;
                item.value_marked = m.marked;
                item.value_text = field.text;
            }
        }
        item.fields.push_back(std::move(field));
    }
    item.photos = storage::photos_of(r.photos, item.entry);
    return item;
}

std::string money_text(double amount) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.2f", std::fabs(amount));
    std::string whole(digits, std::strchr(digits, '.'));
    // The sign is dropped for amounts that round to zero: -0.004 gives "$0.00", not "-$0.00".
    std::string out = std::fabs(amount) >= 0.005 && amount < 0 ? "-$" : "$";
    for (std::size_t k = 0; k < whole.size(); ++k) {
        // A comma goes in where a multiple of three digits is left: for 1234567 at k = 1 (6 left)
        // and k = 4 (3 left), giving 1,234,567.
        if (k > 0 && (whole.size() - k) % 3 == 0) out += ',';
        out += whole[k];
    }
    return out + std::strchr(digits, '.');
}

}  // namespace velm::utility
