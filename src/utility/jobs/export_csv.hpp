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
#include "utility/jobs/safe_output.hpp"

namespace velm::utility {

struct ExportOptions {
    CatalogueChoice catalogue;  // the one the settings name when empty
    bool all = false;  // the deleted entries too
    // Called now and then with the share done (0..1); false stops the export.
    std::function<bool(double fraction)> progress;
};

enum class ExportOutcome {
    done,
    no_catalogue,  // there is no main file: nothing written
    stopped,       // the progress callback said stop: nothing written
    refused,       // the target is a catalogue's file by name or identity (see `refusal`): nothing written
};

struct ExportResult {
    ExportOutcome outcome = ExportOutcome::done;
    std::uint64_t saved = 0;     // rows of saved entries written
    std::uint64_t deleted = 0;   // rows of deleted entries written
    std::uint64_t left_out = 0;  // deleted entries left out (without `all`)
    std::uint64_t other = 0;     // records with another status word, left out
    std::size_t columns = 0;
    std::uint64_t bytes = 0;
    OutputRefusal refusal = OutputRefusal::none;
};

// Writes the catalogue named in the settings file into the spreadsheet file
// at `host_path`, replacing it whole (safe_output.hpp: never a file of a
// catalogue). Throws Failure when a file cannot be read or written; an older
// spreadsheet file of that name is then as it was.
ExportResult export_catalogue(platform::FileSystem& fs, std::string_view host_path, const ExportOptions& options = {});

// The text of a stored field as the spreadsheet holds it: trailing blanks
// (and the zero bytes of a never-written field) dropped, code page 437 as
// UTF-8.
std::string field_utf8(std::string_view stored);

}  // namespace velm::utility
