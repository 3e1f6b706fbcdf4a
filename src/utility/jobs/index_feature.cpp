#include "utility/jobs/index_feature.hpp"

#include "errors/failure.hpp"
#include "index/index_check.hpp"

namespace velm::utility {
namespace {

IndexState inspect_one(platform::FileSystem& fs, const CatalogueFacts& facts, int number) {
    IndexState s;
    s.number = number;
    s.file = facts.index_file(number);
    if (s.file.empty()) {
        s.condition = IndexCondition::no_names;
        return s;
    }
    if (!fs.exists(s.file)) {
        s.condition = IndexCondition::missing;
        return s;
    }
    index::CheckOptions options;
    options.collect_entries = false;
    const index::CheckReport report = index::check_index(fs, s.file, options);
    s.condition = IndexCondition::damaged;
    for (const index::Finding& f : report.findings) {
        if (f.severity != index::Severity::error) continue;
        s.why = f.text;
        return s;
    }
    // Sound as a tree, but the program's upkeep would refuse its keys.
    if (report.key_length != index::key_length) {
        s.why = "key length " + std::to_string(report.key_length) + ", not " + std::to_string(index::key_length);
        return s;
    }
    s.condition = IndexCondition::sound;
    s.keys = report.keys;
    return s;
}

}  // namespace

IndexStates inspect_indexes(platform::FileSystem& fs, const CatalogueFacts& facts) {
    IndexStates states;
    for (int k = 1; k <= 3; ++k) states[static_cast<std::size_t>(k - 1)] = inspect_one(fs, facts, k);
    return states;
}

IndexStates IndexInspections::inspect(platform::FileSystem& fs, const CatalogueFacts& facts) {
    IndexStates states;
    for (int k = 1; k <= 3; ++k) {
        std::optional<Kept>& kept = kept_[static_cast<std::size_t>(k - 1)];
        IndexState& state = states[static_cast<std::size_t>(k - 1)];
        const std::string file = facts.index_file(k);
        const std::optional<platform::FileIdentity> before = file.empty() ? std::nullopt : fs.identify(file);
        if (kept && before && kept->file == file && kept->identity == *before) {
            state = kept->state;
            continue;
        }
        state = inspect_one(fs, facts, k);
        kept.reset();
        // A file that changed while it was walked is walked again next time.
        if (before && fs.identify(file) == before) kept = Kept{file, *before, state};
    }
    return states;
}

void store_index_flag(platform::FileSystem& fs, bool on) {
    storage::CatalogueFiles files(fs);
    storage::RecordFile& settings = files.use_settings_file();
    settings.read(storage::settings_records::index);
    settings.record().set_integer(storage::SettingsRecord::index_flag, on ? index_flag_on : index_flag_off);
    settings.write(storage::settings_records::index);
    settings.sync();
    files.close_all();
}

}  // namespace velm::utility
