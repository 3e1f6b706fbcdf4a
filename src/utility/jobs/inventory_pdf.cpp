// The inventory as a PDF: cairo draws, pango sets the text in DejaVu Sans.
// The document is composed twice by the same code: first only measured, to
// count the pages, then drawn, each page written to the file as it is done.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "errors/failure.hpp"
#include "utility/jobs/inventory_text.hpp"
#include "utility/jobs/inventory_writers.hpp"
#include "utility/jobs/photo_scaling.hpp"
#include "utility/jobs/report_text.hpp"

namespace velm::utility {
namespace {

constexpr double mm = 72.0 / 25.4;  // points in a millimetre

using Colour = TextColour;
// The channels run from 0 to 1, the range cairo_set_source_rgb takes; RichText::add scales them to
// pango's 16 bits.
constexpr Colour ink{0.11, 0.12, 0.14};
constexpr Colour muted{0.40, 0.43, 0.48};
constexpr Colour hairline{0.80, 0.82, 0.86};
constexpr Colour accent{0.11, 0.24, 0.40};
constexpr Colour accent_pale{0.91, 0.94, 0.97};
constexpr Colour zebra{0.965, 0.97, 0.98};
constexpr Colour bar_colour{0.23, 0.43, 0.66};
constexpr Colour other_colour{0.62, 0.67, 0.73};
constexpr Colour mark_colour{0.72, 0.16, 0.10};
constexpr Colour white{1, 1, 1};

// Page geometry, in points.
constexpr double margin_x = 18 * mm;
// The top and bottom margins also hold the running header and the footer. The header starts 8 mm
// above margin_top, so 10 mm from the paper's edge, and the footer text starts 6 mm into the
// bottom margin, which leaves 14 mm below it.
constexpr double margin_top = 18 * mm;
constexpr double margin_bottom = 20 * mm;
// Applied above and below an item's content, so it counts twice in block heights and in
// whole_page().
constexpr double item_pad = 7;
constexpr double photo_gap = 6;
constexpr double column_gap = 14;
// The full advance of a group heading: the coloured band takes 18 points of it and the other 6
// separate the band from the first item.
constexpr double group_height = 24;
// The advance of one bar; the bar itself is 6 points less, 11 points high, and sits 3 points down.
constexpr double chart_row = 17;
constexpr double table_row = 15;
constexpr double field_spacing = 2.2;  // between the lines of the fields

// Only exactly one takes the singular, so zero reads "0 items".
std::string count_text(std::uint64_t n, std::string_view one, std::string_view many) {
    return grouped(n) + " " + std::string(n == 1 ? one : many);
}

// The layout's text with attribute runs added as it is built.
struct RichText {
    // Attribute ranges are byte offsets into this string, so it may only grow at the end once
    // attributes have been added.
    std::string text;
    PangoAttrList* attrs = pango_attr_list_new();
    // The struct owns one reference to the list, which is why copying is deleted: two copies would
    // release it twice.
    ~RichText() { pango_attr_list_unref(attrs); }
    RichText() = default;
    RichText(const RichText&) = delete;
    RichText& operator=(const RichText&) = delete;

    // A size of 0, a null colour or a spacing of 0 adds no attribute, and the layout's own font or
    // colour then applies to that run. Spacing is given in tenths of a point: 5 becomes 5 * 1024 /
    // 10 = 512 pango units, half a point.
    void add(std::string_view s, double size = 0, bool bold = false, const Colour* colour = nullptr, int spacing = 0) {
        const auto start = static_cast<guint>(text.size());
        text.append(s);
        const auto end = static_cast<guint>(text.size());
        // Sets the byte range on a fresh attribute before inserting it; the list takes ownership
        // of the attribute on insertion, so nothing here frees it.
        auto put = [&](PangoAttribute* a) {
            a->start_index = start;
            a->end_index = end;
            pango_attr_list_insert(attrs, a);
        };
        if (size > 0) put(pango_attr_size_new(static_cast<int>(size * PANGO_SCALE)));
        if (bold) put(pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        if (colour)
            put(pango_attr_foreground_new(static_cast<guint16>(colour->r * 65535), static_cast<guint16>(colour->g * 65535),
                                          static_cast<guint16>(colour->b * 65535)));
        if (spacing) put(pango_attr_letter_spacing_new(spacing * PANGO_SCALE / 10));
    }
};

// Cairo is given the address of this struct as its stream closure, so it has to outlive the
// surface, including the output written while the surface is being finished.
struct PdfSink {
    SafeOutput& out;
    int error = 0;  // a Failure's number met while cairo wrote
};

// Cairo's stream callback. A Failure must not unwind through cairo's C code, so it is caught here,
// its number kept in the sink, and cairo is told of a write error; run() throws it again once
// cairo has returned.
cairo_status_t write_to_output(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<PdfSink*>(closure);
    // After the first failure nothing more is appended, so the first number is the one kept and no
    // later piece lands after a gap.
    if (sink->error) return CAIRO_STATUS_WRITE_ERROR;
    try {
        sink->out.append(std::string_view(reinterpret_cast<const char*>(data), length));
    } catch (const Failure& f) {
        sink->error = f.number;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

// Composes the document with y_ as the pen, moving down the current page, and page_ as the page
// counter. Both passes go through the same calls, and drawing_ should guard only what leaves marks
// on the paper. Anything that moves y_ or breaks a page has to happen alike in both passes, or the
// "page 3 of 12" counted in the first no longer matches the second.
class PdfDocument {
public:
    PdfDocument(WriterContext& context, SafeOutput& out) : c_(context), sink_{out}, text_(make_context()) {
        const platform::PaperSize paper = platform::paper_size(context.options.paper);
        page_w_ = paper.width_mm * mm;
        page_h_ = paper.height_mm * mm;
        content_w_ = page_w_ - 2 * margin_x;
        // The lowest y that content may reach; the footer goes beneath it.
        bottom_ = page_h_ - margin_bottom;
        photo_w_ = photo_box_width_mm * mm;
        photo_h_ = photo_box_height_mm * mm;

        // A second name for the same context, not a second reference, so the destructor releases
        // it once, through pango_.
        pango_ = text_context_;
        font_ = pango_font_description_from_string("DejaVu Sans 9");
        pango_context_set_font_description(pango_, font_);
        // One layout serves the headings, tables, headers and footers. Its text and attributes are
        // replaced by each call of set(), so a returned pointer describes a text only until the
        // next set() or line().
        layout_ = pango_layout_new(pango_);
        // The text of the items goes through these FastText styles instead of the shared layout.
        // Both are built on the same pango context, so their units agree.
        top_style_ = text_.style("DejaVu Sans Bold 7.5");
        heading_style_ = text_.style("DejaVu Sans Bold 11");
        label_style_ = text_.style("DejaVu Sans Bold 7");
        field_style_ = text_.style("DejaVu Sans 9");

        const InventoryTotals& t = context.inventory.totals();
        title_ = t.catalogue;
    }

    // After a stop or a failure during drawing, cairo objects are still open here. The context
    // goes before its surface, and since destroying an unfinished surface can still write to the
    // stream, it matters that sink_ is a member: members are destroyed after this body has run.
    ~PdfDocument() {
        g_object_unref(layout_);
        pango_font_description_free(font_);
        g_object_unref(pango_);
        if (cr_) cairo_destroy(cr_);
        if (surface_) cairo_surface_destroy(surface_);
    }

    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Both passes; false when stopped.
    bool run() {
        // Must come before composing, because the width left for field text, and so the line count
        // and height of items, is derived from label_w_.
        measure_label_column();
        drawing_ = false;
        if (!compose()) return false;
        // page_ stands at the last page of the measuring pass; the drawing pass prints it in the
        // footers.
        pages_total_ = page_;
        drawing_ = true;
        // Created only after measuring, so a stop during the first pass leaves the output
        // untouched.
        surface_ = cairo_pdf_surface_create_for_stream(write_to_output, &sink_, page_w_, page_h_);
        cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, ("Inventory of " + title_).c_str());
        cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "velm-utility");
        cr_ = cairo_create(surface_);
        // A stop here returns with the surface still open; the destructor closes it, and what was
        // already appended stays in the output.
        if (!compose()) return false;
        cairo_destroy(cr_);
        // Cleared, like surface_ below, so that the destructor does not release it a second time.
        cr_ = nullptr;
        // Finishing writes the end of the PDF through write_to_output, so the status and
        // sink_.error are complete only after this call.
        cairo_surface_finish(surface_);
        const cairo_status_t status = cairo_surface_status(surface_);
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        // Tested before cairo's status, which would only say that a write failed; the sink has the
        // number of the actual failure.
        if (sink_.error) throw Failure{sink_.error};
        if (status != CAIRO_STATUS_SUCCESS) throw Failure{status == CAIRO_STATUS_NO_MEMORY ? 7 : error::device_io_error};
        // Set only when the whole document has been written; a stopped or failed run leaves it as
        // it was.
        c_.result.pages = static_cast<std::uint64_t>(pages_total_);
        return true;
    }

private:
    // --- text ----------------------------------------------------------------

    // Sets the layout to a text in one style; width 0: one line, no wrap.
    PangoLayout* set(std::string_view text, double size, bool bold, double width = 0,
                     PangoAlignment align = PANGO_ALIGN_LEFT) {
        // May die on return: pango copies the text and holds its own reference to the attribute
        // list.
        RichText t;
        t.add(text, size, bold);
        return set_rich(layout_, t, width, align);
    }
    PangoLayout* set_rich(PangoLayout* l, const RichText& t, double width = 0, PangoAlignment align = PANGO_ALIGN_LEFT) {
        pango_layout_set_text(l, t.text.data(), static_cast<int>(t.text.size()));
        pango_layout_set_attributes(l, t.attrs);
        // Pango takes widths in 1/1024 point, and -1 means unlimited. Right and centre alignment
        // work within this width, which is why right-aligned calls pass a column width and the
        // column's left edge as x.
        pango_layout_set_width(l, width > 0 ? static_cast<int>(width * PANGO_SCALE) : -1);
        // Breaks between words where possible and inside a word that is wider than the column, so
        // a long unbroken word does not run past the edge.
        pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(l, align);
        return l;
    }
    // The logical height of the laid-out lines together, so a wrapped text advances the pen by its
    // full height.
    static double height_of(PangoLayout* l) {
        int w = 0, h = 0;
        pango_layout_get_size(l, &w, &h);
        return static_cast<double>(h) / PANGO_SCALE;
    }
    static double width_of(PangoLayout* l) {
        int w = 0, h = 0;
        pango_layout_get_size(l, &w, &h);
        return static_cast<double>(w) / PANGO_SCALE;
    }
    void colour(const Colour& c) {
        // There is no cairo context in the measuring pass.
        if (cr_) cairo_set_source_rgb(cr_, c.r, c.g, c.b);
    }
    void show(PangoLayout* l, double x, double y, const Colour& c = ink) {
        // The point given is the layout's top left corner, not a baseline as in text_.add.
        if (!drawing_) return;
        colour(c);
        cairo_move_to(cr_, x, y);
        pango_cairo_show_layout(cr_, l);
    }
    // One line of text in one style at a place; returns its height.
    double line(std::string_view text, double x, double y, double size, bool bold, const Colour& c = ink,
                double width = 0, PangoAlignment align = PANGO_ALIGN_LEFT) {
        // Laid out even while only measuring, because callers advance y_ by the returned height.
        PangoLayout* l = set(text, size, bold, width, align);
        show(l, x, y, c);
        return height_of(l);
    }
    void rectangle(double x, double y, double w, double h, const Colour& c) {
        if (!drawing_) return;
        colour(c);
        cairo_rectangle(cr_, x, y, w, h);
        cairo_fill(cr_);
    }
    void rule(double x, double y, double w, const Colour& c = hairline, double thickness = 0.6) {
        // The line is centred on y: at y 100 and thickness 0.6 it covers 99.7 to 100.3.
        rectangle(x, y - thickness / 2, w, thickness, c);
    }

    // --- pages -----------------------------------------------------------------

    void start_page(std::string_view section) {
        ++page_;
        section_ = section;
        // Cleared for each page so that the footnote explaining the mark appears only where an
        // item on that page carries one.
        page_marked_ = false;
        y_ = margin_top;
        // The first page is the cover, whose coloured band fills the place of the header.
        if (page_ > 1) {
            line(title_ + " \u00B7 Inventory for the insurer", margin_x, margin_top - 8 * mm, 7.5, false, muted);
            line(section_, margin_x, margin_top - 8 * mm, 7.5, false, muted, content_w_, PANGO_ALIGN_RIGHT);
        }
    }

    // Draws the footer and sends the page out. It works from page_h_ and does not touch y_, so it
    // can be called wherever the content ended; start_page has to follow before anything more is
    // placed.
    void finish_page(bool items) {
        const double y = page_h_ - margin_bottom + 6 * mm;
        rule(margin_x, y - 2.5 * mm, content_w_);
        line(title_ + " \u00B7 " + c_.date, margin_x, y, 7.5, false, muted);
        if (items) line("Running total " + money_text(running_), margin_x, y, 7.5, true, ink, content_w_, PANGO_ALIGN_CENTER);
        // The total is not known while measuring, so 0 stands in; the line's height is not used,
        // so the different text cannot shift the layout.
        line("page " + std::to_string(page_) + " of " + std::to_string(drawing_ ? pages_total_ : 0), margin_x, y, 7.5,
             false, muted, content_w_, PANGO_ALIGN_RIGHT);
        if (page_marked_)
            line(std::string(not_a_number_mark) + " not a number: listed as typed, counted as 0", margin_x, y + 11, 6.5,
                 false, mark_colour);
        if (drawing_) cairo_show_page(cr_);
    }

    // Room for `h` more points on the page, or a new page of the same section.
    void ensure(double h, bool items) {
        // A block that ends exactly at bottom_ still fits. Since y_ may be reset to the top of a
        // new page, callers must work out their positions after this call, not before.
        if (y_ + h <= bottom_) return;
        finish_page(items);
        start_page(section_);
    }

    // --- the document ------------------------------------------------------------

    bool compose() {
        // The counters start again because this runs once for each pass; y_ and page_marked_ are
        // reset by start_page.
        page_ = 0;
        running_ = 0;
        cover();
        summary();
        // Only the item loop asks for progress, so it is the only part that can be stopped.
        if (!items()) return false;
        return true;
    }

    // The cover is one page placed by fixed offsets and a local y; it neither reads y_ nor breaks
    // onto a second page.
    void cover() {
        const InventoryTotals& t = c_.inventory.totals();
        start_page("Cover");
        const double band = 78 * mm;
        rectangle(0, 0, page_w_, band, accent);
        line("INVENTORY FOR THE INSURER", margin_x, 26 * mm, 10, true, {0.75, 0.82, 0.92});
        line(title_, margin_x, 33 * mm, 30, true, white, content_w_);
        line(t.type_prefix.empty() ? "Every saved item of the catalogue"
                                   : "The items whose type starts with \u201C" + t.type_prefix + "\u201D",
             margin_x, 51 * mm, 11, false, {0.85, 0.89, 0.95}, content_w_);
        line("Prepared " + c_.date, margin_x, 58 * mm, 11, false, {0.85, 0.89, 0.95});

        // The figures, two to a row.
        struct Figure {
            std::string label, value;
        };
        std::vector<Figure> figures{{"ITEMS", grouped(t.items)}, {"TOTAL " + upper(t.value_label), money_text(t.value)}};
        if (t.has_cost) figures.push_back({"TOTAL " + upper(t.cost_label), money_text(t.cost)});
        figures.push_back({"PHOTOS", grouped(t.photos)});
        const double col_w = content_w_ / 2;
        double y = band + 16 * mm;
        for (std::size_t i = 0; i < figures.size(); ++i) {
            const double x = margin_x + static_cast<double>(i % 2) * col_w;
            // Steps down at the third and fifth figure and so on. With a cost there are four
            // figures in two full rows; without one, the photo count stands alone at the left of
            // the second row.
            if (i % 2 == 0 && i > 0) y += 27 * mm;
            rule(x, y, col_w - 8 * mm, accent, 1.2);
            line(figures[i].label, x, y + 3 * mm, 8, true, muted);
            line(figures[i].value, x, y + 8 * mm, 20, true, ink, col_w - 8 * mm);
        }
        y += 30 * mm;
        std::vector<std::string> notes{
            "Catalogue " + title_ + ", level " + std::string(storage::level_name(t.level)) + ".",
            "Saved entries only: deleted and free entries are left out, and so are empty fields.",
            "The items follow in order of type, then description, each with its entry number, its fields under the "
            "catalogue's own labels, and its photos.",
        };
        if (t.not_numbers) notes.push_back(not_numbers_text(t.not_numbers));
        for (const std::string& n : notes) {
            PangoLayout* l = set(n, 9.5, false, content_w_);
            // The colour is chosen by content: a note in which the mark occurs is drawn in the
            // mark's colour.
            show(l, margin_x, y, n.find(not_a_number_mark) != std::string::npos ? mark_colour : ink);
            y += height_of(l) + 2.5 * mm;
        }
        finish_page(false);
    }

    void summary() {
        const InventoryTotals& t = c_.inventory.totals();
        start_page("Summary by type");
        y_ += line("Value by type", margin_x, y_, 16, true, accent) + 3 * mm;

        // The chart: a bar a type, the largest value the longest bar.
        const std::vector<ChartBar> bars = chart_bars(t);
        // Starting from 0 means that values which are all zero or negative leave it at 0, which
        // the bar width below tests before dividing.
        double largest = 0;
        for (const ChartBar& b : bars) largest = std::max(largest, b.value);
        const double label_w = 46 * mm, figure_w = 44 * mm;
        // What remains after the label, the figures and a gap: content 174 mm wide leaves 174 - 46
        // - 44 - 4 = 80 mm for the longest bar.
        const double bar_w = content_w_ - label_w - figure_w - 4 * mm;
        for (const ChartBar& b : bars) {
            const std::string label = b.other ? "other types" : b.label.empty() ? "(no type)" : b.label;
            PangoLayout* l = set(label, 8.5, false, label_w - 3 * mm);
            pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
            show(l, margin_x, y_ + 2.5, b.other ? muted : ink);
            // Switched off again because the layout is shared; left on, it would cut later texts
            // to one line instead of letting them wrap.
            pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_NONE);
            // With an 80 mm bar area, a type worth half the largest gets 40 mm. A negative value
            // counts as 0, and the rectangle is drawn at least 0.8 points wide so that such a type
            // still shows.
            const double w = largest > 0 ? std::max(0.0, b.value) / largest * bar_w : 0;
            rectangle(margin_x + label_w, y_ + 3, std::max(w, 0.8), chart_row - 6, b.other ? other_colour : bar_colour);
            line(money_text(b.value) + "  " + share_text(b.value, t.value), margin_x + label_w + w + 2 * mm, y_ + 2.5, 8,
                 false, muted);
            y_ += chart_row;
        }
        if (bars.empty()) y_ += line("There are no items.", margin_x, y_, 9.5, false, muted);
        y_ += 8 * mm;

        // The table, its heading again on every page it runs onto.
        const double items_x = margin_x + content_w_ * 0.58;
        const double share_x = margin_x + content_w_ * 0.88;
        auto heading = [&] {
            line("TYPE", margin_x + 2, y_, 7.5, true, muted);
            // The columns share the left edge margin_x and differ in width, so right alignment
            // places their right edges: 40 points past items_x for the counts, 12 before share_x
            // for the values. table_line uses the same widths and has to change together with
            // these.
            line("ITEMS", margin_x, y_, 7.5, true, muted, items_x - margin_x + 40, PANGO_ALIGN_RIGHT);
            line(upper(t.value_label), margin_x, y_, 7.5, true, muted, share_x - margin_x - 12, PANGO_ALIGN_RIGHT);
            line("SHARE", margin_x, y_, 7.5, true, muted, content_w_ - 2, PANGO_ALIGN_RIGHT);
            y_ += 11;
            rule(margin_x, y_, content_w_, ink, 0.8);
            y_ += 2;
        };
        // Three rows are 45 points; the heading takes 13 and two rows 30, so the heading is not
        // left alone at the foot of a page.
        ensure(table_row * 3, false);
        heading();
        std::size_t row = 0;
        auto table_line = [&](const std::string& type, std::uint64_t items, double value, bool bold, bool shaded) {
            // Does its own page break instead of calling ensure(), because the column heading has
            // to be set again before the row.
            if (y_ + table_row > bottom_) {
                finish_page(false);
                start_page(section_);
                heading();
            }
            if (shaded) rectangle(margin_x, y_, content_w_, table_row, zebra);
            // The name's box ends 48 points before items_x and the counts end 40 after it, which
            // leaves 88 points for the count.
            PangoLayout* l = set(type, 8.5, bold, items_x - margin_x - 50);
            pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
            show(l, margin_x + 2, y_ + 3);
            pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_NONE);
            line(grouped(items), margin_x, y_ + 3, 8.5, bold, ink, items_x - margin_x + 40, PANGO_ALIGN_RIGHT);
            line(money_text(value), margin_x, y_ + 3, 8.5, bold, ink, share_x - margin_x - 12, PANGO_ALIGN_RIGHT);
            line(share_text(value, t.value), margin_x, y_ + 3, 8.5, bold, muted, content_w_ - 2, PANGO_ALIGN_RIGHT);
            y_ += table_row;
        };
        // The row counter shades the second, fourth and further even rows; the total row is passed
        // as unshaded.
        for (const TypeTotal& type : t.types) table_line(type.type.empty() ? "(no type)" : type.type, type.items, type.value, false, row++ % 2 == 1);
        rule(margin_x, y_, content_w_, ink, 0.8);
        table_line("All types", t.items, t.value, true, false);
        finish_page(false);
    }

    // The width of the fields' labels: the widest label of the level.
    void measure_label_column() {
        label_w_ = 0;
        // Measured in capitals, as item_block prints them; the 8 points added below are the gap
        // between label and text.
        for (const std::string& label : c_.inventory.labels())
            label_w_ = std::max(label_w_, text_.width(label_style_, upper(label)));
        label_w_ += 8;
    }

    bool items() {
        const InventoryTotals& t = c_.inventory.totals();
        start_page("Items");
        y_ += line("Items", margin_x, y_, 16, true, accent) + 2 * mm;
        const std::uint64_t n = c_.inventory.size();
        std::string group;
        bool first_group = true;
        std::size_t type_at = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            // Asked once in 64 items. Measuring fills the first 0.3 of the progress and drawing
            // the other 0.7: at item 320 of 640 the first pass reports 0.15 and the second 0.3 +
            // 0.35 = 0.65. With no items the loop is not entered, so n is never a zero divisor.
            if ((i & 63) == 0 && !c_.progress((drawing_ ? 0.3 : 0.0) + (drawing_ ? 0.7 : 0.3) * static_cast<double>(i) / static_cast<double>(n)))
                return false;
            // Has to live as long as the measure taken from it, whose description is a view into
            // this item's string.
            const InventoryItem item = c_.inventory.item(i);
            const ItemMeasure m = measure(item);
            // first_group is needed besides the comparison because an empty type is a valid one
            // and would match the empty initial group.
            if (first_group || !same_type(item.type, group)) {
                // The group of a type: its name, count and value, kept with
                // its first item.
                while (type_at + 1 < t.types.size() && !same_type(t.types[type_at].type, item.type)) ++type_at;
                // The search only moves forward, so it relies on the totals being in the same type
                // order as the items. It stops at the last entry at the latest.
                const TypeTotal& total = t.types[type_at];
                // On a page of its own with its first item.
                ensure(group_height + 3 * mm + m.block_h, true);
                // Space between groups, not above the first one; the 3 mm are included in the room
                // asked for above.
                if (!first_group) y_ += 3 * mm;
                rectangle(margin_x, y_, content_w_, group_height - 6, accent_pale);
                line(total.type.empty() ? "(no type)" : total.type, margin_x + 3 * mm, y_ + 3.5, 10.5, true, accent,
                     content_w_ * 0.6);
                line(count_text(total.items, "item", "items") + " \u00B7 " + money_text(total.value), margin_x, y_ + 4.5, 8.5,
                     false, accent, content_w_ - 3 * mm, PANGO_ALIGN_RIGHT);
                y_ += group_height;
                group = item.type;
                first_group = false;
            }
            running_ += item.value;
            item_block(item, m);
        }
        if (n == 0) y_ += line("There are no items.", margin_x, y_, 9.5, false, muted);
        grand_total();
        // Closes the last item page, after grand_total() has placed its panel on it or on a new
        // page.
        finish_page(true);
        return true;
    }

    // Equality is derived from the ordering: two types are the same when neither sorts before the
    // other. Grouping thus follows the sort order even where two spellings differ in a way
    // type_before ignores.
    static bool same_type(const std::string& a, const std::string& b) { return !type_before(a, b) && !type_before(b, a); }

    // A text in one style wrapped to a width at a place (drawn in the
    // second pass); returns its height.
    double put(int style, const Colour& c, std::string_view text, double x, double y, double width) {
        // The lines are begin and end offsets into the text, so a piece is cut out without copying
        // it.
        const std::vector<FastText::Line> lines = text_.wrap(style, text, width);
        if (drawing_) {
            // text_.add wants a baseline, while y is the top of the text, hence the ascent.
            double baseline = y + text_.ascent(style);
            for (const FastText::Line& l : lines) {
                text_.add(style, c, text.substr(l.begin, l.end - l.begin), x, baseline);
                baseline += text_.line_height(style);
            }
        }
        return static_cast<double>(lines.size()) * text_.line_height(style);
    }

    // An item: its number and type, description and value, then its fields
    // (label, then the text in a column, lines that wrap hanging under the
    // text), with its photos in a column on the right.
    // What an item takes: measured alike in both passes.
    struct ItemMeasure {
        // Widths and heights in points; item_block reads them back instead of wrapping the texts
        // anew for its height.
        double text_w = 0, value_w = 0, desc_w = 0, field_w = 0, field_line = 0;
        double top_h = 0, desc_h = 0, block_h = 0;
        std::string top, value, mark;
        std::string_view description;
        bool marked = false;
        std::size_t first_photos = 0;  // the photos beside the fields; the rest follow
    };

    // Works out the height of an item before anything is placed, so that items() and item_block()
    // can decide on a page break first. The sums here mirror the steps of item_block: the same
    // texts, styles, widths and gaps. A change to one needs the same change in the other, or text
    // runs over the rule below the item.
    ItemMeasure measure(const InventoryItem& item) {
        ItemMeasure m;
        // With photos the text gives up the photo column and the gap beside it; without them it
        // has the full width.
        m.text_w = item.photos.empty() ? content_w_ : content_w_ - photo_w_ - column_gap;
        m.top = "No. " + grouped(static_cast<std::uint64_t>(item.entry)) +
                (item.type.empty() ? std::string() : "  \u00B7  " + item.type);
        // A value that is not a number is shown as typed, a number is formatted as money, and an
        // empty value takes no room at all.
        m.value = item.value_text.empty() ? std::string() : item.value_marked ? item.value_text : money_text(item.value);
        m.mark = " " + std::string(not_a_number_mark);
        m.value_w = m.value.empty() ? 0
                                    : text_.width(heading_style_, m.value) + (item.value_marked ? text_.width(heading_style_, m.mark) : 0);
        // The description wraps in what the value leaves on its line, less a 4 mm gap that is
        // dropped when there is no value.
        m.desc_w = m.text_w - m.value_w - (m.value_w > 0 ? 4 * mm : 0);
        m.description = item.description.empty() ? std::string_view("(no description)") : std::string_view(item.description);
        m.marked = item.value_marked;
        m.top_h = static_cast<double>(text_.wrap(top_style_, m.top, m.text_w).size()) * text_.line_height(top_style_);
        m.desc_h = static_cast<double>(text_.wrap(heading_style_, m.description, m.desc_w).size()) * text_.line_height(heading_style_);
        m.field_w = m.text_w - label_w_;
        m.field_line = text_.line_height(field_style_) + field_spacing;
        double fields_h = 0;
        for (const InventoryField& f : item.fields) {
            // Fields with another role are passed over here and in item_block alike; skipping them
            // in only one place would make the height wrong.
            if (f.role != FieldRole::other) continue;
            const std::string shown = f.not_a_number ? f.text + m.mark : f.text;
            fields_h += static_cast<double>(text_.wrap(field_style_, shown, m.field_w).size()) * m.field_line;
            m.marked = m.marked || f.not_a_number;
        }
        // The 1.5 points follow the number line and the 3 points separate the fields, counted only
        // when there are any.
        const double text_h = m.top_h + 1.5 + m.desc_h + (fields_h > 0 ? 3 + fields_h : 0);
        m.first_photos = std::min(item.photos.size(), photos_fitting(whole_page()));
        // Text and photos stand side by side, so the taller of the two decides the height.
        m.block_h = std::max(text_h, photos_height(m.first_photos)) + 2 * item_pad;
        return m;
    }

    // The room of a page for an item's photos.
    double whole_page() const { return bottom_ - margin_top - 2 * item_pad; }

    void item_block(const InventoryItem& item, const ItemMeasure& m) {
        const double x = margin_x;
        const double text_w = m.text_w, value_w = m.value_w, desc_w = m.desc_w, field_w = m.field_w, field_line = m.field_line;
        const double top_h = m.top_h, desc_h = m.desc_h, block_h = m.block_h;
        const std::string& top = m.top;
        const std::string& value = m.value;
        const std::string& mark = m.mark;
        const std::string_view description = m.description;
        const std::size_t first_photos = m.first_photos;
        // The break comes before y_ is used below; when a group heading has just reserved room for
        // both, this call finds enough left.
        ensure(block_h, true);
        // Set after ensure(), because a new page clears the flag and the page being finished must
        // not get a footnote for this item.
        if (m.marked) page_marked_ = true;

        if (drawing_) {
            const double top_y = y_ + item_pad;
            put(top_style_, muted, top, x, top_y, text_w);
            const double desc_y = top_y + top_h + 1.5;
            put(heading_style_, item.description.empty() ? muted : ink, description, x, desc_y, desc_w);
            if (!value.empty()) {
                // Right-aligned to the text column, with the mark included in value_w so that the
                // mark ends at the edge.
                const double vx = x + text_w - value_w;
                text_.add(heading_style_, ink, value, vx, desc_y + text_.ascent(heading_style_));
                if (item.value_marked)
                    text_.add(heading_style_, mark_colour, mark, vx + text_.width(heading_style_, value),
                              desc_y + text_.ascent(heading_style_));
            }
            double fy = desc_y + desc_h + 3;
            for (const InventoryField& f : item.fields) {
                if (f.role != FieldRole::other) continue;
                // The label's font is smaller, so both are placed by the ascent of the field's
                // font: the label then shares a baseline with the first line of its text.
                const double baseline = fy + text_.ascent(field_style_);
                text_.add(label_style_, muted, upper(f.label), x, baseline);
                const std::string shown = f.not_a_number ? f.text + mark : f.text;
                const std::vector<FastText::Line> lines = text_.wrap(field_style_, shown, field_w);
                double b = baseline;
                for (const FastText::Line& l : lines) {
                    // The mark in its colour: the text's last characters.
                    std::string_view part = std::string_view(shown).substr(l.begin, l.end - l.begin);
                    const bool has_mark = f.not_a_number && l.end == shown.size();
                    if (has_mark) part.remove_suffix(mark.size());
                    text_.add(field_style_, ink, part, x + label_w_, b);
                    if (has_mark) text_.add(field_style_, mark_colour, mark, x + label_w_ + text_.width(field_style_, part), b);
                    b += field_line;
                }
                fy += static_cast<double>(lines.size()) * field_line;
            }
            // The add calls carry no cairo context; it is handed over here. This has to come
            // before the continuation photos below, which may finish the page.
            text_.flush(cr_);
        }
        draw_photos(item, 0, first_photos, y_ + item_pad);
        y_ += block_h;
        rule(x, y_, content_w_);

        // Photos that did not fit beside the fields go on, a page at a time.
        for (std::size_t from = first_photos; from < item.photos.size();) {
            // The 12 points are for the "continued" line. At least one photo is taken each time,
            // so the loop moves forward and ends.
            const std::size_t k = std::min(item.photos.size() - from, photos_fitting(whole_page() - 12));
            const double h = photos_height(k) + 12 + 2 * item_pad;
            ensure(h, true);
            line("No. " + grouped(static_cast<std::uint64_t>(item.entry)) + ", continued", x, y_ + item_pad, 7.5, true, muted);
            draw_photos(item, from, k, y_ + item_pad + 12);
            y_ += h;
            rule(x, y_, content_w_);
            from += k;
        }
    }

    std::size_t photos_fitting(double height) const {
        // k photos need k heights but only k - 1 gaps, so one gap is added to the room before
        // dividing. With photos 150 high and 500 points of room: 506 / 156 = 3.24, so 3, which
        // take 3 * 150 + 2 * 6 = 462.
        const auto k = static_cast<std::size_t>(std::floor((height + photo_gap) / (photo_h_ + photo_gap)));
        // Never 0, even when the room is smaller than a photo; the loop over the remaining photos
        // depends on that to finish.
        return std::max<std::size_t>(k, 1);
    }
    double photos_height(std::size_t k) const {
        return k == 0 ? 0 : static_cast<double>(k) * photo_h_ + static_cast<double>(k - 1) * photo_gap;
    }

    void draw_photos(const InventoryItem& item, std::size_t from, std::size_t count, double top) {
        const double x = margin_x + content_w_ - photo_w_;
        for (std::size_t k = 0; k < count; ++k) {
            const double y = top + static_cast<double>(k) * (photo_h_ + photo_gap);
            // Photos are loaded and scaled only in the drawing pass. Measuring reserves a full box
            // for each, whatever its proportions, and so needs no pixels.
            if (drawing_) draw_photo(item.photos[from + k], x, y);
        }
    }

    void draw_photo(const storage::PhotoFile& photo, double x, double y) {
        const ScaledPhoto scaled = photo_for_print(c_, photo);
        if (!scaled.ok()) {
            // A photo that cannot be read still fills its box, so the layout measured in the first
            // pass stays valid; it is not counted in the result.
            rectangle(x, y, photo_w_, photo_h_, zebra);
            line("Photo " + photo.name + " could not be read (" + scaled.problem + ")", x + 3 * mm, y + photo_h_ / 2 - 10, 7.5,
                 false, muted, photo_w_ - 6 * mm, PANGO_ALIGN_CENTER);
            return;
        }
        // The pixels for cairo, and the JPEG beside them for the PDF to
        // embed as it is.
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, scaled.width, scaled.height);
        unsigned char* data = cairo_image_surface_get_data(image);
        // The length of a row in bytes, chosen by cairo; rows are found through it and not through
        // the width.
        const int stride = cairo_image_surface_get_stride(image);
        for (int row = 0; row < scaled.height; ++row) {
            auto* px = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
            const std::uint8_t* p = scaled.rgb.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(scaled.width) * 3;
            // Packs three bytes into one 32-bit pixel in the machine's own byte order, red
            // highest: 255, 0, 0 becomes 0xFFFF0000.
            for (int col = 0; col < scaled.width; ++col, p += 3)
                px[col] = 0xFF000000u | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
        // Tells cairo that the pixels were changed behind its back, so that it does not use an
        // older state of the surface.
        cairo_surface_mark_dirty(image);
        // A copy from malloc, because cairo takes it over and releases it with std::free. Cairo
        // may keep the image's data beyond this function, when scaled is already gone.
        auto* jpeg = static_cast<unsigned char*>(std::malloc(scaled.jpeg.size()));
        std::memcpy(jpeg, scaled.jpeg.data(), scaled.jpeg.size());
        cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG, jpeg, scaled.jpeg.size(), std::free, jpeg);

        // The smaller ratio keeps the proportions and fits both sides: an 800 by 400 image in a
        // 200 by 150 box gets min(0.25, 0.375) = 0.25 and is drawn 200 by 100. A photo smaller
        // than the box is enlarged.
        const double scale = std::min(photo_w_ / scaled.width, photo_h_ / scaled.height);
        const double w = scaled.width * scale, h = scaled.height * scale;
        const double left = x + photo_w_ - w;  // against the right margin
        // The translation and scale apply to the image only; without the restore, the frame and
        // everything after it would be scaled too. Translating first keeps left and y in page
        // points.
        cairo_save(cr_);
        cairo_translate(cr_, left, y);
        cairo_scale(cr_, scale, scale);
        cairo_set_source_surface(cr_, image, 0, 0);
        cairo_paint(cr_);
        cairo_restore(cr_);
        cairo_surface_destroy(image);
        colour(hairline);
        cairo_set_line_width(cr_, 0.5);
        cairo_rectangle(cr_, left, y, w, h);
        cairo_stroke(cr_);
        // Reached only in the drawing pass, so a photo is not counted twice.
        ++c_.result.photos;
    }

    void grand_total() {
        const InventoryTotals& t = c_.inventory.totals();
        // The panel's height is fixed in advance from the rows it will hold. The rows end at 4 + 6
        // + 9 = 19 mm, or 28 mm with a cost, which leaves 2 mm below; the note on values that are
        // not numbers adds 5 mm. A row added below must be added here as well.
        const double h = (t.has_cost ? 30 : 21) * mm + (t.not_numbers ? 5 * mm : 0);
        // Asks for the panel and the 5 mm above it together, so the panel is not split over two
        // pages.
        ensure(h + 5 * mm, true);
        y_ += 5 * mm;
        rectangle(margin_x, y_, content_w_, h, accent);
        double y = y_ + 4 * mm;
        line("GRAND TOTAL", margin_x + 6 * mm, y, 9, true, {0.75, 0.82, 0.92});
        line(count_text(t.items, "item", "items"), margin_x, y, 9, true, {0.75, 0.82, 0.92}, content_w_ - 6 * mm,
             PANGO_ALIGN_RIGHT);
        y += 6 * mm;
        line("Total " + t.value_label, margin_x + 6 * mm, y + 3, 11, false, white);
        line(money_text(t.value), margin_x, y, 17, true, white, content_w_ - 6 * mm, PANGO_ALIGN_RIGHT);
        y += 9 * mm;
        if (t.has_cost) {
            line("Total " + t.cost_label, margin_x + 6 * mm, y + 3, 11, false, white);
            line(money_text(t.cost), margin_x, y, 17, true, white, content_w_ - 6 * mm, PANGO_ALIGN_RIGHT);
            y += 9 * mm;
        }
        if (t.not_numbers) line(not_numbers_text(t.not_numbers), margin_x + 6 * mm, y, 8, false, {0.95, 0.80, 0.76}, content_w_ - 12 * mm);
        y_ += h;
    }

    WriterContext& c_;
    PdfSink sink_;
    // The pango context of every text: 72 units an inch, so a unit is a
    // point; no hinting, as a PDF has none, so that text measures the same
    // as it is drawn.
    PangoContext* text_context_ = nullptr;
    PangoContext* make_context() {
        // The caller owns this new context; the font map is pango's default and is not released
        // here.
        text_context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
        pango_cairo_context_set_resolution(text_context_, 72);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(text_context_, options);
        cairo_font_options_destroy(options);
        // Lets glyphs stand at fractions of a unit. With one unit a whole point, rounding would
        // shift letters visibly and change the widths.
        pango_context_set_round_glyph_positions(text_context_, FALSE);
        return text_context_;
    }
    // Has to stay declared after text_context_. Members are initialised in the order of
    // declaration, and make_context() fills that pointer while this one is being built; declared
    // later, the pointer's nullptr initialiser would wipe it.
    FastText text_;
    int top_style_ = 0, heading_style_ = 0, label_style_ = 0, field_style_ = 0;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    PangoContext* pango_ = nullptr;
    PangoFontDescription* font_ = nullptr;
    PangoLayout* layout_ = nullptr;
    std::string title_;
    std::string section_;

    double page_w_ = 0, page_h_ = 0, content_w_ = 0, bottom_ = 0;
    double photo_w_ = 0, photo_h_ = 0, label_w_ = 0;
    bool drawing_ = false;
    int page_ = 0, pages_total_ = 0;
    // The pen: the top of the next free place on the page, in points from the paper's upper edge.
    double y_ = 0;
    double running_ = 0;
    bool page_marked_ = false;
};

}  // namespace

// Returns false when the progress callback asked to stop, and throws a Failure when writing or
// cairo fails. After a false return the output may hold part of a document.
bool write_inventory_pdf(WriterContext& context, SafeOutput& out) {
    PdfDocument pdf(context, out);
    return pdf.run();
}

}  // namespace velm::utility
