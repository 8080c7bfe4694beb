/*
 * Checks how BlendMode behaves through the reflection system: its conversion to and from text, and
 * its registration together with its handle type. The conversions are reached as the engine's
 * generic code would reach them, by looking up an operation on the class description and calling
 * it with untyped pointers.
 */
#include "Render/Materials/BlendMode.h"

#include "Core/String.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

namespace blend_mode_test {

// The meaning of userData depends on the operation: ToString writes its text into that String,
// FromString reads from it. A missing operation is recorded as a failure and gives -1 instead of a
// call through null.
int32_t Perform(int32_t id, BlendMode& mode, void* userData) {
    MetaClassDescription* description = GetMetaClassDescription<BlendMode>();
    MetaOperation operation = MetaClassDescription::GetOperationSpecialization(description, id);
    EXPECT_NE(operation, nullptr) << id;
    return operation == nullptr ? -1 : operation(&mode, description, nullptr, userData);
}

TEST(BlendModeTest, NamesBothWays) {
    const std::pair<int32_t, const char*> cases[] = {
        {-1, "Default"},
        {0, "Normal"},
        {2, "Alpha Alpha Test"},
        {10, "Alpha Inverse Alpha Test"},
        {14, "Multiply Inverse Alpha Test"},
    };
    for (const auto& [value, name] : cases) {
        BlendMode mode;
        mode.mVal = value;
        String text;
        EXPECT_EQ(Perform(MetaOperation_ToString, mode, &text), MetaOpResult_Succeed) << value;
        EXPECT_STREQ(text.c_str(), name);
        BlendMode back;
        // 99 belongs to none of the rows, so a FromString that reports success without storing a
        // value is caught.
        back.mVal = 99;
        String input(name);
        EXPECT_EQ(Perform(MetaOperation_FromString, back, &input), MetaOpResult_Succeed) << name;
        EXPECT_EQ(back.mVal, value);
    }
    // Names are matched exactly.
    BlendMode mode;
    mode.mVal = 7;
    String lower("alpha test");
    // Text that matches no name must give an error and leave the old value, 7, untouched.
    EXPECT_EQ(Perform(MetaOperation_FromString, mode, &lower), MetaOpResult_Error);
    EXPECT_EQ(mode.mVal, 7);
}

// Registration builds the enumeration and then its handle, which carries no extension; running
// it again changes nothing.
TEST(BlendModeTest, RegisteredWithItsHandle) {
    RegisterRenderTypes();
    MetaClassDescription* enumeration = MetaClassDescription::FindByTypeSymbol(Symbol("BlendMode"));
    ASSERT_EQ(enumeration, GetMetaClassDescription<BlendMode>());
    EXPECT_EQ(enumeration->mClassSize, 4u);
    // The handle is found by its full template spelling, so the symbol must match that text, angle
    // brackets included.
    MetaClassDescription* handle = MetaClassDescription::FindByTypeSymbol(Symbol("Handle<BlendMode>"));
    ASSERT_EQ(handle, GetMetaClassDescription<Handle<BlendMode>>());
    EXPECT_EQ(handle->mpExtension, nullptr);
    EXPECT_NE(handle->GetFlags() & MetaFlag_Handle, 0u);
    RegisterRenderTypes();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("Handle<BlendMode>")), handle);
}

} // namespace blend_mode_test
