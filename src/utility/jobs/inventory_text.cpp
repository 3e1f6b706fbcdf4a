/*
 * Measures, breaks and draws text from words that are shaped once and looked up afterwards.
 * style() comes first: it loads a font and returns the index the other calls take. width(), wrap()
 * and add() each cut their text at blanks and take the words from shape(), so measuring and
 * drawing add up the same advances. add() only collects glyphs in a batch for its style and
 * colour; nothing reaches the cairo context until flush(), which empties the batches for the next
 * page.
 */
#include "utility/jobs/inventory_text.hpp"

#include "platform/cp437.hpp"

namespace velm::utility {
namespace {

constexpr std::size_t most_shapes = 20'000;  // words kept; then they are shaped afresh

// Pango counts in 1/1024 of a point, so 11264 units give 11.0.
double points(int pango_units) { return static_cast<double>(pango_units) / PANGO_SCALE; }

}  // namespace

FastText::FastText(PangoContext* context) : context_(context) { g_object_ref(context_); }

// Only the fonts and the context are released: each scaled font belongs to its PangoFont and goes
// with it.
FastText::~FastText() {
    for (Style& s : styles_) g_object_unref(s.font);
    g_object_unref(context_);
}

int FastText::style(const char* description) {
    PangoFontDescription* desc = pango_font_description_from_string(description);
    Style s;
    s.font = pango_context_load_font(context_, desc);
    pango_font_description_free(desc);
    s.scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(s.font));
    PangoFontMetrics* metrics = pango_font_get_metrics(s.font, nullptr);
    s.ascent = points(pango_font_metrics_get_ascent(metrics));
    s.line_height = s.ascent + points(pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    styles_.push_back(std::move(s));
    const int id = static_cast<int>(styles_.size() - 1);
    // The style must already be in styles_ here, as shape() looks its font up by id. Blanks get
    // their width and glyph now, so the other methods step over them without a lookup.
    const Shape& space = shape(id, " ");
    styles_.back().space = space.width;
    styles_.back().space_glyph = space.glyphs.empty() ? 0 : space.glyphs.front().index;
    return id;
}

// Answers are kept per character, so the font is asked once for each one. Text that does not
// decode as UTF-8 counts as not covered; an empty text is covered.
bool FastText::covers(int style, std::string_view text) {
    Style& s = styles_[static_cast<std::size_t>(style)];
    while (!text.empty()) {
        const auto ch = cp437::decode_utf8(text);
        if (!ch) return false;
        text.remove_prefix(ch->length);
        auto [it, added] = s.covered.try_emplace(ch->ch, false);
        // try_emplace put false there as a placeholder; the font's real answer replaces it before
        // it is read.
        if (added) it->second = pango_font_has_char(s.font, static_cast<gunichar>(ch->ch));
        if (!it->second) return false;
    }
    return true;
}

// The key is one byte for the style followed by the word, built in key_ so that a lookup reuses
// its memory. Use the returned reference before the next call, which may move the shape to the
// newer map or drop it.
const FastText::Shape& FastText::shape(int style, std::string_view word) {
    std::string& key = key_;
    key.assign(1, static_cast<char>(style));
    key.append(word);
    if (const auto it = shapes_.find(key); it != shapes_.end()) return it->second;
    // Two generations: the words of the last one that come again are kept.
    if (const auto it = older_.find(key); it != older_.end())
        return shapes_.emplace(key, std::move(it->second)).first->second;
    // When the newer map is full it becomes the older one, and what was still in the older one is
    // dropped. A word in steady use is thus carried over rather than shaped again.
    if (shapes_.size() >= most_shapes) {
        older_ = std::move(shapes_);
        shapes_ = {};
    }
    Style& s = styles_[static_cast<std::size_t>(style)];
    PangoAnalysis analysis{};
    analysis.font = s.font;
    analysis.level = 0;
    analysis.gravity = PANGO_GRAVITY_SOUTH;
    analysis.script = PANGO_SCRIPT_LATIN;
    analysis.language = pango_language_from_string("en");
    PangoGlyphString* glyphs = pango_glyph_string_new();
    const int length = static_cast<int>(word.size());
    pango_shape_with_flags(word.data(), length, word.data(), length, &analysis, glyphs, PANGO_SHAPE_NONE);
    Shape shape;
    double x = 0;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo& g = glyphs->glyphs[i];
        const int start = glyphs->log_clusters[i];
        // Glyphs with the same log_clusters value draw the same characters together, as a ligature
        // does. A word may be broken only where a new cluster starts.
        const bool new_cluster = i == 0 || start != glyphs->log_clusters[i - 1];
        if (new_cluster) {
            shape.stops.emplace_back(static_cast<std::size_t>(start), x);
            shape.clusters.push_back({0, 0});
            // A cluster's bytes run to the start of the next one, or to the end of the word for
            // the last. In a 4-byte word with clusters at 0, 1 and 3 they take 1, 2 and 1 bytes.
            int end = length;
            for (int k = i + 1; k < glyphs->num_glyphs; ++k)
                if (glyphs->log_clusters[k] != start) {
                    end = glyphs->log_clusters[k];
                    break;
                }
            shape.clusters.back().num_bytes = end - start;
        }
        // Empty and unknown glyphs are not drawn, but their advance still counts below and their
        // cluster keeps its bytes, so the clusters still cover the whole text.
        if (g.glyph != PANGO_GLYPH_EMPTY && !(g.glyph & PANGO_GLYPH_UNKNOWN_FLAG)) {
            shape.glyphs.push_back({g.glyph, x + points(g.geometry.x_offset), points(g.geometry.y_offset)});
            ++shape.clusters.back().num_glyphs;
        }
        x += points(g.geometry.width);
    }
    shape.width = x;
    pango_glyph_string_free(glyphs);
    return shapes_.emplace(key, std::move(shape)).first->second;
}

double FastText::width(int style, std::string_view text) {
    const double space = styles_[static_cast<std::size_t>(style)].space;
    double w = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            w += space;
            ++at;
            continue;
        }
        const std::size_t end = std::min(text.find(' ', at), text.size());
        w += shape(style, text.substr(at, end - at)).width;
        at = end;
    }
    return w;
}

// Fills lines greedily. With width 50, blanks of 3 and words of 20, 25 and 10, the first two make
// a line of 48; the third would bring it to 61 and starts the next line. Blanks at the very start
// of the text keep their width.
std::vector<FastText::Line> FastText::wrap(int style, std::string_view text, double width) {
    const double space = styles_[static_cast<std::size_t>(style)].space;
    std::vector<Line> lines;
    Line line{0, 0, 0};
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t word = at;
        while (word < text.size() && text[word] == ' ') ++word;
        const double blanks = static_cast<double>(word - at) * space;
        if (word == text.size()) break;  // blanks at the end count for nothing
        const std::size_t end = std::min(text.find(' ', word), text.size());
        const Shape& s = shape(style, text.substr(word, end - word));
        at = end;
        double lead = blanks;  // blanks before the word on its line
        // An empty range means no word is on this line yet, so there is nothing to close before
        // placing this one.
        if (line.end > line.begin) {
            if (line.width + blanks + s.width <= width) {
                line.width += blanks + s.width;
                line.end = end;
                continue;
            }
            lines.push_back(line);
            line = {word, word, 0};
            lead = 0;  // blanks at a break are dropped
        }
        if (lead + s.width <= width) {
            line.width = lead + s.width;
            line.end = end;
            continue;
        }
        // A word longer than a line: broken between characters, each line
        // holding at least one.
        double from_x = 0;
        std::size_t from = 0;
        // stops[k] is where cluster k - 1 ends, so the cut falls at stops[k - 1], the last one
        // that fitted. With width 10 and five characters of 4, the stop at 12 is too far: the line
        // ends after two characters, 8 wide.
        for (std::size_t k = 1; k < s.stops.size(); ++k) {
            if (lead + s.stops[k].second - from_x <= width || s.stops[k - 1].first <= from) continue;
            line.end = word + s.stops[k - 1].first;
            line.width = lead + s.stops[k - 1].second - from_x;
            lines.push_back(line);
            from = s.stops[k - 1].first;
            from_x = s.stops[k - 1].second;
            line = {word + from, word + from, 0};
            lead = 0;
        }
        // The word's end is not among the stops, so its last cluster is tested here. In the same
        // example 20 - 8 is 12, too wide, so the fifth character gets a line of its own.
        if (lead + s.width - from_x > width && s.stops.back().first > from) {
            line.end = word + s.stops.back().first;
            line.width = lead + s.stops.back().second - from_x;
            lines.push_back(line);
            from = s.stops.back().first;
            from_x = s.stops.back().second;
            line = {word + from, word + from, 0};
            lead = 0;
        }
        line.end = end;
        line.width = lead + s.width - from_x;
    }
    // An empty or all-blank text still gives one line, of zero length.
    if (line.end > line.begin || lines.empty()) lines.push_back(line);
    return lines;
}

// A plain search, meant for few pairs of style and colour. The reference holds until a new pair
// makes batches_ grow.
FastText::Batch& FastText::batch(int style, const TextColour& colour) {
    for (Batch& b : batches_)
        if (b.style == style && b.colour.r == colour.r && b.colour.g == colour.g && b.colour.b == colour.b) return b;
    batches_.push_back({style, colour, {}, {}, {}});
    return batches_.back();
}

void FastText::add(int style, const TextColour& colour, std::string_view text, double x, double baseline) {
    Batch& b = batch(style, colour);
    const Style& s = styles_[static_cast<std::size_t>(style)];
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            b.glyphs.push_back({s.space_glyph, x, baseline});
            // One byte and one glyph. Cairo needs the clusters to add up to exactly the bytes and
            // glyphs of the batch, so utf8, glyphs and clusters must grow together.
            b.clusters.push_back({1, 1});
            b.utf8 += ' ';
            x += s.space;
            ++at;
            continue;
        }
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        const Shape& shape = this->shape(style, word);
        for (const cairo_glyph_t& g : shape.glyphs) b.glyphs.push_back({g.index, x + g.x, baseline + g.y});
        b.clusters.insert(b.clusters.end(), shape.clusters.begin(), shape.clusters.end());
        b.utf8.append(word);
        x += shape.width;
        at = end;
    }
}

void FastText::flush(cairo_t* cr) {
    for (Batch& b : batches_) {
        if (b.glyphs.empty()) continue;
        const Style& s = styles_[static_cast<std::size_t>(b.style)];
        cairo_set_scaled_font(cr, s.scaled);
        cairo_set_source_rgb(cr, b.colour.r, b.colour.g, b.colour.b);
        cairo_show_text_glyphs(cr, b.utf8.data(), static_cast<int>(b.utf8.size()), b.glyphs.data(),
                               static_cast<int>(b.glyphs.size()), b.clusters.data(), static_cast<int>(b.clusters.size()),
                               static_cast<cairo_text_cluster_flags_t>(0));
        // Clearing keeps the memory and the batch itself, so the next page fills the same ones.
        b.utf8.clear();
        b.glyphs.clear();
        b.clusters.clear();
    }
}

}  // namespace velm::utility
