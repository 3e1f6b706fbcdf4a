#pragma once
// The collector's own names of eleven fields: kept in the catalogue's
// parameter file (label 1 in record 2 bytes 10-13, label 11 in record 3
// bytes 2-9, labels 2 to 10 at the start of records 7 to 15), always as wide
// as the form has room for. Only the utilities write them; the catalogue
// program reads them at every reload, and the form, its reports and the
// spreadsheet's headings show them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "utility/jobs/catalogue_facts.hpp"

namespace velm::utility {

inline constexpr int first_label = 1;
inline constexpr int last_label = static_cast<int>(storage::label_count);

struct FieldLabel {
    int number = 0;            // 1..11
    std::size_t width = 0;     // characters it always has
    std::string field;         // the field it names, by its own default label ("NOTE", "DATE PURCH")
    std::string text;          // as the form shows it (code page 437, `width` characters)
    bool own = false;          // set by the collector, not the default
};

// The eleven labels of the catalogue the facts describe.
std::vector<FieldLabel> field_labels(const CatalogueFacts& facts);

enum class LabelRefusal {
    none,
    no_such_label,      // not 1 to 11
    too_long,           // more characters than the label's width
    control_character,  // a character below 32 or 127
    first_character,    // label 11 cannot begin with a character above 128 (it would read as the default)
};

// Whether `text` (code page 437) may become label `number`.
LabelRefusal label_refusal(int number, std::string_view text);

// A label given as UTF-8 (a script's argument) in code page 437: nothing
// when a character has no form there.
std::optional<std::string> label_from_utf8(std::string_view utf8);

// The bytes a label is stored as: the text blank-padded to its width; the
// default label for an empty text.
std::string stored_label(int number, std::string_view text);

// Writes label `number` into the parameter file of the catalogue: a
// read-modify-write of the bytes that hold it, nothing else of the file
// (records before it that the file lacks read as zero bytes, as before),
// under the save lock. The caller holds the catalogue lock and has checked
// the text (label_refusal). Throws Failure.
void store_label(platform::FileSystem& fs, const CatalogueFacts& facts, int number, std::string_view text);

}  // namespace velm::utility
