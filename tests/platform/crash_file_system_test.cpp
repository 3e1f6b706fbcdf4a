/*
 * Checks the file system that works out what a folder could hold after a power cut. The tests
 * change files through it, syncing some changes and not others, then ask crash_state for the files
 * at a given moment. The CutChoice decides what becomes of changes not yet made lasting, and the
 * result maps host names to contents.
 */
#include "platform/crash_file_system.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <span>

#include "support/temp_dir.hpp"

namespace velm::platform {
namespace {

std::span<const std::byte> bytes_of(const std::string& s) { return std::as_bytes(std::span(s.data(), s.size())); }

TEST(CrashFileSystem, ACutKeepsWhatWasSyncedAndDropsKeepsOrTearsTheRest) {
    testing::TempDir dir;
    dir.write("OLD.DAT", std::string(1024, 'o'));
    dir.write("SUB/GONE.DAT", "gone");  // in a folder of its own, which nothing syncs
    dir.write("KEPT.DAT", "kept");
    CrashFileSystem crash(dir.str());
    auto f = crash.open("OLD.DAT", OpenMode::update);
    f->write_at(0, bytes_of("synced"));
    f->sync_data();
    // Marks the point just after the sync; a cut asked for at this moment shows none of the
    // changes made below.
    const std::size_t synced = crash.moments();
    // Bytes 500 to 523: twelve lie before the boundary at 512 and twelve after it.
    f->write_at(500, bytes_of(std::string(24, 'x')));  // across two sectors
    crash.remove("SUB\\GONE.DAT");
    crash.remove("KEPT.DAT");
    // The call names a file but makes lasting the removal in that file's folder; SUB is another
    // folder, so the removal of GONE.DAT stays open.
    crash.sync_folder("KEPT.DAT");  // this removal lasts
    auto made = crash.open("NEW.DAT", OpenMode::update);  // a new name lasts at once
    made->write_at(0, bytes_of("new"));

    std::mt19937_64 rng(3);
    const std::string after_sync = "synced" + std::string(1018, 'o');
    // Before the unsynced write: the synced bytes, all three old files there.
    auto at_sync = crash.crash_state(synced, CutChoice::keep_all, rng);
    EXPECT_EQ(at_sync["OLD.DAT"], after_sync);
    EXPECT_EQ(at_sync.count("SUB/GONE.DAT"), 1u);
    EXPECT_EQ(at_sync.count("NEW.DAT"), 0u);

    auto none = crash.crash_state(crash.moments(), CutChoice::drop_all, rng);
    EXPECT_EQ(none["OLD.DAT"], after_sync);
    EXPECT_EQ(none["SUB/GONE.DAT"], "gone") << "a removal not made lasting is undone";
    EXPECT_EQ(none.count("KEPT.DAT"), 0u);
    EXPECT_EQ(none["NEW.DAT"], "") << "the name lasts, its bytes were not synced";

    auto all = crash.crash_state(crash.moments(), CutChoice::keep_all, rng);
    std::string written = after_sync;
    written.replace(500, 24, std::string(24, 'x'));
    EXPECT_EQ(all["OLD.DAT"], written);
    EXPECT_EQ(all.count("SUB/GONE.DAT"), 0u);
    EXPECT_EQ(all["NEW.DAT"], "new");

    // Mixed cuts tear the write at the sector boundary (byte 512) in every way.
    std::set<std::string> seen;
    // Each of the two sectors is kept or lost on its own, which makes four outcomes. The cuts
    // share one generator with a fixed seed, so each run draws the same numbers.
    for (int i = 0; i < 200; ++i) seen.insert(crash.crash_state(crash.moments(), CutChoice::mixed, rng)["OLD.DAT"].substr(500, 24));
    std::string first_sector_only = std::string(12, 'x') + std::string(12, 'o');
    std::string second_sector_only = std::string(12, 'o') + std::string(12, 'x');
    // Comparing the whole set also catches a tear at any byte other than 512.
    EXPECT_EQ(seen, (std::set<std::string>{std::string(24, 'o'), std::string(24, 'x'), first_sector_only, second_sector_only}));
}

TEST(CrashFileSystem, ARenameLastsAndItsFileKeepsItsFate) {
    testing::TempDir dir;
    dir.write("A.NDX", "old index");
    CrashFileSystem crash(dir.str());
    {
        auto t = crash.open("A.TMP", OpenMode::output);
        t->write_at(0, bytes_of("new index"));
        t->sync();
    }
    // No sync_folder follows: the rename lasts by itself. The bytes survive drop_all only because
    // they were synced under the old name.
    crash.rename("A.TMP", "A.NDX");
    std::mt19937_64 rng(1);
    auto cut = crash.crash_state(crash.moments(), CutChoice::drop_all, rng);
    EXPECT_EQ(cut["A.NDX"], "new index");
    EXPECT_EQ(cut.count("A.TMP"), 0u);
}

}  // namespace
}  // namespace velm::platform
