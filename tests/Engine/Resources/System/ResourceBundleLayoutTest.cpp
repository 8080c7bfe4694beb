// Resource bundle files of the older layout, cut and corrupted files, and deleting a bundle.
#include "Resources/System/ResourceBundle.h"

#include "ResourceBundleTestSupport.h"

#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace bundle_test {

// Builds one member record of a stored layout. The type goes in by its hash, as a file refers to
// classes, and blocked says whether the value is preceded by a length word in the section, as
// mResourceInfo is below.
SerializedVersionInfo::MemberDesc StoredMember(const char* name, MetaClassDescription* type, bool blocked,
                                               int32_t size) {
    SerializedVersionInfo::MemberDesc member;
    member.mName = name;
    member.mTypeSymbolCrc = type->mHash;
    member.mbBlocked = blocked;
    member.mSize = size;
    return member;
}

TEST_F(ResourceBundleTest, OlderLayoutTakesItsTableFromTheOlderMemberNames) {
    // Layout version 0: the table is the described array, whose elements named the member
    // mResName and its class mDescSymbol.
    constexpr uint32_t kOldBundle = 0x0B0B0B0B;
    // These two version values are arbitrary; what matters is that each is the same in the
    // registered layout and in the file's header, since class hash and version together pick the
    // layout.
    constexpr uint32_t kOldInfo = 0x0C0C0C0C;
    MetaClassDescription* infoType = GetMetaClassDescription<ResourceBundle::ResourceInfo>();
    MetaClassDescription* arrayType = GetMetaClassDescription<DCArray<ResourceBundle::ResourceInfo>>();
    MetaClassDescription* symbolType = GetMetaClassDescription<Symbol>();
    MetaClassDescription* uintType = GetMetaClassDescription<uint32_t>();
    MetaClassDescription* directType = GetMetaClassDescription<DirectResource>();

    // Both layouts have to be in the database before the bundle is loaded, because the header
    // carries just hashes and versions. Members are pushed in the order their values lie in
    // section 1.
    SerializedVersionInfo bundleLayout;
    bundleLayout.mTypeSymbolCrc = mpBundleType->mHash;
    bundleLayout.mVersionCrc = kOldBundle;
    bundleLayout.mbBlocked = true;
    bundleLayout.mMembers.push_back(StoredMember("mVersion", GetMetaClassDescription<int32_t>(), false, 4));
    bundleLayout.mMembers.push_back(StoredMember("mResourceInfo", arrayType, true, 8));
    ASSERT_NE(SerializedVersionInfo::AddToDatabase(bundleLayout), nullptr);
    SerializedVersionInfo infoLayout;
    infoLayout.mTypeSymbolCrc = infoType->mHash;
    infoLayout.mVersionCrc = kOldInfo;
    infoLayout.mbBlocked = true;
    infoLayout.mMembers.push_back(StoredMember("mResName", symbolType, false, 8));
    infoLayout.mMembers.push_back(StoredMember("mDescSymbol", symbolType, false, 8));
    infoLayout.mMembers.push_back(StoredMember("mStreamOffset", uintType, false, 4));
    infoLayout.mMembers.push_back(StoredMember("mStreamSize", uintType, false, 4));
    ASSERT_NE(SerializedVersionInfo::AddToDatabase(infoLayout), nullptr);

    // The array is a count and then 24 bytes for each element: name hash, class hash, offset,
    // size. With two elements that is 4 + 2 * 24 = 52 bytes.
    Bytes array;
    array.U32(2);
    array.U64(Hash("first.directres"))
        .U64(MetaClassDescription::GetTypeSymbol(directType).GetCRC())
        .U32(0)
        .U32(2);
    array.U64(Hash("second.directres"))
        .U64(MetaClassDescription::GetTypeSymbol(directType).GetCRC())
        .U32(2)
        .U32(3);
    // mVersion 0 comes first, then the blocked array. Its length word counts itself, so it holds
    // 52 + 4 = 56, and the whole section is 60 bytes.
    Bytes section1;
    section1.U32(0).U32(static_cast<uint32_t>(array.Size() + 4)).Raw(array.mData);
    // The first member takes bytes 0 and 1, "ab"; the second starts at offset 2 with size 3 and so
    // gets "cde".
    const ByteVector section3 = {'a', 'b', 'c', 'd', 'e'};
    Location().Put("old.bundle", Bytes()
                                     .Magic("6VSM")
                                     .U32(static_cast<uint32_t>(section1.Size()))
                                     .U32(0)
                                     .U32(static_cast<uint32_t>(section3.size()))
                                     .U32(2)
                                     .U64(mpBundleType->mHash)
                                     .U32(kOldBundle)
                                     .U64(infoType->mHash)
                                     .U32(kOldInfo)
                                     .Raw(section1.mData)
                                     .Raw(section3)
                                     .mData);

    HandleBase handle = BundleHandle("old.bundle");
    ResourceBundle* bundle = BundleOf(handle);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->mVersion, 0);
    ASSERT_EQ(bundle->GetMemberCount(), 2);
    // The class was stored under mDescSymbol, so a match here shows that the older member name was
    // mapped, not skipped.
    EXPECT_EQ(bundle->GetResourceType(Symbol("second.directres")), directType);
    EXPECT_EQ(bundle->GetResourceNameText(Symbol("second.directres")), "") << "the older layout kept no text";
    auto* second = static_cast<DirectResource*>(bundle->GetResource(Symbol("second.directres")).GetObject());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->mBytes, (ByteVector{'c', 'd', 'e'}));
}

// Reads file into a bundle outside the cache; on success checks what the reader promises.
bool ReadBundleChecked(const ByteVector& file) {
    // A file whose header is already unusable fails in Attach and counts as refused, just like one
    // that fails later in the serializer.
    MetaStream meta;
    if (!meta.Attach(metastream_test::StreamOf(file), MetaStream::eMetaStream_Read, nullptr)) {
        return false;
    }
    ResourceBundle bundle;
    const bool read = Meta::PerformOperation(&bundle, GetMetaClassDescription<ResourceBundle>(), nullptr,
                                             MetaOperation_Serialize, &meta) == MetaOpResult_Succeed;
    meta.Close();
    // Validate also runs after a failed read: a refused file must still leave the bundle in a
    // consistent state, since it is about to be destroyed.
    bundle.Validate();
    if (read) {
        // Without a data stream there are 0 bytes available, so then an entry passes the check
        // below just when its offset and size are both 0.
        const uint64_t available = bundle.GetDataStream() ? bundle.GetDataStream()->GetSize() : 0;
        for (int32_t index = 0; index < bundle.GetMemberCount(); ++index) {
            const ResourceBundle::ResourceInfo& entry = bundle.GetMember(index);
            // The sum is made in 64 bits. In 32 bits an offset of 0xFFFFFFFF and a size of 2 would
            // wrap to 1 and pass.
            EXPECT_LE(static_cast<uint64_t>(entry.mStreamOffset) + entry.mStreamSize, available);
            EXPECT_EQ(entry.mNameText[ResourceBundle::ResourceInfo::kNameTextSize - 1], 0);
        }
    }
    return read;
}

// Feeds the reader each shorter prefix of a good file, then 2000 randomly altered copies. Prefixes
// must be refused; altered copies may read, but must then pass the checks in ReadBundleChecked.
TEST_F(ResourceBundleTest, CutAndCorruptedFilesNeverBreakTheReader) {
    MetaClassDescription* directType = GetMetaClassDescription<DirectResource>();
    const ByteVector file = BundleFile(MakeSections(SampleMembers(mpTestType, directType)));
    // The intact file has to read first, or the refusals below would prove nothing about the cuts.
    ASSERT_TRUE(ReadBundleChecked(file));
    for (size_t length = 0; length < file.size(); ++length) {
        EXPECT_FALSE(
            ReadBundleChecked(ByteVector(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length))))
            << "cut at " << length;
    }
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped before
        // the modulo operations use the value.
        return state >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        ByteVector bad = file;
        // One to four bytes are overwritten. The new value may equal the old one, and the same
        // position may be drawn twice.
        const int flips = 1 + static_cast<int>(next() % 4);
        for (int flip = 0; flip < flips; ++flip) {
            bad[next() % bad.size()] = static_cast<uint8_t>(next());
        }
        // The result is ignored on purpose: a changed character in a name text, for example, can
        // leave a file that is still readable.
        ReadBundleChecked(bad);
    }
}

// Members whose stored bytes overlap are refused: a small file could otherwise name one large
// member under many names, and a load reading each (a save's runtime sets) would take time and
// memory that grow with names times bytes. Adjacent members and empty ones anywhere read.
TEST_F(ResourceBundleTest, MembersSharingStoredBytesAreRefused) {
    const uint64_t directClass =
        MetaClassDescription::GetTypeSymbol(GetMetaClassDescription<DirectResource>()).GetCRC();
    struct Range {
        uint32_t mOffset;
        uint32_t mSize;
    };
    const auto file = [directClass](const std::vector<Range>& ranges) {
        Bytes table;
        table.U32(1).U32(static_cast<uint32_t>(ranges.size()));
        int index = 0;
        for (const Range& range : ranges) {
            // Each member gets its own name, so a refusal cannot come from a repeated name.
            // "m0.directres" has 12 characters and is padded with 4 zero bytes.
            const std::string name = "m" + std::to_string(index++) + ".directres";
            std::string text = name;
            text.resize(16, '\0');
            table.U32(range.mOffset).U32(range.mSize).Raw(ByteVector(text.begin(), text.end()));
            table.U64(Hash(name.c_str())).U64(directClass);
        }
        // Section 3 has 6 bytes and no range in the cases ends beyond them, so the overlap is what
        // decides, not the bounds check.
        return BundleFile({table.mData, ByteVector{'a', 'b', 'c', 'd', 'e', 'f'}});
    };
    struct Case {
        const char* mName;
        std::vector<Range> mRanges;
        bool mbRead;
    };
    // In the one-byte case {0, 3} covers bytes 0 to 2 and {2, 2} covers 2 and 3, so they share
    // byte 2. The backwards and nested cases show that the order of the table must not matter.
    const Case cases[] = {
        {"adjacent", {{0, 3}, {3, 3}}, true},
        {"adjacent, listed backwards, with empty members inside them",
         {{3, 3}, {1, 0}, {0, 3}, {3, 0}},
         true},
        {"the same bytes twice", {{0, 3}, {0, 3}}, false},
        {"overlapping by one byte", {{0, 3}, {2, 2}}, false},
        {"one inside another", {{4, 1}, {0, 6}}, false},
    };
    for (const Case& c : cases) {
        // The trace also names the case for failures raised inside ReadBundleChecked.
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(ReadBundleChecked(file(c.mRanges)), c.mbRead);
    }
}

TEST_F(ResourceBundleTest, DeletingTheBundleUnloadsItsMembersAndRemovesTheFile) {
    HandleBase handle = NewBundle("gone.bundle");
    AddTestMember(*BundleOf(handle), "one.testres", 1, "uno");
    // The save gives the bundle file its contents and the member stored bytes; until then a member
    // made in memory is marked as not purgable.
    ASSERT_TRUE(SaveAndWait(handle));
    // This handle is kept across the deletion so that the state of the member's record can still
    // be asked afterwards.
    HandleBase member = BundleOf(handle)->GetResource(Symbol("one.testres"));
    ASSERT_NE(member.GetObject(), nullptr);

    ASSERT_TRUE(HandleObjectCache::DeleteResource(handle));
    EXPECT_FALSE(Location().HasResource(Symbol("gone.bundle")));
    EXPECT_FALSE(member.IsLoaded()) << "members of the deleted bundle are unloaded";
}

} // namespace bundle_test
