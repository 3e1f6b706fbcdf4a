/*
 * Lists, adds and removes the image files that belong to one catalogue entry. Each call reads the
 * catalogue facts and the photo list afresh, so nothing is remembered between calls. Adding checks
 * the main file, the entry's status and the source's first bytes in that order, and only then
 * makes the folder and starts the copy. Expected refusals come back as an outcome in the result,
 * while file errors leave as exceptions.
 */
#include "utility/jobs/photos.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "errors/failure.hpp"
#include "platform/dos_names.hpp"
#include "utility/jobs/catalogue_facts.hpp"

namespace velm::utility {
namespace {

constexpr std::size_t chunk_bytes = 1 << 20;
constexpr std::array<unsigned char, 3> jpeg_start{0xFF, 0xD8, 0xFF};
constexpr std::array<unsigned char, 8> png_start{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

template <std::size_t N>
bool starts_with(std::span<const std::byte> head, const std::array<unsigned char, N>& start) {
    return head.size() >= N && std::memcmp(head.data(), start.data(), N) == 0;
}

// The entry's status word; free for an entry past the last record.
int entry_status(platform::FileSystem& fs, const CatalogueFacts& facts, storage::RecordNumber entry) {
    // The range test comes first, so the read below gets a record that exists: with 120 records,
    // entry 121 is free without the main file being opened.
    if (entry < 1 || entry > facts.records) return storage::entry_status::free;
    auto main = open_main_file(fs, facts);
    main->read(entry);
    return main->record().integer(storage::EntryRecord::status);
}

// Copies the user's file into the photo's place through a temporary name.
std::uint64_t copy_in(platform::FileSystem& fs, platform::File& source, const std::string& temp, const std::string& to) {
    auto copy = fs.open(temp, platform::OpenMode::output);
    std::vector<std::byte> a(chunk_bytes), b(chunk_bytes);
    std::uint64_t done = 0;
    try {
        for (;;) {
            const std::size_t n = source.read_at(done, a);
            if (n == 0) break;
            copy->write_at(done, std::span(a).first(n));
            done += n;
        }
        copy->sync();
        copy.reset();
        auto check = fs.open(temp, platform::OpenMode::read_only);
        if (check->size() != done) throw Failure{error::device_io_error};
        // Both files are read again and compared chunk by chunk. A source that has shrunk since
        // gives n == 0, which must fail here, as the loop would otherwise never advance.
        for (std::uint64_t at = 0; at < done;) {
            const std::size_t n = source.read_at(at, a);
            if (n == 0 || check->read_at(at, std::span(b).first(n)) != n || std::memcmp(a.data(), b.data(), n) != 0)
                throw Failure{error::device_io_error};
            at += n;
        }
        check.reset();
        fs.rename(temp, to);
    } catch (...) {
        // The handle is let go before the removal; check, being local to the try block, is gone by
        // then. A Failure from the removal is swallowed so that the caller gets the first error.
        copy.reset();
        try {
            fs.remove(temp);
        } catch (const Failure&) {
        }
        throw;
    }
    return done;
}

}  // namespace

std::optional<storage::PhotoKind> photo_kind(std::span<const std::byte> head) {
    if (starts_with(head, jpeg_start)) return storage::PhotoKind::jpeg;
    if (starts_with(head, png_start)) return storage::PhotoKind::png;
    return std::nullopt;
}

std::vector<storage::PhotoFile> entry_photos(platform::FileSystem& fs, storage::RecordNumber entry) {
    const CatalogueFacts facts = read_catalogue_facts(fs);
    return storage::photos_of(storage::list_photos(fs, facts.names), entry);
}

PhotoResult attach_photo(platform::FileSystem& fs, storage::RecordNumber entry, std::string_view host_path) {
    PhotoResult r;
    const CatalogueFacts facts = read_catalogue_facts(fs);
    if (!facts.main_file) {
        r.outcome = PhotoOutcome::no_catalogue;
        return r;
    }
    if (!keeps_keys(entry_status(fs, facts, entry))) {
        r.outcome = PhotoOutcome::no_entry;
        return r;
    }
    auto source = fs.open_path(host_path, platform::OpenMode::read_only);
    std::array<std::byte, png_start.size()> head{};
    // Only the bytes really read are judged; starts_with turns down a head shorter than the
    // signature, so a two-byte file matches neither kind.
    const std::optional<storage::PhotoKind> kind = photo_kind(std::span(head).first(source->read_at(0, head)));
    if (!kind) {
        r.outcome = PhotoOutcome::not_a_photo;
        return r;
    }
    r.photos = storage::photos_of(storage::list_photos(fs, facts.names), entry);
    const std::string folder = storage::photo_folder(facts.names);
    fs.make_folder(folder);
    // Takes the last listed photo as the highest, so the list must be in rising order of number.
    // Photos 1 and 4 give 5: gaps are not filled.
    storage::PhotoName name{entry, r.photos.empty() ? 1 : r.photos.back().photo.number + 1, *kind};
    const std::string file = storage::photo_file_name(storage::photo_base(facts.names), name);
    const std::string temp = platform::with_extension(file, "TMP");
    r.bytes = copy_in(fs, *source, folder + "\\" + temp, folder + "\\" + file);
    r.photo = {name, file, folder};
    r.photos.push_back(r.photo);
    return r;
}

PhotoResult detach_photo(platform::FileSystem& fs, storage::RecordNumber entry, std::optional<int> number) {
    PhotoResult r;
    const CatalogueFacts facts = read_catalogue_facts(fs);
    if (!facts.main_file) {
        r.outcome = PhotoOutcome::no_catalogue;
        return r;
    }
    r.photos = storage::photos_of(storage::list_photos(fs, facts.names), entry);
    if (!number && r.photos.size() > 1) {
        r.outcome = PhotoOutcome::which_photo;
        return r;
    }
    // Without a number the test accepts the first photo, which by now is the only one; an empty
    // list gives end and so no_photo.
    const auto it = std::find_if(r.photos.begin(), r.photos.end(),
                                 [&](const storage::PhotoFile& p) { return !number || p.photo.number == *number; });
    if (it == r.photos.end()) {
        r.outcome = PhotoOutcome::no_photo;
        return r;
    }
    // Copied out before the erase, which invalidates the iterator.
    r.photo = *it;
    fs.remove(r.photo.path());
    r.photos.erase(it);
    return r;
}

}  // namespace velm::utility
