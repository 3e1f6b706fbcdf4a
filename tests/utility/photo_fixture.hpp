#pragma once
// Photos made for the tests: a picture of soft gradients and discs (so that
// a JPEG of it is about as large as a photo's), as a JPEG, optionally with
// an EXIF orientation, or as a PNG with a transparent corner.
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "utility/jobs/photo_scaling.hpp"

namespace velm::testing {

inline std::vector<std::uint8_t> test_pixels(int width, int height, unsigned seed = 1) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    const double cx = width * (0.3 + 0.05 * (seed % 7)), cy = height * 0.55, r = std::min(width, height) * 0.3;
    std::uint32_t noise = seed * 2654435761u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double d = std::hypot(x - cx, y - cy) / r;
            const double shade = d < 1 ? 1 - 0.5 * d * d : 0.25 + 0.35 * y / height;
            const int grain = static_cast<int>(noise >> 28) - 8;
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
            p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(90 + 150 * shade) + grain, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(60 + 120 * shade * (0.8 + 0.02 * (seed % 9))) + grain, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(40 + 80 * (1 - shade)) + grain, 0, 255));
        }
    }
    return rgb;
}

// A JPEG of the test picture; with an orientation (2 to 8), an EXIF segment
// saying so is put after the start marker.
inline std::string test_jpeg(int width, int height, unsigned seed = 1, int orientation = 1) {
    const std::vector<std::uint8_t> jpeg = utility::jpeg_of(test_pixels(width, height, seed), width, height, 85);
    std::string bytes(jpeg.begin(), jpeg.end());
    if (orientation > 1) {
        // APP1: "Exif\0\0", a little-endian TIFF header, one IFD entry.
        std::string exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
        exif += static_cast<char>(orientation);
        exif += std::string("\0\0\0\0\0\0\0", 7);
        const std::size_t length = exif.size() + 2;
        const std::string segment = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + exif;
        bytes.insert(2, segment);
    }
    return bytes;
}

inline cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A PNG of the test picture with its top left quarter transparent.
inline std::string test_png(int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    const std::vector<std::uint8_t> rgb = test_pixels(width, height, 3);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
            const bool clear = x < width / 2 && y < height / 2;
            reinterpret_cast<std::uint32_t*>(data + y * stride)[x] =
                clear ? 0u : 0xFF000000u | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
    cairo_surface_mark_dirty(s);
    std::string png;
    cairo_surface_write_to_png_stream(s, append_png, &png);
    cairo_surface_destroy(s);
    return png;
}

}  // namespace velm::testing
