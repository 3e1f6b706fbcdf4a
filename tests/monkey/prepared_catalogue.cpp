/*
 * Builds a random but seeded catalogue on disk for the monkey to work on. One generator, seeded
 * once, supplies the entry statuses first and then the texts of the main, advanced and insurance
 * records, entry by entry, so adding or moving a draw changes what a given seed produces from
 * there on. The records are collected in strings and written out whole, together with the settings
 * and parameter files. Only then are the indexes rebuilt from those files, and a failed write or
 * rebuild is thrown as a runtime_error.
 */
#include "monkey/prepared_catalogue.hpp"

#include <array>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "storage/formats.hpp"
#include "storage/record_buffer.hpp"
#include "utility/jobs/rebuild.hpp"

namespace velm::monkey {
namespace {

using storage::EntryRecord;
using storage::RecordBuffer;

// Letters with accents are code page 437 bytes: "\x82" é, "\x81" ü, "\xA4" ñ.
constexpr std::array<std::string_view, 24> words{
    "BELL",  "PLATE", "DOLL",    "FIGURINE", "CUP",    "SPOON",    "THIMBLE", "STEIN",
    "BLUE",  "ROSE",  "GOLD",    "CHRISTMAS", "ANGEL", "CASTLE",   "WINTER",  "CAF\x82",
    "HUMMEL", "LENOX", "M\x81NCHEN", "SPODE", "ROYAL", "LIMOGES", "NI\xA4O", "WEDGWOOD"};

// The length is passed explicitly because a record may hold zero bytes, which would cut a plain C
// string short.
std::string bytes_of(const RecordBuffer& r) { return {reinterpret_cast<const char*>(r.bytes().data()), r.size()}; }

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open is reported here too, since writing to a failed stream leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

class Maker {
public:
    explicit Maker(std::uint64_t seed) : rng_(seed) {}

    // Gives 0 to n - 1; n must be positive, as zero would divide by zero.
    int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
    std::string_view word() { return words[static_cast<std::size_t>(below(static_cast<int>(words.size())))]; }
    // Usually a word or two, now and then nothing (a blank key) or a text
    // longer than the key's 40 characters.
    std::string phrase(int blank_in) {
        // One call in blank_in comes back empty, on average; phrase(20) is blank about one time in
        // twenty.
        if (below(blank_in) == 0) return {};
        std::string s(word());
        // Adds none, one or two words to the first, so a phrase has one to three before the long
        // tail.
        for (int n = below(3); n > 0; --n) s += ' ' + std::string(word());
        if (below(12) == 0) s += " WITH A TEXT LONGER THAN THE FORTY CHARACTERS OF A KEY";
        return s;
    }

    std::string main_record(int n, int status, int prev, int next) {
        RecordBuffer r(EntryRecord::layout);
        for (const storage::FieldSpec& f : EntryRecord::fields)
            if (f.kind == storage::FieldKind::text) r.set_text(f, "");
        // Cut to 40 characters here, while the description below may keep the long tail.
        r.set_text(EntryRecord::type, phrase(20).substr(0, 40));
        // The entry number ends the description, so it differs between entries and is not empty
        // even when the phrase is: entry 7 then gets " 7".
        r.set_text(EntryRecord::description, phrase(25) + " " + std::to_string(n));
        r.set_text(EntryRecord::source_mfgr, phrase(15));
        r.set_text(EntryRecord::year_period, std::to_string(1850 + below(170)));
        r.set_text(EntryRecord::note, below(3) == 0 ? std::string(word()) : std::string());
        // Two digits always follow the point because the second draw starts at 10: values run from
        // 0.10 to 499.99.
        r.set_text(EntryRecord::value, std::to_string(below(500)) + "." + std::to_string(10 + below(90)));
        r.set_single(EntryRecord::prev_entry, prev);
        r.set_single(EntryRecord::next_entry, next);
        r.set_integer(EntryRecord::status, static_cast<std::int16_t>(status));
        return bytes_of(r);
    }

    std::string advanced_record() {
        RecordBuffer r(storage::AdvancedRecord::layout);
        for (const storage::FieldSpec& f : storage::AdvancedRecord::fields)
            if (f.kind == storage::FieldKind::text) r.set_text(f, below(2) ? std::string(word()) : std::string());
        r.set_integer(storage::AdvancedRecord::status, storage::entry_status::in_use);
        return bytes_of(r);
    }

    std::string insurance_record() {
        RecordBuffer r(storage::InsuranceRecord::layout);
        for (const storage::FieldSpec& f : storage::InsuranceRecord::fields)
            if (f.kind == storage::FieldKind::text) r.set_text(f, below(3) ? std::string(word()) : std::string());
        r.set_integer(storage::InsuranceRecord::status, storage::entry_status::in_use);
        return bytes_of(r);
    }

private:
    std::mt19937_64 rng_;
};

std::string settings_file() {
    RecordBuffer one(storage::SettingsRecord::layout);
    one.set_integer(storage::SettingsRecord::foreground, 7);
    one.set_integer(storage::SettingsRecord::background, 0);
    one.set_text(storage::SettingsRecord::catalogue_name, "VELM.DAT");
    RecordBuffer two(storage::SettingsRecord::layout);
    two.set_integer(storage::SettingsRecord::index_flag, 1);
    return bytes_of(one) + bytes_of(two);
}

// Builds records 1 to 15 in order, so each lands at the position its number calls for; those
// without a case of their own are written as the buffer starts out.
std::string parameter_file(int level, int entry_count, int last_entry) {
    std::string file;
    for (storage::RecordNumber n = 1; n <= 15; ++n) {
        RecordBuffer r(storage::ParameterRecord::layout);
        if (n == storage::parameter_records::counts) {
            r.set_integer(storage::ParameterRecord::level, static_cast<std::int16_t>(level));
            r.set_double_number(storage::ParameterRecord::entry_count, entry_count);
        } else if (n == storage::parameter_records::newest) {
            r.set_single(storage::ParameterRecord::last_entry, last_entry);
            r.set_text(storage::ParameterRecord::last_entry_blanks, "");
        } else if (n == storage::parameter_records::first_label) {
            r.set_text(storage::ParameterRecord::whole, "STATE");  // label 2 renamed
        }
        file += bytes_of(r);
    }
    return file;
}

}  // namespace

std::span<const std::string_view> catalogue_words() { return words; }

void prepare_catalogue(const std::filesystem::path& folder, std::uint64_t seed, PreparedCatalogue shape) {
    Maker make(seed);
    const int total = shape.entries + shape.freed_tail;
    // Every entry is made in number order and linked so; a free one (the
    // delete key pressed twice) keeps its texts and, as the rebuild leaves
    // it, no keys.
    std::vector<int> status(static_cast<std::size_t>(total) + 1, storage::entry_status::in_use);
    // The roll is drawn even for the freed tail, which ignores it, so each entry uses exactly one
    // draw. Of the others, 0 to 2 gives free, 3 to 8 deleted and the rest in use, about 3, 6 and
    // 91 in a hundred.
    for (int n = 1; n <= total; ++n) {
        const int roll = make.below(100);
        if (n > shape.entries || roll < 3) status[static_cast<std::size_t>(n)] = storage::entry_status::free;
        else if (roll < 9) status[static_cast<std::size_t>(n)] = storage::entry_status::deleted;
    }
    std::string main, advanced, insurance;
    for (int n = 1; n <= total; ++n) {
        // The ends of the chain point to themselves: with three entries the previous and next
        // links are 1 and 2, 1 and 3, 2 and 3.
        main += make.main_record(n, status[static_cast<std::size_t>(n)], n == 1 ? 1 : n - 1, n == total ? n : n + 1);
        advanced += make.advanced_record();
        insurance += make.insurance_record();
    }
    write_file(folder / "VELM.BMS", settings_file());
    write_file(folder / "VELM.DAT", main);
    write_file(folder / "VELM.DA2", advanced);
    write_file(folder / "VELM.DA3", insurance);
    // The count leaves out the freed tail but the last entry includes it: 100 entries with a tail
    // of 5 give 100 and 105.
    write_file(folder / "VELM.PTO", parameter_file(5, shape.entries, total));

    auto fs = platform::make_host_file_system(folder.string());
    // Has to follow the writes, as the rebuild works on the files in the folder; write_file has
    // closed each one by the time it returns.
    const utility::RebuildResult rebuilt = utility::rebuild_indexes(*fs);
    if (!rebuilt.ok()) throw std::runtime_error("the rebuild of the prepared catalogue failed");
}

}  // namespace velm::monkey
