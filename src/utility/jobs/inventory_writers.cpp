/*
 * Runs an inventory job from the output's name to the finished file, and holds the small helpers
 * its writers share. write_inventory() checks the name, reads the catalogue, opens the output, and
 * hands both to the PDF or HTML writer in one WriterContext. Each step that cannot go on returns
 * early with its outcome, and the output is committed only after the writer has finished. The
 * writers report back through the result the context refers to.
 */
#include "utility/jobs/inventory_writers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "errors/failure.hpp"
#include "platform/clock.hpp"
#include "utility/jobs/export_csv.hpp"
#include "utility/jobs/report_text.hpp"

namespace velm::utility {
namespace {

// Reading fills the first tenth and writing the rest: a reading half done shows 0.05, a writing
// half done 0.1 + 0.5 * 0.9 = 0.55.
constexpr double reading_share = 0.1;  // of the progress bar
constexpr std::uint64_t most_photo_bytes = 256ull << 20;

std::string extension_of(std::string_view path) {
    // Only the last part of the path is searched, so a dot in a folder's name does not pass for an
    // extension.
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string() : upper(name.substr(dot + 1));
}

}  // namespace

std::optional<InventoryFormat> inventory_format(std::string_view host_path) {
    const std::string extension = extension_of(host_path);
    if (extension == "PDF") return InventoryFormat::pdf;
    if (extension == "HTML" || extension == "HTM") return InventoryFormat::html;
    return std::nullopt;
}

std::string html_photo_folder(std::string_view host_path) {
    const std::size_t slash = host_path.find_last_of('/');
    const std::size_t dot = host_path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "out.d/report" gives "out.d/report-photos".
    const std::size_t stem = dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) ? host_path.size() : dot;
    return std::string(host_path.substr(0, stem)) + "-photos";
}

// Rounded down so the density stays within photo_dpi: 58 mm gives 685 pixels, 44 mm gives 519.
int photo_box_pixels(double mm) { return static_cast<int>(std::floor(mm / 25.4 * photo_dpi)); }

std::vector<ChartBar> chart_bars(const InventoryTotals& totals, std::size_t most) {
    std::vector<const TypeTotal*> types;
    for (const TypeTotal& t : totals.types) types.push_back(&t);
    // By value, the largest first; equal values keep the TYPE order.
    std::stable_sort(types.begin(), types.end(), [](const TypeTotal* a, const TypeTotal* b) { return a->value > b->value; });
    std::vector<ChartBar> bars;
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (i < most) {
            bars.push_back({types[i]->type, types[i]->items, types[i]->value, false});
            continue;
        }
        // The first type past the limit opens the "other" bar and the later ones add to it. Twelve
        // types with a limit of 10 give 11 bars; ten types give 10.
        if (i == most) bars.push_back({"other", 0, 0, true});
        bars.back().items += types[i]->items;
        bars.back().value += types[i]->value;
    }
    return bars;
}

std::string share_text(double value, double whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", whole > 0 ? 100.0 * value / whole : 0.0);
    return text;
}

std::string not_numbers_text(std::uint64_t count) {
    return grouped(count) + (count == 1 ? " sum of money is" : " sums of money are") +
           " not a number: listed as typed, marked " + std::string(not_a_number_mark) + ", counted as 0.";
}

ScaledPhoto photo_for_print(WriterContext& context, const storage::PhotoFile& photo) {
    ScaledPhoto scaled;
    std::vector<std::uint8_t> bytes;
    try {
        auto file = context.fs.open(photo.path(), platform::OpenMode::read_only);
        const std::uint64_t size = file->size();
        if (size > most_photo_bytes) {
            scaled.problem = "too large to read";
        } else {
            bytes.resize(static_cast<std::size_t>(size));
            // Cut to what was really read, in case the file gave fewer bytes than its size.
            bytes.resize(file->read_at(0, std::as_writable_bytes(std::span(bytes))));
        }
    } catch (const Failure& f) {
        scaled.problem = std::string(error_words(f.number));
    }
    // scale_photo() replaces the whole result, so it must not run after a failed read, whose
    // problem would be lost.
    if (scaled.ok()) scaled = scale_photo(bytes, photo_box_pixels(photo_box_width_mm), photo_box_pixels(photo_box_height_mm));
    if (!scaled.ok()) context.result.photo_problems.push_back(photo.path() + ": " + scaled.problem);
    return scaled;
}

InventoryResult write_inventory(platform::FileSystem& fs, std::string_view host_path, const InventoryOptions& options) {
    InventoryResult result;
    const std::optional<InventoryFormat> format = inventory_format(host_path);
    // Tested before the format, so a catalogue's file is refused as such whatever its extension.
    if (names_catalogue_file(host_path)) {
        result.outcome = InventoryOutcome::refused;
        result.refusal = OutputRefusal::catalogue_name;
    } else if (!format) {
        result.outcome = InventoryOutcome::unknown_format;
    }
    if (result.outcome != InventoryOutcome::done) return result;

    InventoryReadOptions read;
    read.type_prefix = options.type_prefix;
    if (options.progress) read.progress = [&](double f) { return options.progress(f * reading_share); };
    Inventory inventory(fs, read);
    result.totals = inventory.totals();
    if (!inventory.catalogue()) result.outcome = InventoryOutcome::no_catalogue;
    else if (inventory.stopped()) result.outcome = InventoryOutcome::stopped;
    if (result.outcome != InventoryOutcome::done) return result;

    // Held in an optional so that a refusal is caught here while the output outlives the try
    // block. Other exceptions go on to the caller.
    std::optional<SafeOutput> output;
    try {
        output.emplace(fs, host_path, &inventory.names());
    } catch (const OutputRefused& refused) {
        result.outcome = InventoryOutcome::refused;
        result.refusal = refused.why;
        return result;
    }
    SafeOutput& out = *output;
    // The date is settled once, so a run past midnight shows the same one throughout. Without a
    // callback the progress function returns true, which means go on.
    WriterContext context{fs, inventory, inventory.names(), options, options.date.empty() ? platform::local_date_text() : options.date, result,
                          [&](double f) { return !options.progress || options.progress(reading_share + f * (1 - reading_share)); }};
    const bool written = *format == InventoryFormat::pdf ? write_inventory_pdf(context, out)
                                                         : write_inventory_html(context, out, host_path);
    if (!written) {
        result.outcome = InventoryOutcome::stopped;
        return result;
    }
    out.commit();
    // Added, not assigned, so bytes the writer has already counted in the result stay in.
    result.bytes += out.written();
    // The answer is ignored: the file is already in place and there is nothing left to stop.
    if (options.progress) options.progress(1.0);
    return result;
}

}  // namespace velm::utility
