#pragma once
// The programs' own documents, looked for at run time from the folder of the
// running executable, so that --help names only files that are there:
//   installed   PREFIX/bin/velm: PREFIX/share/man/man1/velm.1.gz and
//               PREFIX/share/doc/velm/README.md, FORMATS.md
//   build tree  a folder holding CMakeCache.txt: the manual pages made in
//               BUILD/man/, the source tree's README.md and doc/FORMATS.md
#include <string>
#include <string_view>

namespace velm::platform {

// Where the documents lie relative to the executable's folder, as the
// build placed them.
struct DocumentLayout {
    std::string doc_from_bin;       // installed: the documentation folder
    std::string man_from_bin;       // installed: the manual's section 1 folder
    std::string source_from_build;  // build tree: the source tree
};

// The layout this program was built with.
DocumentLayout built_layout();

struct OwnDocuments {
    std::string manual;   // how to read the manual page ("man velm (PATH)", "man -l PATH"); "" when there is none
    std::string readme;   // host paths; "" where the file is not there
    std::string formats;
};

// The documents of a program whose manual page is `page` ("velm",
// "velm-utility"), run from `exe_dir`.
OwnDocuments find_own_documents(std::string_view page, const std::string& exe_dir,
                                const DocumentLayout& layout = built_layout());

// The lines that end --help: the manual and the documents found, one a line;
// "" when none is there.
std::string documents_text(const OwnDocuments& documents);

}  // namespace velm::platform
