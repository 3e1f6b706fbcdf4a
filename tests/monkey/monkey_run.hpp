#pragma once
// The monkey: the whole program on the scripted console, fed seeded random
// keys one at a time as it asks for them, over a prepared catalogue in a
// folder of its own. Keys are weighted toward what the screen in front of it
// uses; the hand-over to the catalogue utilities is recorded and the
// utilities' screens run in-process with random keys too, then the program
// starts again, as it does after the exit. Every so many keys, and at the
// end, the catalogue invariants are checked, with these of the run itself:
// the stack at the top of the form's and the menu's key loops is as deep as
// the first time, no key wait is deeper than a fixed bound, and nothing
// outside the working folder is touched.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace velm::monkey {

struct MonkeyOptions {
    std::uint64_t seed = 1;
    long keys = 20'000;        // keys to type
    long check_every = 1'000;  // keys between checks of the invariants
    long check_from = 0;       // no checks before this key (but the first)
    bool utilities = true;     // run the utilities' screens at each hand-over
    bool trace = false;        // every key on the standard error stream
    std::function<void(long keys)> on_key;  // after each key typed
};

struct MonkeyResult {
    long keys = 0;             // keys typed
    bool finding = false;
    std::string report;        // what was found, the keys before it, the screen
    long program_runs = 0;     // starts of the catalogue program
    long hand_overs = 0;
    long exits = 0;
    long utility_runs = 0;
    long checks = 0;
    long deepest_wait = 0;     // bytes of stack below the trampoline at a key wait
    long printed_lines = 0;
    std::map<std::string, long> keys_by_screen;
    long entries = 0;          // records of the prepared catalogue's main file at the end
    std::chrono::duration<double> elapsed{};
};

MonkeyResult run_monkey(const MonkeyOptions& options);

}  // namespace velm::monkey
