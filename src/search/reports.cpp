#include "search/reports.hpp"

#include "console/pictures.hpp"

namespace velm::search {

using app::App;
using app::OutputMode;

namespace {

const std::string dash_line(79, '-');

const std::string& text(const App& app, int buffer_row) {
    return app.form.loaded_texts[static_cast<std::size_t>(buffer_row)];
}

const std::string& label(const App& app, int k) { return app.catalogue.field_labels[static_cast<std::size_t>(k - 1)]; }

// A labelled line: the label through its picture, then the field's text.
std::string labelled(const App& app, const char* picture, int label_number, int buffer_row) {
    return console::format_picture(picture, label(app, label_number)) + text(app, buffer_row);
}

// Lines an entry takes and the count beyond which the page is full, by level.
struct PageRule {
    int lines;
    int full_above;
};
PageRule full_layout_rule(int level) {
    if (level <= 2) return {5, 50};
    if (level <= 4) return {5 + 8, 43};
    return {5 + 8 + 6, 37};
}

}  // namespace

std::vector<std::string> full_layout(const App& app) {
    std::vector<std::string> lines;
    lines.push_back("       TYPE: " + text(app, 4));
    lines.push_back("DESCRIPTION: " + text(app, 6));
    lines.push_back("SOURCE/MFGR: " + text(app, 8) + " YR/PERIOD: " + text(app, 10));
    lines.push_back(labelled(app, "       \\  \\: ", 1, 12) + std::string(20, ' ') + "  - VALUE: " + text(app, 14));
    if (app.level() <= 2) {
        lines.push_back(dash_line);
        return lines;
    }
    lines.push_back(labelled(app, "  \\       \\: ", 2, 1));
    lines.push_back(labelled(app, "  \\       \\: ", 3, 3));
    lines.push_back(labelled(app, "    \\     \\: ", 5, 7));
    lines.push_back(labelled(app, "      \\   \\: ", 4, 5));
    lines.push_back(labelled(app, " \\        \\: ", 6, 9) + labelled(app, "   -     \\        \\: ", 7, 11));
    lines.push_back(labelled(app, "     \\    \\: ", 8, 13));
    lines.push_back(labelled(app, "     \\    \\: ", 9, 15));
    lines.push_back(labelled(app, "     \\    \\: ", 10, 17));
    if (app.level() <= 4) {
        lines.push_back(dash_line);
        return lines;
    }
    lines.push_back("PURCH. FROM: " + text(app, 19));
    lines.push_back(std::string(13, ' ') + text(app, 21));
    lines.push_back(std::string(13, ' ') + text(app, 23));
    lines.push_back("        ZIP: " + text(app, 25));
    lines.push_back("      PHONE: " + text(app, 27));
    lines.push_back(labelled(app, "   \\      \\: ", 11, 29));
    lines.push_back(dash_line);
    return lines;
}

void page_break(App& app) {
    app.printer.form_feed();
    const OutputMode mode = app.search.output_mode;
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
    for (const std::string& line : full_layout(app)) app.printer.print_line(line);
    const PageRule rule = full_layout_rule(app.level());
    app.search.page_line_count = static_cast<std::int16_t>(app.search.page_line_count + rule.lines);
    if (app.search.page_line_count > rule.full_above) page_break(app);
}

app::Place print_shown_entry(App& app) {
    app.console.write_at(22, 5, "PRINTING... ");
    print_full_entry(app);
    app.console.blank(22, 5, 15);
    return app::Place::form_loop;
}

}  // namespace velm::search
