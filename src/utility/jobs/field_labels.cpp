/*
 * Reads, checks, converts and stores a catalogue's field labels, using one table that gives each
 * label's width, default text and place in the parameter file. A script's text goes through
 * label_from_utf8, then label_refusal, and only then to store_label, which pads it with
 * stored_label before writing.
 */
#include "utility/jobs/field_labels.hpp"

#include "platform/blank_padding.hpp"
#include "platform/cp437.hpp"
#include "utility/jobs/catalogue_access.hpp"

namespace velm::utility {
namespace {

// Labels count from 1 and the table from 0, so label 1 is element 0. The number is not checked
// here: it must lie within first_label to last_label.
const storage::LabelSpec& spec_of(int number) { return storage::label_table[static_cast<std::size_t>(number - 1)]; }

}  // namespace

std::vector<FieldLabel> field_labels(const CatalogueFacts& facts) {
    std::vector<FieldLabel> labels;
    for (int k = first_label; k <= last_label; ++k) {
        const storage::LabelSpec& spec = spec_of(k);
        FieldLabel l;
        l.number = k;
        l.width = spec.stored.width;
        l.field = platform::without_outer_blanks(spec.default_text);
        l.text = facts.parameters.labels[static_cast<std::size_t>(k - 1)];
        l.own = l.text != spec.default_text;
        labels.push_back(std::move(l));
    }
    return labels;
}

LabelRefusal label_refusal(int number, std::string_view text) {
    if (number < first_label || number > last_label) return LabelRefusal::no_such_label;
    const storage::LabelSpec& spec = spec_of(number);
    if (text.size() > spec.stored.width) return LabelRefusal::too_long;
    // Taken as unsigned, so that codes from 128 up do not turn negative and count as below 32.
    for (unsigned char c : text)
        if (c < 32 || c == 127) return LabelRefusal::control_character;
    if (!text.empty() && static_cast<unsigned char>(text[0]) > spec.highest_first_byte) return LabelRefusal::first_character;
    return LabelRefusal::none;
}

std::optional<std::string> label_from_utf8(std::string_view utf8) {
    std::string text;
    while (!utf8.empty()) {
        const auto ch = cp437::decode_utf8(utf8);
        if (!ch) return std::nullopt;
        // Control characters stay as they are, for label_refusal to name.
        const auto code = ch->ch < 32 || ch->ch == 127 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(ch->ch))
                                                        : cp437::typed_code(ch->ch);
        if (!code) return std::nullopt;
        // One byte per character, which lets label_refusal compare the text's size with the width
        // in characters.
        text += static_cast<char>(*code);
        utf8.remove_prefix(ch->length);
    }
    return text;
}

std::string stored_label(int number, std::string_view text) {
    const storage::LabelSpec& spec = spec_of(number);
    std::string stored(text.empty() ? spec.default_text : text);
    // This pads and also cuts: at width 4, AB gains two blanks but ABCDE loses its E, so
    // label_refusal has to come first.
    stored.resize(spec.stored.width, ' ');
    return stored;
}

void store_label(platform::FileSystem& fs, const CatalogueFacts& facts, int number, std::string_view text) {
    const storage::LabelSpec& spec = spec_of(number);
    storage::CatalogueFiles files(fs);
    files.set_names(facts.names);
    // Taken before the record is read, so that the read and the write fall under one hold; the
    // files are closed before it ends.
    const auto writing = hold_for_writing(fs, facts);
    storage::RecordFile& parameters = files.use_parameter_file();
    parameters.read(spec.record);
    parameters.record().set_text(spec.stored, stored_label(number, text));
    parameters.write(spec.record);
    files.close_all();
}

}  // namespace velm::utility
