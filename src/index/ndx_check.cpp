// velm-ndx-check [-q] FILE: walks an index file, reports every broken rule and
// (without -q) lists the entries in key order. Exit status 0 when no rule is
// broken (warnings allowed), 1 when one is, 2 when the file cannot be read
// (or the arguments are not understood).
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "index/index_check.hpp"
#include "platform/file_system.hpp"

namespace {

constexpr const char* usage =
    "usage: velm-ndx-check [-q] FILE\n"
    "       velm-ndx-check -h | --help | --version\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
        std::fputs(usage, stdout);
        std::puts("\nChecks a key index file (.NDX) against the tree rules and lists its entries\n"
                  "in key order (-q: the findings only). Exit status: 0 no rule broken\n"
                  "(warnings allowed), 1 a rule broken, 2 the file cannot be read or bad\n"
                  "arguments.");
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::puts("velm-ndx-check " VELM_VERSION);
        return 0;
    }
    bool quiet = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-q") quiet = true;
        else if (path.empty()) path = arg;
        else path.clear(), i = argc;
    }
    if (path.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::filesystem::path host(path);
    auto files = velm::platform::make_host_file_system(host.parent_path().string());
    std::unique_ptr<velm::platform::File> file;
    try {
        file = files->open(host.filename().string(), velm::platform::OpenMode::existing);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velm-ndx-check: %s: cannot open (%s)\n", path.c_str(), e.what());
        return 2;
    }
    velm::index::CheckOptions options;
    options.collect_entries = !quiet;
    const auto report = velm::index::check_index(*file, options);
    const std::string text = velm::index::format_report(report, !quiet);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return report.ok() ? 0 : 1;
}
