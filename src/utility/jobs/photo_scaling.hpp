#pragma once
// Photos made ready for a printed report: read (JPEG through libjpeg-turbo,
// PNG through cairo), turned upright as the camera's EXIF orientation says,
// scaled down to fit a box of pixels (never up), and encoded as a JPEG of
// that size. A JPEG is decoded at a reduced scale where the box is much
// smaller than the photo, so a large photo costs little time and memory.
#include <cstdint>
#include <span>
#include <string>
#include <vector>


namespace velm::utility {

// The most pixels a photo may have; a larger PNG is refused unread (its
// pixels would take too much memory), a larger JPEG decoded at a scale.
inline constexpr std::uint64_t most_photo_pixels = 40'000'000;

struct ScaledPhoto {
    int width = 0;   // pixels, upright
    int height = 0;
    std::vector<std::uint8_t> rgb;    // width * height * 3 bytes, rows top to bottom
    std::vector<std::uint8_t> jpeg;   // the same pixels as a JPEG
    std::string problem;              // why the photo could not be used; empty when it could
    bool ok() const { return problem.empty(); }
};

// The size a photo of `width` x `height` pixels takes in a box of `box_width`
// x `box_height`: as large as fits, its shape kept, never larger than itself.
struct PixelSize {
    int width;
    int height;
};
PixelSize fit_in_box(int width, int height, int box_width, int box_height);

// The EXIF orientation (1 to 8) in a JPEG's APP1 segment; 1 when none.
int jpeg_orientation(std::span<const std::uint8_t> jpeg);

// Pixels (packed RGB rows, top to bottom) as a JPEG; empty when libjpeg
// refuses them.
std::vector<std::uint8_t> jpeg_of(std::span<const std::uint8_t> rgb, int width, int height, int quality = 85);

// Reads a photo's bytes (a JPEG or a PNG, told apart by their first bytes)
// and scales it to fit the box. Never throws for a bad photo: `problem`
// says what is wrong.
ScaledPhoto scale_photo(std::span<const std::uint8_t> bytes, int box_width, int box_height, int quality = 85);

}  // namespace velm::utility
