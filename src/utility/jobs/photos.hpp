#pragma once
// Photos of a catalogue's entries (storage/photo_files.hpp): one copied in
// under the entry's next name, one taken out.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "storage/photo_files.hpp"

namespace velm::utility {

// What the first bytes of a file say it is: a JPEG (FF D8 FF) or a PNG (its
// eight-byte signature); nothing otherwise.
std::optional<storage::PhotoKind> photo_kind(std::span<const std::byte> head);

enum class PhotoOutcome {
    done,
    no_catalogue,  // there is no main file
    no_entry,      // the entry is free, or past the last record
    not_a_photo,   // the file is neither a JPEG nor a PNG (nothing copied)
    no_photo,      // detach: the entry has no photo of that number
    which_photo,   // detach: the entry has several and none was named
};

struct PhotoResult {
    PhotoOutcome outcome = PhotoOutcome::done;
    storage::PhotoFile photo;                // the photo copied in or taken out
    std::vector<storage::PhotoFile> photos;  // the entry's photos afterwards (before, for which_photo)
    std::uint64_t bytes = 0;
};

// Copies the file at `host_path` into PHOTOS (made when missing) as the
// entry's next photo: numbered one past its highest. The copy is written
// under a temporary name, pushed to the disk and read back, then renamed, so
// a photo is never half there. Entries saved or marked deleted take photos.
// Throws Failure (53 when the file is missing).
PhotoResult attach_photo(platform::FileSystem& fs, storage::RecordNumber entry, std::string_view host_path);

// Removes photo `number` of the entry (1 for NAME-ENTRY.JPG), or its only
// photo when no number is given. The others keep their names.
PhotoResult detach_photo(platform::FileSystem& fs, storage::RecordNumber entry, std::optional<int> number);

// The entry's photos (empty for a catalogue without PHOTOS).
std::vector<storage::PhotoFile> entry_photos(platform::FileSystem& fs, storage::RecordNumber entry);

}  // namespace velm::utility
