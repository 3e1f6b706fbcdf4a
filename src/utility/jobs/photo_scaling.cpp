/*
 * Turns the bytes of a JPEG or PNG into an upright JPEG that fits a pixel box, and also returns
 * its pixels. scale_photo() tells the kind from the content, decodes to packed RGB, averages down
 * to the final size, turns the result by its EXIF orientation and encodes it. A JPEG is already
 * reduced while decoding, so large photos need not be unpacked in full. Failures come back as a
 * problem text, with libjpeg's errors turned into one by a jump.
 */
#include "utility/jobs/photo_scaling.hpp"

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "utility/jobs/photos.hpp"

namespace velm::utility {
namespace {

// Pixels as packed RGB, rows top to bottom.
struct Pixels {
    int width = 0;
    int height = 0;
    // Holds width * height * 3 bytes with no padding between rows: pixel (x, y) starts at (y *
    // width + x) * 3.
    std::vector<std::uint8_t> rgb;
};

// --- libjpeg, with its errors caught by a jump ------------------------------

struct JpegError {
    // Must stay the first member: jpeg_error_exit() gets a pointer to it and casts that to the
    // whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg expects this not to return, and its own version ends the process. The message is
// formatted before the jump, while the codec object still holds the error's details.
void jpeg_error_exit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, error->message);
    std::longjmp(error->jump, 1);
}

// Drops libjpeg's warnings and traces. Damage it can work around therefore does not stop the
// decoding and is not reported.
void jpeg_quiet(j_common_ptr, int) {}

// The smallest scale n/8 at which the decoded photo still covers the target.
int dct_scale(int width, int height, int target_width, int target_height) {
    // Rounded up, as libjpeg does it. For a photo of 4000 x 3000 and a target of 685 x 514, n = 1
    // gives 500 x 375, too small, and n = 2 gives 1000 x 750, which is taken. The rest of the way
    // is left to resized().
    for (int n = 1; n < 8; ++n) {
        const int w = (width * n + 7) / 8, h = (height * n + 7) / 8;
        if (w >= target_width && h >= target_height) return n;
    }
    return 8;
}

// Decodes a JPEG whose upright size must cover `fit` (w, h after rotation).
// Plain C data only between setjmp and the end: nothing with a destructor
// is skipped by the jump.
bool decode_jpeg(std::span<const std::uint8_t> bytes, int box_width, int box_height, bool turned, Pixels& out,
                 std::string& problem) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_error_exit;
    error.manager.emit_message = jpeg_quiet;
    std::uint8_t* row = nullptr;
    // Returns 0 on the first pass and 1 after a jump from jpeg_error_exit(). It is set before the
    // decompressor is created because that call can fail too.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        std::free(row);
        problem = std::string("not a readable JPEG: ") + error.message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    const int stored_w = static_cast<int>(info.image_width), stored_h = static_cast<int>(info.image_height);
    // The box applies to the upright photo, but libjpeg scales the stored one, so the sides are
    // swapped for the fit and swapped back. A stored 4000 x 3000 turned on its side fits a box of
    // 685 x 519 as 389 x 519, which makes the stored target 519 x 389.
    const int upright_w = turned ? stored_h : stored_w, upright_h = turned ? stored_w : stored_h;
    const PixelSize target = fit_in_box(upright_w, upright_h, box_width, box_height);
    const int target_w = turned ? target.height : target.width, target_h = turned ? target.width : target.height;
    info.scale_num = static_cast<unsigned>(dct_scale(stored_w, stored_h, target_w, target_h));
    info.scale_denom = 8;
    // libjpeg turns YCCK into CMYK but not CMYK into RGB, so these photos are read as four inks
    // and converted row by row below.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    const int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
    const int components = info.output_components;
    // Measured on the reduced size, not the stored one, and multiplied in 64 bits so that the
    // product cannot overflow.
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > most_photo_pixels) {
        jpeg_destroy_decompress(&info);
        problem = "too large to read";
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    row = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(w) * static_cast<std::size_t>(components)));
    while (info.output_scanline < info.output_height) {
        // Taken before the read, which moves output_scanline on to the next row.
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info, rows, 1);
        std::uint8_t* to = out.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 3;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(components);
            // An inverted ink is the light it lets through, so multiplying by the inverted black
            // gives the colour: 200 with a black of 128 becomes 200 * 128 / 255 = 100.
            if (cmyk) {
                // Adobe's CMYK JPEGs hold the inks inverted.
                for (int c = 0; c < 3; ++c) to[x * 3 + c] = static_cast<std::uint8_t>(p[c] * p[3] / 255);
            } else {
                std::memcpy(to + x * 3, p, 3);
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::free(row);
    return true;
}

// Leaves `out` untouched on failure, which jpeg_of() relies on to return an empty result.
bool encode_jpeg(const Pixels& in, int quality, std::vector<std::uint8_t>& out, std::string& problem) {
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_error_exit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        problem = std::string("could not be encoded: ") + error.message;
        return false;
    }
    jpeg_create_compress(&info);
    // libjpeg allocates the buffer and enlarges it as needed. The pointer and size are final only
    // after jpeg_finish_compress(), so they are copied out after that and the buffer is freed
    // here.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(in.width);
    info.image_height = static_cast<JDIMENSION>(in.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and would overwrite a quality set earlier, so this
    // call stands between the two.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is not const, though the compressor only reads the pixels.
        JSAMPROW rows[1] = {const_cast<std::uint8_t*>(in.rgb.data()) +
                            static_cast<std::size_t>(info.next_scanline) * static_cast<std::size_t>(in.width) * 3};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    out.assign(buffer, buffer + size);
    std::free(buffer);
    return true;
}

// --- PNG through cairo -------------------------------------------------------

struct PngSource {
    std::span<const std::uint8_t> bytes;
    // Bytes handed out so far; it stays at or below the size, so the subtraction in read_png()
    // cannot wrap.
    std::size_t at = 0;
};

cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    auto* source = static_cast<PngSource*>(closure);
    // Cairo wants the full length or an error, so a file cut short fails here instead of giving a
    // partial block.
    if (source->bytes.size() - source->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, source->bytes.data() + source->at, length);
    source->at += length;
    return CAIRO_STATUS_SUCCESS;
}

std::uint32_t big_endian(std::span<const std::uint8_t> b, std::size_t at) {
    // Widened before shifting: a byte would be promoted to int, and a high one shifted by 24 would
    // not fit. The caller makes sure that four bytes follow `at`.
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A PNG's pixels on white (transparency flattened).
bool decode_png(std::span<const std::uint8_t> bytes, Pixels& out, std::string& problem) {
    // The size from the header first: a huge PNG is refused before cairo
    // takes its pixels into memory.
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        problem = "not a readable PNG";
        return false;
    }
    // The signature takes 8 bytes and the chunk's length and type 8 more, so the width is at 16
    // and the height at 20. That is why at least 24 bytes are asked for above.
    const std::uint64_t w = big_endian(bytes, 16), h = big_endian(bytes, 20);
    if (w == 0 || h == 0 || w * h > most_photo_pixels) {
        problem = "too large to read";
        return false;
    }
    PngSource source{bytes};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_png, &source);
    // Cairo returns a surface object even on failure, so the status has to be asked, and the
    // failed surface is still released.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        problem = "not a readable PNG";
        return false;
    }
    cairo_surface_flush(surface);
    out.width = cairo_image_surface_get_width(surface);
    out.height = cairo_image_surface_get_height(surface);
    // Rows may be padded, so each one is found by the stride in bytes and not by the width.
    const int stride = cairo_image_surface_get_stride(surface);
    const bool alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
    for (int y = 0; y < out.height; ++y) {
        const auto* px = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        std::uint8_t* to = out.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) * 3;
        for (int x = 0; x < out.width; ++x) {
            const std::uint32_t p = px[x];
            // Pure red at alpha 128 is stored as 128, 0, 0; adding 255 - 128 gives 255, 127, 127.
            // A premultiplied channel is no larger than its alpha, so the sum stays within a byte.
            const unsigned a = alpha ? p >> 24 : 255;
            // Premultiplied: what the alpha leaves uncovered is white.
            to[x * 3 + 0] = static_cast<std::uint8_t>(((p >> 16) & 0xFF) + 255 - a);
            to[x * 3 + 1] = static_cast<std::uint8_t>(((p >> 8) & 0xFF) + 255 - a);
            to[x * 3 + 2] = static_cast<std::uint8_t>((p & 0xFF) + 255 - a);
        }
    }
    cairo_surface_destroy(surface);
    return true;
}

// --- scaling and turning -----------------------------------------------------

// Area averaging: every source pixel counts for the part of it that an
// output pixel covers. One axis at a time.
struct Span {
    // The first source pixel that counts; the weights belong to it and the ones right after it,
    // and add up to about 1.
    int first;
    std::vector<float> weights;
};

// From 5 pixels to 2 the scale is 2.5. The first output pixel covers 0 to 2.5 and gets the weights
// 0.4, 0.4, 0.2 from source pixel 0; the second gets 0.2, 0.4, 0.4 from pixel 2. The middle pixel
// is shared between them.
std::vector<Span> spans(int from, int to) {
    std::vector<Span> out(static_cast<std::size_t>(to));
    const double scale = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double a = i * scale, b = (i + 1) * scale;
        Span& s = out[static_cast<std::size_t>(i)];
        s.first = static_cast<int>(std::floor(a));
        // The limit of from - 1 matters at the far edge, where rounding can put b just above
        // `from` and lead to a pixel past the end.
        const int last = std::min(from - 1, static_cast<int>(std::ceil(b)) - 1);
        for (int k = s.first; k <= last; ++k) {
            const double covered = std::min<double>(k + 1, b) - std::max<double>(k, a);
            s.weights.push_back(static_cast<float>(covered / scale));
        }
    }
    return out;
}

// Each output row sums its source rows, every one averaged across first, so no half-scaled image
// is kept. A source row on the border of two output rows is averaged for both.
Pixels resized(const Pixels& in, int width, int height) {
    if (in.width == width && in.height == height) return in;
    const std::vector<Span> xs = spans(in.width, width), ys = spans(in.height, height);
    std::vector<float> sum(static_cast<std::size_t>(width) * 3);
    Pixels out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)};
    for (int y = 0; y < height; ++y) {
        const Span& sy = ys[static_cast<std::size_t>(y)];
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (std::size_t k = 0; k < sy.weights.size(); ++k) {
            const std::uint8_t* row = in.rgb.data() + static_cast<std::size_t>(sy.first + static_cast<int>(k)) *
                                                          static_cast<std::size_t>(in.width) * 3;
            for (int x = 0; x < width; ++x) {
                const Span& sx = xs[static_cast<std::size_t>(x)];
                float r = 0, g = 0, b = 0;
                const std::uint8_t* p = row + static_cast<std::size_t>(sx.first) * 3;
                for (float w : sx.weights) {
                    r += w * p[0];
                    g += w * p[1];
                    b += w * p[2];
                    p += 3;
                }
                float* s = sum.data() + static_cast<std::size_t>(x) * 3;
                s[0] += sy.weights[k] * r;
                s[1] += sy.weights[k] * g;
                s[2] += sy.weights[k] * b;
            }
        }
        // Rounded only once, after both axes, and clamped because the float weights may add up to
        // slightly more than 1.
        std::uint8_t* to = out.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        for (std::size_t i = 0; i < sum.size(); ++i)
            to[i] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[i]), 0L, 255L));
    }
    return out;
}

// EXIF orientations 2 to 8 as where an upright pixel (x, y) comes from.
Pixels turned_upright(const Pixels& in, int orientation) {
    if (orientation < 2 || orientation > 8) return in;
    // Orientations 5 to 8 include a quarter turn, so width and height change places.
    const bool swap = orientation >= 5;
    Pixels out;
    out.width = swap ? in.height : in.width;
    out.height = swap ? in.width : in.height;
    out.rgb.resize(in.rgb.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Orientation 6 on a stored 3 x 2 photo gives 2 x 3: the upright corner (0, 0) comes
            // from (0, 1), the stored bottom left, which is a clockwise quarter turn.
            int sx = x, sy = y;
            switch (orientation) {
                case 2: sx = in.width - 1 - x; break;
                case 3: sx = in.width - 1 - x, sy = in.height - 1 - y; break;
                case 4: sy = in.height - 1 - y; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = y, sy = in.height - 1 - x; break;
                case 7: sx = in.width - 1 - y, sy = in.height - 1 - x; break;
                case 8: sx = in.width - 1 - y, sy = x; break;
            }
            std::memcpy(out.rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)) * 3,
                        in.rgb.data() + (static_cast<std::size_t>(sy) * static_cast<std::size_t>(in.width) + static_cast<std::size_t>(sx)) * 3,
                        3);
        }
    }
    return out;
}

}  // namespace

// Shrinks in proportion and does not enlarge: 4000 x 3000 in 685 x 519 gives 685 x 514. A side
// that would round to 0 is kept at 1, as with 10000 x 1, which gives 685 x 1.
PixelSize fit_in_box(int width, int height, int box_width, int box_height) {
    if (width <= box_width && height <= box_height) return {width, height};
    const double scale = std::min(static_cast<double>(box_width) / width, static_cast<double>(box_height) / height);
    return {std::max(1, static_cast<int>(std::lround(width * scale))), std::max(1, static_cast<int>(std::lround(height * scale)))};
}

// Gives 1, already upright, whenever the tag is absent, out of range or cannot be reached, so a
// damaged header does not stop the photo from being shown.
int jpeg_orientation(std::span<const std::uint8_t> jpeg) {
    // Segments after SOI: FF, marker, 2-byte big-endian length (itself
    // included); APP1 holds "Exif\0\0" and a TIFF header.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        if (marker == 0xDA || length < 2) break;  // the image data begins
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // has its body at 6 and ends at 20, where the next one starts.
        const std::size_t body = at + 4, end = at + 2 + length;
        if (end > jpeg.size()) break;
        // 16 is the least that holds the length (2), the Exif mark (6) and the TIFF header (8), so
        // the header can be read without further checks. An APP1 segment with other content is
        // passed over.
        if (marker == 0xE1 && length >= 16 && std::memcmp(jpeg.data() + body, "Exif\0\0", 6) == 0) {
            const std::size_t tiff = body + 6;
            const bool little = jpeg[tiff] == 'I';
            // Reads past the segment give 0, so a wrong offset leads to a count of 0 or a tag that
            // does not match.
            auto u16 = [&](std::size_t p) -> unsigned {
                if (p + 2 > end) return 0;
                return little ? jpeg[p] | (jpeg[p + 1] << 8) : (jpeg[p] << 8) | jpeg[p + 1];
            };
            auto u32 = [&](std::size_t p) -> std::size_t {
                if (p + 4 > end) return 0;
                return little ? (std::size_t{u16(p + 2)} << 16) | u16(p) : (std::size_t{u16(p)} << 16) | u16(p + 2);
            };
            // Offsets count from the TIFF header, and the one to the first directory is in its
            // bytes 4 to 7.
            const std::size_t ifd = tiff + u32(tiff + 4);
            const unsigned count = u16(ifd);
            for (unsigned i = 0; i < count; ++i) {
                // The directory starts with a 2-byte count, followed by entries of 12 bytes each.
                const std::size_t tag = ifd + 2 + i * 12;
                if (tag + 12 > end) break;
                if (u16(tag) == 0x0112) {
                    // The value field starts at byte 8 of the entry, and a 16-bit value sits in
                    // its first two bytes in either byte order.
                    const unsigned value = u16(tag + 8);
                    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
                }
            }
            return 1;
        }
        at = end;
    }
    return 1;
}

// Gives an empty result when the pixels do not match the sizes or cannot be encoded; the reason is
// not passed on.
std::vector<std::uint8_t> jpeg_of(std::span<const std::uint8_t> rgb, int width, int height, int quality) {
    if (width < 1 || height < 1 || rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
        return {};
    const Pixels pixels{width, height, std::vector<std::uint8_t>(rgb.begin(), rgb.end())};
    std::vector<std::uint8_t> out;
    std::string problem;
    encode_jpeg(pixels, quality, out, problem);
    return out;
}

ScaledPhoto scale_photo(std::span<const std::uint8_t> bytes, int box_width, int box_height, int quality) {
    ScaledPhoto result;
    Pixels pixels;
    const std::optional<storage::PhotoKind> kind = photo_kind(std::as_bytes(bytes));
    // Stays 1 for a PNG, which is then neither swapped nor turned.
    int orientation = 1;
    if (kind == storage::PhotoKind::jpeg) {
        orientation = jpeg_orientation(bytes);
        if (!decode_jpeg(bytes, box_width, box_height, orientation >= 5, pixels, result.problem)) return result;
    } else if (kind == storage::PhotoKind::png) {
        if (!decode_png(bytes, pixels, result.problem)) return result;
    } else {
        result.problem = "neither a JPEG nor a PNG";
        return result;
    }
    const bool turned = orientation >= 5;
    // Fitted again from the decoded size, which for a JPEG is usually smaller than the stored one.
    const PixelSize upright = fit_in_box(turned ? pixels.height : pixels.width, turned ? pixels.width : pixels.height,
                                         box_width, box_height);
    // Scaled before turning, so fewer pixels are moved, which is why the sides are given in stored
    // order. A decoded 1000 x 750 with orientation 6 is scaled to 519 x 389 and turned to 389 x
    // 519.
    pixels = turned_upright(resized(pixels, turned ? upright.height : upright.width, turned ? upright.width : upright.height),
                            orientation);
    if (!encode_jpeg(pixels, quality, result.jpeg, result.problem)) return result;
    result.width = pixels.width;
    result.height = pixels.height;
    // The pixels are moved out last, once the encoder has read them.
    result.rgb = std::move(pixels.rgb);
    return result;
}

}  // namespace velm::utility
