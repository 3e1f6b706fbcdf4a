/*
 * Checks and normalises catalogue names and turns one into the names of its companion files, index
 * stem, lock and journal. No function opens a file or keeps state. Companion names need a usable
 * "." within the name field, or the whole set falls back to the default. The index stem comes from
 * a separate, stricter scan that also refuses digits and long names, and the lock takes its name
 * from that stem where there is one, with the journal following the lock.
 */
#include "storage/catalogue_names.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/blank_padding.hpp"
#include "storage/formats.hpp"
#include "platform/dos_names.hpp"

namespace velm::storage {

bool catalogue_name_length_ok(std::string_view name) {
    const bool drive = name.size() >= 2 && name[1] == ':';
    return name.size() <= (drive ? 10u : 8u);
}

bool catalogue_name_characters_ok(std::string_view name) {
    // A zero passes, as only 1 to 9 are refused.
    for (char c : name.substr(0, 14))
        if (c == '.' || (c >= '1' && c <= '9')) return false;
    return true;
}

std::optional<std::string> typed_catalogue_name(std::string_view typed) {
    const std::string name = typed.empty() ? std::string("VELM") : std::string(typed);
    if (!catalogue_name_length_ok(name) || !catalogue_name_characters_ok(name)) return std::nullopt;
    return name + ".DAT";
}

std::string catalogue_name_from_field(std::string_view name_field) {
    // Without the cast, a first byte of 128 or more would be negative where char is signed and
    // would select the default.
    if (name_field.empty() || static_cast<unsigned char>(name_field[0]) < 48)
        return std::string(default_catalogue_name);
    return std::string(name_field);
}

using platform::upper_ascii;

namespace {

constexpr std::size_t extension_length = 3;


// True when the main file would be one of its own companions, its journal
// or the settings file (names are matched without regard to case, trailing blanks dropped).
bool names_another_file(std::string_view name, std::size_t dot) {
    // Only three characters are compared because with_extension overwrites just those:
    // "COINS.DA2X" would be its own advanced file.
    const std::string extension = upper_ascii(name.substr(dot + 1, extension_length));
    for (std::string_view e : {advanced_extension, insurance_extension, parameter_extension, journal_extension})
        if (extension == e) return true;
    return upper_ascii(platform::without_trailing_blanks(name)) == settings_file_name;
}

// Position of the "." that ends the scan, or nothing when the name cannot be
// derived into a set of distinct files.
std::optional<std::size_t> dot_position(std::string_view name) {
    const std::size_t scanned = std::min(name.size(), catalogue_name_width);
    for (std::size_t i = 0; i < scanned; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c > 128) return std::nullopt;
        if (c == '.') {
            // Trailing blanks count towards the three characters, so a blank-padded "VELM.D"
            // passes and gives "VELM.DA2".
            if (name.size() - (i + 1) < extension_length || names_another_file(name, i)) return std::nullopt;
            return i;
        }
    }
    return std::nullopt;
}

// Relies on three characters following the dot, as dot_position ensures; with fewer, replace would
// lengthen the name.
std::string with_extension(std::string_view name, std::size_t dot, std::string_view extension) {
    std::string out(name);
    out.replace(dot + 1, extension.size(), extension);
    return out;
}

constexpr std::size_t name_field = 14;  // characters of the catalogue name looked at
constexpr std::size_t stem_fill = 2;    // the stem is the filled name less its last two

}  // namespace

IndexStem index_stem(std::string_view catalogue_name) {
    IndexStem out;
    bool drive = false;
    std::size_t dot = std::string_view::npos;
    for (std::size_t i = 0; i < name_field && i < catalogue_name.size(); ++i) {
        const char ch = catalogue_name[i];
        if (ch == ':') drive = true;
        else if (ch == '.') {
            dot = i;
            break;
        } else if (ch >= '1' && ch <= '9') {
            // A digit is reported even when the name is also too long, since the length is tested
            // only after the scan.
            out.result = IndexStemResult::digit;
            return out;
        }
    }
    const std::size_t width = drive ? 10 : 8;
    // This also keeps width - dot below from wrapping round.
    if (dot == std::string_view::npos || dot > width) return out;
    std::string filled(catalogue_name.substr(0, dot));
    filled.append(width - dot, 'X');
    // "VELM.DAT" is filled to "VELMXXXX" and gives "VELMXX"; "COINBOOK.DAT" gives "COINBO", so
    // names differing only in their last two of eight characters share a stem.
    out.stem = filled.substr(0, width - stem_fill);
    out.result = IndexStemResult::ok;
    return out;
}

std::string lock_name(std::string_view catalogue_name, std::string_view base_name) {
    const IndexStem s = index_stem(catalogue_name);
    std::string stem = upper_ascii(s.result == IndexStemResult::ok ? std::string_view(s.stem) : base_name);
    if (s.result == IndexStemResult::ok) {
        // File names are matched without regard to case, so the filling is
        // told from the name in upper case.
        const std::size_t kept = stem.find_last_not_of('X');
        // A stem of X alone keeps one, so "XX.DAT" locks as "X.LCK".
        stem.erase(kept == std::string::npos ? 1 : kept + 1);
    }
    return stem + "." + std::string(lock_extension);
}

namespace {

CatalogueNames derive_from(std::string_view name, std::size_t dot) {
    CatalogueNames names;
    names.catalogue_name = std::string(name);
    names.advanced = with_extension(name, dot, advanced_extension);
    names.insurance = with_extension(name, dot, insurance_extension);
    names.parameter = with_extension(name, dot, parameter_extension);
    names.base_name = std::string(name.substr(0, dot));
    // The base name must be set before this, and the lock before the journal. Catalogues that
    // share a lock therefore share a journal.
    names.lock = lock_name(name, names.base_name);
    names.journal = platform::with_extension(names.lock, journal_extension);
    return names;
}

}  // namespace

CatalogueNames derive_companion_names(std::string_view catalogue_name) {
    if (const auto dot = dot_position(catalogue_name)) return derive_from(catalogue_name, *dot);
    CatalogueNames names = derive_from(default_catalogue_name, default_catalogue_name.find('.'));
    names.replaced_by_default = true;
    return names;
}

}  // namespace velm::storage
