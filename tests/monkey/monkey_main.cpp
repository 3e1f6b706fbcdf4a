// velm_monkey: the monkey from the command line.
//   velm_monkey [--seed N] [--keys N] [--check-every N] [--check-from N] [--no-utilities] [--trace]
// --check-every 1 --check-from N finds the key of a finding seen at a later
// check. Without --seed a seed is drawn and printed. A finding prints the seed, the
// key count and the keys before it, and exits 1; `--seed S --keys K` replays
// the run up to that key.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>

#include "monkey/monkey_run.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define VELM_MONKEY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
#define VELM_MONKEY_SANITIZED 1
#endif
#endif

namespace {

std::uint64_t seed = 0;
long key_count = 0;

#ifdef VELM_MONKEY_SANITIZED
void sanitizer_stopped() {
    std::fprintf(stderr, "monkey: FINDING: the sanitizer stopped the run at key %ld of seed %llu\n"
                         "replay: velm_monkey --seed %llu --keys %ld\n",
                 key_count, static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed), key_count);
}
#endif

long number_after(int& i, int argc, char** argv) {
    if (i + 1 >= argc) {
        std::cerr << "velm_monkey: " << argv[i] << " needs a number\n";
        std::exit(2);
    }
    return std::strtol(argv[++i], nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
    velm::monkey::MonkeyOptions options;
    bool seeded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seed") {
            options.seed = static_cast<std::uint64_t>(number_after(i, argc, argv));
            seeded = true;
        } else if (a == "--keys") {
            options.keys = number_after(i, argc, argv);
        } else if (a == "--check-every") {
            options.check_every = std::max(1L, number_after(i, argc, argv));
        } else if (a == "--check-from") {
            options.check_from = number_after(i, argc, argv);
        } else if (a == "--no-utilities") {
            options.utilities = false;
        } else if (a == "--trace") {
            options.trace = true;
        } else {
            std::cerr << "usage: velm_monkey [--seed N] [--keys N] [--check-every N] [--check-from N] [--no-utilities] [--trace]\n";
            return 2;
        }
    }
    if (!seeded) options.seed = std::random_device{}() % 1000000;
    seed = options.seed;
    // A long run says how far it is every 100,000 keys.
    const auto started = std::chrono::steady_clock::now();
    options.on_key = [started](long keys) {
        key_count = keys;
        if (keys % 100'000 == 0)
            std::cout << "monkey: " << keys << " keys, "
                      << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() << " s"
                      << std::endl;
    };
#ifdef VELM_MONKEY_SANITIZED
    __sanitizer_set_death_callback(sanitizer_stopped);
#endif
    std::cout << "monkey: seed " << options.seed << ", " << options.keys << " keys" << std::endl;

    const velm::monkey::MonkeyResult r = velm::monkey::run_monkey(options);
    const double seconds = r.elapsed.count();
    std::cout << "monkey: seed " << options.seed << ": " << r.keys << " keys in " << seconds << " s ("
              << static_cast<long>(seconds > 0 ? static_cast<double>(r.keys) / seconds : 0) << " keys/s); "
              << r.program_runs << " program starts, " << r.exits << " exits, " << r.hand_overs << " hand-overs, "
              << r.utility_runs << " utility runs, " << r.checks << " checks, " << r.printed_lines
              << " printed lines, deepest key wait " << r.deepest_wait << " bytes below the trampoline; "
              << r.entries << " records in VELM.DAT at the end\nmonkey: keys by screen:";
    for (const auto& [screen, keys] : r.keys_by_screen) std::cout << " " << screen << " " << keys << ";";
    std::cout << std::endl;
    if (r.finding) {
        std::cout << r.report << std::flush;
        return 1;
    }
    std::cout << "monkey: no finding" << std::endl;
    return 0;
}
