// Long random runs of insert, delete and every seek mode against a model, for
// both layouts, with a normal and a tiny block cache, closing and reopening
// on the way. After every step the codes and results must match the model;
// after every batch the checker must find no broken rule and the entries must
// be the model's, walked both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "index/index_check.hpp"
#include "index/index_store.hpp"
#include "index_test_util.hpp"
#include "platform/file_system.hpp"
#include "support/temp_dir.hpp"

namespace velm::index {
namespace {

using testing::pad;
using testing::walk_forward;

// The store as callers see it: entries in key order, equal keys in the order
// they came, one cursor.
class Model {
public:
    // The length serves the prefix check in seek alone; insert and remove take keys as given, so
    // callers pad them first.
    explicit Model(std::size_t key_length) : key_length_(key_length) {}

    void insert(const std::string& key, std::int64_t record) {
        // upper_bound gives the first entry with a greater key, so a new entry lands behind its
        // equals: inserting A/9 into A/1, A/2, B/3 gives A/1, A/2, A/9, B/3. std::string compares
        // characters as unsigned, which puts byte E9 after Z.
        auto at = std::upper_bound(entries_.begin(), entries_.end(), key,
                                   [](const std::string& k, const IndexEntry& e) { return k < e.key; });
        entries_.insert(at, {key, record});
        reset();
    }
    bool remove(const std::string& key, std::int64_t record) {
        // Key and record must both match. A miss returns before reset, so a failed delete leaves
        // the cursor where it was.
        auto it = std::find(entries_.begin(), entries_.end(), IndexEntry{key, record});
        if (it == entries_.end()) return false;
        entries_.erase(it);
        reset();
        return true;
    }
    void reset() { place_ = Place::before; }

    // Returns the code; on 0 the entry under the cursor.
    int seek(const std::string& text, int mode, IndexEntry& out) {
        // Signed, because a step back from the first entry takes pos_ to -1 and the tests below
        // compare it with n and 0.
        const int n = static_cast<int>(entries_.size());
        switch (mode) {
            case -2:
                if (n == 0) return place_ = Place::before, 123;
                pos_ = 0;
                break;
            case 1:
                // A failed next parks the cursor after the last entry, and further nexts stop
                // here. On an empty list the step from before sets pos_ to 0, which is already >=
                // n, so it also ends in after.
                if (place_ == Place::after) return 123;
                if (place_ == Place::before) pos_ = 0;
                else ++pos_;
                if (pos_ >= n) return place_ = Place::after, 123;
                break;
            case -1:
                // The mirror of mode 1: from after the end it steps onto the last entry. With no
                // entries that is position -1, which fails and moves the cursor to before.
                if (place_ == Place::before) return 123;
                if (place_ == Place::after) pos_ = n - 1;
                else --pos_;
                if (pos_ < 0) return place_ = Place::before, 123;
                break;
            case 0: {
                // The length is checked before emptiness, so a text that is too long gives 125
                // even with no entries. None of the failing returns in this mode touch the cursor.
                if (text.size() > key_length_) return 125;
                if (n == 0) return 123;
                // Comparing the first t.size() characters alone still suits a binary search, since
                // entries sorted by whole key are also sorted by their prefixes. The result is the
                // first candidate; an empty text equals every prefix and so finds the first entry.
                auto it = std::lower_bound(entries_.begin(), entries_.end(), text, [&](const IndexEntry& e, const std::string& t) {
                    return e.key.compare(0, t.size(), t) < 0;
                });
                if (it == entries_.end() || it->key.compare(0, text.size(), text) != 0) return 122;
                pos_ = static_cast<int>(it - entries_.begin());
                break;
            }
        }
        place_ = Place::on;
        out = entries_[static_cast<std::size_t>(pos_)];
        return 0;
    }

    const std::vector<IndexEntry>& entries() const { return entries_; }

private:
    // pos_ has a meaning only while the place is on; from before or after, the next step sets it
    // afresh.
    enum class Place { before, on, after };
    std::size_t key_length_;
    std::vector<IndexEntry> entries_;  // key order; equal keys oldest first
    Place place_ = Place::before;
    int pos_ = 0;
};

struct Config {
    Layout layout;
    int key_length;
    std::size_t cache_blocks;
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the raw bytes of the struct.
void PrintTo(const Config& c, std::ostream* os) { *os << c.name; }

class IndexProperty : public ::testing::TestWithParam<Config> {};

// Keys from a small pool so that many are equal and many share prefixes;
// some use bytes above 127, which sort after the letters.
std::string random_key(std::mt19937& rng, std::size_t length) {
    // The hex escape ends at E9 because Z is not a hex digit; a letter from A to F in that place
    // would be read as part of it.
    static const std::string alphabet = "AB \xE9Z";
    std::uniform_int_distribution<int> len(0, 4), pick(0, static_cast<int>(alphabet.size()) - 1);
    std::string k;
    // Zero to four characters out of five allow at most 1 + 5 + 25 + 125 + 625 = 781 spellings, so
    // thousands of inserts must repeat keys.
    for (int i = len(rng); i > 0; --i) k += alphabet[static_cast<std::size_t>(pick(rng))];
    return pad(k, length);
}

TEST_P(IndexProperty, MatchesTheModelThroughLongRandomRuns) {
    const Config cfg = GetParam();
    velm::testing::TempDir dir(velm::testing::Where::memory);
    auto files = platform::make_host_file_system(dir.str());
    IndexSpec spec;
    spec.layout = cfg.layout;
    spec.key_length = cfg.key_length;
    spec.key_expression = "TYPE";
    ASSERT_EQ(create_index(*files, "PROP", spec), 0);

    const auto key_length = static_cast<std::size_t>(cfg.key_length);
    // The largest record number each layout takes: 16 bits for compact, 32 bits for the other.
    const std::int64_t max_record = cfg.layout == Layout::compact ? 65535 : 4294967295LL;
    Model model(key_length);
    // The seed depends on the configuration alone, so a failing run can be repeated with the same
    // standard library.
    std::mt19937 rng(20240611u + static_cast<unsigned>(cfg.layout) * 7u + static_cast<unsigned>(cfg.cache_blocks));
    auto store = std::make_unique<IndexStore>(*files, cfg.cache_blocks);
    Handle h = 0;
    ASSERT_EQ(store->index_open(h, "prop"), 0);

    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    auto any_of = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const int batches = 60;
    const int steps = 250;
    for (int batch = 0; batch < batches; ++batch) {
        // Grow, shrink to nearly nothing, grow again.
        const int phase = (batch / 10) % 3;
        // A roll below insert_share inserts, the next 25 values delete and the rest seek. A roll
        // of 70 therefore deletes in phase 0 (60 to 84) but seeks in phase 1 (50 and up).
        const int insert_share = phase == 1 ? 25 : 60;
        for (int s = 0; s < steps; ++s) {
            SCOPED_TRACE("batch " + std::to_string(batch) + " step " + std::to_string(s));
            const int roll = any_of(100);
            if (roll < insert_share) {
                const std::string key = random_key(rng, key_length);
                std::int64_t record = 1 + any_of(5000);
                // The next line may replace this value with the largest allowed one, so the
                // expected code is worked out after both draws.
                if (chance(2)) record = max_record + 1;  // refused
                if (chance(2)) record = max_record;
                const int expected = record > max_record ? 63 : 0;
                ASSERT_EQ(store->index_insert(h, key, record), expected);
                if (expected == 0) model.insert(key, record);  // a refused insert leaves the cursor
            } else if (roll < insert_share + 25) {
                // A random pair is mostly absent and tries the 122 answer; four times in five an
                // existing entry replaces it. The emptiness test also keeps any_of from being
                // called with 0, which would give the distribution an invalid range.
                IndexEntry target{random_key(rng, key_length), 1 + any_of(5000)};
                if (!model.entries().empty() && chance(80))
                    target = model.entries()[static_cast<std::size_t>(any_of(static_cast<int>(model.entries().size())))];
                const bool there = model.remove(target.key, target.record);
                ASSERT_EQ(store->index_delete(h, target.key, target.record), there ? 0 : 122);
            } else {
                // Repeats in the table are weights: of ten draws on average one goes to the first
                // entry, three step back, two seek a prefix and four step forward.
                static constexpr int modes[] = {-2, -1, -1, -1, 0, 0, 1, 1, 1, 1};
                const int mode = modes[any_of(10)];
                std::string text;
                if (mode == 0) {
                    // The cut keeps 0 to key_length characters, so both the empty text and a whole
                    // key can come up.
                    text = random_key(rng, key_length).substr(0, static_cast<std::size_t>(any_of(cfg.key_length + 1)));
                    if (chance(3)) text = std::string(key_length + 1, 'A');
                }
                IndexEntry want{"unchanged", -7};
                const int expected = model.seek(text, mode, want);
                // The key is input and output at once: in mode 0 it carries the text in, and on
                // success it must come back as the full key.
                std::string key = mode == 0 ? text : "unchanged";
                std::int64_t record = -7;
                ASSERT_EQ(store->index_seek(h, key, record, mode), expected) << "mode " << mode << " text '" << text << "'";
                if (expected == 0) {
                    ASSERT_EQ(key, want.key) << "mode " << mode;
                    ASSERT_EQ(record, want.record);
                } else {
                    ASSERT_EQ(key, mode == 0 ? text : "unchanged");
                    ASSERT_EQ(record, -7);
                }
            }
        }
        SCOPED_TRACE("after batch " + std::to_string(batch));
        // The file as it is on disk, while still open: write-through.
        const CheckReport report = check_index(*files, "PROP");
        for (const Finding& f : report.findings) {
            // Blocks that the tree no longer reaches are tolerated; any other finding fails the
            // run.
            const bool holes = f.text.find("not reached from the root") != std::string::npos;
            ASSERT_TRUE(holes) << f.text << " (block " << f.block << ")";
        }
        ASSERT_EQ(report.entries, model.entries());
        ASSERT_EQ(walk_forward(*store, h), model.entries());
        // The forward walk has left the cursor past the end, so the first step back yields the
        // last entry.
        std::vector<IndexEntry> backwards;
        std::string key;
        std::int64_t record = 0;
        while (store->index_seek(h, key, record, -1) == 0) backwards.push_back({key, record});
        std::reverse(backwards.begin(), backwards.end());
        ASSERT_EQ(backwards, model.entries());
        // The backward walk ended on a failed previous, which leaves the store's cursor before the
        // first entry; the model has to agree before the next batch.
        model.reset();
        // True after batches 6, 13, 20 and so on up to 55. A new store starts without the old
        // one's cached blocks, so what follows has to come from the file.
        if (batch % 7 == 6) {
            ASSERT_EQ(store->index_close(h), 0);
            store = std::make_unique<IndexStore>(*files, cfg.cache_blocks);
            ASSERT_EQ(store->index_open(h, "PROP"), 0);
        }
    }
    EXPECT_GT(model.entries().size(), 500u);  // the run did reach a tree of several levels
}

// The last argument turns each name into the test's suffix, which must be unique and alphanumeric.
// Five cache blocks force constant eviction.
INSTANTIATE_TEST_SUITE_P(Layouts, IndexProperty,
                         ::testing::Values(Config{Layout::ndx, 40, default_cache_blocks, "Ndx"},
                                           Config{Layout::compact, 40, default_cache_blocks, "Compact"},
                                           Config{Layout::ndx, 40, 5, "NdxTinyCache"},
                                           Config{Layout::compact, 40, 5, "CompactTinyCache"},
                                           Config{Layout::ndx, 40, 40, "NdxSharedSets"},
                                           Config{Layout::compact, 7, default_cache_blocks, "CompactShortKeys"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velm::index
