// The photos of a catalogue's entries: their names, attached and detached,
// backed up and restored with the catalogue (a restore cut short finished
// by the next start), and the check's notes on photos of free entries.
#include <gtest/gtest.h>

#include <filesystem>

#include "errors/failure.hpp"
#include "photo_fixture.hpp"
#include "spreadsheet_fixture.hpp"
#include "storage/photo_files.hpp"
#include "storage/restore_journal.hpp"
#include "utility/jobs/backups.hpp"
#include "utility/jobs/catalogue_check.hpp"
#include "utility/jobs/photos.hpp"
#include "utility_fixture.hpp"

namespace velm {
namespace {

using storage::PhotoKind;
using storage::PhotoName;
using testing::ProgramRun;

// Parsing ignores the case of the name and takes both JPG and JPEG, but each photo has just one
// accepted spelling of its numbers: no leading zero, and no "-1" for the first. So two different
// numberings can't stand for the same photo of an entry.
TEST(PhotoNames, OnlyTheCataloguesOwnNamesArePhotos) {
    struct Case {
        std::string_view file;
        std::optional<PhotoName> photo;
    } cases[] = {
        {"STAMPS-12.JPG", PhotoName{12, 1, PhotoKind::jpeg}},
        {"stamps-12.jpeg", PhotoName{12, 1, PhotoKind::jpeg}},
        {"Stamps-7-2.png", PhotoName{7, 2, PhotoKind::png}},
        {"STAMPS-12-1.JPG", std::nullopt},   // the first has no number
        {"STAMPS-012.JPG", std::nullopt},    // no leading zero
        {"STAMPS-0.JPG", std::nullopt},
        {"STAMPS-12.GIF", std::nullopt},
        {"STAMPS-12.TMP", std::nullopt},
        {"STAMPS-.JPG", std::nullopt},
        {"STAMPS12.JPG", std::nullopt},
        {"COINS-12.JPG", std::nullopt},      // another catalogue's
        {"STAMPS-12-X.JPG", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<PhotoName> p = storage::parse_photo_name("STAMPS", c.file);
        // Stops the test on a mismatch, because the lines below read c.photo whenever p holds a
        // value.
        ASSERT_EQ(p.has_value(), c.photo.has_value()) << c.file;
        if (!p) continue;
        EXPECT_EQ(p->entry, c.photo->entry) << c.file;
        EXPECT_EQ(p->number, c.photo->number) << c.file;
        EXPECT_EQ(p->kind, c.photo->kind) << c.file;
    }
    // Writing gives one fixed form: capitals, no number for the first photo, and JPG for the JPEG
    // kind. A file found as stamps-12.jpeg would thus be written as STAMPS-12.JPG.
    EXPECT_EQ(storage::photo_file_name("stamps", {12, 1, PhotoKind::jpeg}), "STAMPS-12.JPG");
    EXPECT_EQ(storage::photo_file_name("STAMPS", {12, 3, PhotoKind::png}), "STAMPS-12-3.PNG");
    // The drive goes with the folder and not with the base; the extension and the trailing blanks
    // are dropped from both.
    const storage::CatalogueNames drive = storage::derive_companion_names("B:STAMPS.DAT  ");
    EXPECT_EQ(storage::photo_folder(drive), "B:PHOTOS");
    EXPECT_EQ(storage::photo_base(drive), "STAMPS");
}

// A fresh catalogue for each test, with two photos to attach and a file that is none. They lie
// beside the catalogue, outside PHOTOS, so attaching has to bring them in.
struct PhotoCatalogue {
    ProgramRun p;
    PhotoCatalogue() {
        testing::write_full_catalogue(p.dir, testing::sample_entries(), 5);  // entry 3 deleted
        p.dir.write("bell.jpg", testing::test_jpeg(120, 90));
        p.dir.write("plate.png", testing::test_png(40, 30));
        p.dir.write("notes.txt", "not a photo");
    }
};

TEST(Photos, AttachingCopiesThePhotoInUnderTheEntrysNextName) {
    PhotoCatalogue c;
    const auto first = utility::attach_photo(c.p.fs, 2, "bell.jpg");
    ASSERT_EQ(first.outcome, utility::PhotoOutcome::done);
    // The path is shown with the catalogue's backslash, while the test directory is read with a
    // forward slash.
    EXPECT_EQ(first.photo.path(), "PHOTOS\\VELM-2.JPG");
    // The bytes are the same as the source's: attaching neither scales nor re-encodes the photo.
    EXPECT_EQ(c.p.dir.read("PHOTOS/VELM-2.JPG"), c.p.dir.read("bell.jpg"));
    // Numbers run through an entry's photos whatever their kind, so the PNG after VELM-2.JPG
    // becomes VELM-2-2.PNG and not VELM-2.PNG.
    const auto second = utility::attach_photo(c.p.fs, 2, "plate.png");
    EXPECT_EQ(second.photo.name, "VELM-2-2.PNG");
    EXPECT_EQ(second.photos.size(), 2u);
    // A deleted entry may come back: it keeps its photos.
    EXPECT_EQ(utility::attach_photo(c.p.fs, 3, "bell.jpg").outcome, utility::PhotoOutcome::done);

    // A wrong entry or a file of the wrong kind comes back as an outcome the caller can ask about;
    // a source that can't be read throws Failure instead.
    EXPECT_EQ(utility::attach_photo(c.p.fs, 9, "bell.jpg").outcome, utility::PhotoOutcome::no_entry);
    EXPECT_EQ(utility::attach_photo(c.p.fs, 1, "notes.txt").outcome, utility::PhotoOutcome::not_a_photo);
    EXPECT_THROW(utility::attach_photo(c.p.fs, 1, "missing.jpg"), Failure);
    EXPECT_FALSE(c.p.dir.exists("PHOTOS/VELM-1.JPG"));
    // The TMP name is that of a copy not yet complete; neither it nor the final name may remain
    // after the refusals above.
    EXPECT_FALSE(c.p.dir.exists("PHOTOS/VELM-1.TMP"));
}

TEST(Photos, AFailingCopyLeavesNoPhotoAndNoPart) {
    PhotoCatalogue c;
    // The first write fails, which breaks the copy off after it has begun.
    c.p.fs.fail_nth(platform::FileOp::write, 1, 61);
    EXPECT_THROW(utility::attach_photo(c.p.fs, 1, "bell.jpg"), Failure);
    c.p.fs.clear_faults();
    EXPECT_TRUE(testing::folder_files(c.p.dir).count("bell.jpg"));
    // is_empty throws if the folder does not exist, so this also needs PHOTOS to have been made
    // before the copy failed.
    EXPECT_TRUE(std::filesystem::is_empty(c.p.dir.path() / "PHOTOS"));
}

TEST(Photos, DetachingTakesOneOutAndAsksWhichWhenThereAreSeveral) {
    PhotoCatalogue c;
    utility::attach_photo(c.p.fs, 1, "bell.jpg");
    utility::attach_photo(c.p.fs, 1, "plate.png");
    utility::attach_photo(c.p.fs, 2, "bell.jpg");
    // Without a number, detaching goes ahead only if the entry has exactly one photo. With two it
    // takes none out and reports which_photo, so the calls below still find both.
    EXPECT_EQ(utility::detach_photo(c.p.fs, 1, std::nullopt).outcome, utility::PhotoOutcome::which_photo);
    EXPECT_EQ(utility::detach_photo(c.p.fs, 1, 3).outcome, utility::PhotoOutcome::no_photo);
    const auto out = utility::detach_photo(c.p.fs, 1, 1);
    ASSERT_EQ(out.outcome, utility::PhotoOutcome::done);
    EXPECT_FALSE(c.p.dir.exists("PHOTOS/VELM-1.JPG"));
    // Detaching does not renumber: photo 2 stays photo 2 though there is no photo 1 any more.
    EXPECT_TRUE(c.p.dir.exists("PHOTOS/VELM-1-2.PNG")) << "the others keep their names";
    EXPECT_EQ(utility::detach_photo(c.p.fs, 2, std::nullopt).outcome, utility::PhotoOutcome::done);
    EXPECT_EQ(utility::detach_photo(c.p.fs, 2, std::nullopt).outcome, utility::PhotoOutcome::no_photo);
}

// The backup takes the photos under this catalogue's base name only. A restore then makes that set
// the whole set again: it brings back what was taken out, removes what was added since, and leaves
// files of other base names alone.
TEST(Photos, ABackupHoldsThePhotosAndARestorePutsBackJustThose) {
    PhotoCatalogue c;
    utility::attach_photo(c.p.fs, 1, "bell.jpg");
    utility::attach_photo(c.p.fs, 2, "plate.png");
    c.p.dir.write("PHOTOS/COINS-1.JPG", "another catalogue's");
    utility::BackupOptions at;
    // A fixed stamp makes the backup folder's name known, so the paths below can be written out.
    at.stamp = [] { return std::string("20260102-030405"); };
    const utility::BackupResult b = utility::make_backup(c.p.fs, at);
    EXPECT_EQ(b.photos, 2);
    EXPECT_EQ(c.p.dir.read("BACKUP/VELM-20260102-030405/PHOTOS/VELM-1.JPG"), c.p.dir.read("bell.jpg"));
    EXPECT_FALSE(c.p.dir.exists("BACKUP/VELM-20260102-030405/PHOTOS/COINS-1.JPG"));
    const auto listed = utility::list_backups(c.p.fs, utility::read_catalogue_facts(c.p.fs));
    ASSERT_EQ(listed.size(), 1u);
    // The count found by listing the folder must agree with the one the backup reported when it
    // was made.
    EXPECT_EQ(listed[0].files, b.files);

    // After the backup: one photo taken out, one added.
    utility::detach_photo(c.p.fs, 1, 1);
    // Entry 4 has no photo in the backup, so the restore has to remove this one.
    utility::attach_photo(c.p.fs, 4, "bell.jpg");
    // The restore makes a backup of its own first, to undo it by; the new stamp gives that one a
    // different folder from the backup being restored.
    at.stamp = [] { return std::string("20260103-030405"); };
    const utility::RestoreResult r = utility::restore_backup(c.p.fs, b.folder, at);
    ASSERT_TRUE(r.restored);
    EXPECT_EQ(r.photos, 2);
    EXPECT_EQ(c.p.dir.read("PHOTOS/VELM-1.JPG"), c.p.dir.read("bell.jpg"));
    EXPECT_TRUE(c.p.dir.exists("PHOTOS/VELM-2.PNG"));
    EXPECT_FALSE(c.p.dir.exists("PHOTOS/VELM-4.JPG"));
    EXPECT_TRUE(c.p.dir.exists("PHOTOS/COINS-1.JPG")) << "another catalogue's photos stay";
    // VELM.R09 is where the photos are staged during a restore; it must be gone once they are in
    // place.
    EXPECT_FALSE(std::filesystem::exists(c.p.dir.path() / "PHOTOS" / "VELM.R09"));
    // The photos as they were before the restore are in its undo backup.
    EXPECT_TRUE(c.p.dir.exists("BACKUP/" + r.undo.folder + "/PHOTOS/VELM-4.JPG"));
}

// The journal decides. With it the restore is carried through, photos included; without it the
// staged photos are dropped and the old ones stay, even though the photo list is already whole.
TEST(Photos, ARestoreCutShortIsFinishedWithItsPhotosOrClearedAway) {
    for (const bool journal_whole : {true, false}) {
        PhotoCatalogue c;
        utility::attach_photo(c.p.fs, 1, "bell.jpg");
        utility::attach_photo(c.p.fs, 2, "bell.jpg");
        const storage::CatalogueNames names = utility::read_catalogue_facts(c.p.fs).names;
        // As a kill leaves it: the backup's photo staged (entry 1's only),
        // its list whole, and the journal whole or not yet written.
        c.p.dir.write("PHOTOS/VELM.R09/VELM-1.JPG", "restored photo");
        // The list names the complete set to end up with, not just the files to copy. VELM-2.JPG
        // is not on it, so finishing the restore takes that photo out.
        storage::write_photo_restore_list(c.p.fs, names, {"VELM-1.JPG"});
        if (journal_whole) storage::write_restore_journal(c.p.fs, names, {});
        const storage::RestoreFinish done = storage::finish_cut_short_restore(c.p.fs, names, {});
        EXPECT_EQ(done.state, journal_whole ? storage::CutShortRestore::finished : storage::CutShortRestore::abandoned);
        // Both photos were attached from bell.jpg, so the differing text shows whether the staged
        // file or the old one is in place.
        EXPECT_EQ(c.p.dir.read("PHOTOS/VELM-1.JPG"), journal_whole ? "restored photo" : c.p.dir.read("bell.jpg"));
        EXPECT_EQ(c.p.dir.exists("PHOTOS/VELM-2.JPG"), !journal_whole);
        EXPECT_FALSE(std::filesystem::exists(c.p.dir.path() / "PHOTOS" / "VELM.R09"));
        // A second call finds nothing left to do, so starting again after the clean-up does not
        // repeat it.
        EXPECT_EQ(storage::finish_cut_short_restore(c.p.fs, names, {}).state, storage::CutShortRestore::none);
    }
}

TEST(Photos, TheCheckNotesPhotosOfFreeEntries) {
    PhotoCatalogue c;
    utility::attach_photo(c.p.fs, 1, "bell.jpg");
    utility::attach_photo(c.p.fs, 3, "bell.jpg");  // deleted: kept
    // Put there directly, because attaching to an entry that is not in the catalogue is refused.
    c.p.dir.write("PHOTOS/VELM-40.JPG", testing::test_jpeg(8, 8));
    const utility::CheckResult r = utility::check_catalogue(c.p.fs);
    std::string report;
    for (const std::string& l : r.lines) report += l + "\n";
    // The totals take in the free entry's photo too: entries 1, 3 and 40 with one each.
    EXPECT_NE(report.find("PHOTOS: 3 OF 3 ENTRIES IN PHOTOS"), std::string::npos) << report;
    EXPECT_NE(report.find("NOTE: PHOTO VELM-40.JPG IS OF ENTRY 40, WHICH IS FREE"), std::string::npos) << report;
    // The name must be nowhere in the report: a deleted entry's photo is counted but gets no note.
    EXPECT_EQ(report.find("VELM-3.JPG"), std::string::npos) << report;
    EXPECT_TRUE(r.clean()) << "a note, not a problem";
}

}  // namespace
}  // namespace velm
