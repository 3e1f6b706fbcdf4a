#pragma once
// The settings file "VELM.BMS": colours, the catalogue in use and the index
// switch. Read at every catalogue reload; nothing here touches the console,
// the caller sets the colours it returns.
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/catalogue_files.hpp"

namespace velm::storage {

struct Colours {
    int foreground = 7;
    int background = 0;
    int highlight = 7;
};

// The colours to use for stored ones: the foreground as stored when it is 1
// to 30 and differs from the stored background (compared before the
// background is checked), else 7; the background as stored when 1 to 30,
// else 0; the highlight 14 for a foreground of 15, else the foreground.
Colours colours_from(std::int16_t stored_foreground, std::int16_t stored_background);

// True for an index flag of exactly 1.
inline bool index_on_from(std::int16_t index_flag) { return index_flag == 1; }

struct Settings {
    Colours colours;
    bool index_on = false;
    bool index_on_saved = false;
    std::string catalogue_name;  // 14 characters as stored, or "VELM.DAT"
};

// use_settings_file; record 2 gives the index switch, record 1 the catalogue
// name and the colours. Corrected values are not written back. Slot 3 holds
// the settings file afterwards.
Settings read_settings(CatalogueFiles& files);

// Read-modify-writes of settings record 1 (the other fields keep their
// bytes); each first does use_settings_file.
void store_colours(CatalogueFiles& files, std::int16_t foreground, std::int16_t background);
// The name is cut or blank-filled to the 14-character field.
void store_catalogue_name(CatalogueFiles& files, std::string_view name);

}  // namespace velm::storage
