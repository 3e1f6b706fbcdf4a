/*
 * Turns what is typed in the form into tests on a record's raw bytes. Gathering fills the shared
 * criteria set first; a RecordCriteria then picks out the ones in force and can be run on record
 * after record, while criteria_pass builds one for a single record and notes that a test took
 * place.
 */
#include "search/criteria.hpp"

#include "app/text_number.hpp"
#include "storage/money.hpp"

namespace velm::search {

using app::App;

// Adds up the fields of the level's pages: level 3 has pages 1 and 2, so 6 + 9 = 15.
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
        // A leading blank switches a criterion off even if text follows it, though the text itself
        // is kept.
        c.in_force = !c.text.empty() && c.text.front() != ' ';
    }
    // Single precision, as the stored values are compared with it.
    set.value_floor = static_cast<float>(storage::money_value(set[app::value_criterion].text));
}

// The range must stay within fields of one record, as the offsets kept here count from that
// record's start.
RecordCriteria::RecordCriteria(const app::CriteriaSet& set, int first, int last) : value_floor_(set.value_floor) {
    for (int k = first; k <= last && k <= set.gathered; ++k) {
        if (!set[k].in_force) continue;
        const storage::FieldSpec& f = criterion_field(k).record_field;
        tests_[count_++] = {f.offset, f.width, set[k].text, k == app::value_criterion};
    }
}

bool RecordCriteria::pass(std::span<const std::byte> record) const {
    const char* bytes = reinterpret_cast<const char*>(record.data());
    for (std::size_t i = 0; i < count_; ++i) {
        const Test& t = tests_[i];
        const std::string_view stored(bytes + t.offset, t.width);
        // Both sides are rounded to float so that equal amounts pass: 0.10 as a float is slightly
        // above 0.10 as a double, and an unrounded stored value would fall below its own floor.
        const bool passes = t.value ? static_cast<float>(storage::money_value(stored)) >= value_floor_ : contains(stored, t.text);
        if (!passes) return false;
    }
    // With no criteria in force the loop never runs, and every record passes.
    return true;
}

bool criteria_pass(App& app, int first, int last, std::span<const std::byte> record) {
    const RecordCriteria criteria(app.search.criteria_set, first, last);
    // The first criterion in force is always tested.
    if (!criteria.empty()) app.search.criterion_tested = true;
    return criteria.pass(record);
}

}  // namespace velm::search
