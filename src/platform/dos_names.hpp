#pragma once
// DOS file names: how a name typed or stored by the program becomes a path of
// the host. Pure rules, no file access.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm::platform {

struct DosName {
    char drive = 0;                      // 'A'..'Z', or 0 for the working directory
    std::vector<std::string> parts;      // folders then the file, code page 437 bytes
};

// Splits a DOS name: trailing blanks dropped, "X:" taken as the drive, "\" or
// "/" between parts. Throws Failure{64} for an empty name, a bad drive, an
// empty part, "." or "..", or a character DOS does not allow in a name.
DosName parse_dos_name(std::string_view name);

// ASCII letters in upper case, every other byte as it is: how DOS names
// are matched and new files named.
constexpr char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string upper_ascii(std::string_view text);

// The drive and folders in front of a DOS name's last part ("B:",
// "DATA\"), up to its last ":", "\" or "/"; empty for a bare name.
constexpr std::string_view folder_prefix(std::string_view name) {
    const std::size_t sep = name.find_last_of(":\\/");
    return sep == std::string_view::npos ? std::string_view{} : name.substr(0, sep + 1);
}

// The name with the extension of its last part replaced by `extension`, or
// given one when it has none: a file's sibling of another kind
// ("DATA\VELM.NDX" -> "DATA\VELM.TMP").
inline std::string with_extension(std::string_view name, std::string_view extension) {
    const std::size_t dot = name.rfind('.');
    const std::size_t stem = dot == std::string_view::npos || dot < folder_prefix(name).size() ? name.size() : dot;
    std::string out(name.substr(0, stem));
    out += '.';
    out += extension;
    return out;
}

// A part's name on the host (code page 437 to UTF-8).
std::string host_part(std::string_view part);

// The same with ASCII letters in upper case: how new files are named and how
// names are matched.
std::string host_part_upper(std::string_view part);

// A host name (UTF-8) as a DOS name part, the reverse of host_part: nothing
// when it is not well-formed UTF-8, has a character code page 437 lacks, or
// is a name DOS refuses.
std::optional<std::string> dos_part(std::string_view host_name);

}  // namespace velm::platform
