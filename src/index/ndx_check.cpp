// velm-ndx-check [-q] FILE: walks an index file, reports every broken rule and
// (without -q) lists the entries in key order. Exit status 0 when no rule is
// broken (warnings allowed), 1 when one is, 2 when the file cannot be read.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "index/index_check.hpp"
#include "platform/file_system.hpp"

int main(int argc, char** argv) {
    bool quiet = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-q") quiet = true;
        else if (path.empty()) path = arg;
        else path.clear(), i = argc;
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: velm-ndx-check [-q] FILE\n");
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
