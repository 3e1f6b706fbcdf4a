// Terminal types that cannot show the screen are refused before start.
#include "console/terminal_type.hpp"

#include <gtest/gtest.h>

namespace velm::console {
namespace {

TEST(TerminalType, OnlyATypeWithoutCursorAddressingIsRefused) {
    const std::pair<const char*, bool> cases[] = {
        {"dumb", true},
        {"xterm-256color", false},
        {"vt100", false},
        {"linux", false},
        {"", false},                         // the backend's own choice
        {"no-such-terminal-type", false},    // unknown: the backend falls back
    };
    for (auto [term, refused] : cases) {
        const std::string why = terminal_type_refusal(term);
        EXPECT_EQ(!why.empty(), refused) << term;
        if (refused) {
            EXPECT_NE(why.find("TERM=dumb"), std::string::npos);
            EXPECT_NE(why.find("xterm-256color"), std::string::npos);
            EXPECT_EQ(why.find('\n'), std::string::npos);  // one line
        }
    }
}

}  // namespace
}  // namespace velm::console
