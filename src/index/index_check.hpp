#pragma once
// Walks an index file and reports every rule it breaks, and the entries in
// key order. Independent of the store, so tests can hold the store to it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index/index_build.hpp"
#include "platform/file_system.hpp"

namespace velm::index {

enum class Severity {
    error,    // a tree rule broken: results of seeks and walks may be wrong
    warning,  // outside the rules, but the store copes (files from other programs)
};

struct Finding {
    Severity severity = Severity::error;
    std::uint32_t block = 0;  // 0: the header or the file as a whole
    std::string text;
};

struct CheckReport {
    bool header_ok = false;
    Layout layout = Layout::ndx;
    int key_length = 0;
    std::uint32_t root = 0;
    std::uint32_t next_free = 0;
    int depth = 0;                 // levels from the root to the leaves
    std::uint64_t nodes = 0;       // blocks reached from the root
    std::uint64_t unreachable = 0; // blocks below the next free one that no path reaches
    std::uint64_t keys = 0;        // leaf entries walked
    std::string expression;        // the header's key expression
    std::vector<Finding> findings; // at most max_findings, then one that says how many more
    std::vector<IndexEntry> entries;  // in key order, when asked for

    bool ok() const;           // no errors
    bool clean() const { return findings.empty(); }
    std::size_t errors() const;
};

inline constexpr std::size_t max_findings = 200;

struct CheckOptions {
    bool collect_entries = true;
    // Called for every leaf entry in the order walked (key order in a sound
    // file): the key's bytes and the record number. Lets a caller compare
    // the entries without holding them as strings.
    std::function<void(std::span<const std::byte> key, std::uint32_t record)> visit;
};

// A check in steps, for a caller with other work between them (a screen that
// polls the keyboard while it counts keys): the file is read as the walk goes.
// Never throws: a file that cannot be read is an error finding.
class IndexWalk {
public:
    explicit IndexWalk(platform::File& file, CheckOptions options = {});
    // Opens the file by index name (".NDX" added as the store does); it stays
    // open while the walk runs.
    IndexWalk(platform::FileSystem& files, std::string_view name, CheckOptions options = {});
    ~IndexWalk();
    IndexWalk(const IndexWalk&) = delete;
    IndexWalk& operator=(const IndexWalk&) = delete;

    // Reads at most `blocks` more nodes; true once the walk is done and the
    // report complete.
    bool step(std::uint64_t blocks);
    bool done() const { return !checker_; }
    // What the walk has found so far: the header's fields once it is read,
    // the depth once the first leaf is reached, the findings up to here.
    const CheckReport& report() const { return report_; }
    CheckReport take_report() { return std::move(report_); }

private:
    class Checker;
    template <class Op>
    void guarded(Op op);
    void end();

    std::unique_ptr<platform::File> owned_;
    CheckReport report_;
    std::unique_ptr<Checker> checker_;
};

CheckReport check_index(platform::File& file, CheckOptions options = {});
// Opens the file by index name (".NDX" added as the store does).
CheckReport check_index(platform::FileSystem& files, std::string_view name, CheckOptions options = {});

// The report as text lines: a summary, each finding, and with entries one
// line per entry (record number, tab, key in UTF-8 with trailing blanks kept
// visible by quotes).
std::string format_report(const CheckReport& report, bool with_entries);

}  // namespace velm::index
