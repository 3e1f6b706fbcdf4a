/*
 * Fills a folder with a made catalogue, and works out the sizes and folder name that a benchmark's
 * command line asks for. make_catalogue builds records in memory, largely through the put_
 * helpers, and hands them to Out: settings first, then the entries block by block, then the
 * parameters that hold their count. One random generator, started from the seed, supplies every
 * draw, so an added or removed draw changes the entries after it. The folder must exist
 * beforehand, since opening a file for writing does not make one.
 */
#include "catalogue_generator.hpp"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "storage/encoding.hpp"
#include "storage/formats.hpp"

namespace velm::bench {
namespace {

using storage::EntryRecord;

// Drawn for TYPE and again for the third part of DESCRIPTION. The stated size must match the list:
// too many words do not compile, too few leave empty texts at the end that would be drawn like the
// rest.
constexpr std::array<std::string_view, 48> types{
    "BELL", "PLATE", "DOLL", "FIGURINE", "CUP", "SAUCER", "SPOON", "THIMBLE", "STEIN", "VASE", "BOWL", "JUG",
    "TEAPOT", "ORNAMENT", "MUSIC BOX", "BOX", "EGG", "PLAQUE", "MUG", "PITCHER", "CANDLESTICK", "CLOCK", "LAMP", "TILE",
    "COIN", "MEDAL", "STAMP", "POSTCARD", "PIN", "BADGE", "BUTTON", "KEY", "LOCK", "TIN", "BOTTLE", "GLASS",
    "PAPERWEIGHT", "TOY", "TRAIN", "CAR", "BEAR", "PUPPET", "MASK", "FAN", "WATCH", "KNIFE", "LETTER OPENER", "INKWELL"};
constexpr std::array<std::string_view, 40> words{
    "BLUE", "RED", "GOLD", "SILVER", "WHITE", "GREEN", "ROSE", "IVORY", "CHRISTMAS", "EASTER", "WEDDING", "ANNIVERSARY",
    "FLORAL", "WINTER", "SUMMER", "HARVEST", "VICTORIAN", "ART DECO", "NOUVEAU", "COUNTRY", "CASTLE", "CHURCH", "ANGEL",
    "BIRD", "HORSE", "CAT", "DOG", "SHIP", "LIGHTHOUSE", "MILL", "BRIDGE", "GARDEN", "COTTAGE", "FOREST", "RIVER",
    "MOUNTAIN", "STAR", "MOON", "SUN", "HEART"};
constexpr std::array<std::string_view, 30> makers{
    "ROYAL", "MEISSEN", "WEDGWOOD", "HUMMEL", "LLADRO", "SPODE", "LENOX", "GORHAM", "DANBURY", "HAVILAND",
    "AYNSLEY", "COALPORT", "MINTON", "DOULTON", "ROSENTHAL", "HUTSCHENREUTHER", "GOEBEL", "BING", "HEREND", "LIMOGES",
    "NORITAKE", "FENTON", "WATERFORD", "BACCARAT", "STEIFF", "MADAME ALEXANDER", "REED", "BARTON", "TOWLE", "KIRK"};

// The span is exactly the field's width, which is all the room the encoder gets; record must point
// at the first byte of a record, as offsets count from there.
void put_text(std::byte* record, const storage::FieldSpec& f, const std::string& text) {
    storage::encode_text(text, std::span<std::byte>(record + f.offset, f.width));
}

// The number of bytes copied comes from the encoded value and not from f.width, so f must be a
// field of that size.
void put_single(std::byte* record, const storage::FieldSpec& f, double v) {
    const auto b = storage::single_bytes(v);
    std::memcpy(record + f.offset, b.data(), b.size());
}

// The cast keeps 16 bits, so v must lie within -32768 to 32767.
void put_integer(std::byte* record, const storage::FieldSpec& f, int v) {
    storage::encode_integer(static_cast<std::int16_t>(v), std::span<std::byte, 2>(record + f.offset, 2));
}

// Owns one open file and closes it when the object goes. A copy would close the same FILE again,
// so keep it a local or a temporary.
class Out {
public:
    explicit Out(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
        if (!file_) throw std::runtime_error("cannot write " + path);
    }
    ~Out() { std::fclose(file_); }
    void write(const std::byte* data, std::size_t n) {
        if (std::fwrite(data, 1, n, file_) != n) throw std::runtime_error("write failed");
    }

private:
    std::FILE* file_;
};

}  // namespace

// Every argument other than --folder with its value is read as a size, so a benchmark with options
// of its own must take them out first. For example, "--folder /tmp/x 1000 5000" gives the base
// /tmp/x and the sizes 1000 and 5000.
CatalogueSizes catalogue_sizes(int argc, char** argv, const std::string& name, std::uint32_t default_size) {
    CatalogueSizes c;
    c.base = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--folder" && i + 1 < argc) c.base = argv[++i];
        else c.sizes.push_back(static_cast<std::uint32_t>(std::strtoul(a.c_str(), nullptr, 10)));
    }
    if (c.sizes.empty()) c.sizes.push_back(default_size);
    return c;
}

void make_catalogue(const std::string& folder, std::uint32_t entries, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

    // Two records back to back, zeroed so that fields not set below hold zero bytes.
    std::array<std::byte, storage::SettingsRecord::length * 2> settings{};
    put_integer(settings.data(), storage::SettingsRecord::foreground, 7);
    put_text(settings.data(), storage::SettingsRecord::catalogue_name, "VELM.DAT");
    // 2 is the flag for the index being off, in keeping with a folder that gets no index files.
    put_integer(settings.data() + storage::SettingsRecord::length, storage::SettingsRecord::index_flag, 2);
    Out(folder + "/VELM.BMS").write(settings.data(), settings.size());

    {
        Out main(folder + "/VELM.DAT");
        constexpr std::size_t per_block = 4096;
        std::vector<std::byte> block(per_block * EntryRecord::length);
        // The inner loop advances n, so 5000 entries go out as blocks of 4096 and 904, and 0
        // entries leave an empty file.
        for (std::uint32_t n = 1; n <= entries;) {
            // The buffer is reused, so without this a field not set below would keep bytes of the
            // block before.
            std::fill(block.begin(), block.end(), std::byte{0});
            std::size_t in_block = 0;
            for (; in_block < per_block && n <= entries; ++in_block, ++n) {
                std::byte* r = block.data() + in_block * EntryRecord::length;
                put_text(r, EntryRecord::type, std::string(types[pick(types.size())]));
                put_text(r, EntryRecord::description,
                         std::string(words[pick(words.size())]) + " " + std::string(words[pick(words.size())]) + " " +
                             std::string(types[pick(types.size())]) + " NO. " + std::to_string(pick(100000)));
                // With 30 makers m runs from 0 to 2099. The first 60 values give a blank maker,
                // about 3 in 100; m = 95 gives makers[5] and 95 / 30 = 3, so "SPODE 3".
                const std::size_t m = pick(makers.size() * 70);
                put_text(r, EntryRecord::source_mfgr,
                         m < 60 ? std::string() : std::string(makers[m % makers.size()]) + " " + std::to_string(m / makers.size()));
                put_text(r, EntryRecord::year_period, std::to_string(1850 + pick(170)));
                put_text(r, EntryRecord::note, "");
                put_text(r, EntryRecord::value, std::to_string(pick(500)) + ".00");
                // The chain has no null links: the first entry names itself as previous and the
                // last names itself as next.
                put_single(r, EntryRecord::prev_entry, n == 1 ? 1 : n - 1);
                put_single(r, EntryRecord::next_entry, n == entries ? n : n + 1);
                put_integer(r, EntryRecord::status, pick(100) < 2 ? 9 : 2);
            }
            main.write(block.data(), in_block * EntryRecord::length);
        }
    }

    std::array<std::byte, storage::ParameterRecord::length * 5> parameters{};
    put_integer(parameters.data(), storage::ParameterRecord::level, 1);
    const auto count = storage::double_bytes(entries);
    std::memcpy(parameters.data() + storage::ParameterRecord::entry_count.offset, count.data(), count.size());
    // The newest entry's number goes into the fifth record, while level and count are in the
    // first.
    std::byte* newest = parameters.data() + 4 * storage::ParameterRecord::length;
    put_single(newest, storage::ParameterRecord::last_entry, entries);
    put_text(newest, storage::ParameterRecord::last_entry_blanks, "");
    Out(folder + "/VELM.PTO").write(parameters.data(), parameters.size());
}

}  // namespace velm::bench
