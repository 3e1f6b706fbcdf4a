/*
 * Turns the entry last loaded, or the criteria of a search, into lines of text and sends them to
 * the printer or the report file. One template holds the full layout and builds through either of
 * two line sinks, so paper and file share its order of lines. A search first opens its output with
 * a criteria header, then calls print_entry or write_entry per match, and closes with
 * finish_report. The printer paths share page_line_count: the header sets it, each entry adds to
 * it, and page_break sets it back to 0. The layouts load nothing themselves, so form::load_entry
 * has to come first.
 */
#include "search/reports.hpp"

#include <array>

#include "console/pictures.hpp"
#include "form/entry_records.hpp"
#include "form/form_layout.hpp"
#include "search/criteria.hpp"

namespace velm::search {

using app::App;
using app::OutputMode;

namespace {

const std::string dash_line(79, '-');
const std::string value_gap(20, ' ');  // before "  - VALUE: "

const std::string& text(const App& app, int buffer_row) {
    return app.form.loaded_texts[static_cast<std::size_t>(buffer_row)];
}

// The first n characters of a loaded text, blank-padded should it be shorter.
std::string first(const App& app, int buffer_row, std::size_t n) {
    std::string s = text(app, buffer_row).substr(0, n);
    s.resize(n, ' ');
    return s;
}

// Labels are numbered from 1, so label 1 is field_labels[0]. A k of 0 would index far out of
// range; header_line tests for 0 before it calls this.
const std::string& label(const App& app, int k) { return app.catalogue.field_labels[static_cast<std::size_t>(k - 1)]; }

// Where a layout's lines go: the strings of a vector, which keep their
// storage from one entry to the next (a report of a million entries
// allocates nothing per entry) ...
class LinesOut {
public:
    explicit LinesOut(std::vector<std::string>& lines) : lines_(lines) {}
    // The reference holds until the next call: emplace_back may move the strings. clear() empties
    // a line but leaves its storage for reuse.
    std::string& next_line() {
        if (used_ == lines_.size()) lines_.emplace_back();
        std::string& line = lines_[used_++];
        line.clear();
        return line;
    }
    // Drops lines left from a longer layout built earlier in the same vector, such as 13 lines
    // followed by 5.
    void finish() { lines_.resize(used_); }

private:
    std::vector<std::string>& lines_;
    std::size_t used_ = 0;
};

// ... or the report file, each line built straight into what it gathers.
class ReportOut {
public:
    explicit ReportOut(storage::CatalogueFiles& files) : files_(files) {}
    // Ends the line before, if one is begun, so lines never overlap in the files object. Nothing
    // follows the last line to end it, hence the explicit finish() after a layout. A second
    // finish() does nothing.
    std::string& next_line() {
        finish();
        begun_ = true;
        return files_.begin_report_line();
    }
    void finish() {
        if (begun_) files_.end_report_line();
        begun_ = false;
    }

private:
    storage::CatalogueFiles& files_;
    bool begun_ = false;
};

// Builds lines: line() starts the next line, << appends to it.
template <class Out>
class LineBuilder {
public:
    explicit LineBuilder(Out& out) : out_(out) {}

    // Has to come before the first << or picture(): until then line_ is null.
    LineBuilder& line() {
        line_ = &out_.next_line();
        return *this;
    }
    LineBuilder& operator<<(std::string_view text) {
        line_->append(text);
        return *this;
    }
    // A text through a picture (console::format_picture).
    LineBuilder& picture(std::string_view picture, std::string_view text) {
        console::append_picture(*line_, picture, text);
        return *this;
    }

private:
    Out& out_;
    std::string* line_ = nullptr;
};

// Lines an entry takes and the count beyond which the page is full, by level.
struct PageRule {
    int lines;
    int full_above;
};
// The lines match what build_full_layout emits at each level and must change with it. Since a
// count up to full_above leaves room for one more entry, a page ends at 55 or 56 lines at most: 50
// + 5, 43 + 13, 37 + 19. From an empty page at level 2 the count runs 5, 10 and so on to 55, which
// is above 50, so 11 entries fill it.
PageRule full_layout_rule(int level) {
    if (level <= 2) return {5, 50};
    if (level <= 4) return {5 + 8, 43};
    return {5 + 8 + 6, 37};
}
constexpr int one_line_page_lines = 56;  // a page break once the count reaches it

void count_lines(App& app, int lines) {
    app.search.page_line_count = static_cast<std::int16_t>(app.search.page_line_count + lines);
}

// --- the criteria header ----------------------------------------------------------

// The label of each criterion's header line: a fixed text or field label k.
struct HeaderLabel {
    int label_number;  // 0: the fixed text
    std::string_view fixed;
};
// Indexed by criterion number less 1, so the order here is the order of the criteria. Criterion 5
// takes field label 1, criteria 7 to 15 take labels 2 to 10, and the last takes label 11.
constexpr std::array<HeaderLabel, app::criterion_count> header_labels{{
    {0, "TYPE"}, {0, "DESCRIPTION"}, {0, "SOURCE/MFGR"}, {0, "YEAR/PERIOD"}, {1, ""}, {0, "VALUE"},
    {2, ""}, {3, ""}, {4, ""}, {5, ""}, {6, ""}, {7, ""}, {8, ""}, {9, ""}, {10, ""},
    {0, "PURCHASED FROM"}, {0, "ADDRESS"}, {0, "CITY/STATE"}, {0, "ZIP"}, {0, "PHONE"}, {11, ""},
}};
constexpr std::size_t header_label_columns = 16;  // the colon follows in column 17

std::string header_line(const App& app, int k) {
    const HeaderLabel& h = header_labels[static_cast<std::size_t>(k - 1)];
    const std::string name = h.label_number == 0 ? std::string(h.fixed) : label(app, h.label_number);
    // "TYPE" gets 12 blanks. A label longer than 16 is not cut and pushes its colon to the right;
    // without the test the unsigned subtraction would wrap to a huge pad.
    const std::size_t pad = name.size() < header_label_columns ? header_label_columns - name.size() : 0;
    return std::string(pad, ' ') + name + ": " + app.search.criteria_set[k].text;
}

// --- the end of a search report ----------------------------------------------------

struct ReportEnd {
    OutputMode mode;
    bool printer_total;  // an empty line and the total line
    bool form_feed;
    bool file_total;
};
// finish_report looks its mode up here; a mode without a row gets no total and no form feed.
constexpr ReportEnd report_ends[] = {
    {OutputMode::continuous, true, true, false},
    {OutputMode::single, true, true, false},
    {OutputMode::line_cp, false, true, false},
    {OutputMode::disk, false, false, true},
};

}  // namespace

namespace {

// The caller calls finish() on the sink afterwards, as both early returns leave the dash line as
// the last one begun.
template <class Out>
void build_full_layout(const App& app, Destination to, Out& lines) {
    LineBuilder out(lines);
    // Each picture used here is 13 characters long, like "DESCRIPTION: ", to line the colons up
    // with those of the fixed labels. The builder is returned by reference so that a line can go
    // on after its first text.
    auto labelled_line = [&](const char* picture, int label_number, int buffer_row) -> auto& {
        return out.line().picture(picture, label(app, label_number)) << text(app, buffer_row);
    };
    out.line() << "       TYPE: " << text(app, 4);
    out.line() << "DESCRIPTION: " << text(app, 6);
    out.line() << "SOURCE/MFGR: " << text(app, 8) << " YR/PERIOD: " << text(app, 10);
    labelled_line("       \\  \\: ", 1, 12) << value_gap << "  - VALUE: " << text(app, 14);
    if (app.level() <= 2) {
        out.line() << dash_line;
        return;
    }
    const char* cost_picture = to == Destination::printer ? "   -     \\        \\: " : "  -   \\        \\: ";
    labelled_line("  \\       \\: ", 2, 1);
    labelled_line("  \\       \\: ", 3, 3);
    labelled_line("    \\     \\: ", 5, 7);
    // Label 4 (row 5) stands after label 5 (row 7): the lines do not follow the buffer rows.
    labelled_line("      \\   \\: ", 4, 5);
    labelled_line(" \\        \\: ", 6, 9).picture(cost_picture, label(app, 7)) << text(app, 11);
    labelled_line("     \\    \\: ", 8, 13);
    labelled_line("     \\    \\: ", 9, 15);
    labelled_line("     \\    \\: ", 10, 17);
    if (app.level() <= 4) {
        out.line() << dash_line;
        return;
    }
    out.line() << "PURCH. FROM: " << text(app, 19);
    out.line() << "             " << text(app, 21);
    out.line() << "             " << text(app, 23);
    out.line() << "        ZIP: " << text(app, 25);
    out.line() << "      PHONE: " << text(app, 27);
    labelled_line("   \\      \\: ", 11, 29);
    out.line() << dash_line;
}

}  // namespace

void full_layout(const App& app, Destination to, std::vector<std::string>& lines) {
    LinesOut out(lines);
    build_full_layout(app, to, out);
    out.finish();
}

std::vector<std::string> full_layout(const App& app, Destination to) {
    std::vector<std::string> lines;
    full_layout(app, to, lines);
    return lines;
}

std::string one_line_layout(const App& app, Destination to) {
    const std::string gap(to == Destination::printer ? 2 : 3, ' ');
    return first(app, 4, 20) + " - " + first(app, 6, 35) + gap + first(app, 10, 10);
}

std::vector<std::string> criteria_header(const App& app, Destination to) {
    std::vector<std::string> lines{"LISTING OF ITEMS THAT MATCH THE FOLLOWING:", to == Destination::printer ? "" : " "};
    // With the 2 lines above and the 4 empty ones below, 6 criteria would make a header of 12
    // lines.
    for (int k = 1; k <= criteria_for_level(app.level()); ++k) lines.push_back(header_line(app, k));
    for (int i = 0; i < 4; ++i) lines.emplace_back();
    return lines;
}

std::optional<std::string> report_file_name(std::string_view answer) {
    if (answer.find('.') != std::string_view::npos) return std::nullopt;
    const std::string name = answer.empty() ? std::string("VELM.DOC") : std::string(answer) + ".DOC";
    const bool drive = name.size() > 1 && name[1] == ':';
    // The limit is on the name with its extension, which leaves 8 characters for the answer
    // itself, or 10 with the drive: "A:REPORT" becomes "A:REPORT.DOC", 12 characters of the 14
    // allowed.
    if (name.size() > (drive ? 14u : 12u)) return std::nullopt;
    return name;
}

// An empty result means success and the caller goes on; a place means the user gave up and the
// caller must return it.
std::optional<app::Place> ask_report_file(App& app) {
    console::Console& c = app.console;
    for (;;) {
        // Blanked on every round, which also wipes a refused answer.
        c.blank(10, 50, 29);
        c.blank(11, 50, 29);
        c.write_at(10, 50, "Enter drive and file name to");
        c.write_at(11, 50, "use for this report: ");
        c.move_cursor(11, 71, true);
        const std::optional<std::string> answer = c.read_line();
        if (!answer) return app::Place::reset_search_screen;
        const std::optional<std::string> name = report_file_name(*answer);
        if (!name) continue;  // asked again, without a message
        app.files.open_report_file(*name);
        app.search.report_file_name = *name;
        c.write_at(13, 50, "File name: " + *name + " accepted.");
        form::paint_page(app, 1);
        return std::nullopt;
    }
}

void print_search_header(App& app) {
    const std::vector<std::string> lines = criteria_header(app, Destination::printer);
    for (const std::string& line : lines) app.printer.print_line(line);
    // Set, not added to, so the first page holds fewer entries. After a 12-line header at level 2
    // the count passes 50 with the eighth entry (12 + 40 = 52).
    app.search.page_line_count = static_cast<std::int16_t>(lines.size());
}

void write_search_header(App& app) {
    for (const std::string& line : criteria_header(app, Destination::report_file)) app.files.write_report_line(line);
}

void print_entry(App& app) {
    form::load_entry(app, app.catalogue.current_entry);
    if (app.search.output_mode != OutputMode::line_cp) {
        print_full_entry(app);
        return;
    }
    app.printer.print_line(one_line_layout(app, Destination::printer));
    count_lines(app, 1);
    if (app.search.page_line_count >= one_line_page_lines) page_break(app);
}

// No page accounting here: page_line_count is left alone.
void write_entry(App& app) {
    form::load_entry(app, app.catalogue.current_entry);
    if (app.search.output_mode == OutputMode::line_dsk) {
        app.files.write_report_line(one_line_layout(app, Destination::report_file));
        return;
    }
    ReportOut out(app.files);
    build_full_layout(app, Destination::report_file, out);
    out.finish();
}

void page_break(App& app) {
    app.printer.form_feed();
    const OutputMode mode = app.search.output_mode;
    // In these two modes the paper feeds on without a stop; in the others the job waits here for a
    // key.
    if (mode != OutputMode::continuous && mode != OutputMode::line_cp) {
        console::Console& c = app.console;
        c.write_at(21, 1, "Put a new sheet of page in the printer.");
        c.write_at(22, 1, "Push any key to continue... ");
        (void)c.wait_key();
        c.blank(21, 1, 39);
        c.blank(22, 1, 39);
    }
    app.search.page_line_count = 0;
}

void print_full_entry(App& app) {
    // Kept in the search state between entries, so that the strings' storage is reused.
    std::vector<std::string>& lines = app.search.layout_lines;
    full_layout(app, Destination::printer, lines);
    for (const std::string& line : lines) app.printer.print_line(line);
    const PageRule rule = full_layout_rule(app.level());
    count_lines(app, rule.lines);
    // Tested after the entry is printed, so a break falls between entries and never inside one.
    if (app.search.page_line_count > rule.full_above) page_break(app);
}

void finish_report(App& app) {
    // Reads running_total, so it has to run before end_of_search sets that to 0.
    const std::string total = console::format_picture("TOTAL VALUE: $#######,.##", app.form.running_total);
    for (const ReportEnd& end : report_ends) {
        if (end.mode != app.search.output_mode) continue;
        if (end.printer_total) {
            app.printer.print_line("");
            app.printer.print_line(total);
        }
        if (end.form_feed) app.printer.form_feed();
        if (end.file_total) app.files.write_report_line(total);
    }
    app.files.flush_report();  // the report is whole while its total is on the screen
}

// Prints the texts already loaded, without a new load. Its lines count towards the current page,
// so several entries printed this way share a sheet until page_break ends it.
app::Place print_shown_entry(App& app) {
    app.console.write_at(22, 5, "PRINTING... ");
    print_full_entry(app);
    app.console.blank(22, 5, 15);
    return app::Place::form_loop;
}

}  // namespace velm::search
