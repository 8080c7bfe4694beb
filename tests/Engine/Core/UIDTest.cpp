#include "Core/UID.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

TEST(UIDGenerator, FreshGeneratorHandsOutOneTwoThree) {
    UID::Generator generator;
    EXPECT_EQ(generator.miNextUniqueID, 1);
    EXPECT_EQ(generator.GetNextUniqueID(false), 1);
    EXPECT_EQ(generator.GetNextUniqueID(true), 1);
    EXPECT_EQ(generator.GetNextUniqueID(true), 2);
    EXPECT_EQ(generator.GetNextUniqueID(true), 3);
    EXPECT_EQ(generator.miNextUniqueID, 4);
    generator.Reset();
    EXPECT_EQ(generator.GetNextUniqueID(true), 1);
}

// GetNextUniqueID from a given counter: the id returned and the counter left.
TEST(UIDGenerator, NextIdWrapsBeforeTheLargestValue) {
    struct Case {
        int32_t mNext;
        bool mAdvance;
        int32_t mId;
        int32_t mNextAfter;
    };
    const Case cases[] = {
        {1, true, 1, 2},
        {1, false, 1, 1},
        {0x7FFFFFFE, true, 0x7FFFFFFE, 0x7FFFFFFF},
        {0x7FFFFFFE, false, 0x7FFFFFFE, 0x7FFFFFFE},
        {0x7FFFFFFF, true, 1, 2},
        {0x7FFFFFFF, false, 1, 1},
        // Counters below 1 (a damaged file) restart the same way.
        {0, true, 1, 2},
        {-1, true, 1, 2},
        {INT32_MIN, false, 1, 1},
    };
    for (const Case& c : cases) {
        UID::Generator generator;
        generator.miNextUniqueID = c.mNext;
        EXPECT_EQ(generator.GetNextUniqueID(c.mAdvance), c.mId) << c.mNext << " " << c.mAdvance;
        EXPECT_EQ(generator.miNextUniqueID, c.mNextAfter) << c.mNext << " " << c.mAdvance;
    }
}

TEST(UIDGenerator, ValidIdsAreThoseHandedOut) {
    UID::Generator generator;
    EXPECT_FALSE(generator.IsValidID(1));
    generator.GetNextUniqueID(true);
    generator.GetNextUniqueID(true);
    struct Case {
        int32_t mId;
        bool mValid;
    };
    const Case cases[] = {{INT32_MIN, false}, {-1, false}, {0, false},        {1, true},
                          {2, true},          {3, false},  {INT32_MAX, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(generator.IsValidID(c.mId), c.mValid) << c.mId;
    }
    EXPECT_FALSE(generator.IsValidID(generator.miNextUniqueID));
}

TEST(UIDOwner, OwnersTakeIdsFromTheirGenerator) {
    EXPECT_EQ(UID::UnassignedID, -1);
    UID::Owner unassigned;
    EXPECT_EQ(unassigned.miUniqueID, UID::UnassignedID);

    UID::Generator generator;
    UID::Owner first(generator);
    UID::Owner second(generator);
    EXPECT_EQ(first.miUniqueID, 1);
    EXPECT_EQ(second.miUniqueID, 2);
    EXPECT_EQ(generator.miNextUniqueID, 3);

    generator.miNextUniqueID = 0x7FFFFFFF;
    UID::Owner wrapped(generator);
    EXPECT_EQ(wrapped.miUniqueID, 1);
    EXPECT_EQ(generator.miNextUniqueID, 2);
}

// Copies are member for member: the same id, the same next id.
TEST(UIDOwner, CopiesKeepIdsAndCounters) {
    UID::Generator generator;
    generator.miNextUniqueID = 40;
    UID::Generator generatorCopy(generator);
    EXPECT_EQ(generatorCopy.GetNextUniqueID(true), 40);
    EXPECT_EQ(generator.miNextUniqueID, 40);

    UID::Owner owner(generator);
    UID::Owner ownerCopy(owner);
    EXPECT_EQ(ownerCopy.miUniqueID, 40);
    UID::Owner assigned;
    assigned = owner;
    EXPECT_EQ(assigned.miUniqueID, 40);
}

// A class that holds an owner or a generator as its second base, as the dialog instances do.
struct Tagged {
    virtual ~Tagged() = default;
    int mTag = 0;
};
template <class Part>
struct TaggedPart : Tagged, Part {};

int gDescriptionStandIn = 0;
MetaClassDescription* StandInDescription() {
    return reinterpret_cast<MetaClassDescription*>(&gDescriptionStandIn);
}

// Without the reflection library an owner or generator reports no description; once its class's
// getter is installed every one whose class keeps the operation reports what it gives, whatever
// the other class's getter is. The complete object is found from the part wherever it lies.
template <class Part, class Other>
void ExpectInstalledDescriptionAndCompleteObject() {
    TaggedPart<Part> object;
    Part& part = object;
    ASSERT_NE(static_cast<void*>(&part), static_cast<void*>(&object));
    EXPECT_EQ(part.GetMetaObjectPointer(), static_cast<void*>(&object));

    Part::SetDescriptionGetter(nullptr);
    Other::SetDescriptionGetter(&StandInDescription);
    EXPECT_EQ(part.GetObjectMetaClassDescription(), nullptr) << "the getters are apart";
    Other::SetDescriptionGetter(nullptr);
    Part::SetDescriptionGetter(&StandInDescription);
    EXPECT_EQ(part.GetObjectMetaClassDescription(), StandInDescription());
    EXPECT_EQ(Part().GetObjectMetaClassDescription(), StandInDescription());
    Part::SetDescriptionGetter(nullptr);
}

TEST(UIDOwner, ReportsTheInstalledDescriptionAndItsCompleteObject) {
    ExpectInstalledDescriptionAndCompleteObject<UID::Owner, UID::Generator>();
}

TEST(UIDGenerator, ReportsTheInstalledDescriptionAndItsCompleteObject) {
    ExpectInstalledDescriptionAndCompleteObject<UID::Generator, UID::Owner>();
}

} // namespace
