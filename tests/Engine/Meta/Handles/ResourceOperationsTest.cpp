// The default resource operations through a memory location: open in its three modes, a load
// of damaged bytes, a loaded resource shared, saved and reverted, and saves that replace the
// resource. Failing saves, copies and deletion are in ResourceOperationsSaveTest.cpp; embedded
// resources and other threads in ResourceOperationsThreadsTest.cpp.
#include "ResourceOperationsTestSupport.h"

#include <gtest/gtest.h>

namespace resource_operations_test {

TEST_F(ResourceOperationsTest, OpenModesReportLocationExistenceAndLoad) {
    mLocation.Put("a.opsres", OpsBytes(7, "seven"));
    MetaClassDescription* type = GetMetaClassDescription<OpsResource>();

    struct Case {
        int32_t mode;
        const char* name;
        bool withLocation;
        int32_t result;
        bool found;
    };
    const Case cases[] = {
        {ResourceOpenRequest::kModeLocate, "a.opsres", true, MetaOpResult_Succeed, false},
        {ResourceOpenRequest::kModeExists, "a.opsres", true, MetaOpResult_Succeed, true},
        {ResourceOpenRequest::kModeExists, "missing.opsres", true, MetaOpResult_Succeed, false},
        {ResourceOpenRequest::kModeExists, "nowhere.opsres", false, MetaOpResult_Succeed, false},
        {ResourceOpenRequest::kModeLocate, "nowhere.opsres", false, MetaOpResult_Error, false},
        {ResourceOpenRequest::kModeLoad, "missing.opsres", true, MetaOpResult_Error, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.name);
        ResourceOpenRequest request;
        request.mMode = c.mode;
        request.mName = Symbol(c.name);
        if (c.withLocation) {
            request.mpLocation = &mLocation;
        }
        EXPECT_EQ(Meta::DefaultOpenResource(nullptr, type, nullptr, &request), c.result);
        EXPECT_EQ(request.mbFound, c.found);
        EXPECT_EQ(request.mpObject, nullptr);
        EXPECT_FALSE(request.mpStream);
    }

    // Load without a location finds it through the search path.
    ResourceOpenRequest request;
    request.mMode = ResourceOpenRequest::kModeLoad;
    request.mName = Symbol("a.opsres");
    ASSERT_EQ(Meta::DefaultOpenResource(nullptr, type, nullptr, &request), MetaOpResult_Succeed);
    EXPECT_TRUE(request.mbFound);
    EXPECT_EQ(request.mpLocation.Get(), &mLocation);
    EXPECT_FALSE(request.mpStream);
    auto* object = static_cast<OpsResource*>(request.mpObject);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->mValue, 7);
    EXPECT_STREQ(object->mText.c_str(), "seven");
    EXPECT_GT(request.miBytesRead, 0);
    delete object;
}

TEST_F(ResourceOperationsTest, LoadOfDamagedBytesFailsAndMayLeaveAnObject) {
    ByteVector bytes = OpsBytes(7, "a text long enough to cut");
    MetaClassDescription* type = GetMetaClassDescription<OpsResource>();
    // Every cut of the file fails cleanly; cuts inside the object leave a half-read object.
    for (size_t keep = 0; keep < bytes.size(); keep += 3) {
        SCOPED_TRACE(keep);
        mLocation.Put("cut.opsres", ByteVector(bytes.begin(), bytes.begin() + keep));
        ResourceOpenRequest request;
        request.mMode = ResourceOpenRequest::kModeLoad;
        request.mName = Symbol("cut.opsres");
        request.mpLocation = &mLocation;
        EXPECT_EQ(Meta::DefaultOpenResource(nullptr, type, nullptr, &request), MetaOpResult_Error);
        EXPECT_FALSE(request.mpStream);
        delete static_cast<OpsResource*>(request.mpObject);
    }
}

TEST_F(ResourceOperationsTest, ALoadedResourceIsSharedSavedAndReverted) {
    mLocation.Put("shared.opsres", OpsBytes(1, "one"));
    Handle<OpsResource> first("shared.opsres");
    Handle<OpsResource> second("shared.opsres");
    ASSERT_EQ(first.GetHandleObjectInfo(), second.GetHandleObjectInfo());
    OpsResource* object = first.GetObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(second.GetObject(), object);
    EXPECT_EQ(mLocation.OpenReads(), 1);
    EXPECT_EQ(object->mValue, 1);

    object->mValue = 2;
    object->mText = String("two");
    ASSERT_TRUE(first.Save());
    OpsResource stored;
    ASSERT_TRUE(ReadBack(mLocation, "shared.opsres", stored));
    EXPECT_EQ(stored.mValue, 2);
    EXPECT_STREQ(stored.mText.c_str(), "two");

    // A revert throws the object away and reads the bytes again.
    mLocation.Put("shared.opsres", OpsBytes(3, "three"));
    ASSERT_TRUE(second.Revert());
    ASSERT_NE(first.GetObject(), nullptr);
    EXPECT_EQ(first.GetObject()->mValue, 3);
    EXPECT_EQ(mLocation.OpenReads(), 3);
}

TEST_F(ResourceOperationsTest, SaveNeedsAWritableExistingResource) {
    OpsResource object;
    object.mValue = 5;
    MetaClassDescription* type = GetMetaClassDescription<OpsResource>();
    ResourceSaveRequest request;
    request.mName = Symbol("new.opsres");
    EXPECT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Error); // no location
    request.mpLocation = &mLocation;
    EXPECT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Error); // not prepared
    EXPECT_EQ(mLocation.OpenWrites(), 0);

    mLocation.Put("new.opsres", {});
    ASSERT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Succeed);
    EXPECT_EQ(request.mpLocation.Get(), &mLocation);
    EXPECT_EQ(mLocation.Get("new.opsres"), OpsBytes(5, ""));
}

// A save writes a temporary beside the resource, flushes it to the medium, renames it over the
// resource and flushes the location's names; a kind that cannot create a temporary fails.
TEST_F(ResourceOperationsTest, SaveReplacesTheResourceThroughAFlushedTemporary) {
    OpsResource object;
    object.mValue = 5;
    MetaClassDescription* type = GetMetaClassDescription<OpsResource>();
    mLocation.Put("s.opsres", {1, 2, 3});
    mLocation.ClearJournal();
    ResourceSaveRequest request;
    request.mName = Symbol("s.opsres");
    request.mpLocation = &mLocation;
    ASSERT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Succeed);
    EXPECT_EQ(mLocation.Get("s.opsres"), OpsBytes(5, ""));
    const std::vector<std::string> replaced = {"create s.opsres.saving", "write s.opsres.saving",
                                               "flush s.opsres.saving", "rename s.opsres.saving s.opsres",
                                               "flush location"};
    EXPECT_EQ(mLocation.Journal(), replaced);
    EXPECT_FALSE(mLocation.HasResource(Symbol("s.opsres.saving")));

    // A location that cannot make the temporary fails the save; the resource is never
    // opened for writing instead.
    mLocation.SetInPlaceOnly(true);
    mLocation.ClearJournal();
    object.mValue = 6;
    EXPECT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Error);
    EXPECT_EQ(mLocation.Get("s.opsres"), OpsBytes(5, ""));
    EXPECT_TRUE(mLocation.Journal().empty());
}

} // namespace resource_operations_test
