// The inventory for the insurer at scale.
//
//   inventory_bench [--folder BASE] [ENTRIES ...] [--photos N ...]
//       (default: 10000 and 100000 entries without photos, then 100 and 1000
//       entries each with a 3-megapixel JPEG)
//
// For each catalogue (made first, COLLECTOR level, see catalogue_generator)
// it measures in the same run:
//   - the anchor: a plain read of the main file (the least reading costs);
//   - the anchor: cairo writing a PDF of as many pages, each item one line of
//     its TYPE, DESCRIPTION and VALUE set with cairo's own text call (no
//     layout, no fields, no cover or chart): what the PDF output alone costs;
//   - with photos, the anchor: every photo decoded whole by libjpeg (what
//     showing the photos costs at the least without decoding at a scale);
//   - the inventory itself (velm-utility --inventory's job), in a child
//     process so that its peak memory is its own;
// and prints one table row. The folders are removed afterwards.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
// jpeglib.h needs FILE declared first.
#include <cstdio>
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue_generator.hpp"
#include "child_run.hpp"
#include "platform/file_system.hpp"
#include "utility/jobs/inventory.hpp"
#include "utility/jobs/inventory_writers.hpp"
#include "utility/photo_fixture.hpp"

namespace {

using velm::bench::Clock;
using velm::bench::ChildRun;
using velm::bench::plain_read;
using velm::bench::seconds_since;

cairo_status_t discard(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

// The same pages drawn the plainest way cairo has.
double cairo_anchor(const std::string& folder, std::uint64_t pages) {
    auto fs = velm::platform::make_host_file_system(folder);
    velm::utility::Inventory inventory(*fs);
    const auto t = Clock::now();
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(discard, nullptr, 595, 842);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 9);
    const std::uint64_t n = inventory.size();
    const std::uint64_t item_pages = pages > 2 ? pages - 2 : 1;
    const std::uint64_t per_page = (n + item_pages - 1) / item_pages;
    for (std::uint64_t i = 0; i < n; ++i) {
        const velm::utility::InventoryItem item = inventory.item(i);
        const std::string line = item.type + "  " + item.description + "  " + item.value_text;
        cairo_move_to(cr, 50, 60 + static_cast<double>(i % per_page) * 60);
        cairo_show_text(cr, line.c_str());
        if (i % per_page == per_page - 1 || i + 1 == n) cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return seconds_since(t);
}

double decode_anchor(const std::vector<std::string>& photos) {
    const auto t = Clock::now();
    std::vector<unsigned char> row;
    for (const std::string& path : photos) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, bytes.data(), bytes.size());
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        row.resize(info.output_width * static_cast<unsigned>(info.output_components));
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[1] = {row.data()};
            jpeg_read_scanlines(&info, rows, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
    }
    return seconds_since(t);
}

ChildRun inventory_in_child(const std::string& folder) {
    return velm::bench::run_in_child([&] {
        auto fs = velm::platform::make_host_file_system(folder);
        velm::utility::InventoryOptions options;
        return velm::utility::write_inventory(*fs, "INVENTORY.PDF", options).outcome == velm::utility::InventoryOutcome::done;
    });
}

// Photos for every entry: ten different 3-megapixel JPEGs (2048 x 1536),
// linked under every entry's name.
std::vector<std::string> add_photos(const std::string& folder, std::uint32_t entries) {
    std::filesystem::create_directories(folder + "/PHOTOS");
    std::vector<std::string> originals, photos;
    for (unsigned k = 0; k < 10; ++k) {
        originals.push_back(folder + "/original-" + std::to_string(k) + ".jpg");
        std::ofstream(originals.back(), std::ios::binary) << velm::testing::test_jpeg(2048, 1536, k + 1);
    }
    for (std::uint32_t n = 1; n <= entries; ++n) {
        photos.push_back(folder + "/PHOTOS/VELM-" + std::to_string(n) + ".JPG");
        std::filesystem::create_hard_link(originals[n % originals.size()], photos.back());
    }
    return photos;
}

void row(const std::string& base, std::uint32_t n, bool photos) {
    const std::string folder = base + "-" + std::to_string(n) + (photos ? "-photos" : "");
    std::filesystem::create_directories(folder);
    velm::bench::make_catalogue(folder, n);
    const std::vector<std::string> photo_files = photos ? add_photos(folder, n) : std::vector<std::string>{};
    plain_read(folder + "/VELM.DAT");  // in the page cache, as after the catalogue program
    const double read = plain_read(folder + "/VELM.DAT");
    const ChildRun run = inventory_in_child(folder);
    auto fs = velm::platform::make_host_file_system(folder);
    std::uint64_t pages = 0;
    {
        std::FILE* info = ::popen(("pdfinfo '" + folder + "/INVENTORY.PDF' 2>/dev/null").c_str(), "r");
        char line[256];
        while (info && std::fgets(line, sizeof line, info))
            if (std::sscanf(line, "Pages: %lu", &pages) == 1) break;
        if (info) ::pclose(info);
    }
    const double mb = run.ok ? static_cast<double>(std::filesystem::file_size(folder + "/INVENTORY.PDF")) / 1e6 : 0;
    const double cairo = cairo_anchor(folder, pages);
    const double decode = photos ? decode_anchor(photo_files) : 0;
    std::printf("%9u %7zu %9.3f %9.3f %9.3f %11.3f %9.1f %9.2f %7lu %8.1f %8.0f%s\n", n, photo_files.size(), read, cairo,
                decode, run.wall, run.wall / cairo, photos ? run.wall / decode : 0.0, pages, mb, run.peak_mb,
                run.ok ? "" : "  (inventory FAILED)");
    std::fflush(stdout);
    std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::uint32_t> plain, with_photos;
    std::string base = std::filesystem::temp_directory_path() / ("velm-inventory-bench-" + std::to_string(::getpid()));
    bool photos_next = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--folder" && i + 1 < argc) base = argv[++i];
        else if (a == "--photos") photos_next = true;
        else (photos_next ? with_photos : plain).push_back(static_cast<std::uint32_t>(std::strtoul(a.c_str(), nullptr, 10)));
    }
    if (plain.empty() && with_photos.empty()) {
        plain = {10'000, 100'000};
        with_photos = {100, 1'000};
    }
    std::printf("%9s %7s %9s %9s %9s %11s %9s %9s %7s %8s %8s\n", "entries", "photos", "read s", "cairo s", "decode s",
                "inventory s", "inv/", "inv/", "pages", "PDF MB", "peak MB");
    std::printf("%9s %7s %9s %9s %9s %11s %9s %9s\n", "", "", "(anchor)", "(anchor)", "(anchor)", "", "cairo", "decode");
    for (std::uint32_t n : plain) row(base, n, false);
    for (std::uint32_t n : with_photos) row(base, n, true);
    return 0;
}
