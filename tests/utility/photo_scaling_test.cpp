// Photos made ready for print: the size a box gives, EXIF orientations
// turned upright, PNG transparency on white, bad files told apart.
#include <gtest/gtest.h>

#include "photo_fixture.hpp"
#include "utility/jobs/photo_scaling.hpp"

namespace velm {
namespace {

using utility::fit_in_box;
using utility::scale_photo;

// The span only points into the string, so the string must outlive its use; the tests below pass
// strings that are still held in variables.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Both sides are scaled by the smaller of the two ratios. For 2048x1536 in 685x519 the width's
// ratio, 685/2048, is the smaller, and 1536 times it is 513.75, rounded to 514. Turned to
// portrait, 519/2048 decides and 1536 gives 389.
TEST(PhotoScaling, APhotoFillsItsBoxKeepingItsShapeAndIsNeverEnlarged) {
    struct Case {
        int w, h, box_w, box_h, want_w, want_h;
    } cases[] = {
        {2048, 1536, 685, 519, 685, 514},  // landscape, the width decides
        {1536, 2048, 685, 519, 389, 519},  // portrait, the height decides
        {300, 200, 685, 519, 300, 200},    // smaller than the box: as it is
        {5000, 10, 685, 519, 685, 1},      // never thinner than a pixel
    };
    for (const Case& c : cases) {
        const utility::PixelSize s = fit_in_box(c.w, c.h, c.box_w, c.box_h);
        EXPECT_EQ(s.width, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.want_h) << c.w << "x" << c.h;
    }
}

TEST(PhotoScaling, TheCamerasOrientationTurnsThePhotoUpright) {
    // Orientation 1 is the file without an EXIF segment, since test_jpeg adds one only from 2 up,
    // so this also checks the value given when none is there.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string jpeg = testing::test_jpeg(400, 300, 1, orientation);
        EXPECT_EQ(utility::jpeg_orientation(bytes_of(jpeg)), orientation);
        const utility::ScaledPhoto p = scale_photo(bytes_of(jpeg), 200, 200);
        ASSERT_TRUE(p.ok()) << p.problem;
        // Orientations 5 to 8 swap the sides: the 400x300 picture stands as 300x400 and fits the
        // 200x200 box as 150x200.
        const bool turned = orientation >= 5;
        EXPECT_EQ(p.width, turned ? 150 : 200) << "orientation " << orientation;
        EXPECT_EQ(p.height, turned ? 200 : 150) << "orientation " << orientation;
        EXPECT_EQ(p.rgb.size(), static_cast<std::size_t>(p.width * p.height * 3));
        EXPECT_GT(p.jpeg.size(), 100u);
    }
}

TEST(PhotoScaling, ALargeJpegIsDecodedAtAScaleAndComesOutAtTheBoxSize) {
    const std::string jpeg = testing::test_jpeg(2048, 1536);
    const utility::ScaledPhoto p = scale_photo(bytes_of(jpeg), 685, 519);
    ASSERT_TRUE(p.ok()) << p.problem;
    EXPECT_EQ(p.width, 685);
    EXPECT_EQ(p.height, 514);
    // The scaled JPEG decodes to the same size.
    const utility::ScaledPhoto again = scale_photo(p.jpeg, 2000, 2000);
    // The 2000x2000 box is larger than the photo and nothing is enlarged, so these are the sizes
    // stored in the JPEG itself.
    EXPECT_EQ(again.width, 685);
    EXPECT_EQ(again.height, 514);
}

TEST(PhotoScaling, APngsTransparencyIsWhite) {
    const std::string png = testing::test_png(64, 48);
    // The box is the picture's own size, so pixels stay in place: the first one lies in the
    // transparent quarter, the last one outside it.
    const utility::ScaledPhoto p = scale_photo(bytes_of(png), 64, 48);
    ASSERT_TRUE(p.ok()) << p.problem;
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.rgb[0], 255);
    EXPECT_EQ(p.rgb[1], 255);
    EXPECT_EQ(p.rgb[2], 255);
    const std::size_t opaque = (47 * 64 + 63) * 3;  // the bottom right pixel
    // Guards against a result that is white all over, which would pass the three checks above.
    EXPECT_NE(p.rgb[opaque] + p.rgb[opaque + 1] + p.rgb[opaque + 2], 3 * 255);
}

// The kind is told from the first bytes, so a cut file is still named as the JPEG or PNG it began
// as. The last case ends just after the header's width and height, so it can only be refused for
// its size before any pixels are decoded.
TEST(PhotoScaling, AFileThatIsNoPhotoSaysWhy) {
    const std::string good = testing::test_jpeg(64, 48);
    struct Case {
        std::string bytes;
        std::string_view problem;
    } cases[] = {
        {"not a photo at all", "neither a JPEG nor a PNG"},
        {good.substr(0, 40), "not a readable JPEG"},
        {testing::test_png(8, 8).substr(0, 30), "not a readable PNG"},
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\x01\0\0\0\x01\0\0", 24), "too large to read"},
    };
    for (const Case& c : cases) {
        const utility::ScaledPhoto p = scale_photo(bytes_of(c.bytes), 100, 100);
        EXPECT_FALSE(p.ok());
        // Only the beginning is compared, which leaves room for a problem text that goes on with
        // details.
        EXPECT_EQ(p.problem.substr(0, c.problem.size()), c.problem);
    }
}

}  // namespace
}  // namespace velm
