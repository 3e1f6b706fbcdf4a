#include "utility/screens/function_screens.hpp"

#include "utility/screens/screen_parts.hpp"

namespace velm::utility {

Place switch_index_screen(Utility& u) {
    if (!hold_catalogue(u)) return Place::main_screen;
    if (u.facts.settings.index_on) {
        store_index_flag(u.fs, false);
        u.message = "THE INDEX FEATURE IS NOW OFF.";
        return Place::main_screen;
    }
    if (all_sound(u.indexes)) {
        store_index_flag(u.fs, true);
        u.message = "THE INDEX FEATURE IS NOW ON.";
        return Place::main_screen;
    }
    paint_title(u, "TURN THE INDEX FEATURE ON");
    u.console.write_at(4, 4, "THE INDEX FEATURE CAN BE TURNED ON ONCE ALL THREE INDEX FILES ARE SOUND:");
    int row = 6;
    for (const IndexState& s : u.indexes) {
        if (s.condition == IndexCondition::sound) continue;
        std::string text = "INDEX " + std::to_string(s.number) + " (" + (s.file.empty() ? "NO FILE NAME" : s.file) + ") ";
        text += s.condition == IndexCondition::missing ? "IS MISSING." : s.condition == IndexCondition::damaged ? "IS DAMAGED." : "";
        u.console.write_at(row++, 6, text);
    }
    if (!ask_yes_no(u, row + 1, 4, "BUILD THE INDEXES NOW AND THEN TURN THE FEATURE ON? (Y/N) ")) return Place::main_screen;
    u.switch_on_after_rebuild = true;
    return Place::rebuild;
}

}  // namespace velm::utility
