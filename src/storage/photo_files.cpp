/*
 * Ties photo files to catalogue entries purely by name, and swaps in a restored set of photos so
 * that a cut-off run can be repeated. Listing the folder parses each name into an entry and a
 * photo number, then sorts, and the lookup for one entry relies on that order. A restore goes
 * through a folder of its own inside the photo folder: a list ending in an end mark is written
 * there, and finishing either moves the listed files out or discards them. No state is kept
 * between calls; what is on the disk decides how a restore goes on.
 */
#include "storage/photo_files.hpp"

#include <algorithm>
#include <span>

#include "errors/failure.hpp"
#include "platform/blank_padding.hpp"
#include "platform/dos_names.hpp"

namespace velm::storage {
using platform::upper_ascii;

namespace {

constexpr std::string_view list_end = "END";
// Reading stops at 1 MiB, so a list whose end mark lies beyond that counts as cut short.
constexpr std::size_t list_most_bytes = 1 << 20;


// A whole number of digits without a leading zero, 1 or more; 0 otherwise.
RecordNumber whole_number(std::string_view digits) {
    // Nine digits keep the value below 1,000,000,000, so the sum below stays within 32 bits.
    // Refusing a leading zero leaves one spelling per number: "7" is read, "07" is not.
    if (digits.empty() || digits.size() > 9 || digits.front() == '0') return 0;
    RecordNumber n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string in_folder(std::string_view folder, std::string_view name) {
    return std::string(folder) + "\\" + std::string(name);
}

std::vector<std::string> files_in(platform::FileSystem& fs, const std::string& folder) {
    std::vector<std::string> names;
    for (const platform::FolderEntry& e : fs.list_folder(folder))
        if (!e.folder) names.push_back(e.name);
    return names;
}

// The names a whole list holds; nothing when the list is missing or cut short.
std::optional<std::vector<std::string>> read_list(platform::FileSystem& fs, const std::string& list) {
    // Nothing and an empty vector differ: a list holding just the end mark is whole and names no
    // photos, and finish_photo_restore then removes all the catalogue's photos.
    if (!fs.exists(list)) return std::nullopt;
    auto file = fs.open(list, platform::OpenMode::read_only);
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(file->size(), list_most_bytes)), '\0');
    // Cuts the text to the bytes really read, so that the zeros it was filled with are not taken
    // for part of a line.
    text.resize(file->read_at(0, std::as_writable_bytes(std::span(text))));
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) return std::nullopt;
        const std::string_view line(text.data() + at, end - at);
        if (line == list_end) return names;
        names.emplace_back(line);
        at = end + 2;
    }
    return std::nullopt;
}

}  // namespace

std::string PhotoFile::path() const { return in_folder(folder, name); }

std::string photo_base(const CatalogueNames& names) {
    const std::string base(platform::without_trailing_blanks(names.base_name));
    return upper_ascii(std::string_view(base).substr(platform::folder_prefix(base).size()));
}

std::string photo_folder(const CatalogueNames& names) {
    return std::string(platform::folder_prefix(platform::without_trailing_blanks(names.catalogue_name))) + std::string(photo_folder_name);
}

// With base "STAMPS", "stamps-12-3.jpg" gives entry 12, number 3, and "STAMPS-12.JPG" gives entry
// 12 with the number left at its default. "STAMPS-12-1.JPG" is refused, since a suffix starts at
// 2, and so is "STAMPS-12-.JPG", whose empty suffix reads as 0.
std::optional<PhotoName> parse_photo_name(std::string_view base, std::string_view file) {
    const std::string name = upper_ascii(file);
    const std::string stem_start = upper_ascii(base) + "-";
    if (name.size() <= stem_start.size() || name.compare(0, stem_start.size(), stem_start) != 0) return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < stem_start.size()) return std::nullopt;
    PhotoName photo;
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (extension == "JPG" || extension == "JPEG") photo.kind = PhotoKind::jpeg;
    else if (extension == "PNG") photo.kind = PhotoKind::png;
    else return std::nullopt;
    const std::string_view numbers = std::string_view(name).substr(stem_start.size(), dot - stem_start.size());
    const std::size_t dash = numbers.find('-');
    // Without a dash, the count is npos and substr takes the whole text.
    photo.entry = whole_number(numbers.substr(0, dash));
    if (photo.entry == 0 || photo.entry > max_record_number) return std::nullopt;
    if (dash != std::string_view::npos) {
        const RecordNumber k = whole_number(numbers.substr(dash + 1));
        if (k < 2) return std::nullopt;
        photo.number = static_cast<int>(k);
    }
    return photo;
}

// Builds names that parse_photo_name reads back. The kind alone picks the extension, so a photo
// found as "STAMPS-3.JPEG" is named "STAMPS-3.JPG" here.
std::string photo_file_name(std::string_view base, const PhotoName& photo) {
    std::string name = upper_ascii(base);
    name += '-';
    name += std::to_string(photo.entry);
    if (photo.number > 1) {
        name += '-';
        name += std::to_string(photo.number);
    }
    name += photo.kind == PhotoKind::png ? ".PNG" : ".JPG";
    return name;
}

std::vector<PhotoFile> list_photos(platform::FileSystem& fs, const CatalogueNames& names) {
    const std::string folder = photo_folder(names);
    const std::string base = photo_base(names);
    std::vector<PhotoFile> photos;
    for (std::string& file : files_in(fs, folder))
        if (const std::optional<PhotoName> p = parse_photo_name(base, file)) photos.push_back({*p, std::move(file), folder});
    // One number of an entry twice (STAMPS-3.JPG and STAMPS-3.PNG): both
    // are kept, in name order.
    std::stable_sort(photos.begin(), photos.end(), [](const PhotoFile& a, const PhotoFile& b) {
        return a.photo.entry != b.photo.entry ? a.photo.entry < b.photo.entry : a.photo.number < b.photo.number;
    });
    return photos;
}

// `all` must be sorted by entry, as list_photos returns it: the binary search finds the first
// photo, and the loop stops at the next entry.
std::vector<PhotoFile> photos_of(const std::vector<PhotoFile>& all, RecordNumber entry) {
    const auto first = std::lower_bound(all.begin(), all.end(), entry,
                                        [](const PhotoFile& p, RecordNumber e) { return p.photo.entry < e; });
    std::vector<PhotoFile> of;
    for (auto it = first; it != all.end() && it->photo.entry == entry; ++it) of.push_back(*it);
    return of;
}

std::string photo_restore_folder(const CatalogueNames& names) {
    return in_folder(photo_folder(names), photo_base(names) + ".R09");
}

void write_photo_restore_list(platform::FileSystem& fs, const CatalogueNames& names,
                              const std::vector<std::string>& photos) {
    std::string text;
    for (const std::string& p : photos) text += p + "\r\n";
    // The end mark goes last, so a list cut off while being written lacks it and read_list refuses
    // it.
    text += std::string(list_end) + "\r\n";
    auto file = fs.open(in_folder(photo_restore_folder(names), photo_restore_list), platform::OpenMode::output);
    file->write_at(0, std::as_bytes(std::span(text.data(), text.size())));
    file->sync();
}

// Photos in use are touched only when `whole` is true and the list is complete; otherwise just the
// staged files go. After a cut between two renames, the next run keeps the photo already moved,
// because it is listed, and moves the rest.
PhotoRestore finish_photo_restore(platform::FileSystem& fs, const CatalogueNames& names, bool whole) {
    const std::string folder = photo_folder(names);
    const std::string staged = photo_restore_folder(names);
    const std::string staged_part = upper_ascii(staged.substr(folder.size() + 1));
    const std::vector<platform::FolderEntry> entries = fs.list_folder(folder);
    if (std::none_of(entries.begin(), entries.end(),
                     [&](const platform::FolderEntry& e) { return e.folder && upper_ascii(e.name) == staged_part; }))
        return PhotoRestore::none;
    const std::string list_name = in_folder(staged, photo_restore_list);
    const std::optional<std::vector<std::string>> list = read_list(fs, list_name);
    if (whole && list) {
        const std::string base = photo_base(names);
        auto listed = [&](std::string_view name) {
            const std::string u = upper_ascii(name);
            return std::any_of(list->begin(), list->end(), [&](const std::string& l) { return upper_ascii(l) == u; });
        };
        for (const PhotoFile& p : list_photos(fs, names))
            if (!listed(p.name)) fs.remove(p.path());
        for (const std::string& name : *list) {
            const std::string from = in_folder(staged, name);
            // A file missing from the staging folder may have been moved by an earlier run, so it
            // is passed over. The name check lets through only this catalogue's photo names, which
            // cannot hold a further folder.
            if (parse_photo_name(base, name) && fs.exists(from)) fs.rename(from, in_folder(folder, name));
        }
    }
    // The list last: while it is there, a run again finishes the same way.
    for (const std::string& name : files_in(fs, staged))
        if (upper_ascii(name) != photo_restore_list) fs.remove(in_folder(staged, name));
    // Were the list removed before the other files, a run cut off in between would return cleared
    // next time, not finished.
    fs.remove(list_name);
    fs.remove_folder(staged);
    return whole && list ? PhotoRestore::finished : PhotoRestore::cleared;
}

}  // namespace velm::storage
