/*
 * Chooses between A4 and Letter, and converts the choice to and from its name and to its size in
 * millimetres. locale_paper goes from the surest source to the weakest: a C or POSIX name settles
 * it at once, then the paper height of the installed locale counts, then the territory in the
 * name. A locale that none of these recognises gets A4.
 */
#include "platform/paper.hpp"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace velm::platform {
namespace {

constexpr std::array<std::string_view, 15> letter_territories{"US", "CA", "MX", "PR", "PH", "CL", "CO", "VE",
                                                             "CR", "GT", "NI", "PA", "SV", "DO", "BZ"};
// In whole millimetres because the locale's height is read as an integer; the 279.4 of paper_size
// would never equal it.
constexpr int letter_height_mm = 279;

// Changes ASCII letters only, so the result does not depend on the locale in force.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The locale of LC_PAPER as the environment names it.
std::string paper_locale_name() {
    // A variable that is set but empty is passed over like an unset one.
    for (const char* variable : {"LC_ALL", "LC_PAPER", "LANG"})
        if (const char* v = std::getenv(variable); v && *v) return v;
    return {};
}

}  // namespace

PaperSize paper_size(Paper paper) { return paper == Paper::letter ? PaperSize{215.9, 279.4} : PaperSize{210, 297}; }

std::optional<Paper> paper_named(std::string_view name) {
    const std::string n = lower(name);
    if (n == "a4") return Paper::a4;
    if (n == "letter") return Paper::letter;
    return std::nullopt;
}

std::string_view paper_name(Paper paper) { return paper == Paper::letter ? "letter" : "a4"; }

Paper paper_of_locale_name(std::string_view locale) {
    // language_TERRITORY.codeset@modifier
    const std::size_t underscore = locale.find('_');
    if (underscore == std::string_view::npos) return Paper::a4;
    // For "en_US.UTF-8" the underscore is at 2 and the two characters from 3 are "US". A name that
    // ends in the underscore gives an empty territory, which matches nothing.
    const std::string_view territory = locale.substr(underscore + 1, 2);
    for (std::string_view t : letter_territories)
        if (t == territory) return Paper::letter;
    return Paper::a4;
}

Paper locale_paper() {
    const std::string name = paper_locale_name();
    if (name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0) return Paper::a4;
    if (locale_t loc = ::newlocale(LC_PAPER_MASK, name.c_str(), static_cast<locale_t>(0))) {
        // For this item glibc returns the number itself in the pointer, so it is converted and
        // must not be dereferenced.
        const auto height = static_cast<int>(reinterpret_cast<std::intptr_t>(::nl_langinfo_l(_NL_PAPER_HEIGHT, loc)));
        ::freelocale(loc);
        if (height > 0) return height == letter_height_mm ? Paper::letter : Paper::a4;
    }
    return paper_of_locale_name(name);
}

}  // namespace velm::platform
