#pragma once
// The inventory for the insurer as a PDF (cairo and pango, set in DejaVu
// Sans) or as an HTML page with a print stylesheet and its photos in a
// folder beside it (NAME-photos/). Both hold a cover (the catalogue, the
// date, the number of items and the totals), a summary by TYPE with a bar
// chart of value (the largest ten, then "other"), the items in TYPE then
// DESCRIPTION order with every non-empty field and the photos, a running
// total on every page and a grand total at the end. Photos are scaled down
// to at most 300 dpi at their printed size. Pages are written as they are
// made: the PDF is laid out twice, once to count its pages ("page n of m")
// and once to draw them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/paper.hpp"
#include "utility/jobs/inventory.hpp"
#include "utility/jobs/photo_scaling.hpp"
#include "utility/jobs/safe_output.hpp"

namespace velm::utility {

enum class InventoryFormat { pdf, html };

// The format a file name asks for by its extension (.pdf, .html, .htm, any
// case); nothing for another.
std::optional<InventoryFormat> inventory_format(std::string_view host_path);

// The folder of the HTML page's photos: "inventory.html" gives
// "inventory-photos".
std::string html_photo_folder(std::string_view host_path);

struct InventoryOptions {
    std::string type_prefix;  // code page 437: only the entries whose TYPE starts with it
    platform::Paper paper = platform::Paper::a4;
    std::string date;         // as the report shows it; empty: today
    // Called now and then with the share done (0..1); false stops the work
    // (the file is then left as it was).
    std::function<bool(double fraction)> progress;
};

enum class InventoryOutcome {
    done,
    no_catalogue,         // there is no main file: nothing written
    stopped,              // the progress callback said stop: nothing written
    refused,              // a file of a catalogue, or one of its names: nothing written (see refusal)
    unknown_format,       // the name ends in neither .pdf nor .html
};

struct InventoryResult {
    InventoryOutcome outcome = InventoryOutcome::done;
    OutputRefusal refusal = OutputRefusal::none;
    InventoryTotals totals;
    std::uint64_t pages = 0;   // of the PDF (0 for HTML: the browser paginates)
    std::uint64_t bytes = 0;   // of the file, and for HTML of its photos too
    std::uint64_t photos = 0;  // photos shown
    std::vector<std::string> photo_problems;  // "PHOTOS\VELM-3.JPG: not a readable JPEG"
};

// Writes the inventory of the catalogue named in the settings file to
// `host_path` (replacing it whole, as safe_output.hpp writes; the HTML
// page's photos the same way, each). Throws Failure when a file cannot be
// read or written; the target is then as it was.
InventoryResult write_inventory(platform::FileSystem& fs, std::string_view host_path, const InventoryOptions& options);

// --- the parts, for the writers ------------------------------------------------

// Photos are printed in boxes of this size (millimetres), at most 300 dpi.
inline constexpr double photo_box_width_mm = 58;
inline constexpr double photo_box_height_mm = 44;
inline constexpr int photo_dpi = 300;
int photo_box_pixels(double mm);

// The chart's bars: the types of the largest value, at most ten, then one
// "other" for the rest (when there is a rest).
struct ChartBar {
    std::string label;
    std::uint64_t items = 0;
    double value = 0;
    bool other = false;
};
std::vector<ChartBar> chart_bars(const InventoryTotals& totals, std::size_t most = 10);

// The share of the whole a value is, as shown: "12.5%" ("0.0%" for a
// whole of 0).
std::string share_text(double value, double whole);

// The mark of a sum of money that is not a number, and what it means.
inline constexpr std::string_view not_a_number_mark = "\u2020";
std::string not_numbers_text(std::uint64_t count);


// The writers; `inventory` is read, `out` written (not committed).
struct WriterContext {
    platform::FileSystem& fs;
    Inventory& inventory;
    const storage::CatalogueNames& names;
    const InventoryOptions& options;
    std::string date;
    InventoryResult& result;
    // The share of the writing done (0..1); false: stop.
    std::function<bool(double)> progress;
};
// A photo read and scaled for its printed box (at most 300 dpi); one that
// cannot be read (missing, too large, not a photo) is added to the
// result's photo problems and comes back with its problem.
ScaledPhoto photo_for_print(WriterContext& context, const storage::PhotoFile& photo);

// Both return false when stopped.
bool write_inventory_pdf(WriterContext& context, SafeOutput& out);
bool write_inventory_html(WriterContext& context, SafeOutput& out, std::string_view host_path);

}  // namespace velm::utility
