// The catalogue utilities' main screen at scale: each showing looks at the
// headers and first blocks of the three index files and is painted, then
// the keys are counted while the screen waits for a key; an index file
// unchanged since the last count is not walked again.
//
//   utility_menu_bench [ENTRIES ...] [--folder DIR]     (default 200000, a folder in /tmp)
//
// For each size: makes a catalogue and its indexes, then times the look at
// the files that the screen is painted from (glance), and shows the main
// screen (on the scripted console, whose keyboard stays silent until the
// screen waits: every count ends first) twice walking every file each time,
// and twice with the counts kept; prints the time of each. The files are
// removed afterwards. For the first screen in a real terminal against velm's
// own start, see first_screen_bench.py.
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
    std::printf("%10s %12s %12s %12s %12s %12s\n", "entries", "glance ms", "walked 1 ms", "walked 2 ms", "kept 1 ms",
                "kept 2 ms");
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
        u.facts = velm::utility::read_catalogue_facts(*fs);
        u.index_inspections.forget();
        const auto t = Clock::now();
        u.index_inspections.glance(*fs, u.facts);
        const double glance = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        double walked[2], kept[2];
        for (double& ms : walked) {
            u.index_inspections.forget();
            ms = show_menu(u);
        }
        u.index_inspections.forget();
        for (double& ms : kept) ms = show_menu(u);
        std::printf("%10u %12.3f %12.1f %12.1f %12.1f %12.3f\n", n, glance, walked[0], walked[1], kept[0], kept[1]);
        std::fflush(stdout);
        std::filesystem::remove_all(folder);
    }
    return 0;
}
