/*
 * Reads and changes the settings through the record buffer of the file that use_settings_file
 * hands out. Reading corrects unusable colours in the returned Settings alone, while the two store
 * functions put in the values as given. One buffer serves both records, so each function reads the
 * record it wants before it touches a field.
 */
#include "storage/settings_file.hpp"

namespace velm::storage {

namespace {
constexpr int lowest_colour = 1;
constexpr int highest_colour = 30;
constexpr int fallback_foreground = 7;
constexpr int fallback_background = 0;
constexpr int bright_white = 15;
constexpr int yellow = 14;

bool usable_colour(int c) { return c >= lowest_colour && c <= highest_colour; }
}  // namespace

Colours colours_from(std::int16_t stored_foreground, std::int16_t stored_background) {
    Colours c;
    c.foreground = usable_colour(stored_foreground) && stored_foreground != stored_background ? stored_foreground
                                                                                              : fallback_foreground;
    c.background = usable_colour(stored_background) ? stored_background : fallback_background;
    // Follows the corrected foreground, not the stored one: 15 on 1 gives highlight 14, 40 on 1
    // gives foreground and highlight 7.
    c.highlight = c.foreground == bright_white ? yellow : c.foreground;
    return c;
}

Settings read_settings(CatalogueFiles& files) {
    RecordFile& file = files.use_settings_file();
    const RecordBuffer& rec = file.record();
    Settings s;
    file.read(settings_records::index);
    // Taken out before the next read, which fills the same buffer with the other record.
    s.index_on = index_on_from(rec.integer(SettingsRecord::index_flag));
    s.index_on_saved = s.index_on;
    file.read(settings_records::colours_and_name);
    s.catalogue_name = catalogue_name_from_field(rec.text(SettingsRecord::catalogue_name));
    s.colours = colours_from(rec.integer(SettingsRecord::foreground), rec.integer(SettingsRecord::background));
    return s;
}

void store_colours(CatalogueFiles& files, std::int16_t foreground, std::int16_t background) {
    RecordFile& file = files.use_settings_file();
    // The record is written as a whole: without this read the name field would get whatever the
    // buffer held before.
    file.read(settings_records::colours_and_name);
    file.record().set_integer(SettingsRecord::foreground, foreground);
    file.record().set_integer(SettingsRecord::background, background);
    file.write(settings_records::colours_and_name);
}

void store_catalogue_name(CatalogueFiles& files, std::string_view name) {
    RecordFile& file = files.use_settings_file();
    file.read(settings_records::colours_and_name);
    file.record().set_text(SettingsRecord::catalogue_name, name);
    file.write(settings_records::colours_and_name);
}

}  // namespace velm::storage
