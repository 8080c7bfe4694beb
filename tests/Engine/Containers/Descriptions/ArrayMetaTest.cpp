// The reflected array descriptions (DCArray, DArray, SArray): the description shapes, the
// operations each kind installs, object functions, concurrent and repeated building, and the
// registered arrays. Stream forms are in ArrayMetaStreamTest.cpp, the other meta-operations in
// ArrayMetaOperationsTest.cpp.
#include "ArrayMetaTestSupport.h"

#include <gtest/gtest.h>

namespace array_meta_test {

// --- Descriptions ---

TEST_F(ArrayMetaTest, DCArrayDescriptionHasTheContainerShape) {
    MetaClassDescription* description = DescriptionOf<DCArray<int>>();
    EXPECT_STREQ(description->mpTypeName, "DCArray<int>");
    // The hash is the CRC of the type name, so changing how the name is spelled changes the hash
    // as well.
    EXPECT_EQ(description->mHash, Symbol("DCArray<int>").GetCRC());
    // The flags are compared whole and not masked, so an additional flag fails the test just as a
    // lost one does.
    EXPECT_EQ(description->GetFlags(), MetaFlag_ContainerType | MetaFlag_Registered);
    EXPECT_EQ(description->mClassSize, sizeof(DCArray<int>));
    EXPECT_TRUE(GetMetaClassDescription<ContainerInterface>()->IsRegistered());
    EXPECT_TRUE(GetMetaClassDescription<int32_t>()->IsRegistered());

    struct Expected {
        const char* mpName;
        MetaClassDescription* mpType;
        uint32_t mFlags;
    };
    // The rows follow the order of the member list, with the base class linked in as its first
    // entry. The null check after the loop makes sure that nothing comes after mCapacity.
    const Expected expected[] = {
        {"Baseclass_ContainerInterface", GetMetaClassDescription<ContainerInterface>(),
         MetaMemberFlag_BaseClass},
        {"mSize", GetMetaClassDescription<int32_t>(), 0},
        {"mCapacity", GetMetaClassDescription<int32_t>(), 0},
    };
    const MetaMemberDescription* member = description->mpFirstMember;
    for (const Expected& entry : expected) {
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, entry.mpName);
        EXPECT_EQ(member->mpMemberType, entry.mpType);
        EXPECT_EQ(member->mFlags, entry.mFlags);
        EXPECT_EQ(member->mpOwner, description);
        member = member->mpNext;
    }
    EXPECT_EQ(member, nullptr);

    // The members read the live counts of an array.
    DCArray<int> array;
    array.AdjustCapacity(8);
    array.Push(4);
    array.Push(5);
    const MetaMemberDescription* size = MetaClassDescription::FindMember(description, "mSize");
    const MetaMemberDescription* capacity = MetaClassDescription::FindMember(description, "mCapacity");
    // mOffset counts bytes from the start of the array object, hence the char pointer. Size 2 and
    // capacity 8 are chosen to differ, so two swapped offsets would be noticed.
    EXPECT_EQ(Meta::LoadValue<int32_t>(reinterpret_cast<char*>(&array) + size->mOffset), 2);
    EXPECT_EQ(Meta::LoadValue<int32_t>(reinterpret_cast<char*>(&array) + capacity->mOffset), 8);
    EXPECT_TRUE(
        MetaClassDescription::IsDerivedFrom(description, GetMetaClassDescription<ContainerInterface>()));
}

TEST_F(ArrayMetaTest, EachKindInstallsExactlyItsOperations) {
    struct Case {
        const char* mpName;
        MetaClassDescription* mpDescription;
        std::vector<int32_t> mIds;
    };
    // The ids may stand in any order, because they are only searched. An operation added to or
    // removed from one of these kinds has to be changed here too.
    const Case cases[] = {
        {"DCArray", DescriptionOf<DCArray<String>>(), {74, 75, 15, 9, 10, 23, 54}},
        {"DArray", DescriptionOf<DArray<int>>(), {74, 75, 15}},
        {"SArray", DescriptionOf<SArray<int, 3>>(), {74, 75}},
    };
    for (const Case& entry : cases) {
        // Every id in the table is tried, so the test catches an operation that should not be
        // installed as well as one that is missing.
        for (int32_t id = 0; id < kMetaOperationTableSize; ++id) {
            const bool installed = std::find(entry.mIds.begin(), entry.mIds.end(), id) != entry.mIds.end();
            EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(entry.mpDescription, id) != nullptr,
                      installed)
                << entry.mpName << " id " << id;
        }
    }
    // The text operations are the container-wide ones.
    MetaClassDescription* array = DescriptionOf<DCArray<bool>>();
    // The function addresses are compared: the array's description must hold the
    // ContainerInterface function itself, not a version made for the element type.
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(array, MetaOperation_ToString),
              &ContainerInterface::ToString);
    EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(array, MetaOperation_FromString),
              &ContainerInterface::FromString);
}

TEST_F(ArrayMetaTest, DArrayAndSArrayDescriptions) {
    MetaClassDescription* plain = DescriptionOf<DArray<int>>();
    EXPECT_STREQ(plain->mpTypeName, "DArray<int>");
    // DArray is not a container type, and its member list begins directly with mSize, without a
    // base class entry.
    EXPECT_EQ(plain->GetFlags() & MetaFlag_ContainerType, 0u);
    ASSERT_NE(plain->mpFirstMember, nullptr);
    EXPECT_STREQ(plain->mpFirstMember->mpName, "mSize");
    ASSERT_NE(plain->mpFirstMember->mpNext, nullptr);
    EXPECT_STREQ(plain->mpFirstMember->mpNext->mpName, "mCapacity");
    EXPECT_EQ(plain->mpFirstMember->mpNext->mpNext, nullptr);
    DArray<int> array;
    array.Push(1);
    EXPECT_EQ(Meta::LoadValue<int32_t>(reinterpret_cast<char*>(&array) + plain->mpFirstMember->mOffset), 1);

    MetaClassDescription* fixed = DescriptionOf<SArray<int, 3>>();
    // The name has no space after the comma. Lookups by name depend on this exact spelling.
    EXPECT_STREQ(fixed->mpTypeName, "SArray<int,3>");
    // The object is nothing but its elements, here three ints. It stores no size or capacity,
    // which is why the member list is empty.
    EXPECT_EQ(fixed->mClassSize, 3 * sizeof(int));
    EXPECT_EQ(fixed->mpFirstMember, nullptr);
    EXPECT_EQ(fixed->GetFlags() & MetaFlag_ContainerType, 0u);
}

TEST_F(ArrayMetaTest, ObjectFunctionsMakeCopyAndDestroyArrays) {
    MetaClassDescription* description = DescriptionOf<DCArray<CountedElement>>();
    const MetaObjectFunctions* functions = description->mpObjectFunctions;
    ASSERT_NE(functions, nullptr);
    EXPECT_NE(functions->mpNew, nullptr);
    EXPECT_NE(functions->mpDelete, nullptr);
    EXPECT_NE(functions->mpConstruct, nullptr);
    EXPECT_NE(functions->mpCopyConstruct, nullptr);
    EXPECT_NE(functions->mpDestroy, nullptr);
    EXPECT_EQ(functions->mpCastToConcreteObject, nullptr);

    MetaClassDescription::Delete(description, nullptr); // nothing happens

    DCArray<CountedElement> source;
    // Reserving 8 for two elements makes capacity and size differ, so the checks below can show
    // that a copy takes over the source's capacity and not just its size.
    ASSERT_TRUE(source.AdjustCapacity(8));
    source.Push(CountedElement(1));
    source.Push(CountedElement(2));
    // Raw memory, reused for three arrays in turn. Each one must be destroyed before the next is
    // constructed in it and before the test ends, or its elements stay alive and the fixture's
    // TearDown() reports them.
    alignas(DCArray<CountedElement>) unsigned char storage[sizeof(DCArray<CountedElement>)];
    MetaClassDescription::CopyConstruct(description, storage, &source);
    auto* copy = reinterpret_cast<DCArray<CountedElement>*>(storage);
    EXPECT_EQ(copy->GetSize(), 2);
    EXPECT_EQ(copy->GetCapacity(), 8);
    EXPECT_EQ((*copy)[1].Get(), 2);
    MetaClassDescription::Destroy(description, storage);
    // Constructing again in the same bytes must give a fresh array, with no size or storage
    // pointer left over from the destroyed copy.
    MetaClassDescription::Construct(description, storage);
    EXPECT_EQ(copy->GetSize(), 0);
    EXPECT_EQ(copy->GetStorage(), nullptr);
    copy->Push(CountedElement(3));
    EXPECT_EQ(copy->GetSize(), 1);
    MetaClassDescription::Destroy(description, storage);

    DCArray<CountedElement> empty;
    // Copying an array without storage must not allocate any, so the copy's storage pointer is
    // null as well.
    MetaClassDescription::CopyConstruct(description, storage, &empty);
    EXPECT_EQ(copy->GetStorage(), nullptr);
    MetaClassDescription::Destroy(description, storage);

    void* made = MetaClassDescription::New(description);
    ASSERT_NE(made, nullptr);
    // New() returns an untyped pointer, so the cast has to name the very type that the description
    // describes. The element pushed here lets TearDown() notice if Delete() does not run the
    // array's destructor.
    static_cast<DCArray<CountedElement>*>(made)->Push(CountedElement(4));
    MetaClassDescription::Delete(description, made);
}

TEST_F(ArrayMetaTest, ConcurrentRequestsBuildOneDescription) {
    using Target = DCArray<Vector4>;
    constexpr int kThreads = 8;
    // The vector gets its full size up front and each thread writes only its own slot, so no lock
    // is needed and no write can move the storage.
    std::vector<MetaClassDescription*> seen(kThreads, nullptr);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // The threads spin until all of them have been started. Without this gate the first
            // could finish building before the last one exists, and the requests would hardly
            // overlap.
            while (!go.load()) {
            }
            seen[i] = GetMetaClassDescription<Target>();
        });
    }
    go.store(true);
    for (std::thread& thread : threads) {
        // All threads must have ended before their slots are read below.
        thread.join();
    }
    for (MetaClassDescription* description : seen) {
        EXPECT_EQ(description, seen[0]);
    }
    // The lists are walked by hand because a lookup by id would not show a record installed twice.
    // One build leaves 7 operations and 3 members; a second build into the same description could
    // leave 14 and 6.
    int operations = 0;
    for (MetaOperationDescription* record = seen[0]->mpOperations.load(); record != nullptr;
         record = record->mpNext) {
        ++operations;
    }
    EXPECT_EQ(operations, 7);
    int members = 0;
    for (MetaMemberDescription* member = seen[0]->mpFirstMember; member != nullptr; member = member->mpNext) {
        ++members;
    }
    EXPECT_EQ(members, 3);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<Vector4>")), seen[0]);
}

TEST_F(ArrayMetaTest, DescriptionsAreBuiltAgainAfterRegistryShutdown) {
    MetaClassDescription* before = DescriptionOf<DCArray<String>>();
    MetaClassDescription::ShutdownRegistry();
    // The old pointer can still be read after the shutdown: the description object stays and only
    // loses its registered state.
    EXPECT_FALSE(before->IsRegistered());
    MetaClassDescription* after = DescriptionOf<DCArray<String>>();
    // The rebuild uses the same object, so a pointer taken before the shutdown refers to the new
    // description too.
    EXPECT_EQ(after, before);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<String>")), after);
    int members = 0;
    for (MetaMemberDescription* member = after->mpFirstMember; member != nullptr; member = member->mpNext) {
        ++members;
    }
    // The count is 3 and not 6, so the rebuild starts a new member list and does not append to the
    // one from before the shutdown.
    EXPECT_EQ(members, 3);
    for (int32_t id : {74, 75, 15, 9, 10, 23, 54}) {
        EXPECT_NE(MetaClassDescription::GetOperationSpecialization(after, id), nullptr) << id;
    }
    // A full round trip shows that the rebuilt description works and is not just present. It also
    // has to serialize the String elements after the shutdown.
    DCArray<String> array;
    array.Push(String("again"));
    DCArray<String> read;
    EXPECT_EQ(ReadSection(WriteSection(array), read), MetaOpResult_Succeed);
    EXPECT_STREQ(read[0].c_str(), "again");
}

TEST_F(ArrayMetaTest, RegisteredArraysAreFoundByName) {
    RegisteredArrays::RegisterArrayTypes();
    // The names must match the registered spelling to the letter, which has no space in
    // "unsignedchar".
    for (const char* name :
         {"DCArray<unsignedchar>", "DCArray<DCArray<String>>", "DCArray<Color>", "DCArray<bool>"}) {
        MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(name));
        ASSERT_NE(description, nullptr) << name;
        // Finding the name alone would not show a complete description, so one of the array
        // operations has to be installed as well.
        EXPECT_NE(
            MetaClassDescription::GetOperationSpecialization(description, MetaOperation_VisitResourceHandles),
            nullptr);
    }
    // Lookup by name and request by type must lead to the same object, or the type would have two
    // descriptions.
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<unsignedchar>")),
              GetMetaClassDescription<DCArray<unsigned char>>());
}

} // namespace array_meta_test
