// LocalizeInfo, DependencyLoader<1> and Polar's New: descriptions and hand-made byte fixtures.
#include "GameEngine/Script/ScriptTypeDescriptions.h"

#include "Core/Math/Polar.h"
#include "Engine/Meta/Types/MemberLayoutCheck.h"
#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"
#include "Meta/Reflection/MetaFillers.h"

#include <gtest/gtest.h>

#include <memory>

namespace script_type_descriptions_test {

using namespace TypeDescriptionTestSupport;
using MetaSerializeTestSupport::PutU32;
using MetaSerializeTestSupport::PutU64;

// Reads a loader from section 1 bytes.
int32_t ReadLoader(const ByteVector& section1, DependencyLoader<1>& loader,
                   std::vector<MetaClassDescription*> listed = {}) {
    // The loader's own class heads the file's class list and the extras follow it. A caller whose
    // bytes name another class by hash passes that class in, as the integer case below does.
    MetaClassDescription* description = GetMetaClassDescription<DependencyLoader<1>>();
    std::vector<MetaSerializeTestSupport::ClassEntry> classes{MetaSerializeTestSupport::Current(description)};
    for (MetaClassDescription* extra : listed) {
        classes.push_back(MetaSerializeTestSupport::Current(extra));
    }
    return MetaSerializeTestSupport::Read(MetaSerializeTestSupport::MakeFile(classes, section1), &loader,
                                          description)
        .mResult;
}

class ScriptTypeDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is emptied before registering, so each test sees only the descriptions set
        // up here, whatever ran earlier in the process.
        MetaClassDescription::ShutdownRegistry();
        ScriptTypeDescriptions::RegisterScriptTypeDescriptions();
    }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

TEST_F(ScriptTypeDescriptionsTest, LayoutsAndNew) {
    MemberLayoutCheck::CheckLayout(GetMetaClassDescription<LocalizeInfo>(), "LocalizeInfo", 0,
                                   {{"mFlags", "Flags"}});
    // The expected member list is empty: the held names are not a described member, so the byte
    // tests below are what cover them.
    MemberLayoutCheck::CheckLayout(GetMetaClassDescription<DependencyLoader<1>>(), "DependencyLoader<1>",
                                   0x100000, {});
    // New returns an untyped pointer, hence the cast, and the object goes back through Delete with
    // the same description. The expected value is 1, 0, 0 rather than all zeros.
    auto* polar = static_cast<Polar*>(MetaClassDescription::New(GetMetaClassDescription<Polar>()));
    ASSERT_NE(polar, nullptr);
    EXPECT_EQ(*polar, Polar(1.0f, 0.0f, 0.0f));
    MetaClassDescription::Delete(GetMetaClassDescription<Polar>(), polar);
}

TEST_F(ScriptTypeDescriptionsTest, LocalizeInfoIsItsFlagWord) {
    MetaClassDescription* description = GetMetaClassDescription<LocalizeInfo>();
    LocalizeInfo info;
    // 0x105 sets bits in two different bytes, so a flag word cut to its low byte would come back
    // as 0x05 and fail.
    info.mFlags.mFlags = 0x105;
    ByteVector bytes;
    PutU32(bytes, 0x105);
    EXPECT_EQ(WrittenBytes(&info, description), bytes);
    LocalizeInfo back;
    EXPECT_EQ(ReadBytes(bytes, &back, description), MetaOpResult_Succeed);
    EXPECT_EQ(back.mFlags.mFlags, 0x105u);
}

TEST_F(ScriptTypeDescriptionsTest, DependencyLoaderKeepsOnlyAListOfNames) {
    MetaClassDescription* description = GetMetaClassDescription<DependencyLoader<1>>();
    MetaClassDescription* namesClass = GetMetaClassDescription<DCArray<String>>();
    MetaClassDescription* intClass = GetMetaClassDescription<int32_t>();

    // Nothing held: one false.
    DependencyLoader<1> empty;
    // The flag is the character '0', not a zero byte.
    EXPECT_EQ(WrittenBytes(&empty, description), ByteVector{'0'});

    // A list: true, the class, the list; read back whole.
    DependencyLoader<1> loader;
    auto* names = new DCArray<String>();
    names->Push(String("env_forest.scene"));
    // The test never deletes the list itself; the loader holds it from here until the release
    // operation at the end.
    loader.SetNames(names);
    const ByteVector written = WrittenBytes(&loader, description);
    // Nine bytes are one flag character plus an eight-byte class hash. The check must stop the
    // test, because the range built below would otherwise run past the end.
    ASSERT_GE(written.size(), 9u);
    ByteVector head{'1'};
    PutU64(head, namesClass->mHash);
    EXPECT_EQ(ByteVector(written.begin(), written.begin() + 9), head);
    DependencyLoader<1> back;
    // Read takes a whole file with its class list, not the bare section bytes compared above, so
    // the loader is written a second time.
    const MetaSerializeTestSupport::WriteResult file = MetaSerializeTestSupport::Write(&loader, description);
    EXPECT_EQ(MetaSerializeTestSupport::Read(file.mFile, &back, description).mResult, MetaOpResult_Succeed);
    ASSERT_NE(back.GetNames(), nullptr);
    ASSERT_EQ(back.GetNames()->GetSize(), 1);
    EXPECT_EQ((*back.GetNames())[0], String("env_forest.scene"));

    // A false drops what was held.
    EXPECT_EQ(ReadLoader(ByteVector{'0'}, back), MetaOpResult_Succeed);
    EXPECT_EQ(back.GetNames(), nullptr);

    // Another known class is read past and destroyed, not kept.
    ByteVector other{'1'};
    PutU64(other, intClass->mHash);
    PutU32(other, 77);
    // The integer class is listed in the file so that its hash can be resolved; the unknown hash
    // below is neither listed nor registered.
    EXPECT_EQ(ReadLoader(other, back, {intClass}), MetaOpResult_Succeed);
    EXPECT_EQ(back.GetNames(), nullptr);

    // An unknown class fails cleanly.
    ByteVector unknown{'1'};
    PutU64(unknown, 0x123456789ABCDEFull);
    EXPECT_EQ(ReadLoader(unknown, back), MetaOpResult_Error);
    EXPECT_EQ(back.GetNames(), nullptr);

    // Operation 59 lets go of the list.
    EXPECT_EQ(Perform(description, ScriptTypeDescriptions::kDependencyLoaderReleaseId, &loader, nullptr),
              MetaOpResult_Succeed);
    // Writing left the list in place, so the null comes from the operation alone.
    EXPECT_EQ(loader.GetNames(), nullptr);
}

} // namespace script_type_descriptions_test
