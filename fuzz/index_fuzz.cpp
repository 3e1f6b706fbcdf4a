// Open, seek, insert and delete on arbitrary index file contents. Any bytes
// must give result codes, never a crash, hang or runaway memory. When the
// checker finds the starting file sound, every change must keep it sound and
// do exactly what the model of the operation says.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "index/index_build.hpp"
#include "index/index_check.hpp"
#include "index/index_store.hpp"
#include "memory_file_system.hpp"

namespace {

using namespace velm::index;

// The file is built and checked under this full name, while index_open is given "f" or "F", so the
// store has to find it from the short name.
constexpr const char* name = "F.NDX";

// A broken expectation: says which, then stops the run as a crash.
void require_at(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "index_fuzz: expectation at line %d failed\n", line);
    __builtin_trap();
}
// A macro, so that __LINE__ is the line of the failed check and not of the helper.
#define require(condition) require_at((condition), __LINE__)

// Maps up to max_chars bytes onto five characters, so that equal and neighbouring keys come up
// often: byte 0x43 is 67, 67 % 5 is 2, giving a space. Padding only lengthens; a key already
// longer than length stays so, and length 0 means no padding.
std::string make_key(FuzzedDataProvider& in, std::size_t length, std::size_t max_chars) {
    static constexpr char alphabet[] = {'A', 'B', ' ', 'Z', '\xE9'};
    std::string k = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, max_chars));
    for (char& c : k) c = alphabet[static_cast<unsigned char>(c) % sizeof alphabet];
    if (k.size() < length) k.resize(length, ' ');
    return k;
}

void make_file(FuzzedDataProvider& in, velm::fuzzing::MemoryFileSystem& files) {
    const Layout layout = in.ConsumeBool() ? Layout::ndx : Layout::compact;
    const int key_length = in.PickValueInArray({40, 40, 3, 10});
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: {  // any bytes
            files.contents(name) = in.ConsumeBytes<std::byte>(in.ConsumeIntegralInRange<std::size_t>(0, 4096));
            return;
        }
        case 1: {  // a sound index, then some bytes changed
            std::vector<IndexEntry> entries(in.ConsumeIntegralInRange<std::size_t>(0, 160));
            for (auto& e : entries) {
                e.key = make_key(in, static_cast<std::size_t>(key_length), 3);
                // Compact records are kept below 65536: 70000 becomes 4464, and 65536 becomes 0,
                // which the next line raises to 1. The other divisor is above 70000 and changes
                // nothing.
                e.record = in.ConsumeIntegralInRange<std::int64_t>(1, 70000) % (layout == Layout::compact ? 65536 : 1 << 30);
                if (e.record == 0) e.record = 1;
            }
            std::stable_sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; });
            IndexSpec spec{layout, key_length, "K", false};
            if (build_index(files, name, spec, entries) != 0) return;
            auto& bytes = files.contents(name);
            // Drawing 0 changes leaves the built index whole, which is one way to reach the strict
            // checks. The empty test keeps size() - 1 from wrapping round.
            for (int n = in.ConsumeIntegralInRange(0, 12); n > 0 && !bytes.empty(); --n) {
                const auto at = in.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - 1);
                bytes[at] = static_cast<std::byte>(in.ConsumeIntegral<std::uint8_t>());
            }
            if (in.ConsumeBool()) bytes.resize(in.ConsumeIntegralInRange<std::size_t>(0, bytes.size()));
            return;
        }
        default: {  // a sound header over nodes of any bytes
            auto header = make_header(layout, key_length, "K", layout == Layout::ndx && in.ConsumeBool());
            if (!header) return;
            header->next_free = in.ConsumeIntegralInRange<std::uint32_t>(1, 12);
            // The root stays below next_free and may be 0; with next_free at 1 it can only be 0.
            header->root = in.ConsumeIntegralInRange<std::uint32_t>(0, header->next_free - 1);
            // The file is filled from header->raw, so the links set above must go through this
            // call before the copy.
            store_header_links(*header);
            auto& bytes = files.contents(name);
            bytes.assign(header->raw.begin(), header->raw.end());
            // ConsumeBytes gives fewer bytes than asked when the input runs short, so the file may
            // end in the middle of a block.
            const auto body = in.ConsumeBytes<std::byte>(in.ConsumeIntegralInRange<std::size_t>(0, 12 * block_size));
            bytes.insert(bytes.end(), body.begin(), body.end());
        }
    }
}

// The entries when the checker finds no broken rule.
bool sound_entries(velm::fuzzing::MemoryFileSystem& files, std::vector<IndexEntry>& out) {
    CheckReport report = check_index(files, name);
    if (!report.ok()) return false;
    out = std::move(report.entries);
    return true;
}

}  // namespace

// The starting file is judged once. If it is sound, entries becomes the model: a successful insert
// or delete is applied to it too, and the file, checked afresh, must hold the same list in the
// same order. Otherwise the operations still run, but their results are not compared.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    velm::fuzzing::MemoryFileSystem files;
    make_file(in, files);
    IndexStore store(files, in.ConsumeBool() ? 3 : 4096);
    Handle h = 0;
    store.index_open(h, "f");
    std::vector<IndexEntry> entries;
    const bool sound = h != 0 && sound_entries(files, entries);
    const Header* header = store.header(h);
    // Copied out here because case 8 may close and reopen the handle; the header pointer is not
    // read after this block.
    const std::size_t key_length = header ? static_cast<std::size_t>(header->geometry.key_length) : 40;
    const bool unique = header && header->unique;
    // INDEX_FUZZ_TRACE=1 replays an input with a line per operation.
    const bool trace = std::getenv("INDEX_FUZZ_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "open %d sound %d\n%s", h, sound, format_report(check_index(files, name), true).c_str());

    // Once the input is spent, each draw would return the lowest value of its range, so further
    // rounds would only repeat themselves.
    for (int op = 0; op < 40 && in.remaining_bytes() > 0; ++op) {
        switch (in.ConsumeIntegralInRange(0, 9)) {
            case 0: case 1: case 2: {
                // Unpadded and up to one character over the key length, so short, exact and
                // overlong search keys all occur.
                std::string key = make_key(in, 0, key_length + 1);
                std::int64_t record = 0;
                const int rc = store.index_seek(h, key, record, in.PickValueInArray({-2, -1, 0, 1, 1, -1, 3}));
                if (sound) require(rc != code::not_an_index);
                break;
            }
            case 3: case 4: case 5: {
                // One draw in 21 skips the padding, to try keys of the wrong length.
                const std::string key = make_key(in, in.ConsumeIntegralInRange(0, 20) == 0 ? 0 : key_length, 3);
                const std::int64_t record = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int64_t>(1, 300)
                                                             : in.ConsumeIntegral<std::int32_t>();
                const int rc = store.index_insert(h, key, record);
                if (trace) std::fprintf(stderr, "insert '%s' %lld -> %d\n", key.c_str(), static_cast<long long>(record), rc);
                if (!sound) break;
                require(rc != code::not_an_index);
                const bool equal = std::any_of(entries.begin(), entries.end(), [&](const IndexEntry& e) { return e.key == key; });
                if (rc == 0) {
                    require(!(unique && equal));
                    // upper_bound puts the new entry after those with an equal key, and the store
                    // must do the same: A/9 added to A/5, A/2, B/1 gives A/5, A/2, A/9, B/1.
                    auto at = std::upper_bound(entries.begin(), entries.end(), key,
                                               [](const std::string& k, const IndexEntry& e) { return k < e.key; });
                    entries.insert(at, {key, record});
                    std::vector<IndexEntry> now;
                    // The checker reads through files and not through the store, so the change
                    // must have reached the file when index_insert returns.
                    require(sound_entries(files, now) && now == entries);
                } else if (rc == code::duplicate_key) {
                    require(unique && equal);
                }
                break;
            }
            case 6: case 7: {
                IndexEntry target{make_key(in, key_length, 3), in.ConsumeIntegralInRange<std::int64_t>(0, 300)};
                // A delete must match both key and record, which random draws seldom do, so some
                // targets are taken from the model.
                if (!entries.empty() && in.ConsumeBool())
                    target = entries[in.ConsumeIntegralInRange<std::size_t>(0, entries.size() - 1)];
                const int rc = store.index_delete(h, target.key, target.record);
                if (trace) std::fprintf(stderr, "delete '%s' %lld -> %d\n", target.key.c_str(), static_cast<long long>(target.record), rc);
                if (!sound) break;
                require(rc != code::not_an_index);
                // make_key never shortens, so an index with a key length below 3 can meet a target
                // that is too long.
                if (target.key.size() != key_length) {
                    require(rc == code::bad_key_length);
                    break;
                }
                // The first match is the one erased, and order counts in the comparison: deleting
                // A/5 from A/5, A/2, A/5 must leave A/2, A/5.
                auto it = std::find(entries.begin(), entries.end(), target);
                // Holds both ways: not_found for an entry the model has is as wrong as another
                // code for one it lacks.
                require((rc == code::not_found) == (it == entries.end()));
                if (rc == 0) {
                    entries.erase(it);
                    std::vector<IndexEntry> now;
                    require(sound_entries(files, now) && now == entries);
                }
                break;
            }
            case 8: {
                // The model is kept across the reopening, so later checks also show that nothing
                // was lost by closing.
                store.index_close(h);
                store.index_open(h, "F");
                if (sound) require(h != 0);
                break;
            }
            default: {
                // The walk must end, and match the checker's list when sound.
                std::vector<IndexEntry> walked;
                std::string key;
                std::int64_t record = 0;
                int rc = store.index_seek(h, key, record, -2);
                // No step limit here: the loop ends only when index_seek stops returning 0, on
                // damaged files too.
                for (; rc == 0; rc = store.index_seek(h, key, record, 1)) walked.push_back({key, record});
                if (sound) require(rc == code::no_entry && walked == entries);
                // The report is dropped; the call is there to run the checker on whatever the
                // operations left, sound or not.
                check_index(files, name);
            }
        }
    }
    return 0;
}
