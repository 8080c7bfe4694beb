// The List and Deque descriptions: their shapes, object functions, the registered lists, and
// hand-made bytes read by appending. Round trips, damaged streams and the other
// meta-operations are in ListMetaStreamTest.cpp and ListMetaOperationsTest.cpp.
#include "ListMetaTestSupport.h"

#include <gtest/gtest.h>

namespace list_meta_test {

// Compares the descriptions of lists and deques with a table of expected names and traits, then
// uses them to create, copy and destroy lists. Registered lists are looked up by the hash of their
// type name, which works only if the spelling matches exactly. The last test feeds hand-made
// sections, a count followed by the elements, into containers that mostly hold something already,
// and shows that reading appends and never replaces.
TEST(ListMetaTest, DescriptionsOfListsAndDeques) {
    struct Case {
        const char* mpName;
        MetaClassDescription* mpDescription;
        bool mbList;
    };
    // The names are exact spellings: "unsigned int" loses its space and a raw pointer carries
    // __ptr64. The hash is taken from this text, so a changed character would also change the key
    // under which the type is found.
    const Case cases[] = {
        {"List<int>", GetMetaClassDescription<List<int>>(), true},
        {"List<unsignedint>", GetMetaClassDescription<List<unsigned int>>(), true},
        {"List<String>", GetMetaClassDescription<List<String>>(), true},
        {"List<DCArray<String>>", GetMetaClassDescription<List<DCArray<String>>>(), true},
        {"List<List<Symbol>>", GetMetaClassDescription<List<List<Symbol>>>(), true},
        {"List<WeakTarget*__ptr64>", GetMetaClassDescription<List<WeakTarget*>>(), true},
        {"List<Ptr<CountedObject>>", GetMetaClassDescription<List<Ptr<CountedObject>>>(), true},
        {"Deque<int>", GetMetaClassDescription<Deque<int>>(), false},
        {"Deque<WeakTarget*__ptr64>", GetMetaClassDescription<Deque<WeakTarget*>>(), false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.mpName);
        const MetaClassDescription* description = entry.mpDescription;
        EXPECT_STREQ(description->mpTypeName, entry.mpName);
        EXPECT_EQ(description->mHash, Symbol(entry.mpName).GetCRC());
        // Lists carry the container flag and deques do not. The same column decides below whether
        // an object-state handler is expected.
        EXPECT_EQ((description->GetFlags() & MetaFlag_ContainerType) != 0, entry.mbList);
        const MetaMemberDescription* member = description->mpFirstMember;
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, "Baseclass_ContainerInterface");
        // The base class is the sole member and sits at offset 0, so the address of a container is
        // also the address of its ContainerInterface.
        EXPECT_EQ(member->mOffset, 0);
        EXPECT_EQ(member->mFlags, static_cast<uint32_t>(MetaMemberFlag_BaseClass));
        EXPECT_EQ(member->mpMemberType, GetMetaClassDescription<ContainerInterface>());
        EXPECT_EQ(member->mpNext, nullptr);
        EXPECT_TRUE(
            MetaClassDescription::IsDerivedFrom(description, GetMetaClassDescription<ContainerInterface>()));
        for (int32_t id :
             {MetaOperation_Serialize, MetaOperation_SerializeSecondPass, MetaOperation_Equivalence}) {
            EXPECT_NE(MetaClassDescription::GetOperationSpecialization(description, id), nullptr) << id;
        }
        EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(description, MetaOperation_ObjectState) !=
                      nullptr,
                  entry.mbList);
        // These operations must have no handler of their own on either kind of container.
        for (int32_t id :
             {MetaOperation_VisitResourceHandles, MetaOperation_FromString, MetaOperation_ToString}) {
            EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(description, id), nullptr) << id;
        }
    }
    // A container reports its concrete description and element description.
    List<Ptr<CountedObject>> pointers;
    EXPECT_EQ(pointers.GetObjectMetaClassDescription(), GetMetaClassDescription<List<Ptr<CountedObject>>>());
    // The element description of a list of Ptr<CountedObject> is that of Ptr<PtrBase>, so the
    // interface does not reveal the pointed-to type.
    EXPECT_EQ(pointers.GetContainerDataClassDescription(), GetMetaClassDescription<Ptr<PtrBase>>());
}

TEST(ListMetaTest, ObjectFunctionsMakeIndependentContainers) {
    MetaClassDescription* description = GetMetaClassDescription<List<String>>();
    auto* a = static_cast<List<String>*>(MetaClassDescription::New(description));
    auto* b = static_cast<List<String>*>(MetaClassDescription::New(description));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetNumberOfElements(), 0);
    a->PushBack(String("one"));
    // Two objects from New share no state: pushing into the first leaves the second empty.
    EXPECT_EQ(b->GetSize(), 0u);
    alignas(List<String>) unsigned char storage[sizeof(List<String>)];
    MetaClassDescription::CopyConstruct(description, storage, a);
    auto* copy = reinterpret_cast<List<String>*>(storage);
    // Changing the copy's text must not show in the original, which proves that the elements were
    // copied and not shared.
    copy->Front() = String("changed");
    EXPECT_EQ(a->Front(), String("one"));
    // The copy lives in a local buffer, so it is only destroyed. The other two came from New, and
    // Delete also frees their memory.
    MetaClassDescription::Destroy(description, copy);
    MetaClassDescription::Delete(description, a);
    MetaClassDescription::Delete(description, b);
    MetaClassDescription::Delete(description, nullptr);
}

TEST(ListMetaTest, RegisteredListsAreFoundByTheirNames) {
    // Registration comes first so that the lookups by hash below do not depend on what other tests
    // have already used.
    RegisteredLists::RegisterListTypes();
    for (const char* name :
         {"List<bool>", "List<Color>", "List<DCArray<String>>", "List<List<Symbol>>", "List<float>",
          "List<int>", "List<String>", "List<unsignedint>", "List<Vector3>"}) {
        const MetaClassDescription* found = MetaClassDescription::FindByTypeCrc(Symbol(name).GetCRC());
        ASSERT_NE(found, nullptr) << name;
        EXPECT_STREQ(found->mpTypeName, name);
    }
    // Asking again changes nothing.
    MetaClassDescription* before = GetMetaClassDescription<List<int>>();
    RegisteredLists::RegisterListTypes();
    // The same pointer means the description was neither rebuilt nor replaced, so pointers
    // obtained earlier stay valid.
    EXPECT_EQ(GetMetaClassDescription<List<int>>(), before);
}

TEST(ListMetaTest, HandMadeBytesAndReadingAppends) {
    List<int> list;
    // An empty list still writes its count, a single 0.
    EXPECT_EQ(Section(list), Ints({0}));
    list.PushBack(7);
    list.PushBack(8);
    EXPECT_EQ(Section(list), Ints({2, 7, 8}));

    List<int> target;
    target.PushBack(1);
    EXPECT_EQ(ReadInto(Ints({2, 7, 8}), target).mResult, MetaOpResult_Succeed);
    // The target held 1, so reading 7 and 8 gives {1, 7, 8}. The zero count read next adds nothing
    // and leaves the size at 3.
    EXPECT_EQ(Elements(target), (std::vector<int>{1, 7, 8}));
    EXPECT_EQ(ReadInto(Ints({0}), target).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(target.GetSize(), 3u);

    List<float> floats;
    floats.PushBack(0.5f);
    // The count is an integer even for floats; only the values after it are written as floats.
    ByteVector bytes = Ints({3});
    for (float value : {1.0f, 2.0f, 3.0f}) {
        PutFloat(bytes, value);
    }
    EXPECT_EQ(ReadInto(bytes, floats).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Elements(floats), (std::vector<float>{0.5f, 1.0f, 2.0f, 3.0f}));

    Deque<int> deque;
    deque.PushBack(1);
    EXPECT_EQ(ReadInto(Ints({2, 4, 5}), deque).mResult, MetaOpResult_Succeed);
    EXPECT_EQ(deque.GetSize(), 3);
    EXPECT_EQ(deque[1], 4);
    EXPECT_EQ(deque[2], 5);
    // Writing covers the whole deque, so the count is now 3 and the element present before the
    // read comes first.
    EXPECT_EQ(Section(deque), Ints({3, 1, 4, 5}));

    // Reading default elements: an opaque-black colour is read over.
    List<Color> colors;
    ByteVector colorBytes = Ints({1});
    for (float value : {0.25f, 0.5f, 0.75f, 1.0f}) {
        PutFloat(colorBytes, value);
    }
    EXPECT_EQ(ReadInto(colorBytes, colors).mResult, MetaOpResult_Succeed);
    ASSERT_EQ(colors.GetSize(), 1u);
    // The four floats fill the channels in order, so green is the second one, 0.5.
    EXPECT_EQ(colors.Front().g, 0.5f);
}

} // namespace list_meta_test
