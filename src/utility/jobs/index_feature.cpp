/*
 * Works out the condition of the three index files and writes the settings flag. A state begins
 * with the number and file name from the facts, begin_walk opens the file and takes the first
 * steps, and judge turns the walk's report into a condition. inspect_indexes runs each walk to its
 * end before it returns. IndexInspections spreads the work out: glance parks an unfinished walk in
 * walking_, walk_on carries it further, and keep moves a finished result to kept_. A slot holds a
 * parked walk or a kept result, not both, so glance must come before walk_on.
 */
#include "utility/jobs/index_feature.hpp"

#include "errors/failure.hpp"

namespace velm::utility {
namespace {

IndexState named(const CatalogueFacts& facts, int number) {
    IndexState s;
    s.number = number;
    s.file = facts.index_file(number);
    return s;
}

// The state a walk's report gives: `finished`, the whole tree walked; else
// as far as it went (nothing wrong so far is counting).
void judge(IndexState& s, const index::CheckReport& report, bool finished) {
    s.expression = report.expression;
    // Set first, so that both early returns below leave the state damaged with its reason in
    // `why`.
    s.condition = IndexCondition::damaged;
    for (const index::Finding& f : report.findings) {
        // Findings of lesser severity don't condemn a file; the first error does.
        if (f.severity != index::Severity::error) continue;
        s.why = f.text;
        return;
    }
    // Sound as a tree, but the program's upkeep would refuse its keys.
    if (report.header_ok && report.key_length != index::key_length) {
        s.why = "key length " + std::to_string(report.key_length) + ", not " + std::to_string(index::key_length);
        return;
    }
    s.condition = finished ? IndexCondition::sound : IndexCondition::counting;
    // A count from a partial walk would be too low, so it stays 0 until the walk has ended.
    s.keys = finished ? report.keys : 0;
}

index::CheckOptions counting_only() {
    index::CheckOptions options;
    // judge reads the key count and the findings, so the walk need not gather the entries
    // themselves.
    options.collect_entries = false;
    return options;
}

// Opens the file and walks its first `blocks` nodes (the path to the first
// leaf at least): the walk, unless it ended.
std::unique_ptr<index::IndexWalk> begin_walk(platform::FileSystem& fs, IndexState& s, std::uint64_t blocks) {
    if (s.file.empty()) {
        s.condition = IndexCondition::no_names;
        return nullptr;
    }
    if (!fs.exists(s.file)) {
        s.condition = IndexCondition::missing;
        return nullptr;
    }
    auto walk = std::make_unique<index::IndexWalk>(fs, s.file, counting_only());
    while (!walk->done() && walk->report().depth == 0) walk->step(1);
    // These come on top of the steps to the first leaf. With 1024 blocks a tree of 300 nodes ends
    // here and gets its final state, while one of 5000 stays counting.
    if (blocks > 0) walk->step(blocks);
    judge(s, walk->report(), walk->done());
    // Null tells the caller that the state is final: damage already found ends the inspection even
    // when nodes are left.
    if (walk->done() || s.condition == IndexCondition::damaged) return nullptr;
    return walk;
}

}  // namespace

IndexStates inspect_indexes(platform::FileSystem& fs, const CatalogueFacts& facts) {
    IndexStates states;
    for (int k = 1; k <= 3; ++k) {
        IndexState& s = states[static_cast<std::size_t>(k - 1)];
        s = named(facts, k);
        if (auto walk = begin_walk(fs, s, 0)) {
            while (!walk->step(std::uint64_t{1} << 32)) {
            }
            // Replaces the counting state begin_walk left, now with the key count.
            judge(s, walk->report(), true);
        }
    }
    return states;
}

IndexStates IndexInspections::glance(platform::FileSystem& fs, const CatalogueFacts& facts) {
    IndexStates states;
    for (std::size_t k = 0; k < 3; ++k) {
        IndexState& state = states[k];
        state = named(facts, static_cast<int>(k) + 1);
        // Taken before the walk opens the file, so that keep can tell a change made meanwhile.
        const std::optional<platform::FileIdentity> before = state.file.empty() ? std::nullopt : fs.identify(state.file);
        const std::optional<Kept>& kept = kept_[k];
        if (kept && before && kept->file == state.file && kept->identity == *before) {
            state = kept->state;
            continue;
        }
        kept_[k].reset();
        std::optional<Walking>& walking = walking_[k];
        if (walking && before && walking->file == state.file && walking->identity == before) {
            state = walking->state;
            continue;
        }
        walking.reset();
        auto walk = begin_walk(fs, state, glance_blocks);
        // A walk handed back means the state is still counting; without one it is final and goes
        // to keep.
        if (walk) walking = Walking{state.file, before, state, std::move(walk)};
        else keep(fs, k, state.file, before, state);
    }
    return states;
}

bool IndexInspections::walk_on(platform::FileSystem& fs, std::uint64_t blocks, IndexStates& states) {
    for (std::size_t k = 0; k < 3; ++k) {
        std::optional<Walking>& walking = walking_[k];
        // Slots are taken in order, and a call advances one walk only, so a later file waits until
        // the earlier ones have ended.
        if (!walking) continue;
        // Changed since the walk began (by a window beside): walked afresh.
        if (const auto now = fs.identify(walking->file); !now || now != walking->identity) {
            IndexState state;
            state.number = walking->state.number;
            state.file = walking->file;
            walking.reset();
            if (auto walk = begin_walk(fs, state, 0)) walking = Walking{state.file, now, state, std::move(walk)};
            else keep(fs, k, state.file, now, state);
            // The caller's states may name another file by now; then the result stays out of them.
            if (states[k].file == state.file) states[k] = state;
            return true;
        }
        if (!walking->walk->step(blocks)) return true;
        IndexState state = walking->state;
        judge(state, walking->walk->report(), true);
        if (states[k].file == state.file) states[k] = state;
        // Copied out because the reset destroys the walk's own copies, which keep would otherwise
        // be handed by reference.
        const std::string file = walking->file;
        const std::optional<platform::FileIdentity> identity = walking->identity;
        walking.reset();
        keep(fs, k, file, identity, state);
        break;
    }
    for (const std::optional<Walking>& w : walking_)
        if (w) return true;
    return false;
}

// A file that changed while it was walked is walked again next time.
void IndexInspections::keep(platform::FileSystem& fs, std::size_t k, const std::string& file,
                            const std::optional<platform::FileIdentity>& before, const IndexState& state) {
    kept_[k].reset();
    // Without an identity from before the walk, nothing is kept and the next glance walks the file
    // again.
    if (before && fs.identify(file) == before) kept_[k] = Kept{file, *before, state};
}

void store_index_flag(platform::FileSystem& fs, bool on) {
    storage::CatalogueFiles files(fs);
    storage::RecordFile& settings = files.use_settings_file();
    settings.read(storage::settings_records::index);
    // Off is stored as 2, not as zero.
    settings.record().set_integer(storage::SettingsRecord::index_flag, on ? index_flag_on : index_flag_off);
    settings.write(storage::settings_records::index);
    settings.sync();
    files.close_all();
}

}  // namespace velm::utility
