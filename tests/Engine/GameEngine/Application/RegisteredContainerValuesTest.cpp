// The registered container instantiations as data and scripts reach them: made through the
// description start-up registered under their stored name, then changed through
// ContainerInterface. What each element kind makes by default, copies and releases: colours
// and regions start opaque black, nested containers copy deeply, handle locks count each copy,
// a keyed set without a value inserts the value's default, and removals out of range change
// nothing.
#include "Containers/Descriptions/RegisteredElements.h"
#include "Containers/Templates/ContainerInterface.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Math/Color.h"
#include "Core/Math/Vector3.h"
#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Application/StartupTypeRegistration.h"
#include "GameEngine/Chore/LipSync/PhonemeTable.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Reflection/MetaClassDescription.h"

#include <gtest/gtest.h>

#include <memory>

namespace registered_container_values_test {

class RegisteredContainerValuesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EngineServices::RegisterTypes();
        ASSERT_TRUE(StartupTypeRegistrations::RunAll());
    }

    // A new container of the registered type name, made by its description; deleted with it.
    struct Deleter {
        void operator()(ContainerInterface* container) const {
            MetaClassDescription::Delete(container->GetObjectMetaClassDescription(), container);
        }
    };
    using Owned = std::unique_ptr<ContainerInterface, Deleter>;

    static Owned Make(const char* name) {
        MetaClassDescription* description = MetaClassDescription::FindByTypeSymbol(Symbol(name));
        EXPECT_NE(description, nullptr) << name;
        if (description == nullptr) {
            return nullptr;
        }
        auto* container = static_cast<ContainerInterface*>(MetaClassDescription::New(description));
        EXPECT_NE(container, nullptr) << name;
        if (container != nullptr) {
            EXPECT_EQ(container->GetObjectMetaClassDescription(), description) << name;
            EXPECT_EQ(container->GetNumberOfElements(), 0) << name;
        }
        return Owned(container);
    }
};

void ExpectOpaqueBlack(const Color& color) {
    EXPECT_EQ(color.r, 0.0f);
    EXPECT_EQ(color.g, 0.0f);
    EXPECT_EQ(color.b, 0.0f);
    EXPECT_EQ(color.a, 1.0f);
}

// A colour, a region and an array slot made without a value are opaque black (the region with
// both sizes 0), whether appended to a list or added to an empty array.
TEST_F(RegisteredContainerValuesTest, ColoursAndRegionsMadeWithoutAValueAreOpaqueBlack) {
    for (const char* name : {"List<Color>", "DCArray<Color>"}) {
        Owned colours = Make(name);
        ASSERT_NE(colours, nullptr);
        ASSERT_TRUE(colours->AddElement(colours->GetNumberOfElements(), nullptr, nullptr, nullptr)) << name;
        ASSERT_EQ(colours->GetNumberOfElements(), 1) << name;
        ExpectOpaqueBlack(*static_cast<Color*>(colours->GetElement(0)));
    }
    Owned regions = Make("List<K4ToonGradientRegion>");
    ASSERT_NE(regions, nullptr);
    K4ToonGradientRegion wide;
    wide.mSize = 3.0f;
    ASSERT_TRUE(regions->AddElement(0, nullptr, &wide, nullptr));
    ASSERT_TRUE(regions->AddElement(regions->GetNumberOfElements(), nullptr, nullptr, nullptr));
    const auto& made = *static_cast<K4ToonGradientRegion*>(regions->GetElement(1));
    ExpectOpaqueBlack(made.mColor);
    EXPECT_EQ(made.mSize, 0.0f);
    EXPECT_EQ(made.mGradientSize, 0.0f);
}

// Copies of lists and arrays of containers own their inner containers; an inner list set
// without a value becomes empty.
TEST_F(RegisteredContainerValuesTest, ContainersOfContainersCopyDeeplyAndResetToEmpty) {
    MetaClassDescription* maps =
        MetaClassDescription::FindByTypeSymbol(Symbol("List<Map<String,String,less<String>>>"));
    ASSERT_NE(maps, nullptr);
    List<Map<String, String>> source;
    source.PushBack({})[String("key")] = String("value");
    {
        List<Map<String, String>> copy(source);
        ASSERT_EQ(copy.GetObjectMetaClassDescription(), maps);
        copy.Front()[String("added")] = String("x");
        EXPECT_EQ(copy.Front().size(), 2u);
        EXPECT_EQ(source.Front().size(), 1u);
    }

    Owned lists = Make("List<List<Symbol>>");
    ASSERT_NE(lists, nullptr);
    List<Symbol> inner;
    inner.PushBack(Symbol("a"));
    inner.PushBack(Symbol("b"));
    ASSERT_TRUE(lists->AddElement(0, nullptr, &inner, nullptr));
    ASSERT_TRUE(lists->SetElement(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(static_cast<List<Symbol>*>(lists->GetElement(0))->GetSize(), 0u);
    EXPECT_EQ(inner.GetSize(), 2u);

    DCArray<DCArray<String>> arrays;
    arrays.Push({})->Push(String("inner"));
    DCArray<DCArray<String>> copied(arrays);
    copied[0][0] = String("changed");
    EXPECT_EQ(arrays[0][0], String("inner"));
}

// Each copy of a handle lock on a scene record holds one more lock and one more reference,
// and gives both back when it goes; an empty lock counts nothing.
TEST_F(RegisteredContainerValuesTest, ListsOfSceneLocksCountEachCopy) {
    Handle<Scene> scene(HandleObjectCache::CreateUncachedInfo(Symbol("locks.scene"), nullptr,
                                                              GetMetaClassDescription<Scene>(), false));
    HandleObjectInfo* info = scene.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    Owned locks = Make("List<HandleLock<Scene>>");
    ASSERT_NE(locks, nullptr);
    const int32_t lockCount = info->GetLockCount();
    const int32_t refCount = info->GetRefCount();
    {
        HandleLock<Scene> lock(scene);
        ASSERT_TRUE(locks->AddElement(0, nullptr, &lock, nullptr));
        ASSERT_TRUE(locks->AddElement(1, nullptr, &lock, nullptr));
    }
    EXPECT_EQ(info->GetLockCount(), lockCount + 2);
    {
        auto& list = *static_cast<List<HandleLock<Scene>>*>(locks.get());
        List<HandleLock<Scene>> copy(list);
        EXPECT_EQ(info->GetLockCount(), lockCount + 4);
        EXPECT_EQ(info->GetRefCount(), refCount + 4);
        HandleLock<Scene> empty;
        copy.PushBack(empty);
        EXPECT_EQ(info->GetLockCount(), lockCount + 4);
    }
    EXPECT_EQ(info->GetLockCount(), lockCount + 2);
    ASSERT_TRUE(locks->RemoveElement(0));
    EXPECT_EQ(info->GetLockCount(), lockCount + 1);
    EXPECT_EQ(info->GetRefCount(), refCount + 1);
}

// Keyed setting: an absent key with no value inserts the value's default; a keyless set without
// a value resets that entry to the default (an empty animation and both scalars 1); a removal
// at -1 or at the count changes nothing.
TEST_F(RegisteredContainerValuesTest, MapsSetWithoutAValueTakeTheValuesDefault) {
    Owned positions = Make("Map<String,Vector3,less<String>>");
    ASSERT_NE(positions, nullptr);
    const String key("spot");
    ASSERT_TRUE(positions->SetElement(0, &key, nullptr, nullptr));
    ASSERT_EQ(positions->GetNumberOfElements(), 1);
    const Vector3& spot = *static_cast<Vector3*>(positions->GetElement(0));
    EXPECT_EQ(spot.x, 0.0f);
    EXPECT_EQ(spot.y, 0.0f);
    EXPECT_EQ(spot.z, 0.0f);
    EXPECT_EQ(*static_cast<String*>(positions->GetKey(0)), key);

    Owned phonemes = Make("Map<String,PhonemeTable::PhonemeEntry,less<String>>");
    ASSERT_NE(phonemes, nullptr);
    PhonemeTable::PhonemeEntry scaled;
    scaled.mContributionScalar = 0.25f;
    scaled.mTimeScalar = 4.0f;
    for (const char* name : {"AA", "EE", "OO"}) {
        const String phoneme(name);
        ASSERT_TRUE(phonemes->SetElement(0, &phoneme, &scaled, nullptr));
    }
    ASSERT_TRUE(phonemes->SetElement(1, nullptr, nullptr, nullptr));
    const auto& reset = *static_cast<PhonemeTable::PhonemeEntry*>(phonemes->GetElement(1));
    EXPECT_EQ(*static_cast<String*>(phonemes->GetKey(1)), String("EE"));
    EXPECT_EQ(reset.mContributionScalar, 1.0f);
    EXPECT_EQ(reset.mTimeScalar, 1.0f);
    EXPECT_TRUE(reset.mAnimation.IsEmpty());
    EXPECT_EQ(static_cast<PhonemeTable::PhonemeEntry*>(phonemes->GetElement(0))->mTimeScalar, 4.0f);

    EXPECT_FALSE(phonemes->RemoveElement(-1));
    EXPECT_FALSE(phonemes->RemoveElement(phonemes->GetNumberOfElements()));
    EXPECT_EQ(phonemes->GetNumberOfElements(), 3);
}

// A copy of a map of maps of sets shares no node with its source at any depth.
TEST_F(RegisteredContainerValuesTest, NestedSymbolMapsCopyEveryLevel) {
    using Inner = Map<Symbol, Set<Symbol>>;
    Map<Symbol, Inner> source;
    source[Symbol("outer")][Symbol("inner")].insert(Symbol("leaf"));
    ASSERT_EQ(source.GetObjectMetaClassDescription(),
              MetaClassDescription::FindByTypeSymbol(
                  Symbol("Map<Symbol,Map<Symbol,Set<Symbol,less<Symbol>>,less<Symbol>>,less<Symbol>>")));
    Map<Symbol, Inner> copied(source);
    copied[Symbol("outer")][Symbol("inner")].insert(Symbol("more"));
    copied[Symbol("outer")][Symbol("other")];
    EXPECT_EQ(source[Symbol("outer")].size(), 1u);
    EXPECT_EQ(source[Symbol("outer")][Symbol("inner")].size(), 1u);
    EXPECT_NE(&*copied[Symbol("outer")][Symbol("inner")].begin(),
              &*source[Symbol("outer")][Symbol("inner")].begin());
}

// Arrays: a full array of capacity 6 added to at 0 doubles and moves every element up; a
// mesh property entry set without a value is reset; clearing an array of sets keeps its
// storage; removing from an empty array changes nothing.
TEST_F(RegisteredContainerValuesTest, ArraysGrowShiftResetAndKeepTheirStorage) {
    Owned numbers = Make("DCArray<int>");
    ASSERT_NE(numbers, nullptr);
    auto& ints = *static_cast<DCArray<int>*>(numbers.get());
    ASSERT_TRUE(ints.AdjustCapacity(6));
    for (int i = 1; i <= 6; ++i) {
        ints.Push(i);
    }
    const int zero = 0;
    ASSERT_TRUE(numbers->AddElement(0, nullptr, &zero, nullptr));
    EXPECT_EQ(ints.GetCapacity(), 12);
    for (int i = 0; i <= 6; ++i) {
        EXPECT_EQ(ints[i], i);
    }

    Owned entries = Make("DCArray<K4MeshPropertyEntry>");
    ASSERT_NE(entries, nullptr);
    K4MeshPropertyEntry filled;
    filled.mIncludeFilter = String("hero*");
    filled.mExcludeFilter = String("*_lod");
    filled.mPriority = 7;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(entries->AddElement(i, nullptr, &filled, nullptr));
    }
    ASSERT_TRUE(entries->SetElement(2, nullptr, nullptr, nullptr));
    const auto& reset = *static_cast<K4MeshPropertyEntry*>(entries->GetElement(2));
    EXPECT_TRUE(reset.mIncludeFilter.empty());
    EXPECT_TRUE(reset.mExcludeFilter.empty());
    EXPECT_TRUE(reset.mhProperties.IsEmpty());
    EXPECT_EQ(reset.mPriority, 0);
    EXPECT_EQ(static_cast<K4MeshPropertyEntry*>(entries->GetElement(1))->mPriority, 7);

    Owned sets = Make("DCArray<PropertySet>");
    ASSERT_NE(sets, nullptr);
    EXPECT_FALSE(sets->RemoveElement(0));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(sets->AddElement(i, nullptr, nullptr, nullptr));
    }
    auto& array = *static_cast<DCArray<PropertySet>*>(sets.get());
    const int32_t capacity = array.GetCapacity();
    sets->ClearElements();
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetCapacity(), capacity);
}

} // namespace registered_container_values_test
