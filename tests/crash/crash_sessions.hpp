#pragma once
// Power cuts at every moment of scripted sessions: the real program loop on
// the scripted console, and the utilities' jobs in-process, over the
// crash-simulating file system (platform/crash_file_system.hpp). Each
// session runs once, recording; then for each moment chosen a cut is made
// (every change not yet on the device dropped, all kept, and random mixes
// of dropped, kept and torn), the program starts again on what is left, and
// the catalogue must be:
//   - exactly as it stood at some moment that was on the device between the
//     last moment the program had confirmed (it waited for a key, or a job
//     returned) and the next one: every confirmed save there with its keys,
//     every record whole, the links and the count as one state;
//   - every index file true to the tree rules (the index checker).
#include <cstdint>
#include <string>
#include <vector>

namespace velm::crash {

struct CrashOptions {
    std::size_t stride = 1;      // every n-th moment is cut at
    int mixes = 4;               // random mixes per moment, beside none and all kept
    std::uint64_t seed = 1;
    std::string only;            // a session's name: that one alone
    std::size_t most_listed = 10;  // violations described
};

struct CrashReport {
    std::uint64_t states = 0;      // cuts made and started again after
    std::uint64_t violations = 0;
    std::vector<std::string> sessions;  // name and moments, one line each
    std::vector<std::string> described;  // the first violations
};

CrashReport run_crash_sessions(const CrashOptions& options);

}  // namespace velm::crash
