// The three key indexes' names, opening and closing.
#include <gtest/gtest.h>

#include "index/index_build.hpp"
#include "index/key_indexes.hpp"
#include "support/temp_dir.hpp"

namespace velm::index {
namespace {

// Each row goes through index_names. Only an ok result has its names compared, so the first name
// of a refused row stays blank and is not looked at.
TEST(IndexNames, FromTheCatalogueName) {
    struct Case {
        std::string catalogue;
        IndexNamesResult result;
        std::string first;  // the name of index 1
    };
    // The stem is six characters: "VELM" is filled up to "VELMXX" and "COLLECTS" is cut to
    // "COLLEC". A drive such as "B:" is kept in front and does not count towards the length. Eight
    // characters before the "." still pass, while the nine of "COLLECTOR" give no names. A 1 or 9
    // at the end of the name is refused, a 0 is not.
    const Case cases[] = {
        {"VELM.DAT", IndexNamesResult::ok, "VELMXX01"},
        {"VELM.DAT      ", IndexNamesResult::ok, "VELMXX01"},
        {"B:VELM.DAT", IndexNamesResult::ok, "B:VELMXX01"},
        {"COLLECTS.DAT", IndexNamesResult::ok, "COLLEC01"},
        {"COLLECTIBLE.DAT", IndexNamesResult::no_names, ""},
        {"B:COLLECTS.DAT", IndexNamesResult::ok, "B:COLLEC01"},
        {"B:COLLECTOR.DAT", IndexNamesResult::no_names, ""},
        {"SET0.DAT", IndexNamesResult::ok, "SET0XX01"},
        {"SET1.DAT", IndexNamesResult::digit, ""},
        {"B:ME9.DAT", IndexNamesResult::digit, ""},
        {"A.DAT", IndexNamesResult::ok, "AXXXXX01"},
        {"NODOTATALLHERE.DAT", IndexNamesResult::no_names, ""},
        {"NODOT", IndexNamesResult::no_names, ""},
        {"", IndexNamesResult::no_names, ""},
        {"DOLLS.D1T", IndexNamesResult::ok, "DOLLSX01"},  // digits after the "." do not count
    };
    for (const Case& c : cases) {
        const IndexNames names = index_names(c.catalogue);
        EXPECT_EQ(names.result, c.result) << c.catalogue;
        if (c.result == IndexNamesResult::ok) {
            EXPECT_EQ(names.names[0], c.first) << c.catalogue;
            // Cutting two characters from "VELMXX01" leaves "VELMXX", so the other two names must
            // differ in the number alone.
            const std::string stem = c.first.substr(0, c.first.size() - 2);
            EXPECT_EQ(names.names[1], stem + "02");
            EXPECT_EQ(names.names[2], stem + "03");
        }
    }
}

// All steps share one store and one set of handles, so each opening starts from what the step
// before left open; their order matters.
TEST(KeyIndexes, OpenAllOrStopAtTheFirstFailure) {
    velm::testing::TempDir dir;
    auto files = platform::make_host_file_system(dir.str());
    IndexStore store(*files);
    for (const char* n : {"VELMXX01", "VELMXX02", "VELMXX03"}) ASSERT_EQ(create_index(*files, n, {}), 0);
    IndexHandles handles{};
    IndexOpening opening = open_indexes(store, handles, "VELM.DAT      ");
    EXPECT_TRUE(opening.opened());
    EXPECT_EQ(handles, (IndexHandles{1, 2, 3}));
    // Opening again closes first, so the handles come back the same.
    EXPECT_TRUE(open_indexes(store, handles, "VELM.DAT").opened());
    EXPECT_EQ(handles, (IndexHandles{1, 2, 3}));

    // With the second file gone, the opening must get past index 1, stop at index 2 and not go on
    // to index 3, although that file is there. The code is the error and failed_index the
    // position; they are both 2 here by coincidence.
    std::filesystem::remove(dir.path() / "VELMXX02.NDX");
    opening = open_indexes(store, handles, "VELM.DAT");
    EXPECT_EQ(opening.code, 2);
    EXPECT_EQ(opening.failed_index, 2);
    EXPECT_NE(handles[0], 0);
    EXPECT_EQ(handles[1], 0);
    EXPECT_EQ(handles[2], 0);

    // The file is there again but is no index, which must give a different code from a missing
    // file at the same position.
    dir.write("VELMXX02.NDX", "garbage");
    opening = open_indexes(store, handles, "VELM.DAT");
    EXPECT_EQ(opening.code, 120);
    EXPECT_EQ(opening.failed_index, 2);

    // Index 1 may still be open from the failed opening before, so zero handles here show that
    // even a refused name closes what was open.
    opening = open_indexes(store, handles, "SET1.DAT");
    EXPECT_EQ(opening.names, IndexNamesResult::digit);
    EXPECT_EQ(handles, (IndexHandles{0, 0, 0}));
    opening = open_indexes(store, handles, "NODOTNODOTNODOT");
    EXPECT_EQ(opening.names, IndexNamesResult::no_names);
    EXPECT_FALSE(opening.opened());

    EXPECT_EQ(open_indexes(store, handles, "B:VELM.DAT").code, 76);  // no folder B: the file layer's number
    close_indexes(store, handles);
    EXPECT_EQ(handles, (IndexHandles{0, 0, 0}));
}

}  // namespace
}  // namespace velm::index
