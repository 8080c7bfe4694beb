// The "dlg" file: the hand-made file (LegacyDialogTestSupport.h) read through the resource's own
// reader and through the handle cache, every parent linked, written back byte-identically;
// unreachable elements dropped; damaged files failing cleanly; an exchange naming a missing
// line; a failed element write leaving the stored file as it was; the fuzz corpus.
#include "Engine/GameEngine/LegacyDialog/LegacyDialogTestSupport.h"
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Support/ClaimedSizeFixtures.h"
#include "Support/FuzzCorpus.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "GameEngine/LegacyDialog/DialogElementReader.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>

namespace legacy_dialog_test {
namespace {

class DialogResourceFileTest : public LegacyDialogFixture {
protected:
    void SetUp() override {
        LegacyDialogFixture::SetUp();
        // Compressed sections decode their chunks as jobs.
        Thread::InitializeRegistry();
        mbOwnEvents = SyncEventPool::Create();
        mbOwnScheduler = JobScheduler::Create(2);
        mpLocation = std::make_unique<handle_test::MemoryLocation>("<LegacyDialogFiles>/");
    }
    void TearDown() override {
        LegacyDialogFixture::TearDown();
        mpLocation.reset(); // after the cache, whose records point at it
        if (mbOwnScheduler) {
            JobScheduler::Destroy();
        }
        if (mbOwnEvents) {
            SyncEventPool::Destroy();
        }
    }

    std::unique_ptr<handle_test::MemoryLocation> mpLocation;
    bool mbOwnEvents = false;
    bool mbOwnScheduler = false;
};

TEST_F(DialogResourceFileTest, LayoutCrcsMatchTheDescriptions) {
    for (const ClassLayout& layout : ResourceClasses()) {
        SCOPED_TRACE(layout.mWhat);
        const SerializedVersionInfo* info = MetaClassDescription::GetSerializedVersionInfo(layout.mpType);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->mVersionCrc, layout.mCrc);
    }
}

TEST_F(DialogResourceFileTest, HandMadeFileReadsWithEveryParentLinkedAndWritesBackByteIdentical) {
    const std::vector<uint8_t> file = HandMadeFile();
    DialogResource resource;
    ASSERT_EQ(Read(file, resource), MetaOpResult_Succeed);
    EXPECT_EQ(resource.mResDialogs.size(), 2u);
    EXPECT_EQ(resource.mResBranches.size(), 3u);
    EXPECT_EQ(resource.mResItems.size(), 5u);
    EXPECT_EQ(resource.mResExchanges.size(), 3u);
    EXPECT_EQ(resource.mResLines.size(), 3u);
    EXPECT_EQ(resource.mResTexts.size(), 1u);
    EXPECT_EQ(resource.miNextItemID, 6);
    EXPECT_EQ(resource.mProjectID, 7);
    EXPECT_EQ(resource.mTaskID, 9u);
    EXPECT_STREQ(resource.mResourcePath.c_str(), "dlg/path");

    // Every child knows its parent's unique id; dialogs and solo items have none.
    struct Parent {
        uint32_t mChild;
        int32_t mParent;
    };
    for (const Parent& link :
         {Parent{100, 0}, Parent{200, 0}, Parent{110, 100}, Parent{120, 100}, Parent{210, 200},
          Parent{111, 110}, Parent{112, 110}, Parent{113, 110}, Parent{114, 110}, Parent{300, 0},
          Parent{121, 111}, Parent{122, 112}, Parent{301, 300}, Parent{131, 121}, Parent{132, 122},
          Parent{302, 301}, Parent{400, 0}}) {
        SCOPED_TRACE(link.mChild);
        DialogBase* element = resource.FindElementByUID(link.mChild);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->mParentUID, link.mParent);
        EXPECT_EQ(element->GetResource(), &resource);
    }

    DialogDialog* intro = resource.FindDialog(String("INTRO"));
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->mDialogElemType, DialogBase::eElem_Dialog);
    DialogBranch* start = intro->GetStartBranch();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->mUID, 110u);
    EXPECT_EQ(start->GetEnterItemAt(0)->mName, "Enter 1");
    EXPECT_EQ(start->GetItemAt(1)->mExitTrigger, 2);
    EXPECT_EQ(start->GetExitItemAt(0)->mName, "Exit 1");
    EXPECT_EQ(start->GetItemListKind(start->GetExitItemAt(0)), DialogBranch::eList_Exit);
    DialogItem* solo = resource.FindSoloItem(String("Solo"), false);
    ASSERT_NE(solo, nullptr);
    EXPECT_TRUE(solo->mbCutscene);
    EXPECT_EQ(solo->mUserData, Symbol("tag"));
    DialogExchange* talk = start->GetItemAt(0)->GetExchange(0);
    ASSERT_NE(talk, nullptr);
    EXPECT_EQ(talk->mhChore.GetNameValue(), Symbol("talk.chore").GetCRC());
    EXPECT_EQ(talk->GetLine(0)->mLangResProxy.mLangID, 1002);
    DialogExchange* first = start->GetEnterItemAt(0)->GetExchange(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetNumLines(), 1);
    ASSERT_NE(first->mNotes.GetNote(1), nullptr);
    EXPECT_EQ(first->mNotes.GetNote(1)->mName, "Direction");
    ASSERT_NE(resource.FindText(String("TITLE")), nullptr);
    EXPECT_EQ(resource.FindText(String("TITLE"))->mLangResProxy.mLangID, 1004);

    EXPECT_EQ(Write(resource), file);
    EXPECT_EQ(LegacyDialogFuzzCheck(file.data(), file.size()), nullptr);
}

// Every element's parent, by unique id.
std::map<uint32_t, int32_t> ParentsByUID(DialogResource& resource) {
    std::map<uint32_t, int32_t> parents;
    auto add = [&parents](auto& map) {
        for (auto& entry : map) {
            parents[entry.second->mUID] = entry.second->mParentUID;
        }
    };
    add(resource.mResDialogs);
    add(resource.mResBranches);
    add(resource.mResItems);
    add(resource.mResExchanges);
    add(resource.mResLines);
    add(resource.mResTexts);
    return parents;
}

// The element reader takes the plain files and hands the others (a note, here) back to the
// descriptions; either way the resource read is the one the descriptions alone read.
TEST_F(DialogResourceFileTest, TheElementReaderAndTheDescriptionsReadTheSameResource) {
    struct Case {
        const char* mWhat;
        FileOptions mOptions;
        // (Without a note the writer lists two classes fewer than the hand-made file.)
        bool mbWritesBackTheSame;
    };
    auto options = [](auto set) {
        FileOptions made;
        made.mbNoNote = true;
        set(made);
        return made;
    };
    const Case cases[] = {
        {"plain", options([](FileOptions&) {}), false},
        {"with a note", FileOptions{}, true},
        {"a chore, unreferenced elements", options([](FileOptions& o) {
             o.mbUnreferenced = true;
             o.mEnterChore = Symbol("enter.chore").GetCRC();
         }),
         false},
        {"a repeated key", options([](FileOptions& o) { o.mbRepeatedKey = true; }), false},
        {"a missing line", options([](FileOptions& o) { o.mbMissingLine = true; }), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mWhat);
        const std::vector<uint8_t> file = HandMadeFile(test.mOptions);
        DialogResource direct;
        ASSERT_EQ(Read(file, direct), MetaOpResult_Succeed);
        DialogResource described;
        ASSERT_EQ(Read(file, described, false), MetaOpResult_Succeed);
        const std::vector<uint8_t> written = Write(direct);
        EXPECT_EQ(written, Write(described));
        if (test.mbWritesBackTheSame) {
            EXPECT_EQ(written, file);
        }
        EXPECT_EQ(ParentsByUID(direct), ParentsByUID(described));
        EXPECT_EQ(direct.FindItemByUID(300)->mUserData, Symbol("tag"));
        EXPECT_EQ(direct.FindElementByUID(122)->GetResource(), &direct);
    }
}

// What the element reader reads of one element, and what it leaves to the descriptions.
TEST_F(DialogResourceFileTest, TheElementReaderTakesPlainElementsOnly) {
    struct Base {
        uint32_t mFlags = 0;
        uint8_t mStyleGuides = '0';
        // 0: the one-byte form of mbHasStyleGuides; else the older four-byte form.
        bool mbOlderBool = false;
        // Added to the stored length of the base block.
        int32_t mBlockGrowth = 0;
        // Added to the stored length of the descriptive name.
        int32_t mNameGrowth = 0;
    };
    struct Case {
        const char* mWhat;
        Base mBase;
        int32_t mKind; // 0 line, 3 branch with mEnterItemID 5, 1 exchange with a note
        bool mbRead;
    };
    const Case cases[] = {
        {"a plain line", {}, 0, true},
        {"a rule", {1u, '0'}, 0, false},
        {"style guides", {0, '1'}, 0, false},
        {"an older four-byte bool", {0, '0', true}, 0, false},
        {"a block past the section", {0, '0', false, 1000}, 0, false},
        {"a text past its block", {0, '0', false, 0, 3}, 0, false},
        {"an older enter item id", {}, 3, false},
        {"a note", {}, 1, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mWhat);
        Bytes s1;
        const size_t block = s1.Begin();
        s1.U32(test.mKind == 0 ? 0u : test.mKind == 3 ? 3u : 1u);
        s1.U32(131);
        s1.HandleBlock(0);
        if (test.mBase.mbOlderBool) {
            s1.U32(0);
        } else {
            s1.mData.push_back(test.mBase.mStyleGuides);
        }
        s1.StringBlock("");
        const size_t name = s1.mData.size();
        s1.StringBlock("name");
        s1.U32(test.mBase.mFlags);
        s1.U32(0);
        s1.End(block);
        auto grow = [&s1](size_t at, int32_t by) {
            uint32_t length = 0;
            std::memcpy(&length, s1.mData.data() + at, 4);
            length += static_cast<uint32_t>(by);
            std::memcpy(s1.mData.data() + at, &length, 4);
        };
        grow(block, test.mBase.mBlockGrowth);
        grow(name + 4, test.mBase.mNameGrowth);
        int32_t symbols = 1;
        HandFile rest;
        if (test.mKind == 0) {
            s1.IntBlock(1001);
        } else if (test.mKind == 3) {
            s1.StringBlock("START");
            s1.ListBlock({});
            s1.U32(5); // mEnterItemID
            s1.U32(0);
            s1.ListBlock({});
            s1.ListBlock({});
            s1.StringBlock("");
            s1.StringBlock("");
            s1.Bool(true);
        } else {
            // The rest of an exchange with a note, cut from a whole one.
            Exchange(rest, 121, {{1, 1}, {1, 2}});
            HandFile whole;
            BasePart(whole, {1, 121});
            s1.mData.insert(s1.mData.end(),
                            rest.mSection1.mData.begin() +
                                static_cast<std::ptrdiff_t>(whole.mSection1.mData.size()),
                            rest.mSection1.mData.end());
            symbols += 2;
        }
        const std::vector<uint8_t> bytes = FileOf(s1, symbols);
        MetaStream stream;
        ASSERT_TRUE(stream.Attach(LegacyDialogFuzz::StreamOf(bytes.data(), bytes.size()),
                                  MetaStream::eMetaStream_Read, nullptr));
        ASSERT_TRUE(DialogElementReader::Accepts(stream));
        DialogElementReader reader;
        ASSERT_TRUE(reader.Start(stream));
        bool read = false;
        if (test.mKind == 0) {
            DialogLine line;
            read = reader.Read(line);
            if (read) {
                EXPECT_EQ(line.mUID, 131u);
                EXPECT_EQ(line.mDescriptiveName, "name");
                EXPECT_EQ(line.mLangResProxy.mLangID, 1001);
            }
        } else if (test.mKind == 3) {
            DialogBranch branch;
            read = reader.Read(branch);
        } else {
            DialogExchange exchange;
            read = reader.Read(exchange);
        }
        EXPECT_EQ(read, test.mbRead);
        if (read) {
            ASSERT_TRUE(reader.Finish(stream));
            EXPECT_EQ(stream.GetPos(), s1.mData.size());
            EXPECT_EQ(stream.GetBytesLeft(), 0u);
        }
        stream.Close();
    }
}

TEST_F(DialogResourceFileTest, LoadedThroughTheHandleCacheTheResourceKnowsItsName) {
    mpLocation->Put("hand.dlg", HandMadeFile());
    Handle<DialogResource> handle("hand.dlg");
    ASSERT_TRUE(handle.EnsureLoaded());
    DialogResource* resource = handle.GetObject();
    ASSERT_NE(resource, nullptr);
    EXPECT_STREQ(resource->mResourceName.c_str(), "hand.dlg");
    DialogDialog* outro = resource->FindDialog(String("outro"));
    ASSERT_NE(outro, nullptr);
    EXPECT_EQ(outro->GetResourceName(), "hand.dlg");
    handle.Clear();
}

TEST_F(DialogResourceFileTest, UnreferencedElementsAreDroppedAndTheRestLinked) {
    FileOptions options;
    options.mbUnreferenced = true;
    DialogResource resource;
    ASSERT_EQ(Read(HandMadeFile(options), resource), MetaOpResult_Succeed);
    // The lost dialog, the stray branch with its item, the unlisted item, exchange and line
    // and the unlisted text are gone; everything the lists reach stays.
    EXPECT_EQ(resource.GetDialog(7), nullptr);
    EXPECT_EQ(resource.GetBranch(9), nullptr);
    EXPECT_EQ(resource.GetItem(10), nullptr);
    EXPECT_EQ(resource.GetItem(11), nullptr);
    EXPECT_EQ(resource.GetExchange(12), nullptr);
    EXPECT_EQ(resource.GetLine(13), nullptr);
    EXPECT_EQ(resource.GetText(8), nullptr);
    EXPECT_EQ(resource.mResDialogs.size(), 2u);
    EXPECT_EQ(resource.mResBranches.size(), 3u);
    EXPECT_EQ(resource.mResItems.size(), 5u);
    EXPECT_EQ(resource.mResExchanges.size(), 3u);
    EXPECT_EQ(resource.mResLines.size(), 3u);
    EXPECT_EQ(resource.mResTexts.size(), 1u);
    EXPECT_EQ(resource.GetLine(1)->mParentUID, 121);
    EXPECT_EQ(resource.GetItem(5)->mParentUID, 0);
    // What is left writes as the plain file does.
    EXPECT_EQ(Write(resource), HandMadeFile());
}

// The parents a read gives are those of the walk from the top-level lists down, whether the file
// lists every element once or not: a plain file, one with unreferenced elements, one whose
// exchange lists a missing line, one with a repeated key, one whose deleted copy of a repeated
// branch listed the solo item (which keeps no parent), and one whose exchange two items list
// (the walk meets the choice item first and the enter item last, so the enter item is the parent).
TEST_F(DialogResourceFileTest, TheParentsOfAReadAreThoseOfTheWalkFromTheTop) {
    std::vector<uint8_t> listedTwice;
    {
        DialogResource resource;
        ASSERT_EQ(Read(HandMadeFile(), resource), MetaOpResult_Succeed);
        resource.GetItem(2)->mExchanges.Push(1);
        listedTwice = Write(resource);
    }
    FileOptions unreferenced;
    unreferenced.mbUnreferenced = true;
    FileOptions missingLine;
    missingLine.mbMissingLine = true;
    FileOptions repeatedKey;
    repeatedKey.mbRepeatedKey = true;
    FileOptions repeatedBranch;
    repeatedBranch.mbRepeatedBranch = true;
    const struct {
        const char* mWhat;
        std::vector<uint8_t> mFile;
    } files[] = {{"plain", HandMadeFile()},
                 {"unreferenced", HandMadeFile(unreferenced)},
                 {"missing line", HandMadeFile(missingLine)},
                 {"repeated key", HandMadeFile(repeatedKey)},
                 {"repeated branch", HandMadeFile(repeatedBranch)},
                 {"listed twice", listedTwice}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.mWhat);
        DialogResource resource;
        ASSERT_EQ(Read(file.mFile, resource), MetaOpResult_Succeed);
        std::vector<std::pair<DialogBase*, int32_t>> read;
        const auto each = [&](auto& map) {
            for (auto& entry : map) {
                read.emplace_back(entry.second.Get(), entry.second->mParentUID);
                entry.second->mParentUID = -1;
            }
        };
        each(resource.mResDialogs);
        each(resource.mResBranches);
        each(resource.mResItems);
        each(resource.mResExchanges);
        each(resource.mResLines);
        each(resource.mResTexts);
        for (int32_t id : resource.mDialogs) {
            resource.GetDialog(id)->LinkChildren();
        }
        for (int32_t id : resource.mSoloItems) {
            resource.GetItem(id)->LinkChildren();
        }
        for (const auto& [element, parent] : read) {
            SCOPED_TRACE(element->mUID);
            // The walk leaves the elements no list names below (dialogs, solo items, texts).
            EXPECT_EQ(element->mParentUID == -1 ? 0 : element->mParentUID, parent);
        }
    }
    DialogResource twice;
    ASSERT_EQ(Read(listedTwice, twice), MetaOpResult_Succeed);
    EXPECT_EQ(twice.GetExchange(1)->mParentUID, 111);
}

// Keys listed over and over (a dialog listing its branch, the branch its item, the item its
// exchange and the exchange its line, each many times) link in one step per listing: a walk down
// every path would take the product of the repeats. A dialog's own LinkChildren takes the same
// walk.
TEST_F(DialogResourceFileTest, RepeatedListingsLinkWithoutWalkingEveryPath) {
    constexpr int32_t kRepeats = 400;
    std::vector<uint8_t> repeated;
    {
        DialogResource resource;
        ASSERT_EQ(Read(HandMadeFile(), resource), MetaOpResult_Succeed);
        DialogExchange* exchange = resource.GetExchange(2);
        for (int32_t repeat = 1; repeat < kRepeats; ++repeat) {
            resource.GetDialog(1)->mBranches.Push(1);
            resource.GetBranch(1)->mItems.Push(2);
            resource.GetItem(2)->mExchanges.Push(2);
            exchange->mElems.Push(exchange->mElems[0]);
        }
        repeated = Write(resource);
    }
    DialogResource resource;
    ASSERT_EQ(Read(repeated, resource), MetaOpResult_Succeed);
    EXPECT_EQ(resource.GetBranch(1)->mParentUID, 100);
    EXPECT_EQ(resource.GetItem(2)->mParentUID, 110);
    EXPECT_EQ(resource.GetExchange(2)->mParentUID, 112);
    EXPECT_EQ(resource.GetLine(2)->mParentUID, 122);
    EXPECT_EQ(resource.GetItem(5)->mParentUID, 0);
    for (DialogBase* element :
         {static_cast<DialogBase*>(resource.GetBranch(1)), static_cast<DialogBase*>(resource.GetItem(2)),
          static_cast<DialogBase*>(resource.GetExchange(2)), static_cast<DialogBase*>(resource.GetLine(2))}) {
        element->mParentUID = -1;
    }
    resource.GetDialog(1)->LinkChildren();
    EXPECT_EQ(resource.GetBranch(1)->mParentUID, 100);
    EXPECT_EQ(resource.GetItem(2)->mParentUID, 110);
    EXPECT_EQ(resource.GetExchange(2)->mParentUID, 112);
    EXPECT_EQ(resource.GetLine(2)->mParentUID, 122);
}

TEST_F(DialogResourceFileTest, ARepeatedKeyKeepsTheElementReadLast) {
    FileOptions options;
    options.mbRepeatedKey = true;
    DialogResource resource;
    ASSERT_EQ(Read(HandMadeFile(options), resource), MetaOpResult_Succeed);
    ASSERT_EQ(resource.mResTexts.size(), 1u);
    EXPECT_EQ(resource.GetText(1)->mName, "subtitle");
    EXPECT_EQ(resource.GetText(1)->mUID, 401u);
    EXPECT_EQ(resource.FindText(String("title")), nullptr);
}

TEST_F(DialogResourceFileTest, DamagedFilesFailCleanly) {
    const HandFile good = MakeSection1();
    struct Case {
        const char* mWhat;
        size_t mAt; // where to patch a value (SIZE_MAX: nothing)
        uint32_t mValue;
        size_t mKeep; // bytes of section 1 kept
    };
    const size_t counts = good.mCountsAt;
    const std::vector<Case> cases = {
        {"negative dialog count", counts, 0xFFFFFFFFu, SIZE_MAX},
        {"dialog count past the bytes", counts, 1000, SIZE_MAX},
        {"line count past the bytes", counts + 16, 0x7FFFFFFF, SIZE_MAX},
        {"negative text count", counts + 20, 0x80000000u, SIZE_MAX},
        // The first dialog's name block claims more than the file holds: a bad element.
        {"an element's text runs past the section", good.mDialogNameAt + 4, 0x7FFFFFF0u, SIZE_MAX},
        {"cut inside the keys of the line map", SIZE_MAX, 0, good.mLinesAt + 6},
        {"cut inside the last line", SIZE_MAX, 0, good.mLinesAt + 40},
        {"cut inside the counts", SIZE_MAX, 0, counts + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        Bytes section = good.mSection1;
        if (c.mAt != SIZE_MAX) {
            section.Patch(c.mAt, c.mValue);
        }
        const std::vector<uint8_t> file = FileOf(section, good.mSymbols, c.mKeep);
        DialogResource resource;
        EXPECT_NE(Read(file, resource), MetaOpResult_Succeed);
        EXPECT_EQ(LegacyDialogFuzzCheck(file.data(), file.size()), nullptr);
    }
}

TEST_F(DialogResourceFileTest, ExchangeListingAMissingLineLoadsAndItsWalksSkipIt) {
    FileOptions options;
    options.mbMissingLine = true;
    const std::vector<uint8_t> file = HandMadeFile(options);
    DialogResource resource;
    ASSERT_EQ(Read(file, resource), MetaOpResult_Succeed);
    DialogExchange* talk = resource.GetExchange(2);
    ASSERT_NE(talk, nullptr);
    // Both entries count as lines; the first names nothing and reads as null, the second plays.
    EXPECT_EQ(talk->GetNumLines(), 2);
    EXPECT_EQ(talk->GetLine(0), nullptr);
    ASSERT_NE(talk->GetLine(1), nullptr);
    EXPECT_EQ(talk->GetLine(1)->mLangResProxy.mLangID, 1002);
    EXPECT_EQ(talk->GetLine(1)->mParentUID, 122);
    EXPECT_EQ(talk->GetLine(2), nullptr);
    EXPECT_EQ(talk->GetLine(-1), nullptr);
    EXPECT_TRUE(talk->IsValid());
    EXPECT_EQ(talk->GetDisplayName(false), "");
    EXPECT_EQ(LegacyDialogFuzzCheck(file.data(), file.size()), nullptr);
}

TEST_F(DialogResourceFileTest, AFailedElementWriteFailsTheSaveAndLeavesTheStoredFile) {
    const std::vector<uint8_t> file = HandMadeFile();
    mpLocation->Put("saved.dlg", file);
    DialogResource resource;
    ASSERT_EQ(Read(file, resource), MetaOpResult_Succeed);
    resource.GetDialog(1)->mName = "changed";
    // A line slot that holds no line cannot be written.
    resource.mResLines.insert(40, Ptr<DialogLine>());
    ResourceSaveRequest request;
    request.mName = Symbol("saved.dlg");
    request.mpLocation = Ptr<ResourceConcreteLocation>(mpLocation.get());
    EXPECT_NE(Meta::DefaultSave(&resource, GetMetaClassDescription<DialogResource>(), nullptr, &request),
              MetaOpResult_Succeed);
    EXPECT_EQ(mpLocation->Get("saved.dlg"), file);
    resource.mResLines.erase(40);
    // Without the empty slot the same save goes through.
    EXPECT_EQ(Meta::DefaultSave(&resource, GetMetaClassDescription<DialogResource>(), nullptr, &request),
              MetaOpResult_Succeed);
    EXPECT_NE(mpLocation->Get("saved.dlg"), file);
}

// The hand-made file whose section 1 is stored as a container of chunkCount chunks of chunkSize
// bytes: chunk 0 holds the section's first leading bytes (all of it by default), deflated, and
// every later chunk is an undecodable byte, as in a damaged file or the fuzz target's wrapped
// reads. The title is padded to titleLength characters.
std::vector<uint8_t> CompressedSectionFile(uint32_t chunkSize, uint32_t chunkCount, size_t titleLength = 0,
                                           size_t leading = SIZE_MAX) {
    FileOptions options;
    options.mTitleLength = titleLength;
    const HandFile hand = MakeSection1(options);
    const std::vector<uint8_t>& bytes = hand.mSection1.mData;
    const test::FixtureBytes data(
        bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(leading, bytes.size())));
    const test::FixtureBytes container = test::ClaimingContainer(data, chunkCount, 0, chunkSize);
    Bytes file;
    file.mData = {0x36, 0x56, 0x53, 0x4d}; // "6VSM"
    file.U32(static_cast<uint32_t>(container.size()) | 0x80000000u);
    file.U32(static_cast<uint32_t>(hand.mSymbols) * 4);
    file.U32(0);
    const std::vector<ClassLayout> classes = ResourceClasses();
    file.U32(static_cast<uint32_t>(classes.size()));
    for (const ClassLayout& layout : classes) {
        file.U64(layout.mpType->mHash);
        file.U32(layout.mCrc);
    }
    file.mData.insert(file.mData.end(), container.begin(), container.end());
    for (int32_t entry = 0; entry < hand.mSymbols; ++entry) {
        file.U32(0);
    }
    return file.mData;
}

// The title length that makes the hand-made section size bytes long.
size_t TitleLengthForSectionSize(size_t size) {
    const size_t plain = MakeSection1().mSection1.mData.size();
    EXPECT_GT(size, plain);
    return std::string("title").size() + (size - plain);
}

// A chunk size whose first chunk ends where the element reader's first 64 KiB piece of the
// hand-made section does: that piece starts after the six element counts.
uint32_t ChunkEndingWithTheFirstPiece() {
    return 0x10000 + static_cast<uint32_t>(MakeSection1().mCountsAt + 6 * 4);
}

// The hand-made file in a container of four chunks of that size, its title long enough that
// the section ends 16 bytes before the first chunk does.
std::vector<uint8_t> LongTitleCompressedSectionFile() {
    const uint32_t chunk = ChunkEndingWithTheFirstPiece();
    return CompressedSectionFile(chunk, 4, TitleLengthForSectionSize(chunk - 16));
}

// A section in a container whose chunks past the data do not decode: the element reader and
// the descriptions give one answer, the one the resource's own bytes give. Bytes a reader only
// reads ahead (the element reader's pieces, the stream's buffer) decide nothing: the container
// decodes chunk by chunk, and only a read that needs a chunk fails on it. So the file reads,
// through both paths and through the handle cache, unless the resource's bytes themselves lie
// in an undecodable chunk.
TEST_F(DialogResourceFileTest,
       ACompressedSectionWithUndecodableChunksAfterItsDataReadsAlikeThroughBothPaths) {
    struct Case {
        const char* mWhat;
        std::vector<uint8_t> mFile;
        bool mbReads;
    };
    const Case cases[] = {
        {"the data fills part of a 64 KiB chunk", CompressedSectionFile(0x10000, 4), true},
        // The element reader takes the section in 64 KiB pieces: past the 4 KiB chunk.
        {"the element reader's piece reaches undecodable chunks", CompressedSectionFile(0x1000, 20), true},
        // The element reader's one piece ends with the chunk; the descriptions read the long title
        // past the stream's buffer, which then refills from where the title ended, 24 bytes
        // before the chunk's end, asking 512 bytes.
        {"the stream's buffer reaches an undecodable chunk", LongTitleCompressedSectionFile(), true},
        {"the data itself runs into an undecodable chunk", CompressedSectionFile(0x400, 8, 0, 0x400), false},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        DialogResource direct;
        DialogResource described;
        EXPECT_EQ(Read(c.mFile, direct) == MetaOpResult_Succeed, c.mbReads);
        EXPECT_EQ(Read(c.mFile, described, false) == MetaOpResult_Succeed, c.mbReads);
        if (c.mbReads) {
            EXPECT_EQ(direct.mResTexts.size(), 1u);
            EXPECT_EQ(Write(direct), Write(described));
        }
        const std::string name = "compressed" + std::to_string(index++) + ".dlg";
        mpLocation->Put(name, c.mFile);
        Handle<DialogResource> handle(name.c_str());
        EXPECT_EQ(handle.EnsureLoaded(), c.mbReads);
        handle.Clear();
        EXPECT_EQ(LegacyDialogFuzzCheck(c.mFile.data(), c.mFile.size()), nullptr);
    }
}

// The seeds: the hand-made file, and the same with choice "item 1" depending on "branch 1",
// whose added item depends on "START" again (the visibility walk that loops); the hand-made file
// in a container whose chunks past the data do not decode, one of 4 KiB chunks (the element
// reader's piece reaches past the data) and one with a long title whose chunks end with the
// element reader's first piece (the stream's buffer reaches past the data).
TEST_F(DialogResourceFileTest, HandMadeFilesAreTheFuzzSeeds) {
    const auto corpus = test::ReadFuzzCorpus("LegacyDialog");
    FileOptions looped;
    looped.mItem2DependsOn = "branch 1";
    looped.mMirrorDependsOn = "START";
    for (const std::vector<uint8_t>& file :
         {HandMadeFile(), HandMadeFile(looped), CompressedSectionFile(0x1000, 20),
          LongTitleCompressedSectionFile()}) {
        bool found = false;
        for (const auto& [name, bytes] : corpus) {
            found = found || std::vector<uint8_t>(bytes.begin(), bytes.end()) == file;
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(DialogResourceFileTest, FuzzCorpus) {
    test::ReplayFuzzCorpus("LegacyDialog", LegacyDialogFuzzCheck);
    test::ReplayMutatedFuzzCorpus("LegacyDialog", 90u, 300, LegacyDialogFuzzCheck);
}

} // namespace
} // namespace legacy_dialog_test
