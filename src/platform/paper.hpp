#pragma once
// The paper the reports for print are laid out on: A4, or US Letter where
// the locale says so.
#include <optional>
#include <string_view>

namespace velm::platform {

enum class Paper { a4, letter };

struct PaperSize {
    double width_mm;
    double height_mm;
};

PaperSize paper_size(Paper paper);

// "a4" or "letter", any case; nothing for another word.
std::optional<Paper> paper_named(std::string_view name);
std::string_view paper_name(Paper paper);

// The paper of the locale's LC_PAPER category (LC_ALL, then LC_PAPER, then
// LANG): the locale's own paper height when the system has that locale,
// else Letter for the territories that use it (US, Canada, Mexico, the
// Philippines, Chile, Colombia and Central America); A4 otherwise.
Paper locale_paper();

// The same rule on the name of a locale ("en_US.UTF-8" gives Letter), for
// a locale the system lacks.
Paper paper_of_locale_name(std::string_view locale);

}  // namespace velm::platform
