/*
 * Compares a catalogue's key indexes and stored entry count with the entries themselves, and
 * gathers the findings as report lines with counts of problems and notes. For each index, run()
 * scans the main file for the keys the entries should give, walks the index file for the keys it
 * holds, and has compare() merge the two sorted lists. The scan for index 1 also fills a census of
 * statuses and links. The checks of entries, links and photos and the sorting of key faults read
 * that census, so that scan has to come first. When the progress callback stops the work, a
 * closing line stands in place of the summary.
 */
#include "utility/jobs/catalogue_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include "errors/failure.hpp"
#include "index/index_check.hpp"
#include "platform/blank_padding.hpp"
#include "platform/cp437.hpp"
#include "storage/photo_files.hpp"
#include "utility/jobs/catalogue_facts.hpp"
#include "utility/jobs/rebuild.hpp"
#include "utility/jobs/report_text.hpp"
#include "utility/jobs/safe_output.hpp"

namespace velm::utility {
namespace {

using index::PackedEntry;

constexpr double passes = 6;  // three reads of the main file, three index walks
constexpr std::size_t most_tree_lines = 5;

// The key is a fixed run of bytes with no terminator, so the length is passed; padding blanks stay
// in the string.
std::string key_text(const PackedEntry& e) {
    return std::string(reinterpret_cast<const char*>(e.key.data()), PackedEntry::key_length);
}

// Compares the text alone and leaves the record number out, padding included. compare() uses it to
// tell a second copy of a right key from a stale one.
bool same_key(const PackedEntry& a, const PackedEntry& b) {
    return std::memcmp(a.key.data(), b.key.data(), PackedEntry::key_length) == 0;
}


// A name without its padding, to build messages with.
std::string trimmed(std::string_view name) { return std::string(platform::without_trailing_blanks(name)); }

std::string number(std::uint64_t n) { return grouped(n); }

// What is wrong with one key of an index, in the order the report lists them.
enum class KeyFault { missing, old_text, doubled, no_entry, blank_field };

// Which texts are filled depends on the fault: a missing key has only entry_key, an old text has
// both, and the other faults have only index_key.
struct KeyItem {
    RecordNumber entry = 0;
    KeyFault fault = KeyFault::missing;
    std::string index_key;  // as the index holds it
    std::string entry_key;  // as the entry holds it
};

// Made for one run: the lines, counts and census build up in the members and are not reset, so a
// second run() on the same object would add to the first.
class CatalogueCheck {
public:
    CatalogueCheck(platform::FileSystem& fs, const CatalogueCheckOptions& options) : fs_(fs), options_(options) {}
    CheckResult run();

private:
    void line(std::string text) { result_.lines.push_back(std::move(text)); }
    // The count lets one report line stand for several problems: compare() writes a single line
    // for 12 differing keys but adds 12 to the total.
    void problem(const std::string& text, std::uint64_t count = 1) {
        result_.problems += count;
        line("  PROBLEM: " + text);
    }
    void note(const std::string& text) {
        ++result_.notes;
        line("  NOTE: " + text);
    }
    // Returns whether to go on. Once the callback has said stop, the flag stays set and the
    // callback is not called again; without a callback the work goes on. Half way through pass 1,
    // for example, it is given 1.5 / 6 = 0.25.
    bool tick(double pass, double part) {
        if (!options_.progress || result_.stopped) return !result_.stopped;
        if (options_.progress((pass + part) / passes)) return true;
        result_.stopped = true;
        return false;
    }

    void heading();
    void check_entries();
    void check_links();
    void check_photos();
    void check_index(const KeyIndex& k, index::PackedSort& expected, storage::RecordFile& main);
    void compare(index::PackedSource& expected, index::PackedSource& actual, const KeyIndex& k, storage::RecordFile& main,
                 IndexVerdict& verdict);
    std::optional<PackedEntry> expected_key(const KeyIndex& k, storage::RecordFile& main, RecordNumber entry) const;
    void list_items(std::vector<KeyItem>& items);
    std::string status_word(RecordNumber entry) const;
    void summary();

    platform::FileSystem& fs_;
    // Held by reference, so the options must outlive this object; check_catalogue() keeps both
    // within one call.
    const CatalogueCheckOptions& options_;
    CheckResult result_;
    CatalogueFacts facts_;
    // Filled by the scan for index 1. Its vectors start at entry 1, so entry n is at n - 1, and
    // each lookup needs n checked against the number of records first.
    Census census_;
    // How many of the index files exist. It decides whether a missing one is a problem or just a
    // sign that the catalogue is not indexed.
    int index_files_ = 0;
};

void CatalogueCheck::heading() {
    line("CATALOG CHECK: " + facts_.names.base_name + " (" + trimmed(facts_.names.catalogue_name) + ")");
    line("LEVEL: " + std::string(storage::level_name(facts_.parameters.level)) +
         "   RECORDS: " + number(static_cast<std::uint64_t>(facts_.records)) +
         "   INDEX FEATURE: " + (facts_.settings.index_on ? "ON" : "OFF"));
    line("");
}

void CatalogueCheck::check_entries() {
    const Census& c = census_;
    // Free entries are what is left over: of 100 records with 80 saved, 5 deleted and 1 of another
    // status, 14 are free.
    line("ENTRIES: " + number(c.saved) + " IN USE, " + number(c.deleted) + " MARKED DELETED, " +
         number(static_cast<std::uint64_t>(facts_.records) - c.saved - c.deleted - c.other_status) + " FREE");
    const double stored = facts_.parameters.entry_count;
    const RecordNumber sound = sound_entry_count(stored, facts_.records, c.highest_occupied);
    const std::string parameter = trimmed(facts_.names.parameter);
    // This test comes first because the branches below turn the count into an integer, which is
    // only defined for a finite number in range. The faults exclude each other, so the entry count
    // gives one problem at most.
    if (!std::isfinite(stored) || stored < 0 || std::floor(stored) != stored) {
        char text[64];
        std::snprintf(text, sizeof text, "%.7g", stored);
        problem("THE ENTRY COUNT IN " + parameter + " IS " + text + ", NOT A NUMBER OF ENTRIES");
    } else if (stored > static_cast<double>(facts_.records)) {
        // A count in a damaged parameter file can be larger than 64 bits hold, so it is capped at
        // 1e18 before the conversion.
        problem("THE ENTRY COUNT IS " + number(static_cast<std::uint64_t>(std::min(stored, 1e18))) +
                ", BUT THE MAIN FILE HOLDS " + number(static_cast<std::uint64_t>(facts_.records)) + " RECORDS");
    } else if (static_cast<double>(c.highest_occupied) > stored) {
        // With a count of 120 and entry 125 in use, entries past 120 exist but lie beyond the
        // count.
        problem("THE ENTRY COUNT IS " + number(static_cast<std::uint64_t>(stored)) + ", BUT ENTRY " +
                number(static_cast<std::uint64_t>(c.highest_occupied)) + " IS IN USE");
        line("           (THE FORM, THE SEARCHES AND THE LISTINGS STOP AT THE COUNT)");
    }
    // Compared as doubles, so a fractional, negative or non-finite count also differs from the
    // sound one and gets this line.
    if (static_cast<double>(sound) != stored) line("           THE REBUILD SETS THE COUNT TO " + number(static_cast<std::uint64_t>(sound)) + ".");
    if (facts_.part_bytes != 0)
        note("THE MAIN FILE ENDS IN A PART RECORD (" + number(facts_.part_bytes) + " OF " +
             std::to_string(storage::EntryRecord::length) + " BYTES): IT READS AS A FREE ENTRY");
    if (c.other_status != 0)
        note(number(c.other_status) + " ENTRIES HAVE A STATUS OTHER THAN 0, 2 OR 9 (FIRST: ENTRY " +
             number(static_cast<std::uint64_t>(c.first_other)) + ", STATUS " + std::to_string(c.first_other_status) + ")");
    check_links();
    check_photos();
    line("");
}

// A photo counts for its entry while the entry is saved or marked deleted;
// one of a free entry would go with whatever entry is made there next.
void CatalogueCheck::check_photos() {
    const std::vector<storage::PhotoFile> photos = storage::list_photos(fs_, facts_.names);
    if (photos.empty()) return;
    std::uint64_t entries = 0;
    RecordNumber last = 0;
    std::vector<const storage::PhotoFile*> of_free;
    for (const storage::PhotoFile& p : photos) {
        const RecordNumber n = p.photo.entry;
        // Counts a new entry whenever the number changes, so the photos of one entry have to stand
        // next to each other in the list: entries 4, 4, 9 count as two.
        if (n != last) ++entries;
        last = n;
        const bool in_file = n <= static_cast<RecordNumber>(census_.status.size());
        // The range test has to come before the status lookup, since a photo may carry a number
        // past the last record; such a photo is treated as one of a free entry.
        if (!in_file || !keeps_keys(census_.status[static_cast<std::size_t>(n - 1)])) of_free.push_back(&p);
    }
    line("PHOTOS: " + number(photos.size()) + " OF " + number(entries) + (entries == 1 ? " ENTRY" : " ENTRIES") + " IN " +
         storage::photo_folder(facts_.names));
    for (std::size_t i = 0; i < of_free.size(); ++i) {
        // note() counts the photos that are listed, so the unlisted ones are added here to keep
        // the total right: 53 photos with a limit of 50 give 50 note lines and 3 more in the
        // count.
        if (i == options_.most_listed) {
            line("    ... AND " + number(of_free.size() - i) + " MORE");
            result_.notes += of_free.size() - i;
            break;
        }
        note("PHOTO " + of_free[i]->name + " IS OF ENTRY " + number(static_cast<std::uint64_t>(of_free[i]->photo.entry)) +
             ", WHICH IS FREE");
    }
}

// The links chain the entries in the order they were made, the newest
// pointing at itself. Nothing in the program reads them, so a break is a
// note.
void CatalogueCheck::check_links() {
    const Census& c = census_;
    if (c.highest_occupied == 0) return;
    const auto records = static_cast<RecordNumber>(c.status.size());
    // Links are stored as floating-point numbers. Only a whole number from 1 to the last record is
    // accepted, and 0 stands for anything else: 12.0 gives 12, while 12.5 rounds to 12, differs
    // from what was stored and gives 0. A NaN fails the comparisons and gives 0 too.
    auto entry_number = [&](float stored) -> RecordNumber {
        const double whole = std::nearbyint(static_cast<double>(stored));
        return whole >= 1 && whole <= static_cast<double>(records) && whole == stored ? static_cast<RecordNumber>(whole) : 0;
    };
    const RecordNumber newest = facts_.parameters.last_entry;
    const std::string at_newest = "THE NEWEST ENTRY, " + number(static_cast<std::uint64_t>(newest)) + " (IN " +
                                  trimmed(facts_.names.parameter) + "),";
    if (newest > records || !occupied(c.status[static_cast<std::size_t>(newest - 1)])) {
        note(at_newest + " IS NOT IN USE");
        return;
    }
    // The walk below goes backwards from the newest entry, so it makes sense only if that entry
    // really ends the chain by pointing at itself.
    if (entry_number(c.next_entry[static_cast<std::size_t>(newest - 1)]) != newest) {
        note(at_newest + " DOES NOT END THE CHAIN OF LINKS");
        return;
    }
    // Indexed by the entry number itself, hence one slot more than there are records; slot 0 stays
    // unused.
    std::vector<bool> on_chain(static_cast<std::size_t>(records) + 1, false);
    on_chain[static_cast<std::size_t>(newest)] = true;
    RecordNumber at = newest;
    // Walks back to the first entry, checking at each step that the earlier entry points on to the
    // later one. Each turn marks an entry not met before, so the walk ends after at most as many
    // steps as there are records.
    for (;;) {
        const RecordNumber before = entry_number(c.prev_entry[static_cast<std::size_t>(at - 1)]);
        // Must come before the loop test: the current entry is already marked, so a first entry
        // pointing at itself would otherwise be reported as a loop.
        if (before == at) break;  // the first entry
        const std::string from = "THE CHAIN OF LINKS BREAKS AT ENTRY " + number(static_cast<std::uint64_t>(at));
        // Tested before the link is used as an index, because 0 has no slot in the census.
        if (before == 0) return note(from + ": IT POINTS BACK OUTSIDE THE FILE");
        if (on_chain[static_cast<std::size_t>(before)]) return note(from + ": IT LOOPS");
        if (entry_number(c.next_entry[static_cast<std::size_t>(before - 1)]) != at)
            return note(from + ": ENTRY " + number(static_cast<std::uint64_t>(before)) + " DOES NOT POINT ON TO IT");
        on_chain[static_cast<std::size_t>(before)] = true;
        at = before;
    }
    std::uint64_t off_chain = 0;
    RecordNumber first = 0;
    // Reached only when the chain is whole. An unbroken chain can still pass some entries by, so
    // those that keep keys but were never marked are counted here.
    for (RecordNumber n = 1; n <= records; ++n) {
        if (!keeps_keys(c.status[static_cast<std::size_t>(n - 1)]) || on_chain[static_cast<std::size_t>(n)]) continue;
        if (off_chain++ == 0) first = n;
    }
    if (off_chain)
        note(number(off_chain) + " ENTRIES IN USE ARE NOT ON THE CHAIN OF LINKS (FIRST: " +
             number(static_cast<std::uint64_t>(first)) + ")");
}

// The words fit into "ENTRY n IS ..." for a key without an entry. The number comes from the index
// file and may be out of range, so it is tested before the census is read.
std::string CatalogueCheck::status_word(RecordNumber entry) const {
    if (entry < 1 || entry > facts_.records) return "PAST THE LAST RECORD";
    const int status = census_.status[static_cast<std::size_t>(entry - 1)];
    if (status == storage::entry_status::free) return "FREE";
    return "OF STATUS " + std::to_string(status);
}

void CatalogueCheck::list_items(std::vector<KeyItem>& items) {
    // Sorts by entry number so that all faults of one entry stand together, and within an entry by
    // the order of the KeyFault values.
    std::sort(items.begin(), items.end(), [](const KeyItem& a, const KeyItem& b) {
        return a.entry != b.entry ? a.entry < b.entry : a.fault < b.fault;
    });
    std::size_t listed = 0;
    for (const KeyItem& item : items) {
        // The first item past the limit prints how many are left and ends the list: with 53 items
        // and a limit of 50, item 51 prints "... AND 3 MORE".
        if (listed++ == options_.most_listed) {
            line("    ... AND " + number(items.size() - options_.most_listed) + " MORE");
            break;
        }
        const std::string entry = "ENTRY " + number(static_cast<std::uint64_t>(item.entry));
        switch (item.fault) {
            case KeyFault::missing:
                line("    " + entry + ": ITS KEY IS MISSING " + quoted_key(item.entry_key));
                break;
            case KeyFault::old_text:
                line("    " + entry + ": INDEXED UNDER " + quoted_key(item.index_key));
                line("      BUT HOLDS " + quoted_key(item.entry_key));
                break;
            case KeyFault::doubled: line("    " + entry + ": KEY HELD TWICE " + quoted_key(item.index_key)); break;
            case KeyFault::no_entry:
                line("    " + entry + " IS " + status_word(item.entry) + ": KEY " + quoted_key(item.index_key));
                break;
            case KeyFault::blank_field:
                line("    " + entry + ": FIELD BLANK, KEY " + quoted_key(item.index_key));
                break;
        }
    }
}

// The key an entry gives index k, as the scan of the entries takes it:
// none for an entry whose status keeps no keys or whose field is blank.
std::optional<PackedEntry> CatalogueCheck::expected_key(const KeyIndex& k, storage::RecordFile& main, RecordNumber entry) const {
    if (entry < 1 || entry > facts_.records || !keeps_keys(census_.status[static_cast<std::size_t>(entry - 1)])) return std::nullopt;
    // Reading moves the file to this entry and replaces the record it held. That does no harm
    // here, as the scan for this index is over and the next one reads the records anew.
    main.read(entry);
    const std::byte* key = main.record().bytes(k.field).data();
    if (only_blanks(key, PackedEntry::key_length)) return std::nullopt;
    PackedEntry e;
    std::memcpy(e.key.data(), key, PackedEntry::key_length);
    e.record = static_cast<std::uint32_t>(entry);
    return e;
}

// A sorted source read an entry at a time.
class SortedStream {
public:
    explicit SortedStream(index::PackedSource& source) : source_(source) {}
    // Gives the next entry without taking it, or null at the end. At the start the position and
    // the batch size are both 0, so the first call fetches a batch. An empty batch means the end
    // and is remembered, so the source is not asked again.
    const PackedEntry* head() {
        while (at_ == batch_.size()) {
            if (ended_) return nullptr;
            batch_ = source_.next();
            at_ = 0;
            ended_ = batch_.empty();
        }
        return &batch_[at_];
    }
    // Only to be called after head() has given an entry. A pointer from head() should be used or
    // copied before head() is called again, since that may fetch a new batch.
    void advance() { ++at_; }

private:
    index::PackedSource& source_;
    std::span<const PackedEntry> batch_;
    std::size_t at_ = 0;
    bool ended_ = false;
};

// Both sorted (key, then record), merged as they come. What is in one and
// not the other is told apart by what the entry holds, read again from the
// main file for the few keys that differ.
void CatalogueCheck::compare(index::PackedSource& expected_keys, index::PackedSource& index_keys, const KeyIndex& k,
                             storage::RecordFile& main, IndexVerdict& verdict) {
    std::vector<PackedEntry> extra, missing;
    SortedStream expected(expected_keys), actual(index_keys);
    // Takes the smaller head each turn. Say the entries give (A,1) (B,2) and the index holds (A,1)
    // (C,2): the first pair is equal and both move on, (B,2) comes first and is missing, then
    // (C,2) is left over and is extra. If the index held (A,1) twice, the first would match and
    // the second would be extra.
    for (;;) {
        const PackedEntry* e = expected.head();
        const PackedEntry* a = actual.head();
        if (!e && !a) break;
        if (!a || (e && index::packed_before(*e, *a))) {
            missing.push_back(*e);
            expected.advance();
        } else if (!e || index::packed_before(*a, *e)) {
            extra.push_back(*a);
            actual.advance();
        } else {
            expected.advance();
            actual.advance();
        }
    }
    if (extra.empty() && missing.empty()) {
        line("  THE KEYS AGREE WITH THE ENTRIES.");
        verdict.state = IndexVerdict::State::agrees;
        return;
    }
    // The expected key of an entry, found by its number (at most one per
    // entry and index).
    std::sort(missing.begin(), missing.end(), [](const PackedEntry& a, const PackedEntry& b) { return a.record < b.record; });
    // Marks the missing keys already explained by an extra one, so that a changed key is reported
    // once as an old text and not a second time as missing.
    std::vector<bool> paired(missing.size(), false);
    std::vector<KeyItem> items;
    std::array<std::uint64_t, 5> counts{};
    for (const PackedEntry& a : extra) {
        KeyItem item;
        item.entry = a.record;
        item.index_key = key_text(a);
        const bool in_file = a.record >= 1 && a.record <= facts_.records;
        // The record number comes from the index file, so it is checked against the file before it
        // is used to look up a status.
        if (!in_file || !keeps_keys(census_.status[a.record - 1])) {
            item.fault = KeyFault::no_entry;
        } else {
            const auto m = std::lower_bound(missing.begin(), missing.end(), a.record,
                                            [](const PackedEntry& e, std::uint32_t r) { return e.record < r; });
            // One missing key pairs with one extra key. If entry 7 holds LAMP but the index has
            // LAMA and LAMB for it, LAMA takes the missing LAMP as its pair; LAMB finds it taken,
            // has the entry read again and becomes an old text as well.
            if (m != missing.end() && m->record == a.record && !paired[static_cast<std::size_t>(m - missing.begin())]) {
                item.fault = KeyFault::old_text;
                item.entry_key = key_text(*m);
                paired[static_cast<std::size_t>(m - missing.begin())] = true;
            } else if (const std::optional<PackedEntry> e = expected_key(k, main, a.record); e && same_key(*e, a)) {
                item.fault = KeyFault::doubled;
            } else {
                // The entry is in the file and keeps keys, so an absent expected key can only mean
                // that its field is blank.
                item.fault = e ? KeyFault::old_text : KeyFault::blank_field;
                if (e) item.entry_key = key_text(*e);
            }
        }
        ++counts[static_cast<std::size_t>(item.fault)];
        items.push_back(std::move(item));
    }
    for (std::size_t m = 0; m < missing.size(); ++m) {
        if (paired[m]) continue;
        KeyItem item;
        item.entry = missing[m].record;
        item.entry_key = key_text(missing[m]);
        ++counts[static_cast<std::size_t>(KeyFault::missing)];
        items.push_back(std::move(item));
    }
    verdict.state = IndexVerdict::State::keys_differ;
    // Must be set before the text below is built, because differing_keys_text() reads these
    // counts. They are indexed by KeyFault.
    verdict.keys = counts;
    problem("KEYS NOT AS THE ENTRIES: " + differing_keys_text(verdict), items.size());
    list_items(items);
}

// Goes from the coarsest fault to the finest: no name, no file, a broken tree, keys of the wrong
// length, and only then the keys themselves. Each earlier fault ends the check of this index,
// since comparing keys from such a file would report faults that follow from the first.
void CatalogueCheck::check_index(const KeyIndex& k, index::PackedSort& expected, storage::RecordFile& main) {
    const std::string file = facts_.index_file(k.number);
    const std::string title = "INDEX " + std::to_string(k.number) + ", " + std::string(k.label);
    IndexVerdict& verdict = result_.indexes[static_cast<std::size_t>(k.number - 1)];
    verdict.file = file;
    verdict.state = IndexVerdict::State::no_names;
    if (file.empty()) {
        line(title + ": NO FILE NAME");
        problem("THE CATALOG NAME GIVES NO INDEX FILE NAMES (A DIGIT, OR TOO LONG)");
        line("");
        return;
    }
    const std::string head = title + " (" + file + "): " + number(expected.size()) + " KEYS EXPECTED";
    if (!fs_.exists(file)) {
        verdict.state = IndexVerdict::State::missing;
        line(head);
        // A catalogue without any index files, while the feature is off, is
        // simply not indexed.
        if (facts_.settings.index_on || index_files_ > 0) problem("THE FILE IS MISSING");
        else note("THE FILE IS MISSING (THE CATALOG IS NOT INDEXED)");
        line("");
        return;
    }
    index::PackedSort actual(fs_, {}, options_.sort_run_entries);
    actual.reserve(expected.size());
    index::CheckOptions options;
    options.collect_entries = false;
    bool usable_keys = true;
    // A full run that cannot go to its scratch file fails the check, as a
    // read of the catalogue's files would; it is not the index file's fault.
    std::optional<Failure> spill_failed;
    // Called for the keys met during the walk. A key of another length is not copied, as an entry
    // has room for exactly one length; the flag then keeps the comparison from running on an
    // incomplete list.
    options.visit = [&](std::span<const std::byte> key, std::uint32_t record) {
        if (spill_failed) return;
        if (key.size() != PackedEntry::key_length) {
            usable_keys = false;
            return;
        }
        try {
            // Spills before adding, so that the run in memory never grows past its limit.
            if (actual.gathered().size() == actual.run_entries()) actual.spill();
        } catch (const Failure& f) {
            spill_failed = f;
            return;
        }
        PackedEntry& e = actual.gathered().emplace_back();
        std::memcpy(e.key.data(), key.data(), key.size());
        e.record = record;
    };
    const index::CheckReport report = index::check_index(fs_, file, options);
    // Comes before the report is used: after a failed spill the gathered keys are incomplete, and
    // a comparison would blame the index for it.
    if (spill_failed) throw *spill_failed;
    line(head + ", " + number(report.keys) + " HELD");
    if (!tick(3 + k.number - 1, 1)) return;
    std::size_t shown = 0;
    if (!report.ok()) {
        verdict.state = IndexVerdict::State::damaged;
        problem("THE FILE IS DAMAGED (" + number(report.errors()) + " BROKEN RULES)");
        for (const index::Finding& f : report.findings) {
            if (f.severity != index::Severity::error) continue;
            // Set before the limit on lines is tested, and only while empty, so it keeps the first
            // error.
            if (verdict.why.empty()) verdict.why = f.text;
            if (shown++ == most_tree_lines) break;
            // Four blanks and 75 characters make 79, the longest line a report may have.
            line("    " + upper(f.block ? "block " + std::to_string(f.block) + ": " + f.text : f.text).substr(0, 75));
        }
        line("");
        return;
    }
    // The length in the report is tested as well, because an index without keys never calls the
    // visitor and would leave the flag untouched.
    if (!usable_keys || report.key_length != index::key_length) {
        verdict.state = IndexVerdict::State::key_length;
        problem("THE KEYS ARE " + std::to_string(report.key_length) + " CHARACTERS LONG, NOT " +
                std::to_string(index::key_length));
        line("");
        return;
    }
    // The tree has no errors at this point, so what remains are lesser findings; they become notes
    // and do not keep the keys from being compared.
    for (const index::Finding& f : report.findings) {
        if (shown++ == most_tree_lines) break;
        note(upper(f.text).substr(0, 69));
    }
    compare(*expected.sorted(), *actual.sorted(), k, main, verdict);
    line("");
}

// Only problems decide the result; notes are counted on their own line and can stand beside a
// clean result.
void CatalogueCheck::summary() {
    if (result_.problems == 0) {
        line("RESULT: CLEAN. THE INDEXES AND THE ENTRY COUNT AGREE WITH THE ENTRIES.");
    } else {
        line("RESULT: " + number(result_.problems) + (result_.problems == 1 ? " PROBLEM" : " PROBLEMS") +
             " FOUND. THE REBUILD OF THE INDEXES MENDS " + (result_.problems == 1 ? "IT." : "THEM."));
    }
    if (result_.notes) line("        " + number(result_.notes) + (result_.notes == 1 ? " NOTE." : " NOTES."));
}

CheckResult CatalogueCheck::run() {
    facts_ = read_catalogue_facts(fs_, options_.catalogue);
    // Copied before the early return, because write_check_file() passes these names on even when
    // there is no catalogue.
    result_.names = facts_.names;
    if (!facts_.main_file) {
        result_.catalogue = false;
        line("THERE IS NO CATALOG " + trimmed(facts_.names.catalogue_name) + " IN THIS FOLDER.");
        return result_;
    }
    heading();
    // Counted before any index is checked: whether a missing index 1 is a problem depends on
    // indexes 2 and 3 as well.
    for (int k = 1; k <= 3; ++k)
        if (const std::string f = facts_.index_file(k); !f.empty() && fs_.exists(f)) ++index_files_;

    auto main = open_main_file(fs_, facts_);
    // At least 1, so that the share of work done is never divided by zero in an empty catalogue.
    const double records = std::max<double>(1, static_cast<double>(facts_.records));
    // The expected keys are gathered for one index at a time and dropped before the next, at the
    // price of reading the main file again. Index 1 has to come first in the table because its
    // scan fills the census that the later steps rely on.
    for (const KeyIndex& k : key_indexes) {
        index::PackedSort expected(fs_, {}, options_.sort_run_entries);
        expected.reserve(static_cast<std::uint64_t>(facts_.records));
        ScanOptions scan;
        if (k.number == 1) {
            scan.census = &census_;
            scan.links = true;
        }
        scan.tick = [&](RecordNumber done) { return tick(k.number - 1, static_cast<double>(done) / records); };
        // The scan fills the sorter's own buffer and calls back to empty it at this size, so both
        // sides of the comparison keep to the same bound on memory.
        scan.spill_at = expected.run_entries();
        scan.spill = [&] { expected.spill(); };
        if (!scan_keys(*main, facts_.records, k.number, expected.gathered(), scan)) break;
        // The entries' section comes first; the census is complete now.
        if (k.number == 1) check_entries();
        check_index(k, expected, *main);
        if (result_.stopped) break;
    }
    if (result_.stopped) {
        line("THE CHECK WAS STOPPED BEFORE THE END.");
        return result_;
    }
    // Temporary files under the names the rebuild uses. Finding one is only a note, since it does
    // not affect the indexes in place.
    std::vector<std::string> left_by_rebuild;
    for (const KeyIndex& k : key_indexes)
        if (const std::string f = facts_.index_file(k.number); !f.empty()) left_by_rebuild.push_back(temporary_index_name(f));
    if (std::string scratch = sort_scratch_name(facts_.names.catalogue_name); !scratch.empty())
        left_by_rebuild.push_back(std::move(scratch));
    for (const std::string& temp : left_by_rebuild)
        if (fs_.exists(temp)) note(temp + " IS LEFT FROM A REBUILD THAT DID NOT FINISH");
    summary();
    return result_;
}

}  // namespace

// The words stand in the order of the KeyFault values, which index the counts; a change to one
// needs the same change to the other. Counts of 2, 1, 0, 0, 0 give "2 MISSING, 1 UNDER AN OLD
// TEXT", and all zeros give an empty text.
std::string differing_keys_text(const IndexVerdict& verdict) {
    static constexpr std::array<std::string_view, 5> kinds{"MISSING", "UNDER AN OLD TEXT", "HELD TWICE", "WITHOUT AN ENTRY",
                                                         "OF A BLANK FIELD"};
    std::string text;
    for (std::size_t f = 0; f < kinds.size(); ++f) {
        if (verdict.keys[f] == 0) continue;
        if (!text.empty()) text += ", ";
        text += grouped(verdict.keys[f]) + " " + std::string(kinds[f]);
    }
    return text;
}

CheckResult check_catalogue(platform::FileSystem& fs, const CatalogueCheckOptions& options) {
    CatalogueCheck check(fs, options);
    return check.run();
}

void write_check_file(platform::FileSystem& fs, const CheckResult& result) {
    SafeOutput out(fs, check_file_name, &result.names);
    // The lines are kept in code page 437 without line ends, so both the conversion and the line
    // feed are added here; the commit follows once all lines are in.
    for (const std::string& l : result.lines) out.append(cp437::to_utf8(l) + "\n");
    out.commit();
}

}  // namespace velm::utility
