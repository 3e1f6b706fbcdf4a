#pragma once
// How every file name of a catalogue is derived from the catalogue name kept
// in the settings file.
#include <optional>
#include <string>
#include <string_view>

namespace velm::storage {

// The catalogue name a settings name field gives: the default "VELM.DAT" when
// the field's first byte is below 48 (never written, blank, ".", "-", ...),
// otherwise the whole field, trailing blanks included.
std::string catalogue_name_from_field(std::string_view name_field);

// The name check of the catalogue name screen: at most 8 characters, or 10
// with a drive prefix; no "." and no digit 1 to 9 anywhere.
bool catalogue_name_length_ok(std::string_view name);
bool catalogue_name_characters_ok(std::string_view name);

// A catalogue name as the catalogue name screen takes it ("VELM" for an
// empty one) and stores it: the name with ".DAT"; nothing when the screen
// would refuse it.
std::optional<std::string> typed_catalogue_name(std::string_view typed);

struct CatalogueNames {
    std::string catalogue_name;  // the main file; may have become the default
    std::string advanced;        // extension DA2
    std::string insurance;       // extension DA3
    std::string parameter;       // extension PTO
    std::string lock;            // the catalogue lock (see lock_name)
    std::string journal;         // the journal of its changes: the lock's name, extension JNL
    std::string base_name;       // up to the first ".", drive prefix kept
    bool replaced_by_default = false;
};

// Derives the companion names by overwriting the characters after the first
// "." of the catalogue name (never lengthening it). The default "VELM.DAT" is
// used instead, for this run only, when the name cannot safely name a file
// set: a byte above 128 before the ".", no "." among its first 14
// characters, fewer than three characters after the "." (the three
// companions would then share one file), or a main file that would be one of
// its companions (extension DA2, DA3 or PTO), a journal (JNL) or the
// settings file.
CatalogueNames derive_companion_names(std::string_view catalogue_name);

// How the key index files are named from the catalogue name as held
// (trailing blanks and all): the part before the "." filled with "X" to 8
// characters (10 with a drive prefix), its first 6 (8) the stem that "01",
// "02", "03" follow.
enum class IndexStemResult {
    ok,        // stem holds the stem, e.g. "VELMXX"
    digit,     // a digit 1 to 9 before the "."
    no_names,  // no "." in the first 14 characters, or too long before it
};
struct IndexStem {
    IndexStemResult result = IndexStemResult::no_names;
    std::string stem;
};
IndexStem index_stem(std::string_view catalogue_name);

// The lock file of a catalogue: one per set of files that windows must not
// change side by side. Catalogues whose names give one index stem share
// their index files ("VELM", "VELMX" and "VELMXX" all use VELMXX01.NDX ..),
// so they share one lock, named after the stem without its filling "X"s
// ("VELM.LCK"); a catalogue without index names locks by its base name.
std::string lock_name(std::string_view catalogue_name, std::string_view base_name);

}  // namespace velm::storage
