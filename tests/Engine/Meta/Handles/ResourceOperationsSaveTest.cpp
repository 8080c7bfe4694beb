// Default resource operations that fail or move resources: a failed save leaves the stored
// resource byte-identical (also in a real folder), copies rewrite the source at the target, and
// copy and delete go through the cache.
#include "ResourceOperationsTestSupport.h"

#include <gtest/gtest.h>

namespace resource_operations_test {

// A save that fails anywhere before its bytes replace the resource leaves the stored bytes as
// they were and no temporary behind; a failed flush fails the save.
TEST_F(ResourceOperationsTest, FailedSaveLeavesTheStoredResourceByteIdentical) {
    struct Case {
        const char* name;
        int32_t value;
        bool noTemporary; // the location creates and renames nothing
        bool failFlush;
        bool failFlushLocation;
        bool kept; // the stored bytes are the old ones afterwards
    };
    const Case cases[] = {
        {"serialization fails", kFailingValue, false, false, false, true},
        {"serialization fails, no temporary can be made", kFailingValue, true, false, false, true},
        {"the temporary cannot be flushed", 8, false, true, false, true},
        // Renamed into place already: the new bytes stand, but are not known to be on the medium.
        {"the names cannot be flushed", 8, false, false, true, false},
        // The resource itself is never written instead.
        {"no temporary can be made", 8, true, false, false, true},
    };
    MetaClassDescription* type = GetMetaClassDescription<OpsResource>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mLocation.Put("f.opsres", {1, 2, 3});
        mLocation.SetInPlaceOnly(c.noTemporary);
        mLocation.SetFailFlush(c.failFlush);
        mLocation.SetFailFlushLocation(c.failFlushLocation);
        mLocation.ClearJournal();
        OpsResource object;
        object.mValue = c.value;
        object.mText = String("a text that makes the failed save longer than the stored one");
        ResourceSaveRequest request;
        request.mName = Symbol("f.opsres");
        request.mpLocation = &mLocation;
        EXPECT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Error);
        if (c.kept) {
            EXPECT_EQ(mLocation.Get("f.opsres"), (ByteVector{1, 2, 3}));
        }
        EXPECT_FALSE(mLocation.HasResource(Symbol("f.opsres.saving")));
        if (c.value == kFailingValue || c.noTemporary) {
            EXPECT_TRUE(mLocation.Journal().empty()); // nothing was opened for writing
        }
    }
}

// The same in a real folder: a save whose serialization fails (after writing bytes) leaves the
// stored file as it was; a good one replaces it and leaves no temporary file behind.
TEST_F(ResourceOperationsTest, SaveIntoAFolderKeepsTheFileWhenSerializationFails) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("engine_resource_ops_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
        std::ofstream out(folder / "r.opsres", std::ios::binary);
        out << "abc";
    }
    auto fileText = [&](const char* name) {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    ResourceConcreteLocation* owned = nullptr;
    {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateForPath(
            Symbol("<ResourceOperationsFolder>/"), String(folder.string().c_str()), false);
        ASSERT_TRUE(location);
        owned = location.Get();
        MetaClassDescription* type = GetMetaClassDescription<OpsResource>();
        OpsResource object;
        object.mValue = kFailingValue;
        object.mText = String("a text that makes the failed save longer than the stored one");
        ResourceSaveRequest request;
        request.mName = Symbol("r.opsres");
        request.mpLocation = location;
        EXPECT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Error);
        EXPECT_EQ(fileText("r.opsres"), "abc");

        object.mValue = 5;
        object.mText = String();
        ASSERT_EQ(Meta::DefaultSave(&object, type, nullptr, &request), MetaOpResult_Succeed);
        const ByteVector expected = OpsBytes(5, "");
        EXPECT_EQ(fileText("r.opsres"), std::string(expected.begin(), expected.end()));
        EXPECT_FALSE(fs::exists(folder / "r.opsres.saving"));
    }
    delete owned;
    ResourceDirectory::ReleaseAll();
    fs::remove_all(folder);
}

TEST_F(ResourceOperationsTest, CopyRewritesTheSourceAtTheTarget) {
    MemoryLocation& target = mTarget;
    mLocation.Put("src.opsres", OpsBytes(11, "source"));
    MetaClassDescription* type = GetMetaClassDescription<OpsResource>();

    ResourceCopyRequest request;
    request.mSourceName = Symbol("src.opsres");
    request.mTargetName = String("dst.opsres");
    request.mpSourceLocation = &mLocation;
    request.mpTargetLocation = &target;
    ASSERT_EQ(Meta::DefaultCopyResource(nullptr, type, nullptr, &request), MetaOpResult_Succeed);
    ASSERT_NE(request.mpNewObject, nullptr);
    EXPECT_EQ(static_cast<OpsResource*>(request.mpNewObject)->mValue, 11);
    delete static_cast<OpsResource*>(request.mpNewObject);
    EXPECT_EQ(target.Get("dst.opsres"), mLocation.Get("src.opsres"));

    // A source that cannot be read leaves the target untouched and reports failure.
    struct Case {
        const char* name;
        ByteVector bytes;
    };
    ByteVector good = OpsBytes(1, "x");
    const Case bad[] = {{"absent.opsres", {}},
                        {"cut.opsres", ByteVector(good.begin(), good.begin() + good.size() / 2)}};
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty()) {
            mLocation.Put(c.name, c.bytes);
        }
        target.Put("kept.opsres", OpsBytes(99, "kept"));
        ResourceCopyRequest failing;
        failing.mSourceName = Symbol(c.name);
        failing.mTargetName = String("kept.opsres");
        failing.mpSourceLocation = &mLocation;
        failing.mpTargetLocation = &target;
        const int32_t writesBefore = target.OpenWrites();
        EXPECT_EQ(Meta::DefaultCopyResource(nullptr, type, nullptr, &failing), MetaOpResult_Error);
        EXPECT_EQ(target.OpenWrites(), writesBefore);
        EXPECT_EQ(target.Get("kept.opsres"), OpsBytes(99, "kept"));
        delete static_cast<OpsResource*>(failing.mpNewObject);
    }

    // The byte-for-byte variant.
    ResourceCopyRequest bytes;
    bytes.mSourceName = Symbol("src.opsres");
    bytes.mTargetName = String("raw.opsres");
    bytes.mpSourceLocation = &mLocation;
    bytes.mpTargetLocation = &target;
    EXPECT_TRUE(Meta::CopyResourceBytes(&bytes));
    EXPECT_EQ(target.Get("raw.opsres"), mLocation.Get("src.opsres"));
    bytes.mSourceName = Symbol("absent.opsres");
    EXPECT_FALSE(Meta::CopyResourceBytes(&bytes));
}

// Sources in older file forms, made by hand from the layout (no sizes before version 4, no
// section-1 size before version 5), are copied in the current form; a save that fails at the
// target reports failure and takes away the target it created.
TEST_F(ResourceOperationsTest, CopyWritesOlderFormsInTheCurrentFormAndFailedSavesLeaveNoTarget) {
    auto le32 = [](ByteVector& out, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    };
    // Section 1 of OpsResource: int32 value 42, then the String "old".
    ByteVector body;
    le32(body, 42);
    le32(body, 3);
    body.insert(body.end(), {'o', 'l', 'd'});
    struct Form {
        const char* magic;
        int sizes; // section sizes in the header: 0 (version 3), 2 (version 4) or 3 (version 5)
    };
    const Form forms[] = {{"ERTM", 0}, {"4VSM", 2}, {"5VSM", 3}};
    MetaClassDescription* type = GetMetaClassDescription<OpsResource>();
    for (const Form& form : forms) {
        SCOPED_TRACE(form.magic);
        ByteVector file(form.magic, form.magic + 4);
        if (form.sizes == 3) {
            le32(file, static_cast<uint32_t>(body.size()));
        }
        for (int i = 0; i < form.sizes && i < 2; ++i) {
            le32(file, 0); // sections 2 and 3 are empty
        }
        le32(file, 0); // no class entries
        file.insert(file.end(), body.begin(), body.end());
        mLocation.Put("old.opsres", file);

        ResourceCopyRequest request;
        request.mSourceName = Symbol("old.opsres");
        request.mTargetName = String("new.opsres");
        request.mpSourceLocation = &mLocation;
        request.mpTargetLocation = &mTarget;
        ASSERT_EQ(Meta::DefaultCopyResource(nullptr, type, nullptr, &request), MetaOpResult_Succeed);
        delete static_cast<OpsResource*>(request.mpNewObject);
        const ByteVector copied = mTarget.Get("new.opsres");
        ASSERT_GE(copied.size(), 4u);
        EXPECT_EQ(std::string(copied.begin(), copied.begin() + 4), "6VSM");
        EXPECT_EQ(copied, OpsBytes(42, "old"));
        mTarget.DeleteResource(Symbol("new.opsres"));
    }

    mLocation.Put("src.opsres", OpsBytes(5, "five"));
    mTarget.SetFailFlush(true);
    ResourceCopyRequest failing;
    failing.mSourceName = Symbol("src.opsres");
    failing.mTargetName = String("unsaved.opsres");
    failing.mpSourceLocation = &mLocation;
    failing.mpTargetLocation = &mTarget;
    EXPECT_EQ(Meta::DefaultCopyResource(nullptr, type, nullptr, &failing), MetaOpResult_Error);
    EXPECT_FALSE(mTarget.HasResource(Symbol("unsaved.opsres")));
    delete static_cast<OpsResource*>(failing.mpNewObject);
    mTarget.SetFailFlush(false);
}

TEST_F(ResourceOperationsTest, CopyAndDeleteThroughTheCache) {
    MemoryLocation& target = mTarget;
    mLocation.Put("doc.opsres", OpsBytes(21, "doc"));
    Handle<OpsResource> handle("doc.opsres");
    ASSERT_NE(handle.GetObject(), nullptr);
    ResourceAddressString to = target.GetAddress().MakeChildString(String("doc2.opsres"));
    ASSERT_TRUE(HandleObjectCache::CopyResource(handle, to));
    EXPECT_EQ(target.Get("doc2.opsres"), mLocation.Get("doc.opsres"));

    ASSERT_TRUE(HandleObjectCache::DeleteResource(handle));
    EXPECT_FALSE(mLocation.HasResource(Symbol("doc.opsres")));
    EXPECT_EQ(mLocation.Deletes(), 1);

    // Without a location the delete operation refuses and touches nothing.
    ResourceSaveRequest request;
    request.mName = Symbol("doc2.opsres");
    EXPECT_EQ(Meta::DefaultDeleteResource(nullptr, GetMetaClassDescription<OpsResource>(), nullptr, &request),
              MetaOpResult_Error);
    EXPECT_TRUE(target.HasResource(Symbol("doc2.opsres")));
    request.mpLocation = &target;
    EXPECT_EQ(Meta::DefaultDeleteResource(nullptr, GetMetaClassDescription<OpsResource>(), nullptr, &request),
              MetaOpResult_Succeed);
    EXPECT_FALSE(target.HasResource(Symbol("doc2.opsres")));
}

} // namespace resource_operations_test
