#pragma once
// The catalogue utilities on a scripted console over a test folder, and
// helpers to make and read catalogues and their index files.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/scripted_backend.hpp"
#include "index/index_check.hpp"
#include "platform/faulty_file_system.hpp"
#include "support/program_run.hpp"
#include "utility/program/utility_program.hpp"

namespace velm::testing {

struct UtilityRun {
    explicit UtilityRun(const std::string& folder)
        : fs(platform::make_host_file_system(folder)), utility(console, fs, runner) {
        utility.find_catalogue_program = [this] { return catalogue_program; };
    }

    // Runs the utilities from their start with the keys; true when they ended.
    bool run(std::string_view script) {
        console.type(script);
        try {
            utility::run_utility(utility);
            return true;
        } catch (const console::ScriptExhausted&) {
            return false;
        }
    }
    std::string row(int r) const { return console.row_text(r); }
    std::string text_at(int r, int c, int n) const { return console.text_at(r, c, n); }
    std::string screen() const { return console.dump(); }

    platform::FaultyFileSystem fs;
    console::ScriptedConsole console;
    RecordingRunner runner;
    utility::Utility utility;
    std::string catalogue_program = "/usr/bin/velm";
};

// Every file of a folder and its bytes (its folders left out).
inline std::map<std::string, std::string> folder_files(const TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.is_regular_file()) files[e.path().filename().string()] = dir.read(e.path().filename().string());
    return files;
}

// The entries of an index file in key order (empty when it is not sound).
inline std::vector<index::IndexEntry> index_entries(const TempDir& dir, const std::string& file) {
    auto fs = platform::make_host_file_system(dir.str());
    const index::CheckReport report = index::check_index(*fs, file);
    EXPECT_TRUE(report.ok()) << file << "\n" << index::format_report(report, false);
    return report.entries;
}

// PATH holds only a folder with a print command of the test's making.
class FakePrintCommand {
public:
    // `script`: the body of lp, a shell script; "" for no lp at all.
    explicit FakePrintCommand(const std::string& script) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        if (!script.empty()) {
            bin_.write("lp", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (bin_.path() / "ARGS").string() + "'\n/bin/cat > '" +
                                 (bin_.path() / "INPUT").string() + "'\n" + script);
            std::filesystem::permissions(bin_.path() / "lp", std::filesystem::perms::owner_all);
        }
        ::setenv("PATH", bin_.str().c_str(), 1);
    }
    ~FakePrintCommand() { ::setenv("PATH", saved_.c_str(), 1); }
    std::string arguments() const { return bin_.read("ARGS"); }
    std::string input() const { return bin_.read("INPUT"); }

private:
    TempDir bin_;
    std::string saved_;
};

inline const char* const index_files[] = {"VELMXX01.NDX", "VELMXX02.NDX", "VELMXX03.NDX"};

}  // namespace velm::testing
