// The catalogue utilities' main screen at scale: each showing inspects the
// three index files; an index file unchanged since the last showing is not
// walked again.
//
//   utility_menu_bench [ENTRIES ...] [--folder DIR]     (default 200000, a folder in /tmp)
//
// For each size: makes a catalogue and its indexes, then shows the main
// screen twice (on the scripted console) walking every file each time, as
// before the inspections were kept, and twice with them kept; prints the
// time of each showing. The files are removed afterwards.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue_generator.hpp"
#include "console/scripted_backend.hpp"
#include "platform/file_system.hpp"
#include "platform/program_runner.hpp"
#include "utility/screens/main_screen.hpp"
#include "utility/jobs/rebuild.hpp"
#include "utility/screens/utility_state.hpp"

namespace {

using Clock = std::chrono::steady_clock;

class NoRunner final : public velm::platform::ProgramRunner {
public:
    void replace_with(const std::string&) override {}
};

// One showing of the main screen, up to its wait for a key.
double show_menu(velm::utility::Utility& u) {
    const auto t = Clock::now();
    try {
        velm::utility::main_screen(u);
    } catch (const velm::console::ScriptExhausted&) {
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    const auto [sizes, base] = velm::bench::catalogue_sizes(argc, argv, "velm-menu-bench", 200'000);
    std::printf("%10s %12s %12s %12s %12s\n", "entries", "walked 1 ms", "walked 2 ms", "kept 1 ms", "kept 2 ms");
    for (std::uint32_t n : sizes) {
        const std::string folder = base + "-" + std::to_string(n);
        std::filesystem::create_directories(folder);
        velm::bench::make_catalogue(folder, n);
        auto fs = velm::platform::make_host_file_system(folder);
        if (!velm::utility::rebuild_indexes(*fs).ok()) {
            std::printf("%10u rebuild FAILED\n", n);
            continue;
        }
        velm::console::ScriptedConsole console;
        NoRunner runner;
        velm::utility::Utility u(console, *fs, runner);
        double walked[2], kept[2];
        for (double& ms : walked) {
            u.index_inspections.forget();
            ms = show_menu(u);
        }
        u.index_inspections.forget();
        for (double& ms : kept) ms = show_menu(u);
        std::printf("%10u %12.1f %12.1f %12.1f %12.3f\n", n, walked[0], walked[1], kept[0], kept[1]);
        std::fflush(stdout);
        std::filesystem::remove_all(folder);
    }
    return 0;
}
