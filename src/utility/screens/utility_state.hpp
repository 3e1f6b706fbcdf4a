#pragma once
// The state of the catalogue utilities' screens: one object every place
// receives, as the catalogue program's App.
#include <functional>
#include <memory>
#include <string>

#include "console/console.hpp"
#include "platform/file_system.hpp"
#include "platform/program_runner.hpp"
#include "utility/jobs/catalogue_facts.hpp"
#include "utility/jobs/index_feature.hpp"

namespace velm::utility {

struct Utility {
    Utility(console::Console& c, platform::FileSystem& f, platform::ProgramRunner& r) : console(c), fs(f), runner(r) {}

    console::Console& console;
    platform::FileSystem& fs;
    platform::ProgramRunner& runner;

    // Read afresh each time the main screen is painted (the index files
    // walked only when they have changed).
    CatalogueFacts facts;
    IndexStates indexes;
    IndexInspections index_inspections;
    storage::Colours colours;

    // Held from the start until the catalogue program takes over or the
    // program ends: one writer per catalogue.
    std::unique_ptr<platform::Lock> lock;

    // Where the catalogue program is: beside this program or on PATH ("" when
    // nowhere). Tests put their own finder here.
    std::function<std::string()> find_catalogue_program = [] { return platform::find_companion("velm"); };

    // The time a backup's folder is named by ("YYYYMMDD-HHMMSS"); empty: the
    // clock. Tests put their own here.
    std::function<std::string()> time_stamp;

    std::string message;            // for the message line of the main screen
    bool switch_on_after_rebuild = false;  // the rebuild was asked for by the index switch

    void normal_colours() { console.normal_colours(colours.foreground, colours.background, 0); }
    void reverse_colours() { console.reverse_colours(colours.foreground, colours.background, 0); }
};

}  // namespace velm::utility
