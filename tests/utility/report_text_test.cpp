// Numbers as the utilities' screens and reports write them.
#include "utility/jobs/report_text.hpp"

#include <gtest/gtest.h>

namespace velm::utility {
namespace {

TEST(ReportText, CountsOfKeysAreGroupedAndTakeTheirNumber) {
    const struct {
        std::uint64_t n;
        const char* text;
    } cases[] = {{0, "0 KEYS"}, {1, "1 KEY"}, {2, "2 KEYS"}, {1000, "1,000 KEYS"}, {16777216, "16,777,216 KEYS"}};
    for (const auto& c : cases) EXPECT_EQ(keys_text(c.n), c.text) << c.n;
    EXPECT_EQ(counted(1, "RECORD"), "1 RECORD");
    EXPECT_EQ(counted(1234, "RECORD"), "1,234 RECORDS");
}

}  // namespace
}  // namespace velm::utility
