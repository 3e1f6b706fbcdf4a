/*
 * Keeps the bytes of one record and gives typed access to its fields through the encoding
 * functions. The accessors here first pass their field to checked(), which tests its kind and
 * width and then has bytes() test that it lies inside the record; only then is a value decoded
 * from those bytes or encoded into them in place. The layout is held by pointer, so it must
 * outlive the buffer.
 */
#include "storage/record_buffer.hpp"

#include <algorithm>
#include <stdexcept>

namespace velm::storage {

// The bytes start out zero, the state clear() brings back.
RecordBuffer::RecordBuffer(const RecordLayout& layout) : layout_(&layout), bytes_(layout.length) {}

std::span<std::byte> RecordBuffer::bytes(const FieldSpec& field) {
    // Summed as std::size_t, so that a narrower type cannot wrap. A field may end exactly at the
    // record's end: offset 60 and width 4 fit 64 bytes, offset 61 does not.
    if (std::size_t{field.offset} + field.width > bytes_.size())
        throw std::logic_error("field " + std::string(field.name) + " outside " + std::string(layout_->name));
    return std::span<std::byte>(bytes_).subspan(field.offset, field.width);
}

std::span<const std::byte> RecordBuffer::bytes(const FieldSpec& field) const {
    // The cast only shares the check: nothing is written, and the caller gets a read-only span.
    return const_cast<RecordBuffer*>(this)->bytes(field);
}

const FieldSpec& RecordBuffer::field(std::string_view name) const {
    const FieldSpec* f = layout_->find(name);
    if (!f) throw std::invalid_argument("no field " + std::string(name) + " in " + std::string(layout_->name));
    return *f;
}

void RecordBuffer::clear() { std::fill(bytes_.begin(), bytes_.end(), std::byte{0}); }

std::span<std::byte> RecordBuffer::checked(const FieldSpec& field, FieldKind kind) {
    // Reserved fields may be accessed as text, but not as numbers.
    const bool as_text = kind == FieldKind::text && field.kind == FieldKind::reserved;
    if (field.kind != kind && !as_text)
        throw std::logic_error("field " + std::string(field.name) + " accessed as another kind");
    // A kind whose width_of is 0 is not tested for width. The numeric accessors take first<N>() of
    // the result, which needs at least N bytes there.
    if (width_of(kind) != 0 && field.width != width_of(kind))
        throw std::logic_error("field " + std::string(field.name) + " has the wrong width");
    return bytes(field);
}

std::span<const std::byte> RecordBuffer::checked(const FieldSpec& field, FieldKind kind) const {
    return const_cast<RecordBuffer*>(this)->checked(field, kind);
}

std::string RecordBuffer::text(const FieldSpec& field) const { return decode_text(checked(field, FieldKind::text)); }

void RecordBuffer::refuse_text_view(const FieldSpec& field) const {
    (void)checked(field, FieldKind::text);  // throws what it finds wrong
    // Reached only when checked() finds nothing wrong; without it the function could return, which
    // [[noreturn]] forbids.
    throw std::logic_error("field " + std::string(field.name) + " refused");
}

void RecordBuffer::set_text(const FieldSpec& field, std::string_view value) {
    encode_text(value, checked(field, FieldKind::text));
}

std::int16_t RecordBuffer::integer(const FieldSpec& field) const {
    return decode_integer(checked(field, FieldKind::integer).first<integer_width>());
}

void RecordBuffer::set_integer(const FieldSpec& field, std::int16_t value) {
    encode_integer(value, checked(field, FieldKind::integer).first<integer_width>());
}

double RecordBuffer::single(const FieldSpec& field) const {
    return decode_single(checked(field, FieldKind::single).first<single_width>());
}

void RecordBuffer::set_single(const FieldSpec& field, double value) {
    encode_single(value, checked(field, FieldKind::single).first<single_width>());
}

double RecordBuffer::double_number(const FieldSpec& field) const {
    return decode_double(checked(field, FieldKind::double_).first<double_width>());
}

void RecordBuffer::set_double_number(const FieldSpec& field, double value) {
    encode_double(value, checked(field, FieldKind::double_).first<double_width>());
}

}  // namespace velm::storage
