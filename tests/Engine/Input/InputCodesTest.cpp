/*
 * Checks the names given to input codes and the translation between virtual keys and input codes,
 * each test walking a local list of cases and printing the code of a failing one. Base names gain
 * a suffix while the shared platform table exists, so the two tests that read them set that state
 * themselves: one shuts the table down first, the other creates it and shuts it down at its end.
 * Platform names and key translation are checked without touching the table.
 */
#include "Input/InputCodes.h"
#include "Input/PlatformInputMapper.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CodeNameCase {
    int32_t code;
    const char* name;
};

TEST(InputCodeNames, BaseNamesWithoutPlatformTable) {
    // With the table present, 512 would read "Button 0 (Xbox A)" instead of its bare name. The
    // cases below sit at the edges of named ranges: 123 is "F12" and 124 has no name.
    PlatformInputMapper::Shutdown();
    const CodeNameCase cases[] = {
        {0, "None"},
        {8, "Backspace"},
        {47, "Delp"},
        {48, "0"},
        {57, "9"},
        {65, "A"},
        {90, "Z"},
        {96, "NumberPad 0"},
        {105, "NumberPad 9"},
        {108, " - UNKNOWN - "},
        {112, "F1"},
        {123, "F12"},
        {124, " - UNKNOWN - "},
        {146, "Android Back"},
        {170, " - UNKNOWN - "},
        {256, "Enter"},
        {512, "Button 0"},
        {523, "Button 11"},
        {527, "D-Pad Left"},
        {768, "Abstract Confirm"},
        {816, "Mouse Left Button"},
        {1028, "Right trigger move"},
        {1305, "3-Touches Down"},
        {4352, " - UNKNOWN - "},
        {-1, " - UNKNOWN - "},
        {4095, " - UNKNOWN - "},
    };
    for (const CodeNameCase& c : cases) {
        EXPECT_EQ(std::string(GetInputCodeName(c.code).c_str()), c.name) << c.code;
    }
}

// A code with no entry, such as 65, keeps its bare name, and the platform code 4224 stays unknown
// to this function even while the table is up.
TEST(InputCodeNames, PlatformSuffixFollowsTableOrder) {
    PlatformInputMapper::Initialize();
    const CodeNameCase cases[] = {
        {512, "Button 0 (Xbox A)"},
        {768, "Abstract Confirm (Left Click, Xbox A)"},
        {769, "Abstract Cancel (Right Click, Xbox B)"},
        {816, "Mouse Left Button (Left Click)"},
        {524, "D-Pad Up (Xbox Up)"},
        {65, "A"},
        {4224, " - UNKNOWN - "},
    };
    for (const CodeNameCase& c : cases) {
        EXPECT_EQ(std::string(GetInputCodeName(c.code).c_str()), c.name) << c.code;
    }
    // A mapping added later joins the suffix in entry order.
    PlatformInputMapper::Get()->AddMapping(4864, 768);
    EXPECT_EQ(std::string(GetInputCodeName(768).c_str()),
              "Abstract Confirm (Left Click, Xbox A, PS3 Square)");
    // The table is shared, so the entry added above must not outlast this test.
    PlatformInputMapper::Shutdown();
}

TEST(InputCodeNames, PlatformCodeNames) {
    const CodeNameCase cases[] = {
        {4224, "Left Click"},        {4225, "Right Click"},
        {4226, " - UNKNOWN - "},     {4352, "Xbox A"},
        {4367, "Xbox Down"},         {4368, " - UNKNOWN - "},
        {4623, "WiiU Down"},         {4879, "PS3 Down"},
        {5120, "IPhone Double Tap"}, {5121, " - UNKNOWN - "},
        {5382, " - UNKNOWN - "},     {5385, " - UNKNOWN - "},
        {5391, "Vita Down"},         {5641, "Apple Gamepad Down"},
        {5642, " - UNKNOWN - "},     {5899, "PS4 Touchpad Button"},
        {6153, "Xbox One Menu"},     {6404, "NX L"},
        {6419, "NX Right SR"},       {6420, " - UNKNOWN - "},
        {4096, " - UNKNOWN - "},     {768, " - UNKNOWN - "},
        {0x1A00, " - UNKNOWN - "},
    };
    for (const CodeNameCase& c : cases) {
        EXPECT_EQ(std::string(GetPlatformInputCodeName(c.code).c_str()), c.name) << c.code;
    }
}

// Key 0 and keys without an input code give 0, as do values outside 0 to 255. Keys 1 and 2 become
// the platform codes 4224 and 4225, and 223 shares code 192 with key 192.
TEST(InputCodeTranslation, VirtualKeysToInputCodes) {
    struct Case {
        int32_t vk;
        int32_t code;
    };
    const Case cases[] = {
        {0, 0},   {1, 4224},  {2, 4225},  {3, 0},   {4, 770},   {5, 0},     {7, 0},     {8, 8},     {10, 0},
        {12, 12}, {13, 13},   {14, 0},    {16, 16}, {20, 20},   {21, 0},    {27, 27},   {32, 32},   {40, 40},
        {41, 0},  {42, 42},   {43, 0},    {44, 44}, {57, 57},   {58, 0},    {64, 0},    {65, 65},   {91, 91},
        {93, 93}, {94, 0},    {95, 0},    {96, 96}, {107, 107}, {108, 0},   {109, 109}, {123, 123}, {124, 0},
        {143, 0}, {144, 144}, {145, 145}, {146, 0}, {159, 0},   {160, 160}, {170, 170}, {183, 183}, {184, 0},
        {185, 0}, {186, 186}, {192, 192}, {193, 0}, {218, 0},   {219, 219}, {222, 222}, {223, 192}, {224, 0},
        {255, 0}, {256, 0},   {-1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InputCodeFromVirtualKey(c.vk), c.code) << c.vk;
    }
}

TEST(InputCodeTranslation, InputCodesToVirtualKeys) {
    struct Case {
        int32_t code;
        int32_t vk;
    };
    const Case cases[] = {
        {0, 0},     {8, 8},     {65, 65}, {90, 90}, {91, 0},   {92, 0},  {93, 0},
        {170, 170}, {192, 192}, {223, 0}, {256, 0}, {146, 0},  {770, 4}, {4224, 1},
        {4225, 2},  {816, 0},   {512, 0}, {768, 0}, {4352, 0}, {-1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VirtualKeyFromInputCode(c.code), c.vk) << c.code;
    }
    // Every key a virtual key yields goes back to a key that yields it again, except the
    // Windows keys, which have no way back.
    for (int32_t vk = 0; vk < 256; ++vk) {
        const int32_t code = InputCodeFromVirtualKey(vk);
        if (code == 0 || code == 91 || code == 92 || code == 93) {
            continue;
        }
        // Codes are compared, not keys, because two keys may share a code: 223 gives 192, which
        // goes back to key 192, and that gives 192 again.
        EXPECT_EQ(InputCodeFromVirtualKey(VirtualKeyFromInputCode(code)), code) << vk;
    }
}

} // namespace
