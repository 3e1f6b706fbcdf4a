/*
 * Reads the catalogues of a folder straight from disk and returns one line of text for each broken
 * rule. A check first lists the files by upper-case name and counts the main files behind each
 * index stem. Then it decodes each main file into plain facts, tests record sizes, links, newest
 * entry and entry count on them, and compares the same facts with the index files. Whether a
 * stem's indexes were true is remembered from one check to the next. The notes made between two
 * checks decide whether key faults are reported and are dropped when the check ends.
 */
#include "monkey/catalogue_invariants.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <span>

#include "index/index_check.hpp"
#include "index/key_indexes.hpp"
#include "platform/cp437.hpp"
#include "platform/file_system.hpp"
#include "storage/catalogue_names.hpp"
#include "storage/encoding.hpp"
#include "storage/formats.hpp"

namespace velm::monkey {
namespace {

using storage::EntryRecord;

// Changes ASCII letters only, so code page 437 characters above 127 stay as they are and the
// locale plays no part.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// In one read: a character at a time is slow in the sanitizer build, and a
// check reads every catalogue of the folder.
std::string read_file(const std::filesystem::path& path) {
    // Opening at the end makes tellg give the size. A file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Keeps just the bytes that arrived, in case the file became shorter after its size was taken.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// A view into the string without a range check: the caller must keep offset plus width inside the
// file and the string alive.
std::span<const std::byte> bytes_at(const std::string& file, std::size_t offset, std::size_t width) {
    return {reinterpret_cast<const std::byte*>(file.data()) + offset, width};
}

double single_at(const std::string& file, std::size_t offset) {
    return storage::decode_single(bytes_at(file, offset, storage::single_width).first<storage::single_width>());
}

// Drops the trailing blanks for the report. For an all-blank key find_last_not_of gives npos, and
// npos + 1 wraps to 0, so the text is just two quotes.
std::string key_text(std::string_view key) {
    return '\'' + cp437::to_utf8(key.substr(0, key.find_last_not_of(' ') + 1)) + "'";
}

// The order is that of the index files: index 1 holds the first field, index 3 the last.
// EntryFacts::keys uses the same positions.
constexpr std::array<const storage::FieldSpec*, 3> key_fields{&EntryRecord::type, &EntryRecord::description,
                                                              &EntryRecord::source_mfgr};

}  // namespace

// One entry of a main file as the rules need it.
struct EntryFacts {
    int status = 0;
    bool written = false;  // not a record of zero bytes only
    // The links stay as stored, since a damaged file may hold fractions or numbers out of range;
    // check_catalogue judges them later.
    double prev = 0;
    double next = 0;
    std::array<std::string, 3> keys;  // the first 40 characters of the key fields
};

struct CatalogueInvariants::Catalogue {
    std::string name;  // the main file's name on disk
    std::vector<EntryFacts> entries;  // entry n at n - 1
    // Takes any number, also one from a damaged index: outside 1 to the number of entries the
    // answer is no. Deleted entries count as saved and so keep their links and keys.
    bool saved(std::int64_t n) const {
        if (n < 1 || n > static_cast<std::int64_t>(entries.size())) return false;
        const int s = entries[static_cast<std::size_t>(n - 1)].status;
        return s == storage::entry_status::in_use || s == storage::entry_status::deleted;
    }
};

std::vector<std::string> CatalogueInvariants::check() {
    files_.clear();
    stem_users_.clear();
    for (const auto& e : std::filesystem::directory_iterator(folder_))
        if (e.is_regular_file()) files_[upper(e.path().filename().string())] = e.path().filename().string();
    // The main files are gathered first, so that stem_users_ is complete before the first
    // catalogue asks whether it shares its index files.
    std::vector<std::string> mains;
    for (const auto& [name, on_disk] : files_) {
        if (name.size() < 4 || name.substr(name.size() - 4) != ".DAT") continue;
        mains.push_back(on_disk);
        const storage::IndexStem stem = storage::index_stem(name);
        if (stem.result == storage::IndexStemResult::ok) ++stem_users_[upper(stem.stem)];
    }
    std::vector<std::string> out;
    catalogues_ = 0;
    compared_ = 0;
    for (const std::string& m : mains) check_catalogue(m, out);
    // Cleared only after the last catalogue, as each one reads its notes during the check.
    // trusted_ is left alone because it carries the result to the next check.
    unkept_.clear();
    switched_on_.clear();
    return out;
}

void CatalogueInvariants::check_catalogue(const std::string& main_name, std::vector<std::string>& out) {
    ++catalogues_;
    const std::string base = upper(main_name.substr(0, main_name.size() - 4));
    auto fail = [&](const std::string& text) { out.push_back(main_name + ": " + text); };

    // Whole records in every file of the set.
    struct Companion {
        std::string_view extension;
        std::size_t length;
    };
    constexpr Companion companions[] = {{".DAT", EntryRecord::length},
                                        {".DA2", storage::AdvancedRecord::length},
                                        {".DA3", storage::InsuranceRecord::length},
                                        {".PTO", storage::ParameterRecord::length}};
    // The keys are views of string literals, so they outlive the map. Adding a file does not move
    // the others, which keeps the references taken below valid.
    std::map<std::string_view, std::string> bytes;
    for (const Companion& c : companions) {
        const auto it = files_.find(base + std::string(c.extension));
        // A missing companion is no fault; its bytes then count as empty.
        if (it == files_.end()) continue;
        bytes[c.extension] = read_file(folder_ / it->second);
        if (bytes[c.extension].size() % c.length != 0)
            fail(it->second + " holds " + std::to_string(bytes[c.extension].size()) + " bytes, not whole records of " +
                 std::to_string(c.length));
    }
    const std::string& main = bytes[".DAT"];
    const std::string& parameters = bytes[".PTO"];

    Catalogue cat{main_name, {}};
    // Rounds down, so a cut-off last record, already reported above, is not decoded.
    const std::size_t records = main.size() / EntryRecord::length;
    cat.entries.resize(records);
    for (std::size_t i = 0; i < records; ++i) {
        const std::size_t at = i * EntryRecord::length;
        EntryFacts& e = cat.entries[i];
        e.status = storage::decode_integer(bytes_at(main, at + EntryRecord::status.offset, 2).first<2>());
        e.written = std::any_of(main.begin() + static_cast<std::ptrdiff_t>(at),
                                main.begin() + static_cast<std::ptrdiff_t>(at + EntryRecord::length),
                                [](char c) { return c != 0; });
        e.prev = single_at(main, at + EntryRecord::prev_entry.offset);
        e.next = single_at(main, at + EntryRecord::next_entry.offset);
        for (std::size_t k = 0; k < key_fields.size(); ++k)
            e.keys[k] = main.substr(at + key_fields[k]->offset, index::key_length);
    }

    // Links and the newest entry.
    auto entry_number = [&](double v) -> std::int64_t {
        // Gives 0 for whatever is not a whole number from 1 to the number of records. With 300
        // records, 12 gives 12, while 12.5, 0 and 301 give 0; NaN fails the comparisons and gives
        // 0 too.
        return v >= 1 && v <= static_cast<double>(records) && std::floor(v) == v ? static_cast<std::int64_t>(v) : 0;
    };
    std::int64_t highest_saved = 0;
    std::vector<std::int64_t> self_linked;
    for (std::size_t i = 0; i < records; ++i) {
        const auto n = static_cast<std::int64_t>(i + 1);
        const EntryFacts& e = cat.entries[i];
        // Looked at before the saved test, so a written entry that is free also counts when it
        // points on to itself.
        if (e.written && e.next == static_cast<double>(n)) self_linked.push_back(n);
        if (!cat.saved(n)) continue;
        highest_saved = n;
        for (double link : {e.prev, e.next}) {
            const std::int64_t to = entry_number(link);
            if (to == 0 || !cat.entries[static_cast<std::size_t>(to - 1)].written)
                fail("entry " + std::to_string(n) + " links to " + std::to_string(link) + ", not a written entry");
        }
    }
    // Without a saved entry there is nothing the newest entry or the count must agree with.
    if (highest_saved > 0) {
        // Record 5 starts after four whole records, and its value follows the first two bytes. A
        // file too short to hold that record gives 0.
        const double stored_newest = parameters.size() >= 5 * storage::ParameterRecord::length
                                         ? single_at(parameters, 4 * storage::ParameterRecord::length + 2)
                                         : 0;
        // A stored number below 1, or none at all, stands for entry 1. If the newest is 7, the
        // list of entries pointing on to themselves must be exactly 7: an empty list, 3 alone, or
        // 3 and 7 are all faults.
        const std::int64_t newest = entry_number(std::max(stored_newest, 1.0));
        if (newest == 0 || !cat.entries[static_cast<std::size_t>(newest - 1)].written)
            fail("the newest entry " + std::to_string(stored_newest) + " is not a written entry");
        else if (self_linked != std::vector<std::int64_t>{newest})
            fail("the newest entry is " + std::to_string(newest) + ", but " + std::to_string(self_linked.size()) +
                 " entries point on to themselves" +
                 (self_linked.empty() ? std::string() : " (first " + std::to_string(self_linked.front()) + ")"));
        const double count = parameters.size() >= storage::ParameterRecord::length
                                 ? storage::decode_double(bytes_at(parameters, 2, 8).first<8>())
                                 : 0;
        // Written as a negated comparison so that a count of NaN is reported as well.
        if (!(count >= static_cast<double>(highest_saved)))
            fail("the entry count is " + std::to_string(count) + ", below saved entry " + std::to_string(highest_saved));
    }

    // The index files.
    const storage::IndexStem stem = storage::index_stem(upper(main_name));
    if (stem.result != storage::IndexStemResult::ok) return;
    const std::string key = upper(stem.stem);
    bool all_there = true;
    for (int i = 1; i <= 3; ++i) all_there = all_there && files_.count(key + "0" + std::to_string(i) + ".NDX");
    // An incomplete set of index files is not reported, and the trust mark stays as it was.
    if (!all_there) return;
    if (stem_users_[key] > 1) return;  // catalogues that share index files
    // Found true at the last check (or never seen before), or switched on
    // since, and kept since.
    const bool was_trusted = !unkept_[key] && (switched_on_[key] || trusted_.count(key) == 0 || trusted_[key]);
    std::vector<std::string> faults;
    // Compared even when key faults will not be reported, because the result decides whether the
    // indexes are trusted again.
    const bool ok = indexes_true(cat, key, faults);
    if (was_trusted) {
        for (const std::string& f : faults) fail(f);
        ++compared_;
    }
    // Trees are checked whatever the upkeep was: nothing may break them.
    else
        for (const std::string& f : faults)
            if (f.rfind("index file", 0) == 0) fail(f);
    // One failed comparison turns this false, so lagging keys are not reported again at each later
    // check. It takes a comparison without faults, or the index feature being switched on, to have
    // them reported again.
    trusted_[key] = ok;
}

// Compares in both directions: each key held must belong to a saved entry, and each saved entry's
// non-blank key must be held. Faults are added to the list, and the result is true if none were.
bool CatalogueInvariants::indexes_true(const Catalogue& c, const std::string& stem, std::vector<std::string>& out) {
    auto fs = platform::make_host_file_system(folder_.string());
    const std::size_t before = out.size();
    for (int i = 1; i <= 3; ++i) {
        const std::string name = stem + "0" + std::to_string(i);
        const index::CheckReport report = index::check_index(*fs, name);
        if (!report.ok()) {
            // The text must begin with "index file": check_catalogue picks tree faults out by that
            // prefix, while entry faults begin like "index 1: entry". The keys of a broken tree
            // are not compared.
            out.push_back("index file " + name + ".NDX breaks the tree rules: " + index::format_report(report, false));
            continue;
        }
        const auto k = static_cast<std::size_t>(i - 1);
        // Grouped by record number, so an entry held twice shows up as a group of two keys, even
        // if the keys are equal.
        std::map<std::int64_t, std::vector<std::string>> held;
        for (const index::IndexEntry& e : report.entries) held[e.record].push_back(e.key);
        const std::string at = "index " + std::to_string(i) + ": entry ";
        for (const auto& [record, keys] : held) {
            if (keys.size() > 1) out.push_back(at + std::to_string(record) + " held " + std::to_string(keys.size()) + " times");
            // The range is tested first, as a record number from the index may lie outside the
            // main file.
            const bool entry_there = record >= 1 && record <= static_cast<std::int64_t>(c.entries.size()) &&
                                     c.entries[static_cast<std::size_t>(record - 1)].written;
            if (!entry_there) {
                out.push_back(at + std::to_string(record) + " is held but was never written: " + key_text(keys.front()));
                continue;
            }
            const EntryFacts& e = c.entries[static_cast<std::size_t>(record - 1)];
            // A free entry may have been written and still hold text, but no key may lead to it,
            // so for such an entry every key held is a fault.
            const bool keyed = c.saved(record);
            for (const std::string& key : keys)
                if (!keyed || key != e.keys[k])
                    out.push_back(at + std::to_string(record) + " (status " + std::to_string(e.status) + ") held under " +
                                  key_text(key) + " but holds " + key_text(e.keys[k]));
        }
        for (std::size_t n = 1; n <= c.entries.size(); ++n) {
            const std::string& key = c.entries[n - 1].keys[k];
            const bool blank = key.find_first_not_of(' ') == std::string::npos;
            if (!c.saved(static_cast<std::int64_t>(n))) continue;
            // The loop above lets this pass, since a blank key held equals the entry's own blank
            // text.
            if (blank && held.count(static_cast<std::int64_t>(n)))
                out.push_back(at + std::to_string(n) + " has a blank key but is held");
            if (!blank && !held.count(static_cast<std::int64_t>(n)))
                out.push_back(at + std::to_string(n) + " is missing its key " + key_text(key));
        }
    }
    return out.size() == before;
}

}  // namespace velm::monkey
