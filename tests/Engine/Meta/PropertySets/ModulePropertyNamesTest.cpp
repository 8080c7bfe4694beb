/*
 * Walks the enumeration from zero up to Count, checking each text for uniqueness and agreement
 * between both getters, then spot-checks fixed spellings, object identity and out-of-range values.
 */
#include "Meta/PropertySets/ModulePropertyNames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

// The cast is unchecked, so callers can also form values outside the enumeration, such as -1.
ModulePropertyName NameAt(int32_t index) {
    return static_cast<ModulePropertyName>(index);
}

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size test must come first: with a shorter text the subtraction would wrap and compare
    // would throw. For "module_camera.prop", 18 - 5 starts the comparison at index 13.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ModulePropertyNamesTest, TextsAreDistinctAndModuleNamesKeepTheirCase) {
    std::set<std::string> seen;
    int32_t moduleNames = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(ModulePropertyName::Count); ++i) {
        const std::string text = ModulePropertyNames::Get(NameAt(i)).c_str();
        EXPECT_EQ(text, ModulePropertyNames::GetText(NameAt(i)));
        EXPECT_FALSE(text.empty()) << i;
        EXPECT_TRUE(seen.insert(text).second) << text;
        // Searching backwards from position 0 can match only at the start, making this a prefix
        // test.
        if (text.rfind("module_", 0) != 0) {
            continue;
        }
        ++moduleNames;
        EXPECT_TRUE(EndsWith(text, ".prop")) << text;
        bool hasUpper = false;
        for (char c : text) {
            // Without the cast, a negative char would be undefined behaviour in isupper.
            hasUpper = hasUpper || std::isupper(static_cast<unsigned char>(c)) != 0;
        }
        // Checks both directions: this one name must contain a capital, and every other module
        // name must not.
        EXPECT_EQ(hasUpper, text == "module_cin_rigLightRotation.prop") << text;
    }
    EXPECT_EQ(moduleNames, 51 + 24);
}

TEST(ModulePropertyNamesTest, SpecialEntries) {
    EXPECT_STREQ(ModulePropertyNames::Get(ModulePropertyName::PropertiesModulesFolder).c_str(),
                 "Properties\\Modules\\");
    EXPECT_STREQ(ModulePropertyNames::Get(ModulePropertyName::ModuleCamera).c_str(), "module_camera.prop");
    EXPECT_STREQ(ModulePropertyNames::Get(ModulePropertyName::ActingPlayBetweenKeyframes).c_str(),
                 "Acting -Play Between Keyframes");
    EXPECT_STREQ(ModulePropertyNames::GetSoundDataName().c_str(), "module_sound_data.prop");
    // The same String object on every call: readers may keep references.
    EXPECT_EQ(&ModulePropertyNames::Get(ModulePropertyName::ProjectGeneral),
              &ModulePropertyNames::Get(ModulePropertyName::ProjectGeneral));
    // Count lies one past the last entry, so it yields an empty String.
    EXPECT_TRUE(ModulePropertyNames::Get(ModulePropertyName::Count).empty());
    EXPECT_STREQ(ModulePropertyNames::GetText(NameAt(-1)), "");
}

} // namespace
