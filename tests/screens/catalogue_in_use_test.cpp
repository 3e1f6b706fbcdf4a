// The notice of a window whose catalogue is open in another window.
#include "screens/catalogue_in_use.hpp"

#include <gtest/gtest.h>

#include "console/scripted_backend.hpp"

namespace velm::screens {
namespace {

TEST(CatalogueInUse, NamesTheCatalogueAndWaitsForAKey) {
    console::ScriptedConsole c("x");
    show_catalogue_in_use(c, storage::Colours{15, 1, 14}, "B:STAMPS  ");
    EXPECT_EQ(c.text_at(8, 1, 47), "THE CATALOG B:STAMPS IS OPEN IN ANOTHER WINDOW.");
    EXPECT_EQ(c.row_text(12).substr(0, 25), "NOTHING HAS BEEN CHANGED.");
    EXPECT_EQ(c.attribute_at(8, 1).fg, 15);
    EXPECT_EQ(c.attribute_at(8, 1).bg, 1);
    EXPECT_EQ(c.keyboard().keys_left(), 0u);  // the key was taken
}

}  // namespace
}  // namespace velm::screens
