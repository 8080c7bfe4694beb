// The shared name constants and name tables: texts as stored, Symbols that ignore case, and
// the colour-space and HDR names with their "unknown".
#include "GameEngine/Application/EngineNames.h"

#include <gtest/gtest.h>

#include <string>

namespace engine_names_test {

TEST(EngineNames, TablesNameTheirValuesAndUnknownOtherwise) {
    struct Row {
        // Both lookups have the same signature, so one table of rows can drive them both,
        // including the values just outside each range.
        const String& (*mpLookup)(int32_t);
        int32_t mValue;
        const char* mpName;
    };
    const Row rows[] = {
        {&EngineNames::GetColorSpaceName, 0, "eRenderColorSpace_Gamma22_Prim709"},
        {&EngineNames::GetColorSpaceName, 1, "eRenderColorSpace_Gamma2084_Prim2020"},
        {&EngineNames::GetColorSpaceName, 2, "eRenderColorSpace_Gamma10_Prim709"},
        {&EngineNames::GetColorSpaceName, 3, "unknown"},
        {&EngineNames::GetColorSpaceName, -1, "unknown"},
        {&EngineNames::GetHdrName, 0, "eRenderHDR_10"},
        {&EngineNames::GetHdrName, 1, "eRenderHDR_10_Linear"},
        {&EngineNames::GetHdrName, 2, "unknown"},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(row.mpLookup(row.mValue).c_str(), row.mpName) << row.mValue;
    }
    // The same String each time.
    EXPECT_EQ(&EngineNames::GetHdrName(7), &EngineNames::GetColorSpaceName(9));
}

TEST(EngineNames, StringsKeepCaseAndSymbolsFoldIt) {
    // Strings are compared with their exact spelling, capitals included, while the Symbols further
    // down are compared with differently written texts on purpose.
    EXPECT_STREQ(EngineNames::kEnginePostUpdate.c_str(), "EnginePostUpdate");
    EXPECT_STREQ(EngineNames::kStripDirectorsComments.c_str(), "Strip director's comments");
    EXPECT_STREQ(EngineNames::kDialogIdPrefix.c_str(), "dlg_id: ");
    // Long texts (over 15 characters) behave as short ones.
    EXPECT_EQ(std::string(EngineNames::kGarbageCollectedScriptObjectMetaTable.c_str()),
              "GarbageCollectedScriptObjectMetaTable");
    EXPECT_EQ(EngineNames::kLanguageSyncEnableNewSystem,
              Symbol("language sync-- enable new system for project"));
    EXPECT_EQ(EngineNames::kRuntimeVisibleSymbol, Symbol(EngineNames::kRuntimeVisible.c_str()));
    // Written in capitals throughout to show that the hash folds case, so the key is found however
    // its name is typed.
    EXPECT_EQ(EngineNames::kUseNewStyleIdles, Symbol("USE NEW STYLE IDLES"));
    EXPECT_NE(EngineNames::kRenderEnlightenForceVisible, EngineNames::kRenderShadowForceVisible);
}

TEST(EngineNames, DialogNodeClassNamesInIndexOrder) {
    // Spot checks at the start, middle and end. An entry added or removed before index 24 shifts
    // the last name and shows up here, which matters because the names are looked up by position.
    EXPECT_STREQ(EngineNames::kDialogNodeClassNames[0], "eNodeClassStart");
    EXPECT_STREQ(EngineNames::kDialogNodeClassNames[14], "eNodeNotes");
    EXPECT_STREQ(EngineNames::kDialogNodeClassNames[20], "eNodeClassLast");
    EXPECT_STREQ(EngineNames::kDialogNodeClassNames[24], "eChildConditional");
}

} // namespace engine_names_test
