// How the desktop platform object splits a script's command line into an argument vector.
#include "Platform_PC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform_pc_command_line_test {

TEST(Platform_PCCommandLine, WordsQuotesAndEscapedQuotes) {
    struct Case {
        const char* mLine;
        std::vector<std::string> mWords;
    };
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"probe", {"probe"}},
        {"  probe   3 ", {"probe", "3"}},
        {"\"my tool\" \"a b\" c", {"my tool", "a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"unterminated \"a b", {"unterminated", "a b"}},
        {"a;b |c $(d)", {"a;b", "|c", "$(d)"}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Platform_PC::SplitCommandLine(String(test.mLine)), test.mWords) << test.mLine;
    }
}

} // namespace platform_pc_command_line_test
