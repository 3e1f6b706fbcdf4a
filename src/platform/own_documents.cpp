/*
 * Finds a program's manual page and documents by probing the disk around the executable's folder,
 * then lays out what was found as text. A CMakeCache.txt beside the program selects the build tree
 * layout; otherwise the installed one is used, and the two are not mixed. A path enters the result
 * only after a regular file was seen there, so an empty string means "absent" all the way to
 * documents_text, which skips it.
 */
#include "platform/own_documents.hpp"

#include <sys/stat.h>

#include <filesystem>

namespace velm::platform {
namespace {

bool is_file(const std::string& host_path) {
    struct stat st {};
    return ::stat(host_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// `relative` below `dir`, with the "..", "." taken out; "" when no file is there.
std::string existing(const std::string& dir, const std::string& relative) {
    // Works on the text alone: "/usr/bin/../share/doc" becomes "/usr/share/doc" without resolving
    // symbolic links. The shortened path is the one tested, so the path shown is the path that was
    // found.
    const std::string path = (std::filesystem::path(dir) / relative).lexically_normal().string();
    return is_file(path) ? path : std::string();
}

// The first manual page of the names that is there, in the folder.
std::string page_in(const std::string& dir, std::string_view page) {
    // The compressed page wins when both are there.
    for (std::string_view suffix : {".1.gz", ".1"})
        if (std::string path = existing(dir, std::string(page) + std::string(suffix)); !path.empty()) return path;
    return {};
}

}  // namespace

DocumentLayout built_layout() { return {VELM_DOC_FROM_BIN, VELM_MAN_FROM_BIN, VELM_SOURCE_FROM_BUILD}; }

OwnDocuments find_own_documents(std::string_view page, const std::string& exe_dir, const DocumentLayout& layout) {
    OwnDocuments d;
    // Without this, the paths below would start at the root folder.
    if (exe_dir.empty()) return d;
    // The build tree: CMake's cache beside the program.
    if (is_file(exe_dir + "/CMakeCache.txt")) {
        const std::string source = exe_dir + "/" + layout.source_from_build;
        if (const std::string made = page_in(exe_dir + "/man", page); !made.empty()) d.manual = "man -l " + made;
        d.readme = existing(source, "README.md");
        d.formats = existing(source, "doc/FORMATS.md");
        return d;
    }
    if (const std::string installed = page_in(exe_dir + "/" + layout.man_from_bin, page); !installed.empty())
        d.manual = "man " + std::string(page) + " (" + installed + ")";
    d.readme = existing(exe_dir + "/" + layout.doc_from_bin, "README.md");
    d.formats = existing(exe_dir + "/" + layout.doc_from_bin, "FORMATS.md");
    return d;
}

std::string documents_text(const OwnDocuments& d) {
    const std::pair<std::string_view, const std::string*> lines[] = {
        {"Manual page:", &d.manual},
        {"How to use it:", &d.readme},
        {"File formats:", &d.formats},
    };
    std::string text;
    for (const auto& [what, where] : lines) {
        if (where->empty()) continue;
        std::string line(what);
        // Pads each label to one column: "Manual page:" has 12 characters and gets four blanks. A
        // label longer than 16 would be cut.
        line.resize(16, ' ');
        text += line + *where + "\n";
    }
    return text;
}

}  // namespace velm::platform
