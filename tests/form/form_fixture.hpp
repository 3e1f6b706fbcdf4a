#pragma once
// A program state on a scripted console for the entry form's tests, with
// colours that tell normal, reverse and highlight apart.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "console/scripted_backend.hpp"
#include "errors/failure.hpp"
#include "form/form_keys.hpp"
#include "form/form_layout.hpp"
#include "platform/printer.hpp"
#include "support/temp_dir.hpp"

namespace velm::form::testing {

inline constexpr console::Attribute normal{14, 1};
inline constexpr console::Attribute reverse{1, 14};
inline constexpr console::Attribute highlight{12, 1};

inline const std::string O(1, '\x11');  // opening bracket
inline const std::string C(1, '\x10');  // closing bracket
inline std::string fill(int n) { return std::string(static_cast<std::size_t>(n), '\xB1'); }
inline std::string bar(int n) { return std::string(static_cast<std::size_t>(n), '\xB2'); }

class NoRunner final : public platform::ProgramRunner {
public:
    [[noreturn]] void replace_with(const std::string&) override { throw Failure{error::file_not_found}; }
};

struct Form {
    explicit Form(int level = 1, app::FormMode mode = app::FormMode::new_entry, int pages = console::page_total)
        : con("", pages), fs(platform::make_host_file_system(dir.str())), app(con, *fs, printer, runner) {
        con.install_function_keys();
        app.colours = {normal.fg, normal.bg, highlight.fg};
        app.catalogue.level = level;
        app.catalogue.current_entry = 12;
        app.form.form_mode = mode;
        app.form.form_title = " INFORMATION ENTRY SCREEN ";
    }

    // Paints page 1 and, for page 2 or 3, goes there as PgDn does.
    void open_page(int k) {
        paint_page(app, 1);
        show_form(app);
        while (app.form.form_page < k) {
            app.form.form_page += 1;
            paint_page(app, app.form.form_page);
            draw_page_cells(app, app.form.form_page);
        }
    }

    // Types the keys and runs the form's loop: the action it hands over, or
    // nothing when it was still waiting for a key at the end of the script.
    std::optional<FormAction> run(std::string_view script) {
        con.type(script);
        try {
            return run_form_loop(app);
        } catch (const console::ScriptExhausted&) {
            return std::nullopt;
        }
    }

    std::string cells(int buffer_row, int first, int last) const {
        return app.form.form_cells.text(buffer_row, first, last);
    }
    int row() const { return app.form.cursor_row; }
    int col() const { return app.form.cursor_col; }

    velm::testing::TempDir dir;
    console::ScriptedConsole con;
    std::unique_ptr<platform::FileSystem> fs;
    platform::RecordingPrinter printer;
    NoRunner runner;
    app::App app;
};

}  // namespace velm::form::testing
