#pragma once
// What the program's scans are measured against, over the same VELM.DAT:
// a plain C++ scan (1 MiB aligned read(2) blocks, the test on the record's
// bytes), the floor (read(2) and a memcpy of every record), a plain walk of
// an index (its entries through the index store, one pread(2) of each
// record), and SQLite holding the same rows. Each returns the entries it
// examined.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/pictures.hpp"
#include "index/index_store.hpp"
#include "platform/cp437.hpp"
#include "platform/file_system.hpp"
#include "storage/formats.hpp"
#include "storage/money.hpp"

namespace velm::bench {

namespace entry = storage;
inline constexpr std::size_t record_length = entry::EntryRecord::length;
// Whole records in about 1 MiB.
inline constexpr std::size_t block_records = (1u << 20) / record_length;

inline std::string_view field_of(const char* record, const entry::FieldSpec& f) {
    return {record + f.offset, f.width};
}
inline int status_of(const char* record) {
    const auto* b = reinterpret_cast<const unsigned char*>(record + entry::EntryRecord::status.offset);
    return static_cast<std::int16_t>(b[0] | b[1] << 8);
}

// Reads the file in blocks of whole records into an aligned buffer and calls
// each(record) for every record.
template <typename Each>
std::int64_t for_each_record(const std::filesystem::path& dat, Each each) {
    const int fd = ::open(dat.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + dat.string());
    constexpr std::size_t bytes = block_records * record_length;
    std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096)), &std::free);
    std::int64_t records = 0;
    for (;;) {
        std::size_t have = 0;
        while (have < bytes) {
            const ssize_t got = ::read(fd, buffer.get() + have, bytes - have);
            if (got <= 0) break;
            have += static_cast<std::size_t>(got);
        }
        for (std::size_t at = 0; at + record_length <= have; at += record_length, ++records) each(buffer.get() + at);
        if (have < bytes) break;
    }
    ::close(fd);
    return records;
}

// The search: entries in use whose TYPE holds the text.
inline std::int64_t plain_search(const std::filesystem::path& dat, std::string_view needle, std::int64_t& matches) {
    matches = 0;
    return for_each_record(dat, [&](const char* r) {
        if (status_of(r) == entry::entry_status::in_use && field_of(r, entry::EntryRecord::type).find(needle) != std::string_view::npos)
            ++matches;
    });
}

inline std::int64_t plain_deleted(const std::filesystem::path& dat, std::int64_t& matches) {
    matches = 0;
    return for_each_record(dat, [&](const char* r) { matches += status_of(r) == entry::entry_status::deleted; });
}

// The floor: every record copied out of the block.
inline std::int64_t memcpy_floor(const std::filesystem::path& dat) {
    char record[record_length];
    std::int64_t sum = 0;
    const std::int64_t n = for_each_record(dat, [&](const char* r) {
        std::memcpy(record, r, record_length);
        sum += record[record_length - 2];
    });
    if (sum == -1) std::puts("");
    return n;
}

// The COLLECTOR level's full layout of an entry as the report file holds it
// (UTF-8, the load filter applied, default label 1 "NOTE"), to `out`.
inline void append_full_layout(std::string& out, std::string_view type, std::string_view description,
                               std::string_view source, std::string_view year, std::string_view note,
                               std::string_view value) {
    auto text = [&](std::string_view s) {
        const std::size_t at = out.size();
        out.resize(at + s.size());
        bool ascii = true;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<std::uint8_t>(s[i]);
            const std::uint8_t shown = (c >= 32 && c <= 175) || (c >= 224 && c <= 253) ? c : ' ';
            out[at + i] = static_cast<char>(shown);
            ascii &= shown < 127;
        }
        if (ascii) return;
        const std::string filtered = out.substr(at);
        out.resize(at);
        out += cp437::to_utf8(filtered);
    };
    out += "       TYPE: ", text(type), out += '\n';
    out += "DESCRIPTION: ", text(description), out += '\n';
    out += "SOURCE/MFGR: ", text(source), out += " YR/PERIOD: ", text(year), out += '\n';
    out += "       NOTE: ", text(note), out += std::string(20, ' '), out += "  - VALUE: ", text(value), out += '\n';
    out += std::string(79, '-'), out += '\n';
}

// One record in the full layout.
inline void append_record_layout(std::string& out, const char* r) {
    namespace e = entry;
    append_full_layout(out, field_of(r, e::EntryRecord::type), field_of(r, e::EntryRecord::description),
                       field_of(r, e::EntryRecord::source_mfgr), field_of(r, e::EntryRecord::year_period),
                       field_of(r, e::EntryRecord::note), field_of(r, e::EntryRecord::value));
}

// The total line that ends a report to the report file, over the VALUE
// texts written.
inline std::string total_line(double total) { return console::format_picture("TOTAL VALUE: $#######,.##", total); }

// The plain walk of an index: from the first key that begins with `from`
// (empty: the first key) on through the index store, each record read on
// its own with one pread(2); `each(record)` says whether the walk goes on.
template <typename Each>
std::int64_t walk_index(const std::filesystem::path& dir, std::string_view index_name, std::string_view from, Each each) {
    auto files = platform::make_host_file_system(dir.string());
    index::IndexStore store(*files);
    index::Handle h = 0;
    if (store.index_open(h, index_name) != index::code::ok) throw std::runtime_error("cannot open the index");
    const int fd = ::open((dir / "VELM.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open VELM.DAT");
    char record[record_length];
    std::string key(from);
    std::int64_t n = 0;
    std::int64_t walked = 0;
    for (int code = store.index_seek(h, key, n, 0); code == index::code::ok; code = store.index_seek(h, key, n, 1)) {
        if (n <= 0) continue;
        const auto at = static_cast<off_t>(n - 1) * static_cast<off_t>(record_length);
        if (::pread(fd, record, record_length, at) != static_cast<ssize_t>(record_length)) break;
        ++walked;
        if (!each(static_cast<const char*>(record))) break;
    }
    ::close(fd);
    store.index_close(h);
    return walked;
}

// Lines gathered and written in large blocks, as the program's report file.
class ReportOut {
public:
    explicit ReportOut(const std::filesystem::path& report) : out_(std::fopen(report.c_str(), "w")) {
        if (!out_) throw std::runtime_error("cannot write " + report.string());
    }
    ~ReportOut() {
        std::fwrite(lines.data(), 1, lines.size(), out_);
        std::fclose(out_);
    }
    void spill() {
        if (lines.size() < (1u << 20)) return;
        std::fwrite(lines.data(), 1, lines.size(), out_);
        lines.clear();
    }
    std::string lines;

private:
    std::FILE* out_;
};

// What an index report does with a record of its walk.
enum class Take { write, pass, stop };

// A report of an index walk, written plainly: the header lines, the full
// layout of each record that `take` says to write, the total.
template <typename TakeRecord>
std::int64_t plain_index_report(const std::filesystem::path& dir, std::string_view index_name, std::string_view from,
                                const std::vector<std::string>& header, const std::filesystem::path& report,
                                TakeRecord take) {
    ReportOut out(report);
    for (const std::string& line : header) out.lines += line + "\n";
    double total = 0;
    const std::int64_t n = walk_index(dir, index_name, from, [&](const char* r) {
        const Take t = take(r);
        if (t != Take::write) return t == Take::pass;
        append_record_layout(out.lines, r);
        total += storage::money_value(field_of(r, entry::EntryRecord::value));
        out.spill();
        return true;
    });
    out.lines += total_line(total) + "\n";
    return n;
}

// F4's listing to a report file, walked plainly: every entry of the index.
inline std::int64_t plain_alphabetical(const std::filesystem::path& dir, std::string_view index_name,
                                       const std::filesystem::path& report) {
    return plain_index_report(dir, index_name, "", {"ALPHABETICAL LISTING OF ALL ENTRIES", "", ""}, report,
                              [](const char*) { return Take::write; });
}

// F6's walk through an index to a report file, walked plainly: from the
// first key that begins with `text` while the field holds it, the entries in
// use, after the criteria header.
inline std::int64_t plain_walk(const std::filesystem::path& dir, std::string_view index_name,
                               const entry::FieldSpec& field, std::string_view text,
                               const std::vector<std::string>& header, const std::filesystem::path& report) {
    return plain_index_report(dir, index_name, text, header, report, [&](const char* r) {
        if (field_of(r, field).find(text) == std::string_view::npos) return Take::stop;
        return status_of(r) == entry::entry_status::in_use ? Take::write : Take::pass;
    });
}

// A range listing to a report file: every record's full layout written.
inline std::int64_t plain_listing(const std::filesystem::path& dat, const std::filesystem::path& report) {
    ReportOut out(report);
    return for_each_record(dat, [&](const char* r) {
        append_record_layout(out.lines, r);
        out.spill();
    });
}

// The same rows in SQLite (VELM.sqlite beside VELM.DAT, made on first use).
class SqliteCatalogue {
public:
    explicit SqliteCatalogue(const std::filesystem::path& dir) {
        const std::filesystem::path file = dir / "VELM.sqlite";
        const bool fresh = !std::filesystem::exists(file);
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite: cannot open");
        if (fresh) fill(dir / "VELM.DAT");
    }
    ~SqliteCatalogue() { sqlite3_close(db_); }
    SqliteCatalogue(const SqliteCatalogue&) = delete;
    SqliteCatalogue& operator=(const SqliteCatalogue&) = delete;

    // Rows the query returns; every row is examined.
    std::int64_t search(std::string_view needle) {
        return count_rows("SELECT rowid FROM entries WHERE status = 2 AND type LIKE '%" + std::string(needle) + "%'");
    }
    std::int64_t deleted() { return count_rows("SELECT rowid FROM entries WHERE status = 9"); }

    // Every row of a range written in the report file's full layout.
    std::int64_t listing(std::int64_t first, std::int64_t last, const std::filesystem::path& report) {
        sqlite3_stmt* q = prepare(std::string("SELECT ") + layout_columns + " FROM entries WHERE rowid BETWEEN ? AND ?");
        sqlite3_bind_int64(q, 1, first);
        sqlite3_bind_int64(q, 2, last);
        ReportOut out(report);
        return write_rows(q, out, false);
    }

    // F4's listing: every row in the order of the DESCRIPTION index
    // (ORDER BY through the index, each row fetched from the table), the
    // header and the total as the program writes them.
    std::int64_t alphabetical(const std::filesystem::path& report) {
        sqlite3_stmt* q =
            prepare(std::string("SELECT ") + layout_columns + " FROM entries INDEXED BY by_description ORDER BY description");
        ReportOut out(report);
        out.lines += "ALPHABETICAL LISTING OF ALL ENTRIES\n\n\n";
        return write_rows(q, out, true);
    }

    // F6's walk: the rows in use whose SOURCE/MFGR begins with `text`, in
    // the order of its index, after the criteria header; the total last.
    std::int64_t walk(std::string_view text, const std::vector<std::string>& header, const std::filesystem::path& report) {
        sqlite3_stmt* q = prepare(std::string("SELECT ") + layout_columns +
                                  " FROM entries INDEXED BY by_source WHERE source_mfgr >= ? AND source_mfgr < ?"
                                  " AND status = 2 ORDER BY source_mfgr");
        std::string past(text);
        past.back() = static_cast<char>(past.back() + 1);
        sqlite3_bind_text(q, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(q, 2, past.data(), static_cast<int>(past.size()), SQLITE_TRANSIENT);
        ReportOut out(report);
        for (const std::string& line : header) out.lines += line + "\n";
        return write_rows(q, out, true);
    }

private:
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &q, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
        return q;
    }
    static constexpr const char* layout_columns = "type, description, source_mfgr, year_period, note, value";

    // The rows of a query of layout_columns in the full layout; with the
    // total line after them when asked.
    static std::int64_t write_rows(sqlite3_stmt* q, ReportOut& out, bool with_total) {
        std::int64_t rows = 0;
        double total = 0;
        auto column = [&](int i) {
            return std::string_view(reinterpret_cast<const char*>(sqlite3_column_blob(q, i)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(q, i)));
        };
        while (sqlite3_step(q) == SQLITE_ROW) {
            ++rows;
            append_full_layout(out.lines, column(0), column(1), column(2), column(3), column(4), column(5));
            if (with_total) total += storage::money_value(column(5));
            out.spill();
        }
        sqlite3_finalize(q);
        if (with_total) out.lines += total_line(total) + "\n";
        return rows;
    }
    std::int64_t count_rows(const std::string& sql) {
        sqlite3_stmt* q = prepare(sql);
        std::int64_t rows = 0;
        while (sqlite3_step(q) == SQLITE_ROW) ++rows;
        sqlite3_finalize(q);
        return rows;
    }
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
    // The main file's fields as blobs of their stored bytes (blank-padded,
    // as the program compares them).
    void fill(const std::filesystem::path& dat) {
        exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
             "CREATE TABLE entries (rowid INTEGER PRIMARY KEY, type TEXT, description TEXT, source_mfgr TEXT,"
             " year_period TEXT, note TEXT, value TEXT, status INTEGER); BEGIN;");
        sqlite3_stmt* q = prepare("INSERT INTO entries VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        std::int64_t row = 0;
        for_each_record(dat, [&](const char* r) {
            namespace e = entry;
            sqlite3_bind_int64(q, 1, ++row);
            int i = 2;
            for (const e::FieldSpec* f : {&e::EntryRecord::type, &e::EntryRecord::description, &e::EntryRecord::source_mfgr,
                                          &e::EntryRecord::year_period, &e::EntryRecord::note, &e::EntryRecord::value}) {
                const std::string_view v = field_of(r, *f);
                sqlite3_bind_text(q, i++, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            }
            sqlite3_bind_int(q, 8, status_of(r));
            sqlite3_step(q);
            sqlite3_reset(q);
        });
        sqlite3_finalize(q);
        exec("COMMIT; CREATE INDEX by_description ON entries(description); CREATE INDEX by_source ON entries(source_mfgr);");
    }

    sqlite3* db_ = nullptr;
};

}  // namespace velm::bench
