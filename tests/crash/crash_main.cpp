// velm_crash: power cuts at every moment of scripted sessions (see
// crash_sessions.hpp).
//   velm_crash [--stride N] [--mixes N] [--seed N] [--session NAME]
// Prints the sessions, the crash states explored and the violations found,
// the first of them described; exits 1 when there is one.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crash/crash_sessions.hpp"

int main(int argc, char** argv) {
    velm::crash::CrashOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--stride" && has_value) options.stride = std::max(1L, std::strtol(argv[++i], nullptr, 10));
        else if (a == "--mixes" && has_value) options.mixes = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
        else if (a == "--seed" && has_value) options.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--session" && has_value) options.only = argv[++i];
        else {
            std::fprintf(stderr, "usage: velm_crash [--stride N] [--mixes N] [--seed N] [--session NAME]\n");
            return 2;
        }
    }
    const velm::crash::CrashReport r = velm::crash::run_crash_sessions(options);
    for (const std::string& s : r.sessions) std::printf("%s\n", s.c_str());
    std::printf("crash states explored: %llu, violations: %llu\n", static_cast<unsigned long long>(r.states),
                static_cast<unsigned long long>(r.violations));
    for (const std::string& d : r.described) std::printf("\n%s\n", d.c_str());
    return r.violations == 0 ? 0 : 1;
}
