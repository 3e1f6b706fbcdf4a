// The files the utilities write for people: never onto a catalogue's files
// (by name, through a link, through a hard link), written whole under a
// temporary name and renamed into place, so a failure leaves the older file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "spreadsheet_fixture.hpp"
#include "utility/jobs/catalogue_check.hpp"
#include "utility/jobs/safe_output.hpp"
#include "utility_fixture.hpp"

namespace velm {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;

// A catalogue with every kind of file a folder keeps: its set, indexes, the
// lock, a restore's journal and a copy, a rebuild's temporary file, a backup.
void every_kind_of_file(ProgramRun& p) {
    testing::write_full_catalogue(p.dir, testing::sample_entries(), 5, true);
    ASSERT_EQ(testing::run_flags(p.fs, {"--rebuild"}).status, 0);
    ASSERT_EQ(testing::run_flags(p.fs, {"--backup"}).status, 0);
    p.dir.write("VELM.LCK", "");
    p.dir.write("VELMXX02.TMP", "left by a rebuild");
    p.dir.write("VELMXX00.TMP", "left by a rebuild's sort");
    p.dir.write("OTHER.DAT", "another catalogue's entries");
}

std::string backup_list(const ProgramRun& p) {
    for (const auto& e : fs::directory_iterator(p.dir.path() / "BACKUP"))
        return (fs::relative(e.path(), p.dir.path()) / "BACKUP.LST").string();
    return {};
}

TEST(SafeOutput, AnExportIsNeverWrittenOntoACataloguesFile) {
    ProgramRun p;
    every_kind_of_file(p);
    const std::string list = backup_list(p);
    ASSERT_FALSE(list.empty());
    struct Case {
        std::string target;        // the export's name
        std::string link_to;       // a symbolic link to this file ("" none)
        std::string hard_link_to;  // a hard link to this file ("" none)
        std::string says;
    };
    const std::string by_name = " is the name of a catalogue file; nothing written (name a .csv file)\n";
    const std::string by_file = " is a file of a catalogue or a backup (or a link to one); nothing written\n";
    const Case cases[] = {
        {"X.CSV", "VELM.DAT", "", by_file},      {"X.CSV", "VELM.BMS", "", by_file},
        {"X.CSV", "VELMXX01.NDX", "", by_file},  {"X.CSV", "OTHER.DAT", "", by_file},
        {"X.CSV", list, "", by_file},            {"X.CSV", "", "VELM.PTO", by_file},
        {"X.CSV", "", "VELM.DA3", by_file},      {"X.CSV", "", "VELMXX02.TMP", by_file},
        {"VELM.BMS", "", "", by_name},           {"velm.r01", "", "", by_name},
        {"VELMXX01.TMP", "", "", by_name},       {"NEW.LCK", "", "", by_name},
        {"OTHER.DA2", "", "", by_name},          {list, "", "", by_name},
        {"VELM.RST", "", "", by_name},           {"X.CSV", "", "VELMXX00.TMP", by_file},
    };
    for (const Case& c : cases) {
        fs::remove(p.dir.path() / "X.CSV");
        if (!c.link_to.empty()) fs::create_symlink(p.dir.path() / c.link_to, p.dir.path() / "X.CSV");
        if (!c.hard_link_to.empty()) fs::create_hard_link(p.dir.path() / c.hard_link_to, p.dir.path() / "X.CSV");
        const auto before = testing::folder_files(p.dir);
        const std::string list_before = p.dir.read(list);
        const testing::ScriptRun r = testing::run_flags(p.fs, {"--export", c.target});
        EXPECT_EQ(r.status, utility::exit_status::failed) << c.target << " " << c.link_to << c.hard_link_to;
        EXPECT_EQ(r.err, "velm-utility: " + c.target + c.says) << c.link_to << c.hard_link_to;
        EXPECT_EQ(testing::folder_files(p.dir), before) << c.target << " " << c.link_to << c.hard_link_to;
        EXPECT_EQ(p.dir.read(list), list_before);
    }
    // CHECK.TXT as a link to the main file: the check's report is refused.
    fs::remove(p.dir.path() / "X.CSV");
    fs::create_symlink(p.dir.path() / "VELM.DAT", p.dir.path() / "CHECK.TXT");
    const std::string main = p.dir.read("VELM.DAT");
    const testing::ScriptRun check = testing::run_flags(p.fs, {"--check"});
    EXPECT_EQ(check.status, utility::exit_status::failed);
    EXPECT_EQ(check.err, "velm-utility: CHECK.TXT" + by_file);
    EXPECT_EQ(p.dir.read("VELM.DAT"), main);
}

TEST(SafeOutput, ALinkIsReplacedNotWrittenThroughAndFilesAreWrittenWhole) {
    ProgramRun p;
    testing::write_full_catalogue(p.dir, testing::sample_entries(), 1);
    p.dir.write("NOTES.TXT", "the collector's own notes");
    fs::create_symlink(p.dir.path() / "NOTES.TXT", p.dir.path() / "OUT.CSV");
    ASSERT_EQ(testing::run_flags(p.fs, {"--export", "OUT.CSV"}).status, 0);
    EXPECT_EQ(p.dir.read("NOTES.TXT"), "the collector's own notes");
    EXPECT_FALSE(fs::is_symlink(p.dir.path() / "OUT.CSV"));
    const std::string exported = p.dir.read("OUT.CSV");
    EXPECT_EQ(exported.rfind("\"ENTRY\",\"TYPE\",", 0), 0u) << exported;

    // An older export keeps its permissions when replaced; a failure at any
    // write, the sync or the rename leaves it as it was and no temporary file.
    ::chmod((p.dir.path() / "OUT.CSV").c_str(), 0640);
    p.dir.write("OUT.CSV", "older export");
    const auto before = testing::folder_files(p.dir);
    for (const platform::FileOp op : {platform::FileOp::write, platform::FileOp::sync, platform::FileOp::rename}) {
        p.fs.fail_nth(op, 1, 61, "OUT.CSV");
        const testing::ScriptRun r = testing::run_flags(p.fs, {"--export", "OUT.CSV"});
        p.fs.clear_faults();
        EXPECT_EQ(r.status, utility::exit_status::failed);
        EXPECT_EQ(r.err, "velm-utility: error 61 (disk full); not done\n");
        EXPECT_EQ(testing::folder_files(p.dir), before) << static_cast<int>(op);
        EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(p.dir.path()), fs::directory_iterator{})),
                  before.size())
            << "a file left behind";
    }
    ASSERT_EQ(testing::run_flags(p.fs, {"--export", "OUT.CSV"}).status, 0);
    EXPECT_EQ(p.dir.read("OUT.CSV"), exported);
    EXPECT_EQ(fs::status(p.dir.path() / "OUT.CSV").permissions() & fs::perms::all, fs::perms(0640));

    // A pipe or a folder is no file to replace.
    ASSERT_EQ(::mkfifo((p.dir.path() / "PIPE.CSV").c_str(), 0600), 0);
    fs::create_directory(p.dir.path() / "FOLDER.CSV");
    EXPECT_EQ(testing::run_flags(p.fs, {"--export", "PIPE.CSV"}).err, "velm-utility: error 54 (not a plain file: a pipe or a device); not done\n");
    EXPECT_EQ(testing::run_flags(p.fs, {"--export", "FOLDER.CSV"}).err, "velm-utility: error 75 (path or file access error); not done\n");
}

}  // namespace
}  // namespace velm
