#pragma once
// The byte layout of every record of the settings file and of a catalogue's
// files, as data: one table of fields per record type. doc/FORMATS.md
// describes the same layouts for people; keep the two in step.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "storage/encoding.hpp"

namespace velm::storage {

enum class FieldKind : std::uint8_t {
    text,      // code page 437, blank-padded
    integer,   // 2 bytes little-endian
    single,    // 4-byte MBF
    double_,   // 8-byte MBF
    reserved,  // never interpreted; kept as it stands
};

struct FieldSpec {
    std::string_view name;
    std::uint16_t offset;
    std::uint16_t width;
    FieldKind kind;
};

// One record type: its length and its fields in offset order.
struct RecordLayout {
    std::string_view name;
    std::size_t length;
    std::span<const FieldSpec> fields;

    // The field with that name, or nullptr.
    constexpr const FieldSpec* find(std::string_view field_name) const {
        for (const FieldSpec& f : fields)
            if (f.name == field_name) return &f;
        return nullptr;
    }
};

// Record numbers count from 1. Entry numbers are held as singles, which are
// exact for whole numbers up to 2^24; no record beyond that is addressed.
using RecordNumber = std::int64_t;
inline constexpr RecordNumber max_record_number = RecordNumber{1} << single_mantissa_bits;

// --- The catalogue files ----------------------------------------------------

struct EntryRecord {
    static constexpr std::size_t length = 236;
    static constexpr FieldSpec description{"description", 0, 60, FieldKind::text};
    static constexpr FieldSpec source_mfgr{"source_mfgr", 60, 40, FieldKind::text};
    static constexpr FieldSpec year_period{"year_period", 100, 14, FieldKind::text};
    static constexpr FieldSpec note{"note", 114, 25, FieldKind::text};
    static constexpr FieldSpec reserved_1{"reserved_1", 139, 15, FieldKind::reserved};
    static constexpr FieldSpec next_entry{"next_entry", 154, 4, FieldKind::single};
    static constexpr FieldSpec reserved_2{"reserved_2", 158, 4, FieldKind::reserved};
    static constexpr FieldSpec prev_entry{"prev_entry", 162, 4, FieldKind::single};
    static constexpr FieldSpec value{"value", 166, 8, FieldKind::text};
    static constexpr FieldSpec type{"type", 174, 40, FieldKind::text};
    static constexpr FieldSpec reserved_3{"reserved_3", 214, 20, FieldKind::reserved};
    static constexpr FieldSpec status{"status", 234, 2, FieldKind::integer};
    static constexpr FieldSpec fields[] = {description, source_mfgr, year_period, note,
                                           reserved_1,  next_entry,  reserved_2,  prev_entry,
                                           value,       type,        reserved_3,  status};
    static constexpr RecordLayout layout{"EntryRecord", length, fields};
};

// Values of EntryRecord::status.
namespace entry_status {
inline constexpr std::int16_t free = 0;
inline constexpr std::int16_t in_use = 2;
inline constexpr std::int16_t deleted = 9;
}  // namespace entry_status

// orig_cost follows the status word.
struct AdvancedRecord {
    static constexpr std::size_t length = 340;
    static constexpr FieldSpec condition{"condition", 0, 40, FieldKind::text};
    static constexpr FieldSpec variation{"variation", 40, 40, FieldKind::text};
    static constexpr FieldSpec other{"other", 80, 40, FieldKind::text};
    static constexpr FieldSpec version{"version", 120, 20, FieldKind::text};
    static constexpr FieldSpec date_purch{"date_purch", 140, 8, FieldKind::text};
    static constexpr FieldSpec note_1{"note_1", 148, 60, FieldKind::text};
    static constexpr FieldSpec note_2{"note_2", 208, 60, FieldKind::text};
    static constexpr FieldSpec note_3{"note_3", 268, 60, FieldKind::text};
    static constexpr FieldSpec status{"status", 328, 2, FieldKind::integer};
    static constexpr FieldSpec orig_cost{"orig_cost", 330, 10, FieldKind::text};
    static constexpr FieldSpec fields[] = {condition, variation, other,  version, date_purch,
                                           note_1,    note_2,    note_3, status,  orig_cost};
    static constexpr RecordLayout layout{"AdvancedRecord", length, fields};
};

struct InsuranceRecord {
    static constexpr std::size_t length = 170;
    static constexpr FieldSpec purch_from{"purch_from", 0, 35, FieldKind::text};
    static constexpr FieldSpec address{"address", 35, 35, FieldKind::text};
    static constexpr FieldSpec city_state{"city_state", 70, 30, FieldKind::text};
    static constexpr FieldSpec reserved_1{"reserved_1", 100, 10, FieldKind::reserved};
    static constexpr FieldSpec zip{"zip", 110, 10, FieldKind::text};
    static constexpr FieldSpec reserved_2{"reserved_2", 120, 10, FieldKind::reserved};
    static constexpr FieldSpec phone{"phone", 130, 14, FieldKind::text};
    static constexpr FieldSpec misc{"misc", 144, 24, FieldKind::text};
    static constexpr FieldSpec status{"status", 168, 2, FieldKind::integer};
    static constexpr FieldSpec fields[] = {purch_from, address, city_state, reserved_1, zip,
                                           reserved_2, phone,   misc,       status};
    static constexpr RecordLayout layout{"InsuranceRecord", length, fields};
};

// The parameter file's 14 bytes are read through two overlays: split (an
// integer, 8 bytes, 4 bytes) and whole (14 bytes of text). Which field means
// what depends on the record number (ParameterRecords below).
struct ParameterRecord {
    static constexpr std::size_t length = 14;
    // Record 1.
    static constexpr FieldSpec level{"level", 0, 2, FieldKind::integer};
    static constexpr FieldSpec entry_count{"entry_count", 2, 8, FieldKind::double_};
    // Record 5: the single, then four blanks written with it.
    static constexpr FieldSpec last_entry{"last_entry", 2, 4, FieldKind::single};
    static constexpr FieldSpec last_entry_blanks{"last_entry_blanks", 6, 4, FieldKind::text};
    // Record 2 and record 3.
    static constexpr FieldSpec label_1{"label_1", 10, 4, FieldKind::text};
    static constexpr FieldSpec label_11{"label_11", 2, 8, FieldKind::text};
    // Records 7 to 15: the whole-record overlay.
    static constexpr FieldSpec whole{"whole", 0, 14, FieldKind::text};
    // The split overlay, for the layout table.
    static constexpr FieldSpec split_integer{"split_integer", 0, 2, FieldKind::integer};
    static constexpr FieldSpec split_8{"split_8", 2, 8, FieldKind::reserved};
    static constexpr FieldSpec split_4{"split_4", 10, 4, FieldKind::reserved};
    static constexpr FieldSpec fields[] = {split_integer, split_8, split_4};
    static constexpr RecordLayout layout{"ParameterRecord", length, fields};
};

namespace parameter_records {
inline constexpr RecordNumber counts = 1;       // level, entry_count
inline constexpr RecordNumber label_1 = 2;      // bytes 10-13
inline constexpr RecordNumber label_11 = 3;     // bytes 2-9
inline constexpr RecordNumber unused_4 = 4;     // read at start-up, not used
inline constexpr RecordNumber newest = 5;       // last_entry
inline constexpr RecordNumber first_label = 7;  // labels 2 to 10 in records 7 to 15
}  // namespace parameter_records

// The user-definable field labels: where each is stored, how wide it always
// is, which first bytes count as stored, and its default.
struct LabelSpec {
    std::string_view field;  // the record field it names
    RecordNumber record;
    FieldSpec stored;        // within the parameter record
    std::uint8_t lowest_first_byte;
    std::uint8_t highest_first_byte;
    std::string_view default_text;
};

inline constexpr std::size_t label_count = 11;

inline constexpr std::array<LabelSpec, label_count> label_table{{
    {"note", 2, ParameterRecord::label_1, 32, 255, "NOTE"},
    {"condition", 7, {"label_2", 0, 9, FieldKind::text}, 32, 255, "CONDITION"},
    {"variation", 8, {"label_3", 0, 9, FieldKind::text}, 32, 255, "VARIATION"},
    {"other", 9, {"label_4", 0, 5, FieldKind::text}, 32, 255, "OTHER"},
    {"version", 10, {"label_5", 0, 7, FieldKind::text}, 32, 255, "VERSION"},
    {"date_purch", 11, {"label_6", 0, 10, FieldKind::text}, 32, 255, "DATE PURCH"},
    {"orig_cost", 12, {"label_7", 0, 9, FieldKind::text}, 32, 255, "ORIG COST"},
    {"note_1", 13, {"label_8", 0, 6, FieldKind::text}, 32, 255, "NOTE-1"},
    {"note_2", 14, {"label_9", 0, 6, FieldKind::text}, 32, 255, "NOTE-2"},
    {"note_3", 15, {"label_10", 0, 6, FieldKind::text}, 32, 255, "NOTE-3"},
    {"misc", 3, ParameterRecord::label_11, 32, 128, "    MISC"},
}};

// Width of each label (label k at index k - 1).
inline constexpr std::array<std::size_t, label_count> label_widths = [] {
    std::array<std::size_t, label_count> w{};
    for (std::size_t i = 0; i < label_count; ++i) w[i] = label_table[i].stored.width;
    return w;
}();

// --- The settings file ------------------------------------------------------

inline constexpr std::string_view settings_file_name = "VELM.BMS";

struct SettingsRecord {
    static constexpr std::size_t length = 22;
    // Record 1.
    static constexpr FieldSpec foreground{"foreground", 0, 2, FieldKind::integer};
    static constexpr FieldSpec background{"background", 2, 2, FieldKind::integer};
    static constexpr FieldSpec catalogue_name{"catalogue_name", 4, 14, FieldKind::text};
    static constexpr FieldSpec reserved_1{"reserved_1", 18, 2, FieldKind::reserved};
    static constexpr FieldSpec reserved_2{"reserved_2", 20, 2, FieldKind::reserved};
    static constexpr FieldSpec fields[] = {foreground, background, catalogue_name, reserved_1, reserved_2};
    static constexpr RecordLayout layout{"SettingsRecord", length, fields};
    // Record 2 (the same bytes): 1 means the key indexes are on. Set by the
    // catalogue utilities, never written here.
    static constexpr FieldSpec index_flag{"index_flag", 0, 2, FieldKind::integer};
};

namespace settings_records {
inline constexpr RecordNumber colours_and_name = 1;
inline constexpr RecordNumber index = 2;
}  // namespace settings_records

// --- Names ------------------------------------------------------------------

inline constexpr std::string_view default_catalogue_name = "VELM.DAT";
inline constexpr std::size_t catalogue_name_width = SettingsRecord::catalogue_name.width;
inline constexpr std::string_view advanced_extension = "DA2";
inline constexpr std::string_view insurance_extension = "DA3";
inline constexpr std::string_view parameter_extension = "PTO";
// The catalogue lock: an empty file beside the main file that only this
// program's processes use (one writer per catalogue; the lock on it counts,
// not its existence).
inline constexpr std::string_view lock_extension = "LCK";
// Journals of changes (storage/journaled_files.hpp): the catalogue's beside its
// lock file ("VELM.JNL"), an index file's own beside it ("VELMXX01.JNL").
inline constexpr std::string_view journal_extension = "JNL";

// --- Checks on the tables ---------------------------------------------------

constexpr std::size_t width_of(FieldKind kind) {
    switch (kind) {
        case FieldKind::integer: return integer_width;
        case FieldKind::single: return single_width;
        case FieldKind::double_: return double_width;
        default: return 0;  // any width
    }
}

// Fields in offset order, each of its kind's width, covering the record
// without gap or overlap.
constexpr bool tiles_record(const RecordLayout& layout) {
    std::size_t at = 0;
    for (const FieldSpec& f : layout.fields) {
        if (f.offset != at || f.width == 0) return false;
        if (width_of(f.kind) != 0 && width_of(f.kind) != f.width) return false;
        at += f.width;
    }
    return at == layout.length;
}

static_assert(tiles_record(EntryRecord::layout));
static_assert(tiles_record(AdvancedRecord::layout));
static_assert(tiles_record(InsuranceRecord::layout));
static_assert(tiles_record(ParameterRecord::layout));
static_assert(tiles_record(SettingsRecord::layout));

}  // namespace velm::storage
