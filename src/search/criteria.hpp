#pragma once
// Search by example: the criteria typed into the form's fields, and the
// tests an entry must pass to match them.
#include <array>
#include <span>
#include <string_view>

#include "app/state.hpp"
#include "form/form_layout.hpp"
#include "storage/record_buffer.hpp"

namespace velm::search {

// The criteria a level has: the six of page 1, the nine of page 2 above 2
// (ADVANCED), the six of page 3 above 4 (INSURANCE).
int criteria_for_level(int level);

// The form field a criterion (1..21) is typed into.
inline const form::FormField& criterion_field(int k) { return form::form_fields[static_cast<std::size_t>(k - 1)]; }

// Builds criteria_set from form_cells: criteria 1 to 3 in alpha_gather mode,
// otherwise every criterion of the level (with the VALUE floor). Criteria
// not gathered are empty and not in force.
void gather_criteria(app::App& app);

// The text test: the criterion occurs anywhere in the stored field, compared
// by character code.
inline bool contains(std::string_view field, std::string_view criterion) {
    return field.find(criterion) != std::string_view::npos;
}

// Criteria first..last that are in force, ready to test the bytes of the
// record that holds their fields (a scan tests them on entry after entry).
// The texts are those of the set, which must outlive this.
class RecordCriteria {
public:
    RecordCriteria(const app::CriteriaSet& set, int first, int last);
    bool empty() const { return count_ == 0; }
    // Every criterion passes; the tests run in order, to the first that fails.
    bool pass(std::span<const std::byte> record) const;

private:
    struct Test {
        std::size_t offset = 0;
        std::size_t width = 0;
        std::string_view text;
        bool value = false;  // the VALUE floor, not a text test
    };
    std::array<Test, app::criterion_count> tests_;
    std::size_t count_ = 0;
    float value_floor_ = 0;
};

// Tests criteria first..last that are in force against the bytes of the
// record that holds their fields, in order, setting criterion_tested for each
// one tested. False at the first that fails.
bool criteria_pass(app::App& app, int first, int last, std::span<const std::byte> record);

}  // namespace velm::search
