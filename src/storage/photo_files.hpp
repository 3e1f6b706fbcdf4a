#pragma once
// The photos of a catalogue's entries: files in the folder PHOTOS beside the
// main file, named after the catalogue's base name and the entry:
// STAMPS-12.JPG is the first photo of entry 12 of STAMPS.DAT, STAMPS-12-2.PNG
// its second, and so on (letters in any case; JPEG or PNG). Several
// catalogues of one folder share PHOTOS, each taking only its own names.
//
// A restore puts a backup's photos back in a folder of its own inside
// PHOTOS (NAME.R09), with a list PHOTOS.LST of the names written last; the
// last step of the restore (restore_journal.hpp) then makes the catalogue's
// photos those of the list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "storage/catalogue_names.hpp"
#include "storage/formats.hpp"

namespace velm::storage {

inline constexpr std::string_view photo_folder_name = "PHOTOS";

enum class PhotoKind { jpeg, png };

struct PhotoName {
    RecordNumber entry = 0;
    int number = 1;  // 1 for NAME-ENTRY.JPG, k for NAME-ENTRY-k.JPG (k >= 2)
    PhotoKind kind = PhotoKind::jpeg;
};

struct PhotoFile {
    PhotoName photo;
    std::string name;  // the file's DOS name within PHOTOS, as on disk ("STAMPS-12.jpg")
    std::string path() const;  // its DOS name from the working folder ("PHOTOS\STAMPS-12.jpg")
    std::string folder;        // the DOS name of the PHOTOS folder it lies in
};

// The catalogue's base name as its photos start with it: no drive or folder,
// in upper case ("B:STAMPS" gives "STAMPS").
std::string photo_base(const CatalogueNames& names);

// The DOS name of the folder PHOTOS beside the main file ("PHOTOS",
// "B:PHOTOS").
std::string photo_folder(const CatalogueNames& names);

// Reads a file name as one of the catalogue's photos: `base`, "-", the entry
// number (1 or more, no leading zero), optionally "-" and a number of 2 or
// more, then ".JPG", ".JPEG" or ".PNG", letters in any case. Nothing for
// any other name.
std::optional<PhotoName> parse_photo_name(std::string_view base, std::string_view file);

// The name a photo gets: "STAMPS-12.JPG", "STAMPS-12-2.PNG".
std::string photo_file_name(std::string_view base, const PhotoName& photo);

// The catalogue's photos in PHOTOS, by entry and number. A missing folder
// holds none. Throws Failure when the folder cannot be read.
std::vector<PhotoFile> list_photos(platform::FileSystem& fs, const CatalogueNames& names);

// The photos of one entry, by number.
std::vector<PhotoFile> photos_of(const std::vector<PhotoFile>& all, RecordNumber entry);

// The folder inside PHOTOS that a restore fills ("PHOTOS\STAMPS.R09") and
// its list of names, written last.
std::string photo_restore_folder(const CatalogueNames& names);
inline constexpr std::string_view photo_restore_list = "PHOTOS.LST";

// Writes the list of a restore's photos (the names as they are in the
// restore folder) and pushes it to the disk. Throws Failure.
void write_photo_restore_list(platform::FileSystem& fs, const CatalogueNames& names,
                              const std::vector<std::string>& photos);

enum class PhotoRestore {
    none,      // no restore folder
    finished,  // the catalogue's photos are the listed ones now
    cleared,   // a restore folder without a whole list was taken away
};

// The photos' part of the last step of a restore. With `whole` (the
// restore's journal is whole): the catalogue's photos that the list does not
// name are removed, the listed ones moved in from the restore folder, then
// the list and the folder removed; run again after a kill, it finishes the
// same way. Without: the restore folder is taken away. A restore folder
// without a whole list is always taken away. Throws Failure.
PhotoRestore finish_photo_restore(platform::FileSystem& fs, const CatalogueNames& names, bool whole);

}  // namespace velm::storage
