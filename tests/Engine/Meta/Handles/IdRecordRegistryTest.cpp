// The id-record registry: ids issued in growing order, lookups by id, removal by the record's
// id and the validation of the entries.
#include "Meta/Handles/IdRecordRegistry.h"

#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

namespace id_record_registry_test {

IdRecord* FindLocked(int32_t id) {
    CriticalSectionScope scope(&IdRecordRegistry::GetLock());
    return IdRecordRegistry::Find(id);
}

TEST(IdRecordRegistryTest, RegistrationsGetGrowingIdsAndAreFoundUntilUnregistered) {
    IdRecord a;
    IdRecord b;
    a.mValue = 7.0f;
    EXPECT_EQ(IdRecordRegistry::Register(&a), &a);
    EXPECT_EQ(IdRecordRegistry::Register(&b), &b);
    EXPECT_EQ(a.mValue, 0.0f) << "registering sets the value to 0";
    EXPECT_GT(a.mId, 0);
    EXPECT_GT(b.mId, a.mId);
    EXPECT_EQ(FindLocked(a.mId), &a);
    EXPECT_EQ(FindLocked(b.mId), &b);
    EXPECT_EQ(FindLocked(0), nullptr);
    IdRecordRegistry::Validate();

    // Unregistering one leaves the other findable; a record whose id is not entered changes
    // nothing.
    IdRecordRegistry::Unregister(&a);
    EXPECT_EQ(FindLocked(a.mId), nullptr);
    EXPECT_EQ(FindLocked(b.mId), &b);
    IdRecordRegistry::Unregister(&a);
    IdRecord never;
    never.mId = -5;
    IdRecordRegistry::Unregister(&never);
    EXPECT_EQ(FindLocked(b.mId), &b);

    // A record registered again gets a new id, never the old one.
    const int32_t old = a.mId;
    IdRecordRegistry::Register(&a);
    EXPECT_GT(a.mId, b.mId);
    EXPECT_EQ(FindLocked(old), nullptr);
    IdRecordRegistry::Unregister(&a);
    IdRecordRegistry::Unregister(&b);
}

TEST(IdRecordRegistryTest, ValidationFindsARecordWhoseIdChangedBehindTheRegistry) {
    IdRecord a;
    IdRecord b;
    IdRecordRegistry::Register(&a);
    IdRecordRegistry::Register(&b);
    const int32_t id = b.mId;
    b.mId = a.mId;
    EXPECT_CHECK_FAILS(IdRecordRegistry::Validate(), "names one registered record");
    b.mId = id;
    IdRecordRegistry::Unregister(&a);
    IdRecordRegistry::Unregister(&b);
    IdRecordRegistry::Validate();
}

} // namespace id_record_registry_test
