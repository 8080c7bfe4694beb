// Set: unique insertion, the ContainerInterface slots of an unkeyed container (index names,
// AddElement with and without a value, SetElement refused), copies with the ContainerInterface
// part, and the class description.
#include "Containers/Templates/Set.h"

#include "Core/Delegate/FunctionImpl.h"
#include "Engine/Containers/ContainerTestSupport.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

template class Set<int>;
template class Set<String>;
template class Set<String, StringCompareCaseInsensitive>;
template class Set<Symbol>;
template class Set<void*>;
template class Set<Ptr<CountedObject>>;

namespace set_test {

int gRingCalls = 0;

void CountCall(const Ptr<PtrBase>&) {
    ++gRingCalls;
}

class SetTest : public ::testing::Test {
protected:
    void SetUp() override {
        gRingCalls = 0;
        ResetElementCounters();
    }
    void TearDown() override { ExpectNoLiveElements(); }

    static void AddCounter(ContainerInterface& container) {
        ASSERT_TRUE(container.GetModifiedCallbacks().AddCallback(
            std::unique_ptr<FunctionBase>(new FunctionImpl<void(const Ptr<PtrBase>&)>(&CountCall))));
    }
};

TEST_F(SetTest, UniqueInsertionInOrder) {
    Set<int> set;
    for (int value : {5, -1, 3, 5, 0, -1}) {
        set.insert(value);
    }
    EXPECT_EQ(std::vector<int>(set.begin(), set.end()), (std::vector<int>{-1, 0, 3, 5}));
    const auto again = set.insert(3);
    EXPECT_FALSE(again.second);
    EXPECT_EQ(*again.first, 3);
    EXPECT_EQ(*set.lower_bound(1), 3);
    EXPECT_EQ(set.erase(0), 1u);
    EXPECT_EQ(set.erase(0), 0u);
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.CheckInvariants());
    set.Validate();
}

TEST_F(SetTest, SlotsOfAnUnkeyedContainer) {
    Set<String> set;
    set.insert("b");
    set.insert("a");
    ContainerInterface& container = set;
    EXPECT_EQ(container.GetNumberOfElements(), 2);
    EXPECT_FALSE(container.IsKeyed());
    EXPECT_EQ(container.GetContainerDataClassDescription(), GetMetaClassDescription<String>());
    EXPECT_EQ(container.GetContainerKeyClassDescription(), nullptr);
    EXPECT_EQ(container.GetKey(0), nullptr);
    EXPECT_STREQ(container.GetElementName(5).c_str(), "5");
    EXPECT_STREQ(container.GetElementName(-3).c_str(), "-3");
    EXPECT_STREQ(static_cast<String*>(container.GetElement(0))->c_str(), "a");
    EXPECT_STREQ(static_cast<String*>(container.GetElement(-1))->c_str(), "a");
    EXPECT_STREQ(static_cast<String*>(container.GetElement(1))->c_str(), "b");
    EXPECT_EQ(container.GetElement(2), nullptr);

    // The base's index iterator.
    ContainerInterface::Iterator iterator;
    container.CreateIterator(iterator);
    std::vector<std::string> walked;
    while (!container.IteratorIsAtEnd(iterator)) {
        walked.push_back(static_cast<String*>(container.GetIteratorElement(iterator))->c_str());
        EXPECT_EQ(container.GetIteratorKey(iterator), nullptr);
        container.IteratorNext(iterator);
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"a", "b"}));

    const String present("a");
    const String absent("c");
    EXPECT_FALSE(container.SetElement(0, nullptr, &absent, nullptr));
    EXPECT_FALSE(container.AddElement(0, nullptr, &present, nullptr));
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(container.AddElement(-9, &present, &absent, nullptr));
    EXPECT_TRUE(container.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_FALSE(container.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::vector<String>(set.begin(), set.end()),
              (std::vector<String>{String(), String("a"), String("b"), String("c")}));
    EXPECT_EQ(gRingCalls, 0);

    EXPECT_FALSE(container.RemoveElement(-1));
    EXPECT_FALSE(container.RemoveElement(4));
    EXPECT_TRUE(container.RemoveElement(0));
    EXPECT_STREQ(set.begin()->c_str(), "a");
    EXPECT_FALSE(container.Resize(0));
    EXPECT_EQ(set.size(), 3u);
}

TEST_F(SetTest, EmptySetAndTheRing) {
    Set<int> set;
    ContainerInterface& container = set;
    EXPECT_EQ(container.GetElement(0), nullptr);
    EXPECT_EQ(container.GetElement(-1), nullptr);
    EXPECT_FALSE(container.RemoveElement(0));
    AddCounter(set);
    AddCounter(set);
    const int seven = 7;
    EXPECT_EQ(container.AddElementAndNotify(0, nullptr, &seven, nullptr), 2u);
    EXPECT_EQ(gRingCalls, 2);
    EXPECT_TRUE(container.AddElement(0, nullptr, nullptr, nullptr)); // 0
    EXPECT_EQ(*set.begin(), 0);
    container.ClearElements(); // two removals, each callback after each
    EXPECT_EQ(gRingCalls, 6);
    EXPECT_TRUE(set.empty());
}

TEST_F(SetTest, CaseInsensitiveSetKeepsTheFirstSpelling) {
    Set<String, StringCompareCaseInsensitive> set;
    const String foo("Foo");
    const String upper("FOO");
    EXPECT_TRUE(set.AddElement(0, nullptr, &foo, nullptr));
    EXPECT_FALSE(set.AddElement(0, nullptr, &upper, nullptr));
    EXPECT_FALSE(set.insert(String("fOo")).second);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_STREQ(set.begin()->c_str(), "Foo");
    EXPECT_TRUE(set.contains(String("foo")));
}

TEST_F(SetTest, CopiesAndElementsWithOwnedParts) {
    Ptr<CountedObject> object(new CountedObject(1));
    {
        Set<Ptr<CountedObject>> set;
        set.insert(object);
        set.insert(object);
        EXPECT_EQ(object->GetReferences(), 2);
        Set<Ptr<CountedObject>> copy(set);
        EXPECT_EQ(object->GetReferences(), 3);
        AddCounter(set);
        copy = set;
        EXPECT_EQ(object->GetReferences(), 3);
        EXPECT_EQ(copy.GetModifiedCallbacks().GetNumCallbacks(), 0u);
        // A move carries the source's ring (none here); the target's own goes.
        Set<Ptr<CountedObject>> moved;
        AddCounter(moved);
        moved = std::move(copy);
        EXPECT_EQ(moved.GetModifiedCallbacks().GetNumCallbacks(), 0u);
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(object->GetReferences(), 3);
    }
    EXPECT_EQ(object->GetReferences(), 1);
    EXPECT_EQ(gRingCalls, 0);
}

TEST_F(SetTest, DescriptionHasTheContainerShape) {
    using Target = Set<Symbol>;
    MetaClassDescription* description = GetMetaClassDescription<Target>();
    EXPECT_STREQ(description->mpTypeName, "Set<Symbol,less<Symbol>>");
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("Set<Symbol,less<Symbol>>")), description);
    EXPECT_EQ(description->GetFlags(), MetaFlag_ContainerType | MetaFlag_Registered);
    EXPECT_EQ(description->mClassSize, sizeof(Target));
    ASSERT_NE(description->mpFirstMember, nullptr);
    EXPECT_STREQ(description->mpFirstMember->mpName, "Baseclass_ContainerInterface");
    EXPECT_EQ(description->mpFirstMember->mOffset, 0);
    EXPECT_EQ(description->mpFirstMember->mpNext, nullptr);
    EXPECT_TRUE(
        MetaClassDescription::IsDerivedFrom(description, GetMetaClassDescription<ContainerInterface>()));
    for (int32_t id = 0; id < kMetaOperationTableSize; ++id) {
        // 15 folds each element's own checksum (see MapDescriptions.cpp).
        const bool installed = id == 74 || id == 75 || id == 15 || id == 9;
        EXPECT_EQ(MetaClassDescription::GetOperationSpecialization(description, id) != nullptr, installed)
            << id;
    }
    using CaselessSet = Set<String, StringCompareCaseInsensitive>;
    EXPECT_STREQ(GetMetaClassDescription<CaselessSet>()->mpTypeName,
                 "Set<String,StringCompareCaseInsensitive>");
    EXPECT_STREQ(GetMetaClassDescription<Set<void*>>()->mpTypeName, "Set<void*__ptr64,less<void*__ptr64>>");

    Target set;
    set.insert(Symbol("x"));
    ContainerInterface& container = set;
    EXPECT_EQ(container.GetObjectMetaClassDescription(), description);
    EXPECT_EQ(container.GetMetaObjectPointer(), &set);

    alignas(Target) unsigned char storage[sizeof(Target)];
    std::memset(storage, 0x5A, sizeof(storage));
    MetaClassDescription::CopyConstruct(description, storage, &set);
    EXPECT_EQ(reinterpret_cast<Target*>(storage)->size(), 1u);
    MetaClassDescription::Destroy(description, storage);
    void* made = MetaClassDescription::New(description);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(static_cast<Target*>(made)->empty());
    MetaClassDescription::Delete(description, made);
}

} // namespace set_test
