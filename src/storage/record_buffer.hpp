#pragma once
// The buffer of one record and typed access to its fields.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/formats.hpp"

namespace velm::storage {

class RecordBuffer {
public:
    explicit RecordBuffer(const RecordLayout& layout);

    const RecordLayout& layout() const { return *layout_; }
    std::size_t size() const { return bytes_.size(); }
    std::span<std::byte> bytes() { return bytes_; }
    std::span<const std::byte> bytes() const { return bytes_; }

    // The bytes of one field. A field that does not fit this record, or an
    // accessor of the wrong kind, is a programming error: std::logic_error.
    std::span<std::byte> bytes(const FieldSpec& field);
    std::span<const std::byte> bytes(const FieldSpec& field) const;

    // A field of this record's layout by name (std::invalid_argument when
    // there is none).
    const FieldSpec& field(std::string_view name) const;

    // Every byte 0: a never-written record.
    void clear();

    // Text (and reserved) fields: raw code page 437 bytes at full width;
    // stored cut to the width and blank-padded.
    std::string text(const FieldSpec& field) const;
    // The same bytes in place, valid while the buffer is.
    std::string_view text_view(const FieldSpec& field) const {
        // (Read for every field of every entry a listing writes: the checks
        // inline, their failure apart.)
        if ((field.kind != FieldKind::text && field.kind != FieldKind::reserved) ||
            std::size_t{field.offset} + field.width > bytes_.size())
            refuse_text_view(field);
        return {reinterpret_cast<const char*>(bytes_.data()) + field.offset, field.width};
    }
    void set_text(const FieldSpec& field, std::string_view value);

    std::int16_t integer(const FieldSpec& field) const;
    void set_integer(const FieldSpec& field, std::int16_t value);

    // Singles and doubles in Microsoft Binary Format (see encoding.hpp for
    // rounding and out-of-range values).
    double single(const FieldSpec& field) const;
    void set_single(const FieldSpec& field, double value);
    double double_number(const FieldSpec& field) const;
    void set_double_number(const FieldSpec& field, double value);

private:
    [[noreturn]] void refuse_text_view(const FieldSpec& field) const;
    std::span<std::byte> checked(const FieldSpec& field, FieldKind kind);
    std::span<const std::byte> checked(const FieldSpec& field, FieldKind kind) const;

    const RecordLayout* layout_;
    std::vector<std::byte> bytes_;
};

}  // namespace velm::storage
