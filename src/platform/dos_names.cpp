/*
 * Checks DOS names and splits them into a drive and code page 437 parts, and converts single parts
 * to and from UTF-8 host names. Typed names and host names pass the same check_part, which throws;
 * dos_part turns that into an empty result. No state is kept between calls.
 */
#include "platform/dos_names.hpp"

#include "errors/failure.hpp"
#include "platform/cp437.hpp"

namespace velm::platform {
namespace {

// Characters DOS refuses inside a name part (separators are handled apart).
constexpr std::string_view refused_chars = "\"*+,:;<=>?[]|";

bool is_separator(char c) { return c == '\\' || c == '/'; }

void check_part(std::string_view part) {
    // A doubled or trailing separator gives an empty part: "DATA\" splits into "DATA" and "", and
    // is refused here.
    if (part.empty() || part == "." || part == "..") throw Failure{error::bad_file_name};
    // Unsigned, or code page 437 bytes from 128 up could be negative and fall under the test for
    // control characters.
    for (unsigned char c : part) {
        if (c < 32 || c == 127 || refused_chars.find(static_cast<char>(c)) != std::string_view::npos)
            throw Failure{error::bad_file_name};
    }
}

}  // namespace

DosName parse_dos_name(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.empty()) throw Failure{error::bad_file_name};
    DosName result;
    // Only a colon in second place marks a drive; one further on stays in its part and is refused
    // there.
    if (name.size() >= 2 && name[1] == ':') {
        const char d = upper_ascii(name[0]);
        if (d < 'A' || d > 'Z') throw Failure{error::bad_file_name};
        result.drive = d;
        name.remove_prefix(2);
    }
    if (!name.empty() && is_separator(name.front())) name.remove_prefix(1);  // root of the drive
    if (name.empty()) throw Failure{error::bad_file_name};
    std::size_t start = 0;
    // Runs one past the last character so that the last part is closed too: in "DATA\VELM.NDX" i =
    // 4 ends "DATA" and i = 13 ends "VELM.NDX".
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || is_separator(name[i])) {
            std::string_view part = name.substr(start, i - start);
            check_part(part);
            result.parts.emplace_back(part);
            start = i + 1;
        }
    }
    return result;
}

std::string host_part(std::string_view part) { return cp437::to_utf8(part); }

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper_ascii(c);
    return out;
}

// Upper case after the conversion is harmless: UTF-8 writes non-ASCII characters in bytes from 128
// up, which upper_ascii leaves alone.
std::string host_part_upper(std::string_view part) { return upper_ascii(host_part(part)); }

std::optional<std::string> dos_part(std::string_view host_name) {
    std::string part;
    while (!host_name.empty()) {
        const auto ch = cp437::decode_utf8(host_name);
        if (!ch) return std::nullopt;
        const auto code = cp437::from_unicode(ch->ch);
        if (!code) return std::nullopt;
        part += static_cast<char>(*code);
        host_name.remove_prefix(ch->length);
    }
    try {
        check_part(part);
    } catch (const Failure&) {
        return std::nullopt;
    }
    return part;
}

}  // namespace velm::platform
