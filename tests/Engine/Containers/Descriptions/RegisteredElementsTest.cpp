// The element records of the registered containers: defaults, descriptions, hand-made stream
// bytes read and written back and text round trips. Copies and the interface edge cases of the
// registered instantiations are in RegisteredElementCopiesTest.cpp.
#include "RegisteredElementsTestSupport.h"

#include <gtest/gtest.h>

namespace registered_elements_test {

TEST_F(RegisteredElementsTest, ToonGradientRegion) {
    const K4ToonGradientRegion fresh;
    EXPECT_TRUE(SameRegion(fresh, K4ToonGradientRegion{Color(0, 0, 0, 1), 0.0f, 0.0f}));

    MetaClassDescription* description = GetMetaClassDescription<K4ToonGradientRegion>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("K4ToonGradientRegion")), description);
    EXPECT_EQ(description->mClassSize, sizeof(K4ToonGradientRegion));
    EXPECT_EQ(MemberNames(description), (std::vector<std::string>{"mColor", "mSize", "mGradientSize"}));
    EXPECT_EQ(MemberTypes(description),
              (std::vector<const MetaClassDescription*>{GetMetaClassDescription<Color>(),
                                                        GetMetaClassDescription<float>(),
                                                        GetMetaClassDescription<float>()}));
    EXPECT_EQ(description->mpOperations.load(), nullptr);

    // The colour is a block-free value, so the record is six bare floats.
    K4ToonGradientRegion region{Color(0.25f, 0.5f, 0.75f, 1.0f), 2.0f, 0.5f};
    ByteVector bytes;
    for (float value : {0.25f, 0.5f, 0.75f, 1.0f, 2.0f, 0.5f}) {
        PutFloat(bytes, value);
    }
    EXPECT_TRUE(SameRegion(ExpectStreamForm(region, bytes), region));

    // A list appends the default region for a null value; the record's description is reached
    // through the list.
    List<K4ToonGradientRegion> list;
    EXPECT_EQ(list.GetContainerDataClassDescription(), description);
    list.PushBack(region);
    ASSERT_TRUE(list.AddElement(list.GetNumberOfElements(), nullptr, nullptr, description));
    ASSERT_EQ(list.GetNumberOfElements(), 2);
    EXPECT_TRUE(SameRegion(*static_cast<K4ToonGradientRegion*>(list.GetElement(1)), fresh));

    // The list's stream form is the count and then each record in order.
    ByteVector listBytes;
    PutU32(listBytes, 2);
    listBytes.insert(listBytes.end(), bytes.begin(), bytes.end());
    for (float value : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) {
        PutFloat(listBytes, value);
    }
    List<K4ToonGradientRegion> readList = ExpectStreamForm(list, listBytes);
    ASSERT_EQ(readList.GetNumberOfElements(), 2);
    EXPECT_TRUE(SameRegion(readList.Front(), region));
}

TEST_F(RegisteredElementsTest, MeshPropertyEntry) {
    const K4MeshPropertyEntry fresh;
    EXPECT_TRUE(fresh.mIncludeFilter.empty());
    EXPECT_TRUE(fresh.mExcludeFilter.empty());
    EXPECT_EQ(fresh.mhProperties.GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(fresh.mPriority, 0);

    MetaClassDescription* description = GetMetaClassDescription<K4MeshPropertyEntry>();
    EXPECT_EQ(description->mClassSize, sizeof(K4MeshPropertyEntry));
    EXPECT_EQ(MemberNames(description),
              (std::vector<std::string>{"mIncludeFilter", "mExcludeFilter", "mhProperties", "mPriority"}));
    EXPECT_EQ(MemberTypes(description),
              (std::vector<const MetaClassDescription*>{
                  GetMetaClassDescription<String>(), GetMetaClassDescription<String>(),
                  GetMetaClassDescription<Handle<PropertySet>>(), GetMetaClassDescription<int32_t>()}));
    EXPECT_EQ(description->mpOperations.load(), nullptr);

    // Two texts and the handle's name symbol, each in a block (none is block-free), then the
    // bare priority.
    K4MeshPropertyEntry entry;
    entry.mIncludeFilter = String("hair_*");
    entry.mExcludeFilter = String("");
    entry.mhProperties = Handle<PropertySet>("hair.prop");
    entry.mPriority = -3;
    ByteVector bytes;
    ByteVector include;
    PutString(include, "hair_*");
    PutBlock(bytes, include);
    ByteVector exclude;
    PutString(exclude, "");
    PutBlock(bytes, exclude);
    ByteVector handle;
    PutU64(handle, Symbol("hair.prop").GetCRC());
    PutBlock(bytes, handle);
    PutU32(bytes, static_cast<uint32_t>(-3));
    const K4MeshPropertyEntry read = ExpectStreamForm(entry, bytes);
    EXPECT_STREQ(read.mIncludeFilter.c_str(), "hair_*");
    EXPECT_EQ(read.mhProperties, entry.mhProperties);
    EXPECT_EQ(read.mPriority, -3);
}

} // namespace registered_elements_test
