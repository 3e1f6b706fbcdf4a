#include "search/criteria.hpp"

#include "app/text_number.hpp"

namespace velm::search {

using app::App;

int criteria_for_level(int level) {
    int count = 0;
    for (int page = 1; page <= form::page_count(level); ++page) count += static_cast<int>(form::page_fields(page).size());
    return count;
}

void gather_criteria(App& app) {
    app::CriteriaSet& set = app.search.criteria_set;
    set.gathered = app.form.form_mode == app::FormMode::alpha_gather ? app::key_criterion_count
                                                                     : criteria_for_level(app.level());
    for (int k = 1; k <= app::criterion_count; ++k) {
        app::Criterion& c = set[k];
        c.text = k <= set.gathered ? form::field_text(app, criterion_field(k)) : std::string();
        c.in_force = !c.text.empty() && c.text.front() != ' ';
    }
    // Single precision, as the stored values are compared with it.
    set.value_floor = static_cast<float>(app::numeric_value(set[app::value_criterion].text));
}

bool criteria_pass(App& app, int first, int last, const storage::RecordBuffer& record) {
    app::SearchState& s = app.search;
    for (int k = first; k <= last && k <= s.criteria_set.gathered; ++k) {
        const app::Criterion& c = s.criteria_set[k];
        if (!c.in_force) continue;
        s.criterion_tested = true;
        const std::string_view stored = record.text_view(criterion_field(k).record_field);
        const bool passes = k == app::value_criterion
                                ? static_cast<float>(app::numeric_value(stored)) >= s.criteria_set.value_floor
                                : contains(stored, c.text);
        if (!passes) return false;
    }
    return true;
}

}  // namespace velm::search
