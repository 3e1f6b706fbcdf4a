// --help names the manual and the documents where they lie, from the
// program's own folder, and only those that are there.
#include "platform/own_documents.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_dir.hpp"

namespace velm::platform {
namespace {

const DocumentLayout layout{"../share/doc/velm", "../share/man/man1", "../source"};

struct Case {
    const char* name;
    std::vector<const char*> files;  // made below the folder
    const char* exe_dir;             // the program's folder, below it
    const char* manual;              // "ROOT" stands for the folder
    const char* readme;
    const char* formats;
};

std::string rooted(const std::string& text, const std::string& root) {
    const std::size_t at = text.find("ROOT");
    return at == std::string::npos ? text : text.substr(0, at) + root + text.substr(at + 4);
}

TEST(OwnDocuments, NamesOnlyTheFilesThatAreThere) {
    const Case cases[] = {
        {"installed", {"bin/velm", "share/man/man1/velm.1.gz", "share/doc/velm/README.md", "share/doc/velm/FORMATS.md"},
         "bin", "man velm (ROOT/share/man/man1/velm.1.gz)", "ROOT/share/doc/velm/README.md",
         "ROOT/share/doc/velm/FORMATS.md"},
        {"installed, a page not compressed, no formats", {"bin/velm", "share/man/man1/velm.1", "share/doc/velm/README.md"},
         "bin", "man velm (ROOT/share/man/man1/velm.1)", "ROOT/share/doc/velm/README.md", ""},
        {"installed, another program's page only", {"bin/velm", "share/man/man1/velm-utility.1.gz"}, "bin", "", "", ""},
        {"nothing there", {"bin/velm"}, "bin", "", "", ""},
        {"a build tree", {"build/CMakeCache.txt", "build/man/velm.1.gz", "source/README.md", "source/doc/FORMATS.md"},
         "build", "man -l ROOT/build/man/velm.1.gz", "ROOT/source/README.md", "ROOT/source/doc/FORMATS.md"},
        // Without the cache it is no build tree: the installed places count.
        {"a folder like a build tree", {"build/man/velm.1.gz", "source/README.md"}, "build", "", "", ""},
        {"a build tree without pages", {"build/CMakeCache.txt", "source/README.md"}, "build", "", "ROOT/source/README.md", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velm::testing::TempDir dir;
        for (const char* f : c.files) dir.write(f, "x");
        const OwnDocuments d = find_own_documents("velm", dir.str() + "/" + c.exe_dir, layout);
        EXPECT_EQ(d.manual, rooted(c.manual, dir.str()));
        EXPECT_EQ(d.readme, rooted(c.readme, dir.str()));
        EXPECT_EQ(d.formats, rooted(c.formats, dir.str()));
    }
}

TEST(OwnDocuments, TheHelpLinesNameWhatWasFound) {
    EXPECT_EQ(documents_text({}), "");
    EXPECT_EQ(documents_text({"man velm (/usr/share/man/man1/velm.1.gz)", "/usr/share/doc/velm/README.md", ""}),
              "Manual page:    man velm (/usr/share/man/man1/velm.1.gz)\n"
              "How to use it:  /usr/share/doc/velm/README.md\n");
    EXPECT_EQ(find_own_documents("velm", "").manual, "");  // the program's folder cannot be told
}

}  // namespace
}  // namespace velm::platform
