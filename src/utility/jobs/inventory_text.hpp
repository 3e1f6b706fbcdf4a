#pragma once
// Text set quickly for pages of many short fields: every word shaped by
// pango (HarfBuzz) once and kept, lines broken at blanks from the words'
// widths, and the glyphs of a style gathered and drawn in one cairo call.
// A page of items then costs a few lookups a word where a pango layout per
// field would shape and break every text again; and the same text measures
// the same each time, so the pages can be counted before they are drawn.
// Texts with a character the style's font lacks are left to pango layouts
// (covers() tells).
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velm::utility {

struct TextColour {
    double r, g, b;
};

class FastText {
public:
    explicit FastText(PangoContext* context);
    ~FastText();
    FastText(const FastText&) = delete;
    FastText& operator=(const FastText&) = delete;

    // A style from a pango font description ("DejaVu Sans Bold 11").
    int style(const char* description);
    double ascent(int style) const { return styles_[static_cast<std::size_t>(style)].ascent; }
    double line_height(int style) const { return styles_[static_cast<std::size_t>(style)].line_height; }

    // True when the style's font has a glyph for every character.
    bool covers(int style, std::string_view text);

    // The width of a text on one line.
    double width(int style, std::string_view text);

    // The lines a text takes in `width`: broken at blanks, a word too long
    // for a line broken between characters; blanks at a break dropped.
    struct Line {
        std::size_t begin, end;  // bytes of the text
        double width;
    };
    std::vector<Line> wrap(int style, std::string_view text, double width);

    // Adds the glyphs of a text, its baseline starting at (x, baseline).
    void add(int style, const TextColour& colour, std::string_view text, double x, double baseline);

    // Draws what was added, one call a style and colour, and forgets it.
    void flush(cairo_t* cr);

private:
    struct Shape {
        std::vector<cairo_glyph_t> glyphs;  // x, y from the word's start and baseline
        std::vector<cairo_text_cluster_t> clusters;
        std::vector<std::pair<std::size_t, double>> stops;  // (byte, x) where a word may be broken
        double width = 0;
    };
    struct Style {
        PangoFont* font = nullptr;
        cairo_scaled_font_t* scaled = nullptr;
        double ascent = 0, line_height = 0, space = 0;
        unsigned long space_glyph = 0;
        std::unordered_map<char32_t, bool> covered;
    };
    struct Batch {
        int style;
        TextColour colour;
        std::string utf8;
        std::vector<cairo_glyph_t> glyphs;
        std::vector<cairo_text_cluster_t> clusters;
    };
    const Shape& shape(int style, std::string_view word);
    Batch& batch(int style, const TextColour& colour);

    PangoContext* context_;
    std::vector<Style> styles_;
    std::unordered_map<std::string, Shape> shapes_, older_;
    std::string key_;
    std::vector<Batch> batches_;
};

}  // namespace velm::utility
