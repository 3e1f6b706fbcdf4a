#pragma once
// How every file name of a catalogue is derived from the catalogue name kept
// in the settings file.
#include <string>
#include <string_view>

namespace velm::storage {

// The catalogue name a settings name field gives: the default "VELM.DAT" when
// the field's first byte is below 48 (never written, blank, ".", "-", ...),
// otherwise the whole field, trailing blanks included.
std::string catalogue_name_from_field(std::string_view name_field);

struct CatalogueNames {
    std::string catalogue_name;  // the main file; may have become the default
    std::string advanced;        // extension DA2
    std::string insurance;       // extension DA3
    std::string parameter;       // extension PTO
    std::string lock;            // extension LCK: the catalogue lock
    std::string base_name;       // up to the first ".", drive prefix kept
    bool replaced_by_default = false;
};

// Derives the companion names by overwriting the characters after the first
// "." of the catalogue name (never lengthening it). The default "VELM.DAT" is
// used instead, for this run only, when the name cannot safely name a file
// set: a byte above 128 before the ".", no "." among its first 14
// characters, fewer than three characters after the "." (the three
// companions would then share one file), or a main file that would be one of
// its companions (extension DA2, DA3 or PTO) or the settings file.
CatalogueNames derive_companion_names(std::string_view catalogue_name);

}  // namespace velm::storage
