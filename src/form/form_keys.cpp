#include "form/form_keys.hpp"

#include <array>
#include <optional>
#include <string>

#include "console/keys.hpp"
#include "form/field_editor.hpp"
#include "form/form_layout.hpp"

namespace velm::form {

using app::App;
using app::FormMode;
namespace key = console::key;
namespace scan = console::scan;

namespace {

// What a key does: an edit of the field editor, a hand-over, or nothing.
enum class Role : std::uint8_t {
    hand_over,
    typed,
    ignored,
    refused,  // a beep: a control character is never typed

    next_field,
    previous_field,
    move_left,
    move_right,
    tab,
    delete_char,
    insert,
    next_page,
    previous_page,
};

struct Binding {
    Role role = Role::ignored;
    FormAction action = FormAction::leave;
};

constexpr Binding to(FormAction a) { return {Role::hand_over, a}; }
constexpr Binding edit(Role r) { return {r, FormAction::leave}; }
constexpr Binding typed = edit(Role::typed);
constexpr Binding ignored = edit(Role::ignored);
constexpr Binding refused = edit(Role::refused);

// --- cursor and editing keys (two characters; the scan code counts) -----------

struct ScanBinding {
    std::uint8_t scan_code;
    Role role;
};

// The same on every page; a page change needs the page to exist.
constexpr ScanBinding scan_keys[] = {
    {scan::up, Role::previous_field},  {scan::down, Role::next_field},   {scan::left, Role::move_left},
    {scan::right, Role::move_right},   {scan::pgup, Role::previous_page}, {scan::pgdn, Role::next_page},
    {scan::ins, Role::insert},         {scan::del, Role::delete_char},
};

Role scan_role(std::string_view k) {
    for (const ScanBinding& b : scan_keys)
        if (b.scan_code == console::last_code(k)) return b.role;
    return Role::ignored;
}

// --- one-character keys -----------------------------------------------------------

enum KeyClass : std::uint8_t {
    k_escape,
    k_enter,
    k_backspace,
    k_tab,
    k_f1,
    k_f2,
    k_f3,
    k_f4,
    k_f5,
    k_f6,
    k_f7,
    k_f8,
    k_f9,
    k_high,     // another character with a code above 168
    k_control,  // another character below the blank (Ctrl and a letter)
    k_other,    // any other character
    key_class_count
};

KeyClass classify(std::uint8_t c) {
    switch (c) {
    case key::escape: return k_escape;
    case key::enter: return k_enter;
    case key::backspace: return k_backspace;
    case key::tab: return k_tab;
    default: break;
    }
    if (c >= key::f1 && c <= key::f9) return static_cast<KeyClass>(k_f1 + (c - key::f1));
    if (console::is_control_character(c)) return k_control;
    return c > 168 ? k_high : k_other;
}

// The uses of the form that keys tell apart.
enum Column : std::uint8_t { c_new, c_edit, c_criteria, c_result, c_later_result, column_count };

// search_setup only stands while the print/search screen paints; its keys are
// those of the screen. The values the error handler leaves in form_mode for a
// moment (2, 3) behave as new_entry, the mode the main menu resets to.
Column column_of(FormMode m) {
    switch (m) {
    case FormMode::edit_entry: return c_edit;
    case FormMode::search_setup:
    case FormMode::search_criteria: return c_criteria;
    case FormMode::search_result: return c_result;
    default: break;
    }
    return app::is_result_mode(m) ? c_later_result : c_new;
}

using KeyTable = std::array<std::array<Binding, column_count>, key_class_count>;

constexpr Binding leave = to(FormAction::leave);
constexpr Binding save = to(FormAction::save);
constexpr Binding next = edit(Role::next_field);
constexpr Binding left = edit(Role::move_left);
constexpr Binding tab = edit(Role::tab);

// Page 1. Columns: new_entry, edit_entry, search_criteria, search_result,
// the other result modes.
constexpr KeyTable page1_keys{{
    /* ESC */ {leave, leave, leave, leave, leave},
    /* Enter */ {next, next, next, next, next},
    /* BS */ {left, left, left, left, left},
    /* Tab */ {tab, tab, tab, tab, tab},
    /* F1 */
    {to(FormAction::search_screen), to(FormAction::previous_entry), to(FormAction::help_lines),
     to(FormAction::search_again), to(FormAction::search_again)},
    /* F2 */
    {typed, to(FormAction::next_entry), to(FormAction::toggle_output), to(FormAction::search_again_backwards), typed},
    /* F3 */
    {to(FormAction::copy_entry), to(FormAction::print_entry), to(FormAction::list_sequentially),
     to(FormAction::print_entry), typed},
    /* F4 */ {typed, to(FormAction::toggle_deleted), to(FormAction::list_alphabetically), typed, typed},
    /* F5 */ {save, save, typed, save, save},
    /* F6 */ {ignored, ignored, to(FormAction::normal_search), ignored, ignored},
    /* F7 */ {typed, typed, to(FormAction::find_deleted), typed, typed},
    /* F8 */ {typed, typed, to(FormAction::non_indexed_search), typed, typed},
    /* F9 */
    {typed, to(FormAction::edit_selection), to(FormAction::restart_search_screen), to(FormAction::end_search),
     to(FormAction::end_search)},
    /* above 168 */ {typed, typed, typed, typed, typed},
    /* control */ {refused, refused, refused, refused, refused},
    /* other */ {typed, typed, typed, typed, typed},
}};

// Pages 2 and 3: the result modes all alike.
constexpr KeyTable upper_page_keys{{
    /* ESC */ {leave, leave, leave, leave, leave},
    /* Enter */ {next, next, next, next, next},
    /* BS */ {left, left, left, left, left},
    /* Tab */ {tab, tab, tab, tab, tab},
    /* F1 */ {typed, ignored, typed, to(FormAction::search_again), to(FormAction::search_again)},
    /* F2 */ {typed, ignored, typed, typed, typed},
    /* F3 */ {typed, ignored, typed, typed, typed},
    /* F4 */ {typed, ignored, typed, typed, typed},
    /* F5 */ {save, save, typed, save, save},
    /* F6 */ {typed, ignored, to(FormAction::normal_search), typed, typed},
    /* F7 */ {typed, ignored, to(FormAction::find_deleted), typed, typed},
    /* F8 */ {typed, ignored, to(FormAction::non_indexed_search), typed, typed},
    /* F9 */ {typed, ignored, typed, to(FormAction::end_of_listing), to(FormAction::end_of_listing)},
    /* above 168 */ {typed, ignored, typed, typed, typed},
    /* control */ {refused, refused, refused, refused, refused},
    /* other */ {typed, typed, typed, typed, typed},
}};

Binding binding_for(const App& app, std::uint8_t code) {
    const KeyTable& table = app.form.form_page == 1 ? page1_keys : upper_page_keys;
    return table[classify(code)][column_of(app.form.form_mode)];
}

// Carries out an editing role; a hand-over is returned.
std::optional<FormAction> apply(App& app, Binding b, std::uint8_t code) {
    switch (b.role) {
    case Role::hand_over: return b.action;
    case Role::typed: type_character(app, code); break;
    case Role::ignored: break;
    case Role::refused: app.console.beep(); break;
    case Role::next_field: next_field(app); break;
    case Role::previous_field: previous_field(app); break;
    case Role::move_left: move_left(app); break;
    case Role::move_right: move_right(app); break;
    case Role::tab: tab_right(app); break;
    case Role::delete_char: delete_character(app); break;
    case Role::insert: break;  // the pass handles insertion and its ending key
    case Role::next_page:
        if (app.form.form_page < page_count(app.level())) next_page(app);
        break;
    case Role::previous_page:
        if (app.form.form_page > 1) previous_page(app);
        break;
    }
    return std::nullopt;
}

// One pass of the loop of the current page: one key read and acted on.
std::optional<FormAction> one_pass(App& app) {
    const bool page_one = app.form.form_page == 1;
    cursor_field(app);
    // Page 1 sets normal colours each pass; pages 2 and 3 keep theirs. The
    // cursor is shown on every page (each text page has a cursor of its own).
    if (page_one) app.normal_colours();
    app.console.move_cursor(app.form.cursor_row, app.form.cursor_col, true);

    std::string k = app.console.next_key();
    if (console::is_two_char(k)) {
        const Role role = scan_role(k);
        if (role != Role::insert) return apply(app, edit(role), 0);
        // Only the page-1 loop dispatches the key that ended an insertion.
        k = insert_characters(app);
        if (!page_one || k.empty()) return std::nullopt;
    }
    const std::uint8_t code = console::first_code(k);
    return apply(app, binding_for(app, code), code);
}

constexpr std::array<std::string_view, 21> action_names{
    "leave",          "save",           "previous_entry",  "next_entry",        "toggle_deleted",
    "edit_selection", "copy_entry",     "print_entry",     "search_screen",     "restart_search_screen",
    "end_search",     "help_lines",     "toggle_output",   "list_sequentially", "list_alphabetically",
    "normal_search",  "find_deleted",   "non_indexed_search", "search_again",   "search_again_backwards",
    "end_of_listing",
};
static_assert(static_cast<std::size_t>(FormAction::end_of_listing) + 1 == action_names.size());

}  // namespace

std::string_view action_name(FormAction action) {
    const auto i = static_cast<std::size_t>(action);
    return i < action_names.size() ? action_names[i] : "unknown";
}

void show_form(App& app) {
    app.form.form_page = 1;
    show_form_page(app, 1);
    app.normal_colours();
    write_entry_number(app);
}

FormAction run_form_loop(App& app) {
    for (;;)
        if (auto action = one_pass(app)) return *action;
}

FormAction show_and_loop(App& app) {
    show_form(app);
    return run_form_loop(app);
}

}  // namespace velm::form
