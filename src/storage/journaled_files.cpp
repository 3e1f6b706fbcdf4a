#include "storage/journaled_files.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <random>

#include "errors/failure.hpp"
#include "platform/blank_padding.hpp"
#include "platform/dos_names.hpp"
#include "storage/formats.hpp"

namespace velm::storage {
namespace {

using journal::Bytes;
using journal::SectorBytes;

// A log grows ahead of its records in steps of this many bytes (zeros past
// its last record, not synced), so that a record's sync seldom has a new
// length of the journal to put on the device as well.
constexpr std::uint64_t log_growth = 64 * 1024;

const SectorBytes zero_sector{};

SectorBytes read_sector(platform::File& file, std::uint64_t sector) {
    SectorBytes bytes{};
    file.read_at(sector * journal_sector, bytes);
    return bytes;
}

std::uint64_t round_up(std::uint64_t n, std::uint64_t step) { return (n + step - 1) / step * step; }

// Where a process's logs start numbering their marks: two logs of one
// journal file (of two runs, or a log and the one before it) never share a
// mark, so that no record of an older log is taken for one of the newer.
std::uint64_t first_mark() {
    std::random_device device;
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return ((std::uint64_t{device()} << 32) ^ device() ^ now) | 1;
}

}  // namespace

std::string journal_name_for(std::string_view file_name) {
    return platform::with_extension(platform::without_trailing_blanks(file_name), journal_extension);
}

bool journal_left(platform::FileSystem& fs, std::string_view journal_name) {
    if (auto* own = dynamic_cast<JournaledFiles*>(&fs); own && own->own_journal(journal_name)) return false;
    try {
        if (!fs.exists(journal_name)) return false;
        auto file = fs.open(journal_name, platform::OpenMode::read_only);
        const journal::Contents c = journal::read_journal(*file);
        switch (c.found) {
            case journal::Found::void_journal: return false;
            case journal::Found::damaged: return true;
            case journal::Found::rollback:
            case journal::Found::redo:
                // A log of a window at work beside (its files hold every
                // record), or a change that was whole: nothing to settle
                // before reading.
                if (!journal::names_beside(journal_name, c)) return true;
                return c.found == journal::Found::rollback ? !journal::holds_change(fs, c.rollback)
                                                           : !journal::holds_records(fs, c.records);
        }
    } catch (const Failure&) {
    }
    return false;
}

JournalFound settle_journal(platform::FileSystem& fs, std::string_view journal_name) {
    if (auto* own = dynamic_cast<JournaledFiles*>(&fs)) return own->settle_left(journal_name);
    if (!fs.exists(journal_name)) return JournalFound::none;
    JournalFound found = JournalFound::none;
    {
        auto file = fs.open(journal_name, platform::OpenMode::existing);
        const journal::Contents c = journal::read_journal(*file);
        switch (c.found) {
            case journal::Found::void_journal: break;
            case journal::Found::damaged: found = JournalFound::damaged; break;
            case journal::Found::rollback:
            case journal::Found::redo:
                if (!journal::names_beside(journal_name, c)) return JournalFound::refused;
                if (c.found == journal::Found::redo) {
                    journal::replay(fs, c.records);
                    found = JournalFound::replayed;
                } else if (journal::holds_change(fs, c.rollback)) {
                    found = JournalFound::kept;
                } else {
                    journal::put_back(fs, c.rollback);
                    found = JournalFound::rolled_back;
                }
                journal::make_void(*file);
                break;
        }
    }
    fs.remove(journal_name);
    return found;
}

// --- The files of a change --------------------------------------------------

class JournaledFile final : public platform::File {
public:
    using Tracked = JournaledFiles::Tracked;

    JournaledFile(JournaledFiles& owner, std::shared_ptr<Tracked> tracked, std::unique_ptr<platform::File> own,
                  bool writable)
        : owner_(owner), tracked_(std::move(tracked)), own_(std::move(own)), writable_(writable) {
        ++tracked_->users;
    }
    ~JournaledFile() override { owner_.release(*tracked_); }

    std::size_t read_at(std::uint64_t offset, std::span<std::byte> out) override {
        const auto& st = tracked_->staging;
        if (!st.touched) return own_->read_at(offset, out);
        if (offset >= st.size) return 0;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), st.size - offset));
        read_logical(offset, out.first(n));
        return n;
    }

    void write_at(std::uint64_t offset, std::span<const std::byte> data) override {
        if (!owner_.changing()) {
            owner_.before_direct_change(*tracked_);
            own_->write_at(offset, data);
            return;
        }
        if (data.empty()) return;
        const std::uint64_t end = offset + data.size();
        owner_.before_staged_change(*tracked_, offset / journal_sector, (end - 1) / journal_sector);
        touch();
        owner_.noted_staging();
        auto& st = tracked_->staging;
        const std::uint64_t grown_from = st.grown_from();
        std::uint64_t s = offset / journal_sector;
        for (; s < grown_from && s * journal_sector < end; ++s) {
            JournaledFiles::Sector& sec = sector(s);
            const std::uint64_t from = std::max(offset, s * journal_sector);
            const std::uint64_t to = std::min(end, (s + 1) * journal_sector);
            std::memcpy(sec.bytes.data() + (from - s * journal_sector), data.data() + (from - offset),
                        static_cast<std::size_t>(to - from));
        }
        if (s * journal_sector < end) {
            const std::uint64_t from = std::max(offset, s * journal_sector);
            const std::span<std::byte> held = st.grown.hold(s, (end - 1) / journal_sector);
            std::memcpy(held.data() + (from - s * journal_sector), data.data() + (from - offset), static_cast<std::size_t>(end - from));
        }
        st.size = std::max(st.size, end);
    }

    std::uint64_t size() override {
        const auto& st = tracked_->staging;
        return st.touched ? st.size : own_->size();
    }

    void truncate(std::uint64_t size) override {
        if (!owner_.changing()) {
            owner_.before_direct_change(*tracked_);
            own_->truncate(size);
            return;
        }
        owner_.before_staged_change(*tracked_, size / journal_sector, std::numeric_limits<std::uint64_t>::max());
        touch();
        owner_.noted_staging();
        auto& st = tracked_->staging;
        if (size < st.size) {
            st.cut = std::min(st.cut, size);
            // What lies past the cut reads as zeros should the file grow again.
            for (auto it = st.sectors.lower_bound(size / journal_sector); it != st.sectors.end(); ++it) {
                const std::uint64_t from = it->first * journal_sector;
                const std::uint64_t keep = size > from ? size - from : 0;
                std::fill(it->second.bytes.begin() + static_cast<std::ptrdiff_t>(keep), it->second.bytes.end(), std::byte{0});
            }
            st.grown.drop_from((size + journal_sector - 1) / journal_sector);
            if (std::byte* last = st.grown.find(size / journal_sector)) {
                const auto keep = static_cast<std::size_t>(size % journal_sector);
                std::fill(last + keep, last + journal_sector, std::byte{0});
            }
        }
        st.size = size;
    }

    // Within a change the commit syncs; outside one, straight through.
    void sync() override {
        if (!owner_.changing()) own_->sync();
    }
    void sync_data() override {
        if (!owner_.changing()) own_->sync_data();
    }
    void start_sync() noexcept override { own_->start_sync(); }

private:
    // The file as the change leaves it, over [offset, offset + out.size()),
    // which lies within its length.
    void read_logical(std::uint64_t offset, std::span<std::byte> out) {
        const auto& st = tracked_->staging;
        const std::uint64_t base_end = std::min(st.cut, st.old_size);
        std::size_t got = 0;
        if (offset < base_end)
            got = own_->read_at(offset, out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), base_end - offset))));
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::byte{0});
        const std::uint64_t end = offset + out.size();
        for (auto it = st.sectors.lower_bound(offset / journal_sector); it != st.sectors.end() && it->first * journal_sector < end;
             ++it) {
            const std::uint64_t s0 = it->first * journal_sector;
            const std::uint64_t from = std::max(offset, s0);
            const std::uint64_t to = std::min(end, s0 + journal_sector);
            std::memcpy(out.data() + (from - offset), it->second.bytes.data() + (from - s0), static_cast<std::size_t>(to - from));
        }
        st.grown.read(offset, out);
    }

    void touch() {
        if (!writable_) throw Failure{error::bad_file_mode};
        auto& st = tracked_->staging;
        if (!tracked_->writer) tracked_->writer = own_;
        if (st.touched) return;
        st.old_size = st.size = st.cut = own_->size();
        st.touched = true;
    }

    // Sector s as staged, staged now from what the file reads when it was not.
    JournaledFiles::Sector& sector(std::uint64_t s) {
        auto& st = tracked_->staging;
        const auto it = st.sectors.find(s);
        if (it != st.sectors.end()) return it->second;
        JournaledFiles::Sector sec;
        const std::uint64_t from = s * journal_sector;
        if (from < st.old_size)
            own_->read_at(from, std::span(sec.old_bytes).first(static_cast<std::size_t>(std::min<std::uint64_t>(journal_sector, st.old_size - from))));
        if (from < st.size) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(journal_sector, st.size - from));
            read_logical(from, std::span(sec.bytes).first(n));
        }
        return st.sectors.emplace(s, sec).first->second;
    }

    JournaledFiles& owner_;
    std::shared_ptr<Tracked> tracked_;
    std::shared_ptr<platform::File> own_;
    bool writable_;
};

JournaledFiles::JournaledFiles(platform::FileSystem& inner, JournalBounds bounds)
    : inner_(inner), bounds_(bounds), next_mark_(first_mark()) {}

JournaledFiles::~JournaledFiles() {
    try {
        settle();
    } catch (...) {
    }
}

std::unique_ptr<platform::File> JournaledFiles::open(std::string_view dos_name, platform::OpenMode mode) {
    if (mode == platform::OpenMode::output) {
        // A file written afresh: what it held before is gone whatever the
        // journals say of it.
        const std::string key = inner_.host_path(dos_name);
        if (heal_hot()) told_take_back();
        settle_covering({key});
        return inner_.open(dos_name, mode);
    }
    std::string key = inner_.host_path(dos_name);
    auto own = inner_.open(dos_name, mode);
    auto& slot = tracked_[key];
    if (!slot) {
        slot = std::make_shared<Tracked>();
        slot->name = platform::without_trailing_blanks(dos_name);
        slot->key = key;
    }
    return std::make_unique<JournaledFile>(*this, slot, std::move(own), mode != platform::OpenMode::read_only);
}

void JournaledFiles::release(Tracked& t) noexcept {
    if (--t.users > 0 || t.staging.touched) return;
    forget_tracked(&t);
    tracked_.erase(t.key);  // the last handle goes: the shared pointer in the file keeps t alive till then
}

void JournaledFiles::before_staged_change(Tracked& t, std::uint64_t first, std::uint64_t last) {
    // The outermost part is the change itself: taking it back drops all.
    for (std::size_t i = 1; i < parts_.size(); ++i) {
        const auto [it, fresh] = parts_[i].saved.try_emplace(&t);
        SavedStaging& saved = it->second;
        const Staging& st = t.staging;
        if (fresh) {
            saved.touched = st.touched;
            saved.old_size = st.old_size;
            saved.size = st.size;
            saved.cut = st.cut;
            saved.grown = st.grown.layout();
        }
        if (!st.touched) continue;  // nothing held yet: the lengths say it all
        const std::uint64_t grown_from = st.grown_from();
        if (last == std::numeric_limits<std::uint64_t>::max()) {
            for (auto s = st.sectors.lower_bound(first); s != st.sectors.end(); ++s) saved.sectors.try_emplace(s->first, s->second);
        } else {
            for (std::uint64_t s = first; s <= last && s < grown_from; ++s) {
                if (saved.sectors.count(s)) continue;
                const auto held = st.sectors.find(s);
                saved.sectors.emplace(s, held == st.sectors.end() ? std::nullopt : std::optional<Sector>(held->second));
            }
        }
        // Past the old length only the sectors the runs held when the part
        // began need their bytes: the others go again at a take-back.
        for (const auto& [run, count] : saved.grown) {
            const std::uint64_t from = std::max(run, first), to = std::min(run + count - 1, last);
            for (std::uint64_t s = from; s <= to; ++s) {
                if (saved.grown_sectors.count(s)) continue;
                if (const std::byte* held = t.staging.grown.find(s))
                    std::memcpy(saved.grown_sectors[s].data(), held, journal_sector);
            }
        }
    }
}

// A file no longer tracked is unchanged for every part (it is untouched).
void JournaledFiles::forget_tracked(Tracked* t) noexcept {
    for (Part& p : parts_) p.saved.erase(t);
}

void JournaledFiles::rename(std::string_view from, std::string_view to) {
    if (heal_hot()) told_take_back();
    settle_covering({inner_.host_path(from), inner_.host_path(to)});
    inner_.rename(from, to);
}

void JournaledFiles::remove(std::string_view dos_name) {
    if (heal_hot()) told_take_back();
    const std::string key = inner_.host_path(dos_name);
    settle_covering({key});
    // One of this one's own journals: settled, then forgotten with it.
    if (const auto own = journals_.find(key); own != journals_.end()) {
        if (own->second.lingering) settle_one(own->second);
        journals_.erase(own);
    }
    inner_.remove(dos_name);
}

void JournaledFiles::before_direct_change(const Tracked& t) {
    heal_hot();
    settle_covering({t.key});
}

int JournaledFiles::begin(std::string_view journal_name) {
    Part part;
    part.staged = staged_;
    if (parts_.empty()) {
        if (heal_hot()) told_take_back();
        journal_ = std::string(journal_name);
    }
    parts_.push_back(std::move(part));
    return static_cast<int>(parts_.size());
}

void JournaledFiles::commit(int depth) {
    if (depth < 1 || static_cast<std::size_t>(depth) != parts_.size()) return;
    if (depth > 1) {
        parts_.pop_back();
        return;
    }
    try {
        write_change();
    } catch (...) {
        parts_.clear();
        drop_staging();
        told_take_back();
        throw;
    }
    parts_.clear();
    drop_staging();
}

void JournaledFiles::take_back(int depth) noexcept {
    if (depth < 1 || static_cast<std::size_t>(depth) != parts_.size()) return;
    const bool dropped = staged_ != parts_.back().staged;
    if (depth == 1) {
        parts_.clear();
        drop_staging();
    } else {
        Part part = std::move(parts_.back());
        parts_.pop_back();
        for (auto& [tp, saved] : part.saved) {
            Staging& st = tp->staging;
            if (!saved.touched) {
                st = Staging{};
                tp->writer.reset();
                continue;
            }
            st.touched = true;
            st.old_size = saved.old_size;
            st.size = saved.size;
            st.cut = saved.cut;
            for (auto& [s, sector] : saved.sectors) {
                if (sector) st.sectors.insert_or_assign(s, *sector);
                else st.sectors.erase(s);
            }
            for (const auto& [s, bytes] : saved.grown_sectors) std::memcpy(st.grown.hold(s, s).data(), bytes.data(), journal_sector);
            st.grown.keep_only(saved.grown);
        }
        for (auto it = tracked_.begin(); it != tracked_.end();) {
            Tracked& t = *it->second;
            if (t.users == 0 && !t.staging.touched) {
                forget_tracked(&t);
                it = tracked_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (dropped) told_take_back();
}

void JournaledFiles::commit_so_far() {
    if (parts_.empty()) return;
    try {
        write_change();
    } catch (...) {
        drop_staging();
        told_take_back();
        throw;
    }
    drop_staging();
    // What the parts held when they began is on the device now.
    for (Part& p : parts_) {
        p.saved.clear();
        p.staged = staged_;
    }
}

void JournaledFiles::drop_staging() noexcept {
    for (auto it = tracked_.begin(); it != tracked_.end();) {
        it->second->staging = Staging{};
        it->second->writer.reset();
        it = it->second->users == 0 ? tracked_.erase(it) : std::next(it);
    }
}

int JournaledFiles::on_take_back(std::function<void()> listener) {
    listeners_.emplace(next_listener_, std::move(listener));
    return next_listener_++;
}

void JournaledFiles::told_take_back() noexcept {
    for (const auto& [number, listener] : listeners_) {
        try {
            listener();
        } catch (...) {
        }
    }
}


JournaledFiles::Journal& JournaledFiles::journal_of(const std::string& name) {
    Journal& j = journals_[inner_.host_path(name)];
    if (j.name.empty()) j.name = name;
    return j;
}

platform::File& JournaledFiles::journal_file(Journal& j) {
    if (!j.file) {
        const bool made = !inner_.exists(j.name);
        j.file = inner_.open(j.name, platform::OpenMode::update);
        j.length = j.file->size();
        // A log must be found after a power cut: the new name goes to the
        // device before the first record relies on it.
        if (made) inner_.sync_folder(j.name);
        else settle_found_log(j);
    }
    return *j.file;
}

void JournaledFiles::settle_found_log(Journal& j) {
    // A log that a killed process left, its records in the files but
    // perhaps not on the device (opening the catalogue settles it first;
    // this is for whatever opened the files without): synced into them
    // before this writes over it.
    const journal::Contents c = journal::read_journal(*j.file);
    if (c.found != journal::Found::redo || !journal::names_beside(j.name, c)) return;
    journal::replay(inner_, c.records);
    journal::make_void(*j.file);
}

bool JournaledFiles::own_journal(std::string_view journal_name) {
    const auto it = journals_.find(inner_.host_path(journal_name));
    return it != journals_.end() && (it->second.file || it->second.lingering);
}

JournalFound JournaledFiles::settle_left(std::string_view journal_name) {
    if (own_journal(journal_name)) return JournalFound::none;
    return settle_journal(inner_, journal_name);
}

void JournaledFiles::settle_one(Journal& j) {
    if (j.redo) {
        // The files first: until they hold the log's changes on the device,
        // the log is where those changes are.
        for (auto& [key, file] : j.covered) file->start_sync();
        for (auto& [key, file] : j.covered) file->sync_data();
    }
    journal::make_void(journal_file(j));
    j.lingering = j.redo = false;
    j.covered.clear();
    j.end = j.sequence = 0;
}

namespace {

template <class Covered>
bool covers_any(const Covered& covered, const std::set<std::string>& keys) {
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return covered.count(k) > 0; });
}

}  // namespace

void JournaledFiles::settle_covering(const std::set<std::string>& keys) {
    for (auto& [key, j] : journals_)
        if (j.lingering && covers_any(j.covered, keys)) settle_one(j);
}

bool JournaledFiles::log_covers(const std::set<std::string>& keys) const {
    return std::any_of(journals_.begin(), journals_.end(),
                       [&](const auto& j) { return j.second.lingering && j.second.redo && covers_any(j.second.covered, keys); });
}

void JournaledFiles::settle() {
    if (heal_hot()) told_take_back();
    for (auto& [key, j] : journals_)
        if (j.lingering) settle_one(j);
    while (!journals_.empty()) {
        const auto it = journals_.begin();
        const std::string name = it->second.name;
        const bool written = it->second.file != nullptr;
        journals_.erase(it);
        if (written) inner_.remove(name);
    }
}

void JournaledFiles::let_go() noexcept {
    journals_.clear();
    hot_.clear();
}

bool JournaledFiles::heal_hot() {
    bool healed = false;
    while (!hot_.empty()) {
        const auto it = hot_.begin();
        journals_.erase(it->first);  // settle_journal removes the file: this handle would write to no name
        settle_journal(inner_, it->second);
        hot_.erase(it);
        healed = true;
    }
    return healed;
}

// What a change alters of one file.
struct JournaledFiles::Altered {
    Tracked* t = nullptr;
    // Sectors before the old length whose bytes it changes (or that a cut
    // reached): written, and in both forms of the journal.
    std::vector<std::pair<std::uint64_t, const Sector*>> writes;
    // The old bytes of sectors a cut takes that it did not write: for a
    // rollback.
    std::vector<std::pair<std::uint64_t, SectorBytes>> cut_old;
    std::uint64_t grown = 0;  // sectors held past the old length, within the new one
    std::uint64_t sectors() const { return writes.size() + cut_old.size() + grown; }
};

void JournaledFiles::apply(const Altered& a) {
    platform::File& f = *a.t->writer;
    const Staging& st = a.t->staging;
    if (st.cut < st.old_size) f.truncate(st.cut);
    // Runs of neighbouring sectors go in one write each.
    Bytes run;
    std::uint64_t run_from = 0;
    const auto write_run = [&] {
        if (!run.empty()) f.write_at(run_from, run);
        run.clear();
    };
    for (const auto& [s, sec] : a.writes) {
        const std::uint64_t from = s * journal_sector;
        if (from >= st.size) continue;
        if (run.empty() || run_from + run.size() != from) {
            write_run();
            run_from = from;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(journal_sector, st.size - from));
        run.insert(run.end(), sec->bytes.begin(), sec->bytes.begin() + static_cast<std::ptrdiff_t>(n));
    }
    write_run();
    for (const auto& [first, bytes] : st.grown.runs()) {
        const std::uint64_t from = first * journal_sector;
        if (from < st.size)
            f.write_at(from, std::span(bytes).first(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), st.size - from))));
    }
    if (f.size() != st.size) f.truncate(st.size);
}

std::vector<journal::RollbackFile> JournaledFiles::rollback_files(const std::vector<Altered>& altered, bool hashed) {
    std::vector<journal::RollbackFile> files;
    for (const Altered& a : altered) {
        const Staging& st = a.t->staging;
        journal::RollbackFile f{a.t->name, st.old_size, st.size, {}};
        const auto hash = [&](std::span<const std::byte> bytes, std::uint64_t s) {
            return hashed ? journal::sector_hash(bytes, s, st.size) : 0;
        };
        for (const auto& [s, sec] : a.writes) f.entries.push_back({s, sec->old_bytes.data(), hash(sec->bytes, s)});
        // A cut takes what lay past it; those sectors go back on a rollback.
        for (const auto& [s, old_bytes] : a.cut_old) {
            SectorBytes now{};
            const std::uint64_t from = s * journal_sector;
            if (from < st.cut) std::memcpy(now.data(), old_bytes.data(), static_cast<std::size_t>(st.cut - from));
            f.entries.push_back({s, old_bytes.data(), hash(now, s)});
        }
        // Past the old length every sector held is new: a hash each.
        for (const auto& [first, bytes] : st.grown.runs()) {
            const std::span<const std::byte> run(bytes);
            for (std::uint64_t s = first; s - first < run.size() / journal_sector && s * journal_sector < st.size; ++s)
                f.entries.push_back({s, nullptr, hash(run.subspan((s - first) * journal_sector), s)});
        }
        files.push_back(std::move(f));
    }
    return files;
}

void JournaledFiles::put_back_synced(const std::vector<Altered>& altered) {
    const std::vector<journal::RollbackFile> files = rollback_files(altered, false);
    for (std::size_t i = 0; i < altered.size(); ++i) journal::put_back(*altered[i].t->writer, files[i]);
    for (const Altered& a : altered) a.t->writer->sync_data();
}

void JournaledFiles::write_change() {
    std::vector<Altered> altered;
    std::set<std::string> keys;
    std::uint64_t sectors = 0;
    for (auto& [key, tp] : tracked_) {
        Tracked& t = *tp;
        const Staging& st = t.staging;
        if (!st.touched) continue;
        Altered a;
        a.t = &t;
        for (const auto& [s, sec] : st.sectors) {
            // Written with the bytes it held (and before any cut, which would
            // take them): nothing to do.
            if (journal::within(sec.bytes, s, st.size) == journal::within(sec.old_bytes, s, st.old_size) &&
                (s + 1) * journal_sector <= st.cut)
                continue;
            a.writes.emplace_back(s, &sec);
        }
        if (st.cut < st.old_size)
            for (std::uint64_t s = st.cut / journal_sector; s * journal_sector < st.old_size; ++s)
                if (!st.sectors.count(s)) a.cut_old.emplace_back(s, read_sector(*t.writer, s));
        for (const auto& [first, bytes] : st.grown.runs())
            for (std::uint64_t s = first; s - first < bytes.size() / journal_sector && s * journal_sector < st.size; ++s) ++a.grown;
        if (a.sectors() == 0 && st.size == st.old_size) continue;
        sectors += a.sectors();
        keys.insert(t.key);
        altered.push_back(std::move(a));
    }
    if (altered.empty()) return;
    heal_hot();

    // One sector of one file, its length kept: written in place, unless a
    // log holds earlier bytes of it that a replay would put back over it.
    const Staging& first = altered.front().t->staging;
    if (altered.size() == 1 && sectors == 1 && first.cut == first.old_size && first.size == first.old_size &&
        altered.front().writes.size() == 1 && !log_covers(keys)) {
        settle_covering(keys);
        apply(altered.front());
        altered.front().t->writer->sync_data();
        return;
    }

    Journal& j = journal_of(journal_);
    // What another journal says of these files must never come back over
    // what this change writes.
    for (auto& [key, other] : journals_)
        if (&other != &j && other.lingering && covers_any(other.covered, keys)) settle_one(other);
    if (bounds_.redo_change_bytes > 0 && sectors * journal_sector <= bounds_.redo_change_bytes) commit_redo(j, altered);
    else commit_rollback(j, altered);
}

void JournaledFiles::commit_redo(Journal& j, std::vector<Altered>& altered) {
    std::vector<journal::RedoFile> files;
    std::deque<SectorBytes> clipped;  // last sectors, zeros past the new length
    for (const Altered& a : altered) {
        const Staging& st = a.t->staging;
        journal::RedoFile f{a.t->name, st.old_size, std::min(st.cut, st.old_size), st.size, {}};
        const auto add = [&](std::uint64_t s, const std::byte* bytes) {
            if (s * journal_sector >= st.size) return;  // cut away: the new length says it
            if ((s + 1) * journal_sector > st.size)
                bytes = clipped.emplace_back(journal::within(std::span(bytes, journal_sector), s, st.size)).data();
            f.sectors.emplace_back(s, bytes);
        };
        for (const auto& [s, sec] : a.writes) add(s, sec->bytes.data());
        for (const auto& [first_sector, bytes] : st.grown.runs())
            for (std::uint64_t s = first_sector; s - first_sector < bytes.size() / journal_sector; ++s)
                add(s, bytes.data() + (s - first_sector) * journal_sector);
        files.push_back(std::move(f));
    }

    platform::File& journal = journal_file(j);
    std::uint64_t record_at = j.end;
    // The record at `at` taken back: made void on the device (when any of
    // it got into the journal), or else settled (replayed) before the next
    // change.
    const auto withdraw_record = [&](std::uint64_t at) {
        try {
            if (at >= journal.size()) return;
            journal.write_at(at, zero_sector);
            journal.sync_data();
        } catch (...) {
            hot_[inner_.host_path(j.name)] = j.name;
        }
    };
    bool written = false;
    if (j.lingering && j.redo) {
        const Bytes record = journal::encode_record(j.mark, j.sequence + 1, files);
        if (j.end + record.size() <= bounds_.redo_log_bytes) {
            for (const Altered& a : altered) j.covered[a.t->key] = a.t->writer;
            const bool grows = j.end + record.size() > j.length;
            try {
                write_log(j, j.end, record);
                written = true;
            } catch (const Failure& f) {
                // A disk too full for the log to grow: settled, it starts
                // again over the bytes the journal holds already.
                withdraw_record(j.end);
                if (f.number != error::disk_full || !grows || !hot_.empty()) throw;
            }
            if (written) j.end += record.size();  // else the new log's below
        }
    }
    if (!written) {
        // A new log from the start of the file. The one before it is
        // settled first, made void on the device, so that no record of it
        // a torn write left whole comes back over its files.
        if (j.lingering && j.redo) settle_one(j);
        j.mark = next_mark_++;
        j.sequence = 0;
        record_at = journal_sector;
        const Bytes record = journal::encode_record(j.mark, 1, files);
        const SectorBytes header = journal::redo_header(j.mark);
        Bytes bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), record.begin(), record.end());
        // Valid on the device from the moment its write may land there:
        // what the log covers is settled before anything else writes it.
        j.lingering = j.redo = true;
        for (const Altered& a : altered) j.covered[a.t->key] = a.t->writer;
        try {
            write_log(j, 0, bytes);
        } catch (...) {
            withdraw_record(0);
            if (hot_.empty()) {
                j.lingering = j.redo = false;
                j.covered.clear();
            }
            throw;
        }
        j.end = journal_sector + record.size();
    }
    // The change is on the device; into the files it goes, for every reader.
    ++j.sequence;
    try {
        for (const Altered& a : altered) apply(a);
    } catch (...) {
        // The files as they were, on the device, before the record goes.
        try {
            put_back_synced(altered);
            --j.sequence;
            j.end = record_at;
            withdraw_record(record_at);
        } catch (...) {
            hot_[inner_.host_path(j.name)] = j.name;  // settled (replayed whole) before the next change
        }
        throw;
    }
    grow_log(j);
}

void JournaledFiles::write_log(Journal& j, std::uint64_t at, const Bytes& bytes) {
    j.file->write_at(at, bytes);
    j.length = std::max<std::uint64_t>(j.length, at + bytes.size());
    j.file->sync_data();
}

void JournaledFiles::grow_log(Journal& j) noexcept {
    const std::uint64_t to = round_up(j.end + log_growth / 2, log_growth);
    if (to <= j.length) return;
    try {
        const Bytes zeros(static_cast<std::size_t>(to - j.length), std::byte{0});
        j.file->write_at(j.length, zeros);
        j.length = to;
    } catch (...) {
        // A disk too full for it: the records grow the journal themselves,
        // and what the zeros took of it is given back.
        try {
            j.file->truncate(j.length);
        } catch (...) {
            try {
                j.length = j.file->size();
            } catch (...) {
            }
        }
    }
}

void JournaledFiles::commit_rollback(Journal& j, std::vector<Altered>& altered) {
    // A log of this journal is settled first: the rollback journal is
    // written over it.
    if (j.lingering && j.redo) settle_one(j);
    journal::RollbackImage image;
    image.files = rollback_files(altered, true);
    std::set<std::string> keys;
    for (const Altered& a : altered) keys.insert(a.t->key);
    // Valid on the device from the moment its write may land there; until
    // it is synced whole, what it held before may be valid still.
    j.lingering = true;
    for (const std::string& k : keys) j.covered.emplace(k, nullptr);
    platform::File& journal = journal_file(j);
    const Bytes bytes = journal::encode_rollback(image);
    journal.write_at(0, bytes);
    j.length = std::max<std::uint64_t>(j.length, bytes.size());
    journal.sync_data();
    j.covered.clear();
    for (const std::string& k : keys) j.covered.emplace(k, nullptr);

    try {
        for (const Altered& a : altered) apply(a);
        for (const Altered& a : altered) a.t->writer->start_sync();
        for (const Altered& a : altered) a.t->writer->sync_data();
    } catch (...) {
        try {
            for (std::size_t i = 0; i < altered.size(); ++i) journal::put_back(*altered[i].t->writer, image.files[i]);
            for (const Altered& a : altered) a.t->writer->sync_data();
            settle_one(j);
        } catch (...) {
            hot_[inner_.host_path(j.name)] = j.name;  // the next open, or the next change, puts them back
        }
        throw;
    }
    // The change is on the device. Its journal goes void at once, so that
    // nothing written to these files later (by this program or another) is
    // rolled back; the voiding is synced before this writes to them outside
    // a change, or at the close: until then a cut may keep the journal
    // valid, describing files that hold all of the change, which settling
    // keeps. Should the voiding fail, the change stands all the same.
    try {
        journal.write_at(0, zero_sector);
    } catch (const Failure&) {
    }
}

}  // namespace velm::storage
