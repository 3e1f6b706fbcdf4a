// Random bytes and cut-off files must never crash, hang or give values
// outside what the callers rely on.
#include <gtest/gtest.h>

#include <random>

#include "errors/failure.hpp"
#include "platform/file_system.hpp"
#include "storage/catalogue_files.hpp"
#include "storage/settings_file.hpp"
#include "support/temp_dir.hpp"

namespace velm::storage {
namespace {

std::string random_bytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// Settings, parameters and main records of random bytes and random lengths
// (partial last records included); the whole reload and a new entry run on
// them. A name the operating system cannot take is an error number, never
// anything worse.
TEST(DamagedFiles, RandomBytesRunTheReloadAndTheLink) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        velm::testing::TempDir dir;
        auto fs = platform::make_host_file_system(dir.str());
        dir.write("VELM.BMS", random_bytes(rng, rng() % 60));
        // Often a usable name, so that the catalogue files are reached.
        if (round % 2) {
            std::string bms = dir.read("VELM.BMS");
            bms.resize(std::max<std::size_t>(bms.size(), 22));
            bms.replace(4, 14, "VELM.DAT      ");
            dir.write("VELM.BMS", bms);
        }
        dir.write("VELM.PTO", random_bytes(rng, rng() % 260));
        dir.write("VELM.DAT", random_bytes(rng, rng() % 2000));
        CatalogueFiles files(*fs);
        try {
            const Settings s = read_settings(files);
            EXPECT_GE(s.colours.foreground, 1);
            EXPECT_LE(s.colours.foreground, 30);
            EXPECT_GE(s.colours.background, 0);
            EXPECT_LE(s.colours.background, 30);
            const CatalogueNames names = derive_companion_names(s.catalogue_name);
            Parameters p = open_catalogue(files, names);
            EXPECT_GE(p.last_entry, 1);
            EXPECT_LE(p.last_entry, max_record_number);
            for (std::size_t i = 0; i < label_count; ++i) EXPECT_EQ(p.labels[i].size(), label_widths[i]);
            RecordFile& main = files.main_file();
            for (RecordNumber n = 1; n <= main.record_count() + 1; ++n) {
                main.read(n);
                (void)main.record().single(EntryRecord::next_entry);
                (void)main.record().integer(EntryRecord::status);
            }
            if (p.last_entry <= 100) {  // a damaged newest entry far out would make a big sparse file
                const RecordNumber n = main.record_count() + 1;
                set_new_entry_links(main.record(), p.last_entry, n);
                CatalogueChange change(files);
                change.write(CatalogueFile::main, n);
                chain_new_entry(files, change, p.last_entry, n, static_cast<double>(n));
                p.last_entry = n;
                EXPECT_EQ(open_catalogue(files, names).last_entry, n);
            }
        } catch (const Failure& f) {
            EXPECT_NE(f.number, 0);
        }
    }
}

}  // namespace
}  // namespace velm::storage
