// The class description of Map with its object functions, built once under concurrent requests
// and again after the registry's shutdown.
#include "Engine/Containers/Templates/MapTestSupport.h"

#include <gtest/gtest.h>

// Every member of the templates for these element families.
template class Map<String, Map<String, String>>;
template class Map<String, DCArray<String>, StringCompareCaseInsensitive>;

namespace map_test {

// --- Description ---

TEST_F(MapTest, DescriptionHasTheContainerShape) {
    struct Case {
        MetaClassDescription* mpDescription;
        const char* mpName;
        uint32_t mSize;
    };
    const Case cases[] = {
        {GetMetaClassDescription<Map<int, String>>(), "Map<int,String,less<int>>", sizeof(Map<int, String>)},
        {GetMetaClassDescription<Map<Symbol, int, Symbol::CompareCRC>>(),
         "Map<Symbol,int,Symbol::CompareCRC>", sizeof(Map<Symbol, int>)},
        {GetMetaClassDescription<Map<void*, int>>(), "Map<void*__ptr64,int,less<void*__ptr64>>",
         sizeof(Map<void*, int>)},
        {GetMetaClassDescription<Map<String, Set<Symbol>, StringCompareCaseInsensitive>>(),
         "Map<String,Set<Symbol,less<Symbol>>,StringCompareCaseInsensitive>",
         sizeof(Map<String, Set<Symbol>>)},
    };
    for (const Case& entry : cases) {
        MetaClassDescription* description = entry.mpDescription;
        EXPECT_STREQ(description->mpTypeName, entry.mpName);
        EXPECT_EQ(description->mHash, Symbol(entry.mpName).GetCRC());
        EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol(entry.mpName)), description);
        EXPECT_EQ(description->GetFlags(), MetaFlag_ContainerType | MetaFlag_Registered);
        EXPECT_EQ(description->mClassSize, entry.mSize);
        const MetaMemberDescription* member = description->mpFirstMember;
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, "Baseclass_ContainerInterface");
        EXPECT_EQ(member->mOffset, 0);
        EXPECT_EQ(member->mFlags, static_cast<uint32_t>(MetaMemberFlag_BaseClass));
        EXPECT_EQ(member->mpMemberType, GetMetaClassDescription<ContainerInterface>());
        EXPECT_EQ(member->mpOwner, description);
        EXPECT_EQ(member->mpNext, nullptr);
        EXPECT_TRUE(
            MetaClassDescription::IsDerivedFrom(description, GetMetaClassDescription<ContainerInterface>()));
        for (int32_t id = 0; id < kMetaOperationTableSize; ++id) {
            const bool installed = id == 74 || id == 75 || id == 15 || id == 9;
            EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(description, id) != nullptr, installed)
                << entry.mpName << " id " << id;
        }
    }
    // The ContainerInterface part lies at the object's start.
    Map<int, String> map;
    EXPECT_EQ(static_cast<void*>(static_cast<ContainerInterface*>(&map)), static_cast<void*>(&map));
    EXPECT_EQ(MetaClassDescription::CastToBaseClass(GetMetaClassDescription<Map<int, String>>(), &map,
                                                    GetMetaClassDescription<ContainerInterface>()),
              static_cast<void*>(static_cast<ContainerInterface*>(&map)));
}

TEST_F(MapTest, ObjectFunctionsMakeCopyAndDestroyMaps) {
    using CountedMap = Map<int, CountedElement>;
    MetaClassDescription* description = GetMetaClassDescription<CountedMap>();
    const MetaObjectFunctions* functions = description->mpObjectFunctions;
    ASSERT_NE(functions, nullptr);
    EXPECT_EQ(functions->mpCastToConcreteObject, nullptr);
    MetaClassDescription::Delete(description, nullptr);

    void* made = MetaClassDescription::New(description);
    ASSERT_NE(made, nullptr);
    static_cast<CountedMap*>(made)->insert(1, CountedElement(1));
    MetaClassDescription::Delete(description, made);
    EXPECT_EQ(GetElementCounters().mLive, 0);

    // Construct over garbage gives an empty, usable map.
    alignas(CountedMap) unsigned char storage[sizeof(CountedMap)];
    std::memset(storage, 0xA5, sizeof(storage));
    MetaClassDescription::Construct(description, storage);
    auto* built = reinterpret_cast<CountedMap*>(storage);
    EXPECT_TRUE(built->empty());
    built->insert(2, CountedElement(2));
    MetaClassDescription::Destroy(description, storage);

    CountedMap source;
    source.insert(3, CountedElement(3));
    AddCounter(source);
    MetaClassDescription::CopyConstruct(description, storage, &source);
    EXPECT_EQ(built->size(), 1u);
    EXPECT_EQ(built->begin()->second.Get(), 3);
    EXPECT_EQ(built->GetModifiedCallbacks().GetNumCallbacks(), 0u);
    MetaClassDescription::Destroy(description, storage);
}

TEST_F(MapTest, ConcurrentRequestsBuildOneDescription) {
    using Target = Map<unsigned int, Vector2>;
    constexpr int kThreads = 8;
    std::vector<MetaClassDescription*> seen(kThreads, nullptr);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) {
            }
            seen[i] = GetMetaClassDescription<Target>();
        });
    }
    go.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (MetaClassDescription* description : seen) {
        EXPECT_EQ(description, seen[0]);
    }
    int members = 0;
    for (MetaMemberDescription* member = seen[0]->mpFirstMember; member != nullptr; member = member->mpNext) {
        ++members;
    }
    EXPECT_EQ(members, 1);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("Map<unsignedint,Vector2,less<unsignedint>>")),
              seen[0]);
}

TEST_F(MapTest, DescriptionsAreBuiltAgainAfterRegistryShutdown) {
    MetaClassDescription* before = GetMetaClassDescription<Map<int, int>>();
    MetaClassDescription::ShutdownRegistry();
    MetaClassDescription* after = GetMetaClassDescription<Map<int, int>>();
    EXPECT_EQ(after, before);
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("Map<int,int,less<int>>")), after);
    ASSERT_NE(after->mpFirstMember, nullptr);
    EXPECT_EQ(after->mpFirstMember->mpNext, nullptr);
    for (int32_t id : {74, 75, 15, 9}) {
        EXPECT_NE(MetaClassDescription::GetOperationSpecialization(after, id), nullptr) << id;
    }
}

} // namespace map_test
