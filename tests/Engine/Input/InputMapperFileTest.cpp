// The "imap" resource: its description, hand-made bytes of a file read and written back, reads
// of damaged files, and the resource operations the mapper adds.
#include "Core/Delegate/FunctionImpl.h"
#include "Engine/Meta/Types/TypeDescriptionTestSupport.h"
#include "InputTestSupport.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdio>

namespace input_mapper_file_test {

using namespace TypeDescriptionTestSupport;
using MetaSerializeTestSupport::PutBlock;
using MetaSerializeTestSupport::PutString;
using MetaSerializeTestSupport::PutU32;

// Adds a finished block after what is already in the buffer, so the nested name blocks can be
// built on their own first.
void AppendBytes(ByteVector& bytes, const ByteVector& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// The string goes into a buffer of its own first, because PutBlock takes the finished content of a
// block. Both the mapper's name and each mapping's function name are stored in this form.
ByteVector NameBlock(const char* text) {
    ByteVector content;
    PutString(content, text);
    ByteVector block;
    PutBlock(block, content);
    return block;
}

// One mapping as it lies in the file. The fields follow the order of the described members
// mInputCode, mEvent, mScriptFunction and mControllerIndexOverride; the Description test checks
// that same order.
struct MappingBytes {
    int32_t code;
    int32_t type;
    const char* function;
    int32_t controllerOverride;
};

// Section 1 of an "imap" file: mName, then mMappedEvents (count, then each mapping's members).
ByteVector MapperBytes(const char* name, std::initializer_list<MappingBytes> mappings, int32_t count = -1) {
    ByteVector bytes = NameBlock(name);
    ByteVector array;
    // A count of zero or more is written as given, so a test can claim more elements than the
    // bytes hold. The default of -1 stands for the real number of mappings, which is 2 for a list
    // of two.
    PutU32(array, static_cast<uint32_t>(count >= 0 ? count : static_cast<int32_t>(mappings.size())));
    for (const MappingBytes& m : mappings) {
        PutU32(array, static_cast<uint32_t>(m.code));
        PutU32(array, static_cast<uint32_t>(m.type));
        // The function name is a block inside the array's block, while the three numbers around it
        // are written bare.
        AppendBytes(array, NameBlock(m.function));
        PutU32(array, static_cast<uint32_t>(m.controllerOverride));
    }
    // The array is added last and in one piece, since its block can be made only once all mappings
    // have been written to it.
    PutBlock(bytes, array);
    return bytes;
}

class InputMapperFile : public input_test::InputFixture {
protected:
    void SetUp() override {
        // Clearing the registry before the input state is set up, and again after it is torn down,
        // keeps type descriptions of one test from reaching the next.
        MetaClassDescription::ShutdownRegistry();
        InputFixture::SetUp();
    }
    void TearDown() override {
        InputFixture::TearDown();
        MetaClassDescription::ShutdownRegistry();
    }
};

TEST_F(InputMapperFile, Description) {
    MetaClassDescription* description = GetMetaClassDescription<InputMapper>();
    EXPECT_STREQ(description->mpTypeName, "InputMapper");
    EXPECT_EQ(MetaClassDescription::FindByExtension("imap"), description);
    const char* const members[][2] = {{"mName", "String"},
                                      {"mMappedEvents", "DCArray<InputMapper::EventMapping>"}};
    const MetaMemberDescription* member = description->mpFirstMember;
    // Walks the linked member list in step with the table. The null check inside the loop catches
    // a missing member and the one after it catches an extra one. The order matters as well,
    // because it is the order of the bytes in the file.
    for (const auto& expected : members) {
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, expected[0]);
        EXPECT_STREQ(MetaClassDescription::GetTypeNameString(member->mpMemberType).c_str(), expected[1]);
        member = member->mpNext;
    }
    EXPECT_EQ(member, nullptr);
    // The script reference is not among the described members. It belongs to the running script
    // state, so a mapping that was just read has a reference of 0.
    const char* const mappingMembers[] = {"mInputCode", "mEvent", "mScriptFunction",
                                          "mControllerIndexOverride"};
    member = GetMetaClassDescription<InputMapper::EventMapping>()->mpFirstMember;
    for (const char* expected : mappingMembers) {
        ASSERT_NE(member, nullptr);
        EXPECT_STREQ(member->mpName, expected);
        member = member->mpNext;
    }
    EXPECT_EQ(member, nullptr);
}

TEST_F(InputMapperFile, HandMadeBytesReadAndWrittenBack) {
    MetaClassDescription* description = GetMetaClassDescription<InputMapper>();
    // The two mappings differ in every field. The override of -1 goes out as the unsigned word
    // 0xFFFFFFFF and has to come back as -1, while the 2 is used by the dispatch further down.
    const ByteVector bytes = MapperBytes("menu", {{816, 3, "OnClick<AGENT>", -1}, {512, 0, "Confirm", 2}});
    InputMapper mapper;
    ASSERT_EQ(ReadBytes(bytes, &mapper, description), MetaOpResult_Succeed);
    EXPECT_EQ(mapper.GetName(), String("menu"));
    ASSERT_EQ(mapper.GetEventCount(), 2);
    EXPECT_EQ(mapper.GetEvent(0)->mInputCode, 816);
    EXPECT_EQ(mapper.GetEvent(0)->mEvent, 3);
    EXPECT_EQ(mapper.GetEvent(0)->mScriptFunction, String("OnClick<AGENT>"));
    EXPECT_EQ(mapper.GetEvent(0)->mControllerIndexOverride, -1);
    EXPECT_EQ(mapper.GetEvent(1)->mControllerIndexOverride, 2);
    // Reading looks nothing up; the reference stays 0 until an event needs the function.
    EXPECT_EQ(mapper.GetEvent(1)->mScriptRef, 0);
    // Writing has to give the same bytes that were read, so nothing is lost, reordered or added on
    // the way through the mapper.
    EXPECT_EQ(WrittenBytes(&mapper, description), bytes);

    // What was read dispatches: the press of 512 calls "Confirm" with the override.
    mScript.Define("Confirm");
    mapper.SetActive(true);
    // No mapping holds 4352, yet the one for 512 is expected to fire: the queued code has to be
    // translated on its way to the mapper.
    InputMapper::QueueEvent(4352, eInputEvent_Pressed, 0, 0, nullptr, 0);
    // A single Update both takes up the newly activated mapper and delivers the event queued
    // before it.
    InputMapper::Update();
    ASSERT_EQ(mScript.calls.size(), 1u);
    EXPECT_EQ(mScript.calls[0].function, "Confirm");
    // The event was queued for controller 0, but the mapping's override of 2 is what the script
    // receives.
    EXPECT_EQ(mScript.calls[0].args.controller, 2);
}

// The whole file kept in the MetaStream fuzz corpus: read, then written back byte for byte.
TEST_F(InputMapperFile, CorpusFileReadAndWrittenBack) {
    std::FILE* file = std::fopen(ENGINE_FUZZ_CORPUS_DIR "/MetaStream/hand-imap", "rb");
    ASSERT_NE(file, nullptr);
    ByteVector bytes;
    // The character is kept as an int so that EOF stays distinct from a data byte of 0xFF.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        bytes.push_back(static_cast<uint8_t>(c));
    }
    std::fclose(file);
    MetaClassDescription* description = GetMetaClassDescription<InputMapper>();
    InputMapper mapper;
    // Here the input is a complete file with its header, not just the content of section 1 as in
    // the test above.
    const MetaSerializeTestSupport::ReadResult read =
        MetaSerializeTestSupport::Read(bytes, &mapper, description);
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(mapper.GetName(), String("menu"));
    ASSERT_EQ(mapper.GetEventCount(), 2);
    EXPECT_EQ(mapper.GetEvent(1)->mScriptFunction, String("Confirm"));
    // Ties the stored file to MapperBytes: if the layout changes in one place but not in the
    // other, this comparison fails.
    EXPECT_EQ(MetaSerializeTestSupport::Section1(bytes),
              MapperBytes("menu", {{816, 3, "OnClick<AGENT>", -1}, {512, 0, "Confirm", 2}}));
    // Compares the whole file, header included, not just the section with the mapper's data.
    EXPECT_EQ(MetaSerializeTestSupport::Write(&mapper, description).mFile, bytes);
}

TEST_F(InputMapperFile, DamagedFilesFailCleanly) {
    MetaClassDescription* description = GetMetaClassDescription<InputMapper>();
    // The intact bytes the two shortened cases are cut from.
    ByteVector good = MapperBytes("m", {{65, 0, "A", -1}});
    const ByteVector cases[] = {
        // a count far beyond the bytes
        MapperBytes("m", {{65, 0, "A", -1}}, 0x7FFFFFFF),
        // cut inside the array
        ByteVector(good.begin(), good.end() - 3),
        // cut inside the name
        ByteVector(good.begin(), good.begin() + 6),
    };
    // A fresh mapper for each case keeps mappings left by one failed read out of the count of the
    // next.
    for (const ByteVector& bytes : cases) {
        InputMapper mapper;
        // The damaged content is wrapped in a well-formed file with the current class entry, so
        // the failure has to come from the content and not from the header.
        std::vector<MetaSerializeTestSupport::ClassEntry> classes{
            MetaSerializeTestSupport::Current(description)};
        MetaSerializeTestSupport::ReadResult read = MetaSerializeTestSupport::Read(
            MetaSerializeTestSupport::MakeFile(classes, bytes), &mapper, description);
        EXPECT_NE(read.mResult, MetaOpResult_Succeed) << bytes.size();
        // A failed read may leave behind what it had read so far, but the bytes describe one
        // mapping at most. The huge count in the first case must not show up as elements.
        EXPECT_LE(mapper.GetEventCount(), 1);
    }
    // A negative count is no claim of elements: nothing is read into the mapper.
    InputMapper mapper;
    std::vector<MetaSerializeTestSupport::ClassEntry> classes{MetaSerializeTestSupport::Current(description)};
    MetaSerializeTestSupport::Read(MetaSerializeTestSupport::MakeFile(classes, MapperBytes("m", {}, -5)),
                                   &mapper, description);
    EXPECT_EQ(mapper.GetEventCount(), 0);
}

TEST_F(InputMapperFile, ResourceOperations) {
    MetaClassDescription* description = GetMetaClassDescription<InputMapper>();
    InputMapper mapper;
    String name("title.imap");
    // The name is stored as given, extension included.
    EXPECT_EQ(Perform(description, MetaOperation_SetObjectName, &mapper, &name), MetaOpResult_Succeed);
    EXPECT_EQ(mapper.GetName(), name);
    EXPECT_EQ(Perform(description, 16, &mapper, nullptr), MetaOpResult_Succeed);
    // Serializing is the default member walk with every answer but success reported as a
    // failure: reached through a member that is not serialized, the walk's "skipped" gives 0.
    MetaMemberDescription skipped;
    skipped.mFlags = MetaMemberFlag_NotSerialized;
    MetaStream unused;
    EXPECT_EQ(Meta::PerformOperation(&mapper, description, &skipped, MetaOperation_Serialize, &unused),
              MetaOpResult_Error);
    // A copy made through the description is a new, inactive mapper with the same mappings.
    mapper.AddEvent(65, 0, "A", -1);
    // The source is activated first, so that an inactive copy shows the active state is not copied
    // along.
    mapper.SetActive(true);
    void* copy = MetaClassDescription::New(description);
    ASSERT_NE(copy, nullptr);
    *static_cast<InputMapper*>(copy) = mapper;
    EXPECT_FALSE(static_cast<InputMapper*>(copy)->IsActive());
    EXPECT_EQ(static_cast<InputMapper*>(copy)->GetEventCount(), 1);
    // The copy was made by New through this description and is released through the same one, as
    // it is held by an untyped pointer.
    MetaClassDescription::Delete(description, copy);
}

// The mapper keeps its resource locked while active and for the length of each dispatch.
int32_t gLockSeenInDispatch = -1;
// The callback is a plain function and can capture nothing, so the test hands it the resource
// through this global and clears it at the end.
HandleObjectInfo* gDispatchResource = nullptr;
void RecordDispatchLock(const InputMapper::RawEvent&) {
    // Taken from inside the dispatch, the one moment at which the extra lock can be seen. The
    // recorded value starts at -1, so a callback that did not run cannot pass for a lock count.
    gLockSeenInDispatch = gDispatchResource->GetLockCount();
}

TEST_F(InputMapperFile, ResourceLockedWhileActive) {
    auto mapper = std::make_unique<InputMapper>();
    // The handle is kept for the whole test because the info is still read after the mapper is
    // gone. The mapper itself stays owned by the unique_ptr.
    HandleBase handle = HandleObjectCache::CreateUncachedInfo(Symbol("menu.imap"), mapper.get(),
                                                              GetMetaClassDescription<InputMapper>(), false);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    mapper->SetResourceInfo(info);
    gDispatchResource = info;
    mapper->AddEventCallback(
        65, eInputEvent_Pressed,
        std::make_unique<FunctionImpl<void(const InputMapper::RawEvent&)>>(&RecordDispatchLock), -1);
    // Counts are compared with this starting value, so the test does not depend on how many locks
    // the info begins with.
    const int32_t before = info->GetLockCount();
    mapper->SetActive(true);
    EXPECT_EQ(info->GetLockCount(), before + 1);
    // Activating an active mapper must not lock again, or the single deactivation below would
    // leave a lock behind.
    mapper->SetActive(true);
    EXPECT_EQ(info->GetLockCount(), before + 1);
    InputMapper::Update();
    InputMapper::QueueEvent(65, eInputEvent_Pressed, 0, 0, nullptr, -1);
    InputMapper::Update();
    // One lock for being active and one for the running dispatch. From a start of 0 the count goes
    // 1 on activation, 2 in the callback, 1 after Update and 0 on deactivation.
    EXPECT_EQ(gLockSeenInDispatch, before + 2);
    EXPECT_EQ(info->GetLockCount(), before + 1);
    mapper->SetActive(false);
    EXPECT_EQ(info->GetLockCount(), before);
    mapper.reset(); // inactive: its destruction leaves the count alone
    EXPECT_EQ(info->GetLockCount(), before);
    gDispatchResource = nullptr;
}

} // namespace input_mapper_file_test
