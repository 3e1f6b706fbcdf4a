// The inventory as one HTML page: a stylesheet for the screen and one for
// print (A4 or Letter pages, "page n of m" at the foot of each), and the
// photos, scaled for print, in a folder beside the page.
#include <algorithm>
#include <cstdio>
#include <set>

#include "errors/failure.hpp"
#include "platform/paper.hpp"
#include "utility/jobs/inventory_writers.hpp"
#include "utility/jobs/photo_scaling.hpp"
#include "utility/jobs/report_text.hpp"

namespace velm::utility {
namespace {

// Works byte by byte, and UTF-8 bytes above 127 pass through unchanged. Both kinds of quote are
// replaced, so the result fits in attribute values as well as in text.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// A name as a part of a relative URL: every byte but letters, digits and
// "-._~" percent-encoded.
std::string url_part(std::string_view name) {
    // A slash is encoded too, so a path must be passed one part at a time. A blank becomes %20,
    // and a two-byte UTF-8 letter becomes two such groups.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15 as an index into hex.
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
            c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// "out/inventory" gives "inventory"; a path without a slash comes back whole.
std::string last_part(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Just 1 takes the singular, so 0 gives the plural form.
std::string count_text(std::uint64_t n, std::string_view one, std::string_view many) {
    return grouped(n) + " " + std::string(n == 1 ? one : many);
}

// Returns finished markup, so callers add it outside escaped(), which would turn its tags into
// visible text.
std::string mark_html() { return " <span class=\"mark\">" + std::string(not_a_number_mark) + "</span>"; }

// Two types are the same when neither comes before the other, so "Tools" and "TOOLS" share one
// group, as they share one total.
bool same_type(const std::string& a, const std::string& b) { return !type_before(a, b) && !type_before(b, a); }

// The print rules put the cover and the summary on pages of their own and ask for exact colours,
// since browsers may leave backgrounds out when printing. Items are not split across pages, and a
// group heading stays with what follows it. The page size is not here because it depends on the
// chosen paper; run() adds it.
constexpr std::string_view style = R"(
:root { --ink: #1c1f24; --muted: #666d7a; --rule: #ccd1db; --accent: #1c3d66; --pale: #e8eef6; --mark: #b8291a; }
* { box-sizing: border-box; }
body { font-family: "DejaVu Sans", "Helvetica Neue", Arial, sans-serif; color: var(--ink); margin: 0; font-size: 10pt; }
main { max-width: 190mm; margin: 0 auto; padding: 0 8mm 12mm; }
h1, h2, h3, h4 { margin: 0; }
.band { background: var(--accent); color: #fff; padding: 14mm 10mm 10mm; margin: 0 -8mm; }
.band .kicker { font-size: 9pt; font-weight: bold; letter-spacing: .08em; color: #bfd1ea; }
.band h1 { font-size: 30pt; margin: 2mm 0 4mm; }
.band p { margin: 1mm 0; color: #d9e3f2; }
.figures { display: grid; grid-template-columns: 1fr 1fr; gap: 8mm; margin: 12mm 0 10mm; }
.figure { border-top: 1.2pt solid var(--accent); padding-top: 2mm; }
.figure .label { font-size: 8pt; font-weight: bold; color: var(--muted); }
.figure .value { font-size: 20pt; font-weight: bold; }
.notes p { margin: 0 0 2.5mm; }
.notes .marked, .mark { color: var(--mark); }
h2 { font-size: 16pt; color: var(--accent); margin: 8mm 0 3mm; }
.chart { display: grid; grid-template-columns: 46mm 1fr; row-gap: 1.5mm; align-items: center; font-size: 8.5pt; }
.chart .label { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; padding-right: 3mm; }
.chart .bar { display: flex; align-items: center; gap: 2mm; color: var(--muted); font-size: 8pt; white-space: nowrap; }
.chart .bar span.fill { display: inline-block; height: 3.6mm; background: #3b6ea8; min-width: .3mm; }
.chart .other .fill { background: #9eabba; }
table { width: 100%; border-collapse: collapse; margin-top: 8mm; font-size: 8.5pt; }
th { text-align: left; font-size: 7.5pt; color: var(--muted); border-bottom: .8pt solid var(--ink); padding: 1mm .7mm; }
td { padding: 1mm .7mm; }
tbody tr:nth-child(even) { background: #f6f7f9; }
th.n, td.n { text-align: right; }
tfoot td { font-weight: bold; border-top: .8pt solid var(--ink); }
.group h3 { background: var(--pale); color: var(--accent); font-size: 10.5pt; padding: 1.5mm 3mm; margin-top: 4mm;
  display: flex; justify-content: space-between; break-after: avoid; }
.group h3 span { font-weight: normal; font-size: 8.5pt; }
.item { display: flex; gap: 5mm; padding: 2.5mm 0; border-bottom: .6pt solid var(--rule); break-inside: avoid; }
.item .text { flex: 1; min-width: 0; }
.item .top { font-size: 7.5pt; font-weight: bold; color: var(--muted); margin: 0 0 .5mm; }
.item .head { display: flex; justify-content: space-between; gap: 4mm; }
.item h4 { font-size: 11pt; }
.item .value { font-size: 11pt; font-weight: bold; white-space: nowrap; }
.item dl { display: grid; grid-template-columns: max-content 1fr; column-gap: 3mm; row-gap: .6mm; margin: 1.5mm 0 0; }
.item dt { font-size: 7pt; font-weight: bold; color: var(--muted); letter-spacing: .04em; padding-top: .5mm; }
.item dd { margin: 0; font-size: 9pt; overflow-wrap: anywhere; }
.item .running { font-size: 7pt; color: var(--muted); text-align: right; margin: 1mm 0 0; }
.item .photos { width: 58mm; display: flex; flex-direction: column; gap: 2mm; align-items: flex-end; }
.item .photos img { max-width: 58mm; max-height: 44mm; width: auto; height: auto; border: .5pt solid var(--rule); }
.item .photos .missing { width: 58mm; height: 44mm; background: #f6f7f9; color: var(--muted); font-size: 7.5pt;
  display: flex; align-items: center; justify-content: center; text-align: center; padding: 3mm; }
.total { background: var(--accent); color: #fff; padding: 5mm 6mm; margin-top: 6mm; break-inside: avoid; }
.total .row { display: flex; justify-content: space-between; align-items: baseline; margin-top: 2mm; }
.total .row b { font-size: 17pt; }
.total .kicker { color: #bfd1ea; font-weight: bold; font-size: 9pt; display: flex; justify-content: space-between; }
.total .note { color: #f2ccc2; font-size: 8pt; margin-top: 2mm; }
@media print {
  main { max-width: none; padding: 0; }
  .band { margin: 0; }
  .cover, .summary { break-after: page; }
  .band, .chart .fill, .group h3, .total, tbody tr:nth-child(even) { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

// Writes the page from top to bottom, appending to out_ as it goes, so one item at a time is held
// in memory. Photos go to files of their own in folder_ while the item that shows them is being
// built. The context and the output are held by reference and must outlive the object.
class HtmlDocument {
public:
    HtmlDocument(WriterContext& context, SafeOutput& out, std::string_view host_path)
        : c_(context), out_(out), folder_(html_photo_folder(host_path)), folder_url_(url_part(last_part(folder_))) {}

    // Returns false when the progress callback stops the items; the page then has no closing tags
    // and old photos are not cleared. The output is not committed here in either case.
    bool run() {
        const InventoryTotals& t = c_.inventory.totals();
        const platform::PaperSize paper = platform::paper_size(c_.options.paper);
        const std::string title = "Inventory of " + t.catalogue;
        put("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + escaped(title) +
            "</title>\n<style>");
        put(style);
        char page[128];
        // This opens the @page block, which the text appended below closes after its two margin
        // boxes. %g writes 210 as "210" and 215.9 as "215.9".
        std::snprintf(page, sizeof page, "@page { size: %gmm %gmm; margin: 16mm 18mm 20mm; ", paper.width_mm, paper.height_mm);
        put(page);
        // The foot text is inside a CSS string, so it goes through css_string and not escaped():
        // HTML entities are not decoded inside a style element.
        put("@bottom-left { content: \"" + css_string(t.catalogue + " \u00B7 " + c_.date) +
            "\"; font: 7.5pt \"DejaVu Sans\", sans-serif; color: #666d7a; } "
            "@bottom-right { content: \"page \" counter(page) \" of \" counter(pages); font: 7.5pt \"DejaVu Sans\", "
            "sans-serif; color: #666d7a; } }\n</style>\n</head>\n<body>\n<main>\n");
        cover();
        summary();
        // The grand total is written after the items, so a stop here leaves it out.
        if (!items()) return false;
        total();
        put("</main>\n</body>\n</html>\n");
        // Must come last: written_ is complete once every item has been written, and an earlier
        // sweep would take photos still to be shown for stale ones.
        remove_stale_photos();
        return true;
    }

private:
    void put(std::string_view s) { out_.append(s); }

    // Puts a backslash before quotes and backslashes, so A"B becomes A\"B, and drops line feeds,
    // which would end a CSS string early.
    static std::string css_string(std::string_view s) {
        std::string out;
        for (char c : s) {
            if (c == '"' || c == '\\') out += '\\';
            if (c == '\n') continue;
            out += c;
        }
        return out;
    }

    // The figures come straight from the totals gathered while reading, so the cover can be
    // written before a single item is read.
    void cover() {
        const InventoryTotals& t = c_.inventory.totals();
        put("<section class=\"cover\">\n<div class=\"band\">\n<div class=\"kicker\">INVENTORY FOR THE INSURER</div>\n<h1>" + escaped(t.catalogue) +
            "</h1>\n<p>" +
            (t.type_prefix.empty() ? std::string("Every saved item of the catalogue")
                                   : "The items whose type starts with \u201C" + escaped(t.type_prefix) + "\u201D") +
            "</p>\n<p>Prepared " + escaped(c_.date) + "</p>\n</div>\n<div class=\"figures\">\n");
        // Escapes both parts itself, so callers pass plain text.
        auto figure = [&](const std::string& label, const std::string& value) {
            put("<div class=\"figure\"><div class=\"label\">" + escaped(label) + "</div><div class=\"value\">" + escaped(value) +
                "</div></div>\n");
        };
        figure("ITEMS", grouped(t.items));
        figure("TOTAL " + upper(t.value_label), money_text(t.value));
        // The cost figure is left out for levels without the field, where cost_label would be
        // empty.
        if (t.has_cost) figure("TOTAL " + upper(t.cost_label), money_text(t.cost));
        figure("PHOTOS", grouped(t.photos));
        put("</div>\n<div class=\"notes\">\n<p>Catalogue " + escaped(t.catalogue) + ", level " +
            std::string(storage::level_name(t.level)) +
            ".</p>\n<p>Saved entries only: deleted and free entries are left out, and so are empty fields.</p>\n");
        if (t.not_numbers) put("<p class=\"marked\">" + escaped(not_numbers_text(t.not_numbers)) + "</p>\n");
        put("</div>\n</section>\n");
    }

    void summary() {
        const InventoryTotals& t = c_.inventory.totals();
        put("<section class=\"summary\">\n<h2>Value by type</h2>\n<div class=\"chart\">\n");
        const std::vector<ChartBar> bars = chart_bars(t);
        // Starting from 0 means that when no bar is positive, largest stays 0 and the test below
        // avoids dividing by it.
        double largest = 0;
        for (const ChartBar& b : bars) largest = std::max(largest, b.value);
        for (const ChartBar& b : bars) {
            // The other flag is tested first, so the collected bar is not taken for the entries
            // without a type, whatever its label holds.
            const std::string label = b.other ? "other types" : b.label.empty() ? "(no type)" : b.label;
            char width[32];
            // The largest bar gets 75% of the width, which leaves room for the amount and share
            // beside it. With a largest value of 2000, a value of 1000 gives 37.5%; a negative
            // value gives 0.0%.
            std::snprintf(width, sizeof width, "%.1f%%", largest > 0 ? 75.0 * std::max(0.0, b.value) / largest : 0.0);
            put(std::string("<div class=\"label") + (b.other ? " other" : "") + "\">" + escaped(label) +
                "</div><div class=\"bar" + (b.other ? " other" : "") + "\"><span class=\"fill\" style=\"width:" + width +
                "\"></span>" + escaped(money_text(b.value)) + " &nbsp;" + share_text(b.value, t.value) + "</div>\n");
        }
        put("</div>\n<table>\n<thead><tr><th>TYPE</th><th class=\"n\">ITEMS</th><th class=\"n\">" + escaped(upper(t.value_label)) +
            "</th><th class=\"n\">SHARE</th></tr></thead>\n<tbody>\n");
        // The table goes through t.types and not the chart's bars, so types gathered under "other
        // types" in the chart have their own rows here.
        for (const TypeTotal& type : t.types)
            put("<tr><td>" + escaped(type.type.empty() ? "(no type)" : type.type) + "</td><td class=\"n\">" + grouped(type.items) +
                "</td><td class=\"n\">" + escaped(money_text(type.value)) + "</td><td class=\"n\">" +
                share_text(type.value, t.value) + "</td></tr>\n");
        put("</tbody>\n<tfoot><tr><td>All types</td><td class=\"n\">" + grouped(t.items) + "</td><td class=\"n\">" +
            escaped(money_text(t.value)) + "</td><td class=\"n\">" + share_text(t.value, t.value) +
            "</td></tr></tfoot>\n</table>\n</section>\n");
    }

    // Writes the items in inventory order and opens a new group whenever the type changes. It
    // needs an inventory whose reading was not stopped: t.types then has a type for each item, and
    // indexing it below is valid.
    bool items() {
        const InventoryTotals& t = c_.inventory.totals();
        put("<section class=\"items\">\n<h2>Items</h2>\n");
        const std::uint64_t n = c_.inventory.size();
        // Tells whether a group is open. An empty group text cannot show that, because entries
        // without a type form a group with an empty name.
        bool open = false;
        std::string group;
        // Moves forward only: the items and t.types are in the same type order, so one walk
        // through the types serves the whole list.
        std::size_t type_at = 0;
        double running = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            // Asks at items 0, 64, 128 and so on. The loop is not entered when n is 0, so the
            // division is sound.
            if ((i & 63) == 0 && !c_.progress(static_cast<double>(i) / static_cast<double>(n))) return false;
            const InventoryItem item = c_.inventory.item(i);
            // The search for the matching total stops at the last type at the latest, so type_at
            // stays a valid index. The heading uses the total's spelling, which may differ in case
            // from this item's.
            if (!open || !same_type(item.type, group)) {
                while (type_at + 1 < t.types.size() && !same_type(t.types[type_at].type, item.type)) ++type_at;
                const TypeTotal& total = t.types[type_at];
                if (open) put("</div>\n");
                put("<div class=\"group\">\n<h3>" + escaped(total.type.empty() ? "(no type)" : total.type) + "<span>" +
                    count_text(total.items, "item", "items") + " \u00B7 " + escaped(money_text(total.value)) + "</span></h3>\n");
                group = item.type;
                open = true;
            }
            // Added before the item is written, so the running total shown includes the item
            // itself. A value that is not a number adds 0.
            running += item.value;
            item_html(item, running);
        }
        if (open) put("</div>\n");
        if (n == 0) put("<p>There are no items.</p>\n");
        put("</section>\n");
        return true;
    }

    // Builds the whole article as one string and appends it at the end. The item's photo files are
    // therefore written before its markup reaches the page.
    void item_html(const InventoryItem& item, double running) {
        std::string h = "<article class=\"item\" id=\"entry-" + std::to_string(item.entry) + "\">\n<div class=\"text\">\n";
        h += "<p class=\"top\">No. " + grouped(static_cast<std::uint64_t>(item.entry)) +
             (item.type.empty() ? std::string() : " &middot; " + escaped(item.type)) + "</p>\n<div class=\"head\"><h4>" +
             escaped(item.description.empty() ? "(no description)" : item.description) + "</h4>";
        // A VALUE of 1234.5 is shown as $1,234.50, while one that is not a number appears as typed
        // with the mark. An item without a VALUE gets no box.
        if (!item.value_text.empty())
            h += "<div class=\"value\">" + escaped(item.value_marked ? item.value_text : money_text(item.value)) +
                 (item.value_marked ? mark_html() : "") + "</div>";
        h += "</div>\n";
        std::string fields;
        for (const InventoryField& f : item.fields) {
            // Type, description and value are already in the heading. ORIG COST has the role
            // other, so it is listed here as typed, with the mark when it is not a number.
            if (f.role != FieldRole::other) continue;
            fields += "<dt>" + escaped(upper(f.label)) + "</dt><dd>" + escaped(f.text) + (f.not_a_number ? mark_html() : "") +
                      "</dd>";
        }
        if (!fields.empty()) h += "<dl>" + fields + "</dl>\n";
        h += "<p class=\"running\">running total " + escaped(money_text(running)) + "</p>\n</div>\n";
        if (!item.photos.empty()) {
            h += "<div class=\"photos\">\n";
            for (const storage::PhotoFile& p : item.photos) h += photo_html(p);
            h += "</div>\n";
        }
        h += "</article>\n";
        put(h);
    }

    // Scales one photo, saves it in the folder and returns its img element. A photo that cannot be
    // scaled gives a box with the reason, and the inventory goes on.
    std::string photo_html(const storage::PhotoFile& photo) {
        const ScaledPhoto scaled = photo_for_print(c_, photo);
        if (!scaled.ok())
            return "<div class=\"missing\">Photo " + escaped(photo.name) + " could not be read (" + escaped(scaled.problem) +
                   ")</div>\n";
        // The folder is made with the first photo that scales, so an inventory without one does
        // not create it.
        if (!folder_made_) {
            c_.fs.make_folder_path(folder_);
            folder_made_ = true;
        }
        // Cuts the name at its last dot; the scaled copy is a JPEG whatever the source was.
        std::string name = photo.name.substr(0, photo.name.rfind('.'));
        // Keeps two photos of one entry apart: COINS-12.JPG becomes COINS-12.jpg and COINS-12.PNG
        // becomes COINS-12-png.jpg. remove_stale_photos takes the same ending off, so the two must
        // change together.
        if (photo.photo.kind == storage::PhotoKind::png) name += "-png";
        name += ".jpg";
        SafeOutput file(c_.fs, folder_ + "/" + name, &c_.names);
        file.append(std::string_view(reinterpret_cast<const char*>(scaled.jpeg.data()), scaled.jpeg.size()));
        const std::uint64_t size = file.written();
        file.commit();
        // Noted after the commit, under the exact name used in the folder, which is what the sweep
        // looks up.
        written_.insert(name);
        c_.result.bytes += size;
        ++c_.result.photos;
        // The slash is added between two encoded parts because url_part would encode it. The
        // alternative text keeps the photo's own name, not that of the scaled copy.
        return "<img src=\"" + folder_url_ + "/" + url_part(name) + "\" width=\"" + std::to_string(scaled.width) +
               "\" height=\"" + std::to_string(scaled.height) + "\" alt=\"Photo " + escaped(photo.name) + "\">\n";
    }

    // Takes its sums from the totals, not from the running total, and repeats the note on
    // uncounted sums when there are some.
    void total() {
        const InventoryTotals& t = c_.inventory.totals();
        put("<section class=\"total\">\n<div class=\"kicker\"><span>GRAND TOTAL</span><span>" + count_text(t.items, "item", "items") +
            "</span></div>\n<div class=\"row\"><span>Total " + escaped(t.value_label) + "</span><b>" + escaped(money_text(t.value)) +
            "</b></div>\n");
        if (t.has_cost)
            put("<div class=\"row\"><span>Total " + escaped(t.cost_label) + "</span><b>" + escaped(money_text(t.cost)) +
                "</b></div>\n");
        if (t.not_numbers) put("<div class=\"note\">" + escaped(not_numbers_text(t.not_numbers)) + "</div>\n");
        put("</section>\n");
    }

    // Photos an earlier inventory left in the folder that this one does not
    // show (the writer's own names only: NAME-ENTRY[-K].jpg).
    void remove_stale_photos() {
        std::string base = upper(c_.inventory.totals().catalogue);
        // Takes off a drive or folder: C:\DATA\COINS leaves COINS. With no separator, npos + 1
        // wraps to 0 and nothing is erased.
        base.erase(0, base.find_last_of(":\\/") + 1);
        for (const std::string& name : c_.fs.list_folder_path(folder_)) {
            if (written_.count(name)) continue;
            // The ending may be in either case, and a name that is just ".jpg" gives an empty
            // stem, which is skipped below.
            const std::string stem = name.size() > 4 && upper(name.substr(name.size() - 4)) == ".JPG" ? name.substr(0, name.size() - 4) : "";
            std::string photo = stem;
            // Undoes the ending photo_html adds for PNG sources: coins-12-png.jpg has the stem
            // coins-12-png and is tested as coins-12.JPG.
            if (photo.size() > 4 && photo.substr(photo.size() - 4) == "-png") photo.resize(photo.size() - 4);
            // A file whose name does not parse as a photo of this catalogue stays, so other files
            // kept in the folder are left alone.
            if (stem.empty() || !storage::parse_photo_name(base, photo + ".JPG")) continue;
            c_.fs.remove_path(folder_ + "/" + name);
        }
    }

    WriterContext& c_;
    SafeOutput& out_;
    // The order of these two matters: members are initialised as declared, and folder_url_ is made
    // from folder_.
    std::string folder_, folder_url_;
    bool folder_made_ = false;
    // File names without the folder, compared with the folder's listing in remove_stale_photos.
    std::set<std::string> written_;
};

}  // namespace

// Uses a fresh document for each call, because the set of written photos and the folder flag
// belong to one page. The result is false when the progress callback stopped the writing.
bool write_inventory_html(WriterContext& context, SafeOutput& out, std::string_view host_path) {
    HtmlDocument html(context, out, host_path);
    return html.run();
}

}  // namespace velm::utility
