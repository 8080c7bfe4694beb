// Resource bundles and their location: a bundle file made by hand from the layout is read and
// its members reached through the bundle's location; stored members are written back
// unchanged; damaged files are refused; members made in memory are written in the background
// and read back. Failing writes and copies are in ResourceBundleWriteTest.cpp, the older layout
// and damaged files in ResourceBundleLayoutTest.cpp.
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

// Follows one hand-made file through the layers: the bundle's own queries, loading through
// handles, then the same members seen through the bundle's location, and at last a deletion
// through that location which changes the bundle.
TEST_F(ResourceBundleTest, HandMadeFileIsReadThroughTheBundleLocation) {
    MetaClassDescription* directType = GetMetaClassDescription<DirectResource>();
    const BundleSections sections = MakeSections(SampleMembers(mpTestType, directType));
    // The file must be in place before the first GetObject, which is what loads the bundle.
    Location().Put("hand.bundle", BundleFile(sections));

    HandleBase handle = BundleHandle("hand.bundle");
    ResourceBundle* bundle = BundleOf(handle);
    ASSERT_NE(bundle, nullptr);
    ASSERT_EQ(bundle->GetMemberCount(), 3);
    EXPECT_EQ(bundle->mVersion, 1);
    EXPECT_EQ(bundle->mName, "hand.bundle");
    // The casts further down are unchecked static_casts, so the stored classes are confirmed
    // before any member is loaded.
    EXPECT_EQ(bundle->GetResourceType(Symbol("one.testres")), mpTestType);
    EXPECT_EQ(bundle->GetResourceType(Symbol("raw.directres")), directType);
    EXPECT_EQ(bundle->GetResourceNameText(Symbol("raw.directres")), "raw.directres");
    EXPECT_EQ(bundle->GetResourceCompressedSize(Symbol("raw.directres")), 5u);
    // An unknown name is an ordinary answer, not an error: size 0 here and an empty handle from
    // GetResource.
    EXPECT_EQ(bundle->GetResourceCompressedSize(Symbol("absent")), 0u);
    EXPECT_TRUE(bundle->GetResource(Symbol("absent")).IsEmpty());

    // The members load through the ordinary handle machinery from their byte ranges.
    auto* one = static_cast<TestResource*>(bundle->GetResource(Symbol("one.testres")).GetObject());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->mValue, 7);
    EXPECT_EQ(one->mText, "seven");
    auto* raw = static_cast<DirectResource*>(bundle->GetResource(Symbol("raw.directres")).GetObject());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->mBytes, (ByteVector{'h', 'e', 'l', 'l', 'o'}));
    auto* empty = static_cast<DirectResource*>(bundle->GetResource(Symbol("empty.directres")).GetObject());
    ASSERT_NE(empty, nullptr);
    bundle->Validate();
    ResourceLogicalLocation::ValidateAll(); // the bundle's location among them
    EXPECT_TRUE(empty->mBytes.empty()) << "a member of size 0 must not reach into the next one";
    EXPECT_EQ(ReadAllBytes(bundle->OpenResourceStream(Symbol("raw.directres"))),
              (ByteVector{'h', 'e', 'l', 'l', 'o'}));

    Set<Symbol> all;
    // A null class collects every member; a class keeps just its own, here raw.directres and
    // empty.directres.
    bundle->CollectResourceNames(all, nullptr);
    EXPECT_EQ(all.size(), 3u);
    Set<Symbol> direct;
    bundle->CollectResourceNames(direct, directType);
    EXPECT_EQ(direct.size(), 2u);
    EXPECT_FALSE(direct.contains(Symbol("one.testres")));

    // The location answers for the members.
    ResourceConcreteLocation* location = bundle->GetLocation().Get();
    ASSERT_NE(location, nullptr);
    EXPECT_TRUE(location->HasResource(Symbol("raw.directres")));
    EXPECT_FALSE(location->HasResource(Symbol("absent")));
    EXPECT_EQ(location->GetResourceAccess(Symbol("absent")), 0);
    EXPECT_EQ(location->GetResourceName(Symbol("one.testres")), "one.testres");
    ResourceInfoRecord info;
    ASSERT_TRUE(location->GetResourceInfo(Symbol("raw.directres"), info));
    EXPECT_EQ(info.mSize, 5u);
    // The bundle file is a file of its own (offset 0); the member follows the first one.
    EXPECT_EQ(info.mOffset, TestResourceFile(7, "seven").size());
    EXPECT_FALSE(location->GetResourceInfo(Symbol("absent"), info));
    // Members cannot be written through the location: opening one for writing and creating a new
    // one both give null.
    EXPECT_EQ(location->OpenResource(Symbol("raw.directres"), ResourceConcreteLocation::kOpenWrite, 0),
              nullptr);
    EXPECT_EQ(location->CreateResourceStream(String("new.directres"), ResourceConcreteLocation::kOpenWrite),
              nullptr);

    ResourceSymbolSet symbols;
    // The extension in the pattern selects the class, so "*.testres" finds the single TestResource
    // among the three members.
    const String testPattern("*.testres");
    ASSERT_TRUE(location->GetResourceSymbols(symbols, &testPattern));
    EXPECT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols.count(Symbol("one.testres")), 1u);
    // Emptied so that the count of 3 comes from the call without a pattern alone.
    symbols.clear();
    ASSERT_TRUE(location->GetResourceSymbols(symbols, nullptr));
    EXPECT_EQ(symbols.size(), 3u);
    // A pattern that cannot be turned into a class makes the call fail, which a caller can tell
    // apart from a search that succeeds with no matches. Both a missing star and an unknown
    // extension do this.
    const String noStar("testres");
    EXPECT_FALSE(location->GetResourceSymbols(symbols, &noStar));
    const String unknownExtension("*.nosuchclass");
    EXPECT_FALSE(location->GetResourceSymbols(symbols, &unknownExtension));

    // The location works on the bundle's own table, so the count drops from 3 to 2. The second
    // deletion finds nothing and returns false.
    EXPECT_TRUE(location->DeleteResource(Symbol("empty.directres")));
    EXPECT_FALSE(location->HasResource(Symbol("empty.directres")));
    EXPECT_FALSE(location->DeleteResource(Symbol("empty.directres")));
    EXPECT_EQ(bundle->GetMemberCount(), 2);
}

TEST_F(ResourceBundleTest, StoredMembersAreWrittenBackUnchanged) {
    MetaClassDescription* directType = GetMetaClassDescription<DirectResource>();
    const BundleSections sections = MakeSections(SampleMembers(mpTestType, directType));
    Location().Put("hand.bundle", BundleFile(sections));
    HandleBase handle = BundleHandle("hand.bundle");
    ASSERT_NE(BundleOf(handle), nullptr);

    // Nothing loaded: every member's stored bytes are copied as they are.
    ASSERT_TRUE(SaveAndWait(handle));
    // The save went to the same name, so this is the rewritten file. ReadSections also checks that
    // the section sizes in the header add up to the file's length; the header itself is not
    // compared.
    const BundleSections again = ReadSections(Location().Get("hand.bundle"));
    EXPECT_EQ(again.mSection1, sections.mSection1);
    EXPECT_EQ(again.mSection3, sections.mSection3);
}

TEST_F(ResourceBundleTest, DamagedFilesAreRefused) {
    MetaClassDescription* directType = GetMetaClassDescription<DirectResource>();
    const uint64_t directHash = MetaClassDescription::GetTypeSymbol(directType).GetCRC();
    // One member makes a section 1 of 48 bytes: version at 0, count at 4, offset at 8, size at 12,
    // name text at 16, name hash at 32 and class hash at 40. The edits below rely on these
    // positions.
    const BundleSections good =
        MakeSections({{"raw.directres", "raw.directres", directHash, {'a', 'b', 'c'}}});

    struct Case {
        const char* mName;
        ByteVector mFile;
    };
    // BundleFile computes the header sizes anew from the section it is given, so even the
    // shortened table comes with a matching header and the damage lies in the table alone.
    auto withSection1 = [&](ByteVector section1) {
        return BundleFile({std::move(section1), good.mSection3});
    };
    // Numbers are stored low byte first, so the count 1 becomes 0x7F0000FF, still positive as an
    // int32 but far more entries than the section holds.
    ByteVector hugeCount = good.mSection1;
    hugeCount[4] = 0xFF;
    hugeCount[7] = 0x7F;
    // Setting the top byte turns the count 1 into 0x80000001, which is -2147483647 as an int32.
    ByteVector negativeCount = good.mSection1;
    negativeCount[7] = 0x80;
    ByteVector pastTheEnd = good.mSection1;
    pastTheEnd[12] = 4; // size 4 of a 3-byte section
    ByteVector offsetPast = good.mSection1;
    offsetPast[8] = 0xFF; // offset 255
    // Of the 48 bytes 39 remain: the class hash and the last byte of the name hash are gone.
    ByteVector truncated(good.mSection1.begin(), good.mSection1.end() - 9);
    const std::vector<Case> cases = {
        {"huge count", withSection1(hugeCount)},           {"negative count", withSection1(negativeCount)},
        {"member past the end", withSection1(pastTheEnd)}, {"offset past the end", withSection1(offsetPast)},
        {"table cut short", withSection1(truncated)},
    };
    for (const Case& c : cases) {
        // The index in the name gives each case a cache record of its own, so no case gets the
        // result of an earlier one.
        const std::string name = std::string("bad") + std::to_string(&c - cases.data()) + ".bundle";
        Location().Put(name, c.mFile);
        HandleBase handle = BundleHandle(name.c_str());
        EXPECT_EQ(handle.GetObject(), nullptr) << c.mName;
    }
}

// The stored text is just a short label of 16 bytes, whose last must be the terminator. The member
// itself is found by the hash of its full name, so a cut text does not hinder loading.
TEST_F(ResourceBundleTest, NameTextIsBoundedAndTerminated) {
    MetaClassDescription* directType = GetMetaClassDescription<DirectResource>();
    const uint64_t directHash = MetaClassDescription::GetTypeSymbol(directType).GetCRC();
    // Sixteen characters with no terminator in the file.
    Location().Put("names.bundle",
                   BundleFile(MakeSections(
                       {{"abcdefghijklmnopqrstu.directres", "abcdefghijklmnop", directHash, {'x'}}})));
    HandleBase handle = BundleHandle("names.bundle");
    ResourceBundle* bundle = BundleOf(handle);
    ASSERT_NE(bundle, nullptr);
    const Symbol name("abcdefghijklmnopqrstu.directres");
    // Of the 16 stored characters 15 survive; the final 'p' gives way to the terminator.
    EXPECT_EQ(bundle->GetResourceNameText(name), "abcdefghijklmno");
    EXPECT_EQ(bundle->GetLocation()->GetResourceName(name), "abcdefghijklmno");
    auto* object = static_cast<DirectResource*>(bundle->GetResource(name).GetObject());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->mBytes, ByteVector{'x'});
}

TEST_F(ResourceBundleTest, CreatedMembersAreFoundButNotOpenedUntilWritten) {
    HandleBase handle = NewBundle("made.bundle");
    ResourceBundle* bundle = BundleOf(handle);
    ASSERT_NE(bundle, nullptr);
    AddTestMember(*bundle, "one.testres", 1, "uno");
    // Counted after the first member exists, so that the second CreateResource with the same name
    // must leave the number as it is.
    const int32_t live = handle_test::TestResourceCounters().mLive.load();
    HandleBase again = bundle->CreateResource(String("one.testres"), mpTestType);
    EXPECT_EQ(again, bundle->GetResource(Symbol("one.testres")));
    EXPECT_EQ(handle_test::TestResourceCounters().mLive.load(), live) << "an existing member makes no object";

    ResourceConcreteLocation* location = bundle->GetLocation().Get();
    EXPECT_TRUE(location->HasResource(Symbol("one.testres")));
    // The member is listed already but has no stored bytes, so both ways of opening it give null
    // until the save below.
    EXPECT_EQ(location->OpenResource(Symbol("one.testres"), ResourceConcreteLocation::kOpenRead, 0), nullptr);
    EXPECT_EQ(bundle->OpenResourceStream(Symbol("one.testres")), nullptr);
    // Until the write the object in memory is the sole copy of the member's data, so it must not
    // be purged. A successful write lifts the flag.
    EXPECT_TRUE(again.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));

    ASSERT_TRUE(SaveAndWait(handle));
    EXPECT_FALSE(again.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eNonPurgable));
    Ptr<DataStream> stored =
        location->OpenResource(Symbol("one.testres"), ResourceConcreteLocation::kOpenRead, 0);
    ASSERT_TRUE(stored);
    // The stored bytes are a complete nested stream with its own header, the same form the
    // hand-made files use.
    EXPECT_EQ(ReadAllBytes(stored), TestResourceFile(1, "uno"));

    // The handle stays valid as a key after the removal, so the second call can be made and
    // reports that nothing was removed.
    EXPECT_TRUE(bundle->RemoveResource(again));
    EXPECT_FALSE(bundle->RemoveResource(again));
    EXPECT_EQ(bundle->GetMemberCount(), 0);
}

TEST_F(ResourceBundleTest, ManyMembersAreWrittenInTheBackgroundAndReadBack) {
    constexpr int32_t kCount = 600;
    // The repeated character makes the members easy to compress, which the size check further down
    // depends on.
    const std::string padding(80, 'p');
    HandleBase handle = NewBundle("many.bundle");
    ResourceBundle* bundle = BundleOf(handle);
    ASSERT_NE(bundle, nullptr);
    for (int32_t i = 0; i < kCount; ++i) {
        const std::string name = "member" + std::to_string(i) + ".testres";
        AddTestMember(*bundle, name.c_str(), i, (padding + std::to_string(i)).c_str());
    }
    int32_t started = 0;
    int32_t ended = 0;
    // The hooks are lambdas without captures and cannot reach the locals, so they go through these
    // static pointers, which are set anew on each run.
    static int32_t* sStarted;
    static int32_t* sEnded;
    sStarted = &started;
    sEnded = &ended;
    // A success adds 1 and a failure 100, so the expected total of 1 means exactly one write
    // ended, and ended well.
    ResourceBundle::SetWriteHooks([](ResourceBundle*) { ++*sStarted; },
                                  [](ResourceBundle*, bool succeeded) { *sEnded += succeeded ? 1 : 100; });

    ASSERT_TRUE(handle.Save());
    // The start hook has already run when Save returns; the end is not checked until after the
    // wait, since the write may still be going on.
    EXPECT_EQ(started, 1);
    // While the copy may still run, the members are read from the new bytes.
    EXPECT_EQ(ReadAllBytes(bundle->OpenResourceStream(Symbol("member5.testres"))),
              TestResourceFile(5, padding + "5"));
    // After this wait the end hook has run, the count of writes in progress is back to 0 and the
    // lock is released. It also ends the write while the two counters still exist.
    bundle->WaitForPendingJob();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(ResourceBundle::GetWritesInProgress(), 0);
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetLockCount(), 0) << "the pending write's lock is given back";

    // A second record over the written file: its members are mounted through a location of
    // their own and read back, the stored section being compressed.
    const ByteVector file = Location().Get("many.bundle");
    // The padding alone comes to 600 * 80 = 48000 bytes, so a smaller file cannot hold the members
    // uncompressed.
    EXPECT_LT(file.size(), static_cast<size_t>(kCount) * padding.size()) << "section 3 is compressed";
    // A different name leads to a separate cache record, so the copy is really read from the file
    // and shares neither members nor location with the first bundle.
    Location().Put("many-copy.bundle", file);
    HandleBase copyHandle = BundleHandle("many-copy.bundle");
    ResourceBundle* copy = BundleOf(copyHandle);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetMemberCount(), kCount);
    EXPECT_NE(copy->GetLocation().Get(), bundle->GetLocation().Get());
    // Steps of 37 take 17 members, from 0 to 592, spread over the whole compressed section.
    for (int32_t i = 0; i < kCount; i += 37) {
        const std::string name = "member" + std::to_string(i) + ".testres";
        HandleBase member;
        // The address is built from the copy's location, not asked from the bundle, so the load
        // has to find its way through that location.
        member.SetObjectFromAddress(copy->GetLocation()->GetAddress().MakeChild(Symbol(name.c_str())),
                                    mpTestType);
        auto* object = static_cast<TestResource*>(member.GetObject());
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(object->mValue, i);
        EXPECT_EQ(object->mText, String((padding + std::to_string(i)).c_str()));
    }
}

} // namespace bundle_test
