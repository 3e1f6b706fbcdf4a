#pragma once
// Export of a catalogue to a spreadsheet file: a header row of the
// catalogue's own field labels (catalogue_columns.hpp), then one row per
// entry in entry order: its number (bare), by which an import of the file
// updates it; every field of the levels the catalogue has, as UTF-8 without
// its filling blanks, quoted; the sums of money (VALUE and ORIG COST) as
// plain decimals, bare, when they are numbers; the status "saved" or
// "deleted". Free slots and records with a status word of neither kind are
// left out.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"
#include "utility/jobs/catalogue_facts.hpp"

namespace velm::utility {

struct ExportOptions {
    bool all = false;  // the deleted entries too
    // Called now and then with the share done (0..1); false stops the export.
    std::function<bool(double fraction)> progress;
};

enum class ExportOutcome {
    done,
    no_catalogue,  // there is no main file: nothing written
    stopped,       // the progress callback said stop: the file is left empty
    catalogue_file_name,  // the name is one a catalogue's files take: nothing written
};

struct ExportResult {
    ExportOutcome outcome = ExportOutcome::done;
    std::uint64_t saved = 0;     // rows of saved entries written
    std::uint64_t deleted = 0;   // rows of deleted entries written
    std::uint64_t left_out = 0;  // deleted entries left out (without `all`)
    std::uint64_t other = 0;     // records with another status word, left out
    std::size_t columns = 0;
    std::uint64_t bytes = 0;
};

// True when the file's extension is one the files of a catalogue have (DAT,
// DA2, DA3, PTO, NDX, LCK, RST): a spreadsheet written there would put an
// end to a catalogue, this one's or another's.
bool names_catalogue_file(std::string_view host_path);

// Writes the catalogue named in the settings file into the spreadsheet file
// at `host_path` (replacing it; never a file names_catalogue_file names). Throws Failure when a file cannot be read or
// written; the spreadsheet file is then left empty, never half written.
ExportResult export_catalogue(platform::FileSystem& fs, std::string_view host_path, const ExportOptions& options = {});

// The text of a stored field as the spreadsheet holds it: trailing blanks
// (and the zero bytes of a never-written field) dropped, code page 437 as
// UTF-8.
std::string field_utf8(std::string_view stored);

}  // namespace velm::utility
