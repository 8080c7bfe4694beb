// The preload recorder and loader over a package the package tool's writer built, on the null
// device: pack names, the recording states and their refusals (only "<User>/" is written),
// recorded entries and their times, a scene recording written through the cache's program
// lookups that reads back and preloads the same programs, and the loader's adaptation rules.
#include "Render/Effects/Preload/K4EffectPreload.h"

#include "Core/Job/JobScheduler.h"
#include "GFXDevice_Null.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Frame/RenderConfig.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Streams/DataStreamMemory.h"
#include "ShaderPackageWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace k4_effect_preload_recorder_test {

namespace W = ShaderPackageWriter;

// Keys resolve as requested; every effect has 4 dynamic features.
void ResolveStatic(uint32_t out[2], uint32_t, const uint32_t requested[2], int32_t) {
    out[0] = requested[0];
    out[1] = requested[1];
}
// Returned unchanged, so the dynamic key a test asks for is the one it finds in the recorded
// feature words.
uint32_t ResolveDynamic(uint32_t, const uint32_t[2], uint32_t requested, int32_t) {
    return requested;
}
int32_t CountDynamic(uint32_t, const uint32_t[2], int32_t) {
    return 4;
}
bool IsCompute(uint32_t) {
    return false;
}
// The same quality that MakeProgram stores in its programs. It is separate from the render quality
// in RenderConfig, which SetUp puts at 1.
int32_t CurrentQuality() {
    return 0;
}
uint32_t SelectedQualities() {
    return 0x3;
}

// The clock the recorder sees through GameTime. Tests move it by hand, forwards or backwards, and
// SetUp puts it back to 0. It is a plain float because no test writes it while other threads are
// recording.
float gGameTime = 0.0f;
float GameTime() {
    return gGameTime;
}

const char* const kVertexText = "#version 450\nin vec3 in_POSITION0;\nvoid main() {}\n";
const char* const kPixelText = "#version 450\nvoid main() {}\n";

// Kind 0 takes the vertex text and kind 1 the pixel text. The mask has the one bit of the kind, so
// 1 and 2.
W::Shader MakeShader(uint32_t kind, const char* text) {
    W::Shader shader;
    shader.mKind = kind;
    shader.mMask[0] = 1u << kind;
    shader.mBlob = W::BuildBlob(kind, kind == 0 ? 1 : 0, {W::Binding{3, 4, 3, 255, 0}}, text, true);
    return shader;
}

// The dynamic key starts at feature bit 54, bit 22 of the second word, and runs on into the third:
// the low 10 bits go into the second word, the rest into the third. Key 3 gives 0xC00000 and 0;
// key 0x400 would give 0 and 1. The static part stays zero, which is why Use and Record look up
// with a zero key.
W::Program MakeProgram(uint32_t type, uint32_t dynamicKey) {
    W::Program program;
    program.mEffectType = type;
    program.mFeatures[1] = dynamicKey << 22;
    program.mFeatures[2] = dynamicKey >> 10;
    program.mQuality = 0;
    W::Pass pass;
    // Indices into the package's shader list, which MakeCache fills with the vertex shader first
    // and the pixel shader second.
    pass.mShaders[0] = 0;
    pass.mShaders[1] = 1;
    program.mPasses.push_back(pass);
    return program;
}

Ptr<DataStream> StreamOf(const std::vector<uint8_t>& bytes) {
    Ptr<DataStream> stream(new DataStreamMemory(ResourceAddress(), 0x1000, nullptr));
    DataStreamOp op;
    // The op has one non-const buffer pointer for both directions; a write only takes bytes from
    // it, so the cast changes nothing in the caller's vector.
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mLength = static_cast<uint32_t>(bytes.size());
    stream->Write(op);
    return stream;
}

std::vector<uint8_t> BytesOf(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(stream->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mLength = static_cast<uint32_t>(bytes.size());
    stream->Read(op);
    // Cut to what was really read, so that a short read shows up as a size difference in the tests
    // that compare bytes.
    bytes.resize(op.mDoneCount);
    return bytes;
}

// A location holding the streams created in it by name; an open reads a copy of the bytes
// written so far, as a fresh file would.
class StreamLocation final : public ResourceConcreteLocation {
public:
    // Constructing the object is all a test does to make the location findable under its name;
    // there is no separate registration step here.
    explicit StreamLocation(const char* name) : ResourceConcreteLocation(Symbol(name), 1) {}
    bool GetResourceSymbols(ResourceSymbolSet&, const String*) override { return true; }
    ResourceAddress GetAddress() override { return ResourceAddress(); }
    bool HasResource(const Symbol& name) override { return mFiles.count(name.GetCRC()) != 0; }
    int32_t GetResourceAccess(const Symbol& name) override { return HasResource(name) ? kAccessRead : 0; }
    bool SetResourceAccess(const Symbol&, int32_t) override { return false; }
    bool PrepareForWrite(const Symbol&, int32_t, int32_t) override { return false; }
    String GetResourceName(const Symbol&) override { return String(); }
    // An unknown name gives null, which the loader reports as a failed open. Because the result is
    // a copy, a test can keep it and compare it with what the file holds later.
    Ptr<DataStream> OpenResource(const Symbol& name, int32_t, int32_t) override {
        const auto it = mFiles.find(name.GetCRC());
        return it == mFiles.end() ? nullptr : StreamOf(BytesOf(it->second));
    }
    bool DeleteResource(const Symbol&) override { return false; }
    // The returned stream is also the one kept in mFiles, so what the recorder writes to it
    // afterwards is what OpenResource sees. Creating a name again replaces the stream but adds
    // another line to mCreated, so that list counts creations, not files. A refusal leaves no
    // trace in either.
    Ptr<DataStream> CreateResourceStream(const String& name, int32_t) override {
        if (mbRefuse) {
            return nullptr;
        }
        mCreated.push_back(name.c_str());
        Ptr<DataStream> stream(new DataStreamMemory(ResourceAddress(), 0x1000, nullptr));
        mFiles[Symbol(name.c_str()).GetCRC()] = stream;
        return stream;
    }

    std::map<uint64_t, Ptr<DataStream>> mFiles;
    std::vector<std::string> mCreated;
    bool mbRefuse = false;
};

// Sets up the process-wide state the recorder and loader rely on: job scheduler, cache tables,
// device, clock, render configuration and cache. The tables are given a pointer to mSeam, so it
// has to stay alive until TearDown takes it out again.
struct K4EffectPreloadRecorderTest : ::testing::Test {
    GFXDevice_Null mDevice;
    K4EffectCacheTables::Seam mSeam;

    void SetUp() override {
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        ASSERT_TRUE(JobScheduler::Create(2));
        mSeam.mpResolveStaticKey = &ResolveStatic;
        mSeam.mpResolveDynamicKey = &ResolveDynamic;
        mSeam.mpCountDynamicFeatures = &CountDynamic;
        mSeam.mpIsComputeEffect = &IsCompute;
        mSeam.mpGetCurrentQuality = &CurrentQuality;
        mSeam.mpGetSelectedQualityMask = &SelectedQualities;
        K4EffectCacheTables::SetSeam(&mSeam);
        K4EffectCache::SetDevice(&mDevice);
        K4EffectCache::SetTimeSource(&GameTime);
        gGameTime = 0.0f;
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
        // The seam, device and clock are already in place when the cache is created and loads its
        // package, and the recorder is initialized on top of that cache.
        MakeCache();
        K4EffectPreload::Initialize();
        // RecordScene is refused while this flag is off, and one test turns it off, so each test
        // begins with it on.
        K4EffectPreload::SetAutoRecordingEnabled(true);
    }
    void TearDown() override {
        // Taken down from the top: recorder, cache, then what they use, with the scheduler last. A
        // test may end with its recording still running and its StreamLocation already destroyed;
        // Shutdown drops such a recording without writing to it.
        K4EffectPreload::Shutdown();
        K4EffectCache::Destroy();
        RenderConfig::ClearTestAnswers();
        K4EffectCache::SetTimeSource(nullptr);
        K4EffectCache::SetDevice(nullptr);
        K4EffectCacheTables::SetSeam(nullptr);
        JobScheduler::Destroy();
    }

    // A cache holding programs of effect 10 (dynamic keys 0 to 3), 72 and 77.
    void MakeCache() {
        // Also called in the middle of a test to get a fresh cache after Destroy. Effect 11 is
        // left out on purpose of the list: the loader test needs an effect that cannot be found.
        K4EffectCache::Create();
        W::Package package;
        package.mShaders = {MakeShader(0, kVertexText), MakeShader(1, kPixelText)};
        for (uint32_t key = 0; key < 4; ++key) {
            package.mPrograms.push_back(MakeProgram(10, key));
        }
        package.mPrograms.push_back(MakeProgram(72, 0));
        package.mPrograms.push_back(MakeProgram(77, 0));
        ASSERT_TRUE(Cache().LoadPackage(StreamOf(W::WrapInContainer(W::BuildContents(package)))));
    }
    K4EffectCache& Cache() { return *K4EffectCache::Get(); }
    // A draw's lookup of a program, as the cache's users make it.
    K4EffectCacheProgram* Use(uint32_t type, uint32_t dynamicKey) {
        const uint32_t key[2] = {};
        return Cache().GetProgram(nullptr, 1, Cache().GetEffect(type, key, 0, 0), dynamicKey, "test");
    }
    // The short form, with no render state or layout given. A negative time means "take it from
    // the clock". The result is true when the list changed: a new entry, or an earlier time for an
    // old one.
    static bool Record(uint32_t type, uint32_t dynamicKey, float time = -1.0f) {
        const uint32_t key[2] = {};
        return K4EffectPreload::RecordEffect(type, key, dynamicKey, 0, time);
    }
    // GetPackName changes the string in place, so the wrapper works on a copy. Platform 2 is PC.
    static std::string PackName(const char* name, int32_t quality, int32_t platform = 2, bool tool = false) {
        std::string text = name;
        K4EffectPreload::GetPackName(text, quality, platform, tool);
        return text;
    }
};

TEST_F(K4EffectPreloadRecorderTest, PackNamesFollowTheQualityPlatformAndToolFlag) {
    EXPECT_EQ("Room_PC_Mid.k4fxpreloadpack", PackName("Room.scene", 1));
    // The name is cut at its first dot, not its last: "Room.a.b" leaves "Room", not "Room.a".
    EXPECT_EQ("Room_PC_High.k4fxpreloadpack", PackName("Room.a.b", 0));
    EXPECT_EQ("Room_PC_Low+_Tool.k4fxpreloadpack", PackName("Room", 2, 2, true));
    EXPECT_EQ("Room_Linux_Lowest.k4fxpreloadpack", PackName("Room", 4, 10));
    EXPECT_EQ("Room_NX_None.k4fxpreloadpack", PackName("Room", 7, 15));
    // 16 is not a platform with a name, and 7 above is not a quality with one; both still give a
    // usable file name.
    EXPECT_EQ("Room_Unknown_Low.k4fxpreloadpack", PackName("Room", 3, 16));
    // No configuration: a quality name at the end decides; anything else gives the current
    // level, which is -1 ("None").
    RenderConfig::ClearTestAnswers();
    // The quality at the end of the name is used but not removed, so it appears twice in the
    // result. The extension goes first, otherwise "Room_Low+.scene" would not end in a quality
    // name. "Medium" does not count because the name of that level is "Mid".
    EXPECT_EQ("Room_Low_PC_Low.k4fxpreloadpack", PackName("Room_Low", -1));
    EXPECT_EQ("Room_Low+_PC_Low+.k4fxpreloadpack", PackName("Room_Low+.scene", -1));
    EXPECT_EQ("Room_Medium_PC_None.k4fxpreloadpack", PackName("Room_Medium", -1));
    EXPECT_STREQ("LOW", K4EffectPreload::GetPriorityName(-1));
    EXPECT_STREQ("NORMAL", K4EffectPreload::GetPriorityName(0));
    EXPECT_STREQ("CRITICAL", K4EffectPreload::GetPriorityName(1));
    EXPECT_STREQ("Unknown", K4EffectPreload::GetPriorityName(2));
}

TEST_F(K4EffectPreloadRecorderTest, RecordingsAreCreatedOnlyInTheUserLocation) {
    StreamLocation user("<User>/");
    StreamLocation other("<Other>/");
    // Names that carry another location are refused, nothing created anywhere.
    for (const char* name :
         {"<Other>/Room", "<User>/../Room", "dir/Room", "file:/tmp/Room", "C:\\Room", "<User>/"}) {
        EXPECT_FALSE(K4EffectPreload::BeginRecording(name, 1, false)) << name;
        EXPECT_FALSE(K4EffectPreload::IsRecording());
    }
    EXPECT_TRUE(user.mCreated.empty());
    EXPECT_TRUE(other.mCreated.empty());
    // The scene entry point has to refuse such names as well, not only BeginRecording.
    EXPECT_FALSE(K4EffectPreload::RecordScene("../Room.scene"));
    EXPECT_TRUE(user.mCreated.empty());
    // A plain name and a name in "<User>/" are created there.
    ASSERT_TRUE(K4EffectPreload::BeginRecording("<User>/Room", 1, false));
    K4EffectPreload::EndRecording();
    // The quality in the file name is the argument, here 0 for High, although the configuration
    // says 1.
    ASSERT_TRUE(K4EffectPreload::BeginRecording("Hall.scene", 0, true));
    K4EffectPreload::EndRecording();
    // The created names have no "<User>/" in front: the prefix selects the location and is then
    // dropped.
    EXPECT_EQ((std::vector<std::string>{"Room_PC_Mid.k4fxpreloadpack", "Hall_PC_High_Tool.k4fxpreloadpack"}),
              user.mCreated);
}

TEST_F(K4EffectPreloadRecorderTest, BeginningFollowsTheFlagsAndKeepsARunningRecording) {
    {
        // No user location, or one that cannot create the file: no recording.
        EXPECT_FALSE(K4EffectPreload::RecordScene("Room.scene"));
        EXPECT_NE(std::string::npos, K4EffectPreload::GetLastMessage().find("can't find <User>/"));
        StreamLocation user("<User>/");
        // The location is now found but its create call returns null, which must give a different
        // message from the missing location above.
        user.mbRefuse = true;
        EXPECT_FALSE(K4EffectPreload::BeginRecording("Room", 1, false));
        EXPECT_NE(std::string::npos, K4EffectPreload::GetLastMessage().find("unable to create file"));
    }
    StreamLocation user("<User>/");
    // This flag stops both ways to begin, unlike the auto-recording flag below, which is tested on
    // scene recordings.
    K4EffectPreload::SetRecordingEnabled(false);
    EXPECT_FALSE(K4EffectPreload::BeginRecording("Room", 1, false));
    EXPECT_FALSE(K4EffectPreload::RecordScene("Room.scene"));
    K4EffectPreload::SetRecordingEnabled(true);

    ASSERT_TRUE(K4EffectPreload::RecordScene("Room.scene"));
    EXPECT_EQ("K4EffectPreload - Begin Recording\n", K4EffectPreload::GetLastMessage());
    EXPECT_TRUE(Record(10, 1));
    // A second begin keeps the running recording, its pack and its entries.
    EXPECT_TRUE(K4EffectPreload::BeginRecording("Other", 1, false));
    EXPECT_EQ(1u, K4EffectPreload::GetEntries().size());
    // Auto-recording off: a scene recording is refused and the running one is untouched.
    K4EffectPreload::SetAutoRecordingEnabled(false);
    EXPECT_FALSE(K4EffectPreload::RecordScene("Hall.scene"));
    EXPECT_TRUE(K4EffectPreload::IsRecording());
    EXPECT_EQ(1u, K4EffectPreload::GetEntries().size());
    EXPECT_EQ((std::vector<std::string>{"Room_PC_Mid.k4fxpreloadpack"}), user.mCreated);
    // A scene recording ends the running one first.
    K4EffectPreload::SetAutoRecordingEnabled(true);
    ASSERT_TRUE(K4EffectPreload::RecordScene("Hall.scene"));
    // The entry recorded for Room must not be carried over into the pack for Hall.
    EXPECT_TRUE(K4EffectPreload::GetEntries().empty());
    EXPECT_EQ(2u, user.mCreated.size());
    K4EffectPreload::EndRecording();
    EXPECT_FALSE(K4EffectPreload::IsRecording());
    // Once the recording has ended, a use is refused instead of being kept for the next one.
    EXPECT_FALSE(Record(10, 1));
}

TEST_F(K4EffectPreloadRecorderTest, EntriesKeepTheirEarliestTimeFromTheFirstUse) {
    StreamLocation user("<User>/");
    ASSERT_TRUE(K4EffectPreload::RecordScene("Room.scene"));
    // The first use has time 0 whatever the game time; later uses count from it.
    gGameTime = 100.0f;
    // This use makes 100 the zero point, so the one at 102.5 is stored as 2.5.
    EXPECT_TRUE(Record(10, 1));
    gGameTime = 102.5f;
    EXPECT_TRUE(Record(10, 2));
    // The same program again, later: no change; earlier (a given time of 0 or more records 0):
    // the smaller time is kept in the one entry.
    gGameTime = 110.0f;
    // The clock gives 110 - 100 = 10, later than the stored 2.5, so nothing changes. The given
    // time of 7 is stored as 0, which is earlier than 2.5 and counts as a change; the next 0 is
    // not earlier than 0 and does not.
    EXPECT_FALSE(Record(10, 2));
    EXPECT_TRUE(Record(10, 2, 7.0f));
    EXPECT_FALSE(Record(10, 2, 0.0f));
    // Another render state or layout is another entry.
    K4RenderStateBlock state = RenderStateFields::Default();
    // One differing bit in the render state is enough for a separate entry.
    state.mData[0] ^= 1;
    const uint32_t key[2] = {};
    EXPECT_TRUE(K4EffectPreload::RecordEffect(10, key, 1, 0, -1.0f, state, nullptr));
    GFXPlatformVertexLayout layout;
    layout.mAttributeCount = 1;
    layout.mVertexBufferCount = 1;
    layout.mStrides[0] = 12;
    EXPECT_TRUE(K4EffectPreload::RecordEffect(10, key, 1, 0, -1.0f, RenderStateFields::Default(), &layout));
    // The same call a second time finds the entry made by the first, so the layout takes part in
    // the comparison without making each use look new.
    EXPECT_FALSE(K4EffectPreload::RecordEffect(10, key, 1, 0, -1.0f, RenderStateFields::Default(), &layout));
    // A use at another render quality is not recorded.
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    EXPECT_FALSE(Record(10, 3));
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));

    const std::vector<K4EffectPreloadEntry> entries = K4EffectPreload::GetEntries();
    // Four entries from the uses above: keys 1 and 2, key 1 with the changed state, and key 1 with
    // the layout. The last two were recorded at 110 and so have time 10.
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ(0.0f, entries[0].mTime);
    EXPECT_EQ(0.0f, entries[1].mTime);
    EXPECT_EQ(2u << 22, entries[1].mFeatures.mWords[1]);
    EXPECT_EQ(10.0f, entries[2].mTime);
    // Entries made with the short form share one layout object.
    EXPECT_EQ(entries[0].mpLayout, entries[1].mpLayout);
    ASSERT_NE(nullptr, entries[3].mpLayout);
    // The recorder holds its own copy of a layout, so the caller's may go away or change after the
    // call.
    EXPECT_NE(&layout, entries[3].mpLayout);
    EXPECT_EQ(12u, entries[3].mpLayout->mStrides[0]);
}

TEST_F(K4EffectPreloadRecorderTest, ARecordingStartedAtGameTimeZeroCountsFromZero) {
    StreamLocation user("<User>/");
    ASSERT_TRUE(K4EffectPreload::RecordScene("Room.scene"));
    EXPECT_TRUE(Record(10, 1));
    // The zero point is 0 here, which must not be taken for "no use seen yet". If it were, this
    // second use would become the zero point and be stored as 0 instead of 5.
    gGameTime = 5.0f;
    EXPECT_TRUE(Record(10, 2));
    const std::vector<K4EffectPreloadEntry> entries = K4EffectPreload::GetEntries();
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(5.0f, entries[1].mTime);
}

TEST_F(K4EffectPreloadRecorderTest, ASceneRecordingReadsBackAndPreloadsTheSamePrograms) {
    StreamLocation user("<User>/");
    ASSERT_TRUE(K4EffectPreload::RecordScene("Room.scene"));
    // The scene's draws look their programs up; the frame step writes the pack.
    gGameTime = 3.0f;
    ASSERT_NE(nullptr, Use(10, 2));
    gGameTime = 4.0f;
    ASSERT_NE(nullptr, Use(77, 0));
    ASSERT_NE(nullptr, Use(10, 2));
    // The clock is turned back so that the order of recording (key 2, effect 77, key 1) differs
    // from the order of time, and the sorting in the written pack can be seen.
    gGameTime = 3.5f;
    ASSERT_NE(nullptr, Use(10, 1));
    K4EffectPreload::Update();
    Ptr<DataStream> written = user.OpenResource(Symbol("Room_PC_Mid.k4fxpreloadpack"), 1, 0);
    ASSERT_TRUE(written);
    K4EffectPreloadLoadedPack pack;
    ASSERT_TRUE(K4EffectPreload::ReadPack(written, pack));
    // In order of time, each with the empty layout the short form records.
    ASSERT_EQ(3u, pack.mEntries.size());
    // Counted from the first use at 3.0: key 2 at 0, key 1 at 0.5, effect 77 at 1.0. The second
    // use of key 2 at 4.0 leaves its 0 alone.
    const uint32_t types[3] = {10, 10, 77};
    const uint32_t keys[3] = {2, 1, 0};
    const float times[3] = {0.0f, 0.5f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(types[i], pack.mEntries[i].mEffectType);
        EXPECT_EQ(keys[i] << 22, pack.mEntries[i].mFeatures.mWords[1]);
        EXPECT_EQ(times[i], pack.mEntries[i].mTime);
        // All three entries point at the same layout, written once.
        EXPECT_EQ(0, pack.mEntries[i].mLayoutIndex);
    }
    ASSERT_EQ(1u, pack.mLayouts.size());
    EXPECT_EQ(0u, pack.mLayouts[0].mLayout.mAttributeCount);
    K4EffectPreload::EndRecording();
    // Nothing more written after the end: the pack on disk is the one read above.
    EXPECT_EQ(BytesOf(written), BytesOf(user.OpenResource(Symbol("Room_PC_Mid.k4fxpreloadpack"), 1, 0)));

    // A fresh cache: the pack preloads exactly the recorded programs, which become ready.
    K4EffectPreload::Shutdown();
    K4EffectCache::Destroy();
    MakeCache();
    K4EffectPreload::Initialize();
    // The short name is completed from the configuration: quality 1 on PC gives the "Room_PC_Mid"
    // file recorded above.
    ASSERT_TRUE(K4EffectPreload::LoadPackage("<User>/Room", 0.0f, 0, false));
    EXPECT_EQ(3, K4EffectPreload::GetLastPreloadCounts().mRequested);
    EXPECT_EQ(0, K4EffectPreload::GetLastPreloadCounts().mMissed);
    std::vector<uint32_t> ready;
    for (K4EffectCacheProgram* program : Cache().GetPrograms(eEffectProgram_Ready)) {
        // Type and key packed into one number for comparing: effect 10 with key 2 is 1002. The
        // cache holds six programs, so three ready ones show that the others were left alone.
        ready.push_back(program->mpEffect->mEffectType * 100 + program->mDynamicKey);
    }
    std::sort(ready.begin(), ready.end());
    EXPECT_EQ((std::vector<uint32_t>{1001, 1002, 7700}), ready);
    // The name's extension goes; a missing pack or location is false.
    EXPECT_TRUE(K4EffectPreload::LoadPackage("<User>/Room.scene", 0.0f, -1, true));
    EXPECT_FALSE(K4EffectPreload::LoadPackage("<User>/Hall", 0.0f, 0, false));
    EXPECT_NE(std::string::npos, K4EffectPreload::GetLastMessage().find("Failed to open Data Stream"));
    EXPECT_FALSE(K4EffectPreload::LoadPackage("<Nowhere>/Room", 0.0f, 0, false));
    EXPECT_NE(std::string::npos, K4EffectPreload::GetLastMessage().find("Failed to find location"));
}

TEST_F(K4EffectPreloadRecorderTest, TheLoaderSkipsShadowEffectsWithoutShadowsAndCountsMisses) {
    // Each entry ends in one of three counts: 2 requested, 1 skipped, 1 missed. The feature words
    // left at zero mean dynamic key 0, which effects 72 and 77 have; the third entry asks for key
    // 3 of effect 10.
    std::vector<K4EffectPreloadEntry> entries(4);
    entries[0].mEffectType = 72; // EnvLightShadowApply_Point: skipped at shadow quality 0
    entries[1].mEffectType = 77; // EnvLightShadowApply_DirectionalBlend: requested
    entries[2].mEffectType = 10;
    entries[2].mFeatures.mWords[1] = 3u << 22;
    entries[3].mEffectType = 11; // no such effect: missed
    Ptr<DataStream> stream(new DataStreamMemory(ResourceAddress(), 0x1000, nullptr));
    ASSERT_TRUE(K4EffectPreload::WritePack(stream, entries, {}, {}));
    EXPECT_TRUE(K4EffectPreload::PreloadPack("Pack", stream, 0.0f, 2, false));
    K4EffectPreload::PreloadCounts counts = K4EffectPreload::GetLastPreloadCounts();
    EXPECT_EQ(4, counts.mEntries);
    EXPECT_EQ(2, counts.mRequested);
    EXPECT_EQ(1, counts.mSkipped);
    EXPECT_EQ(1, counts.mMissed);
    // With shadows, the shadow effect is requested too.
    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
    // Only the shadow quality differs from SetUp's answers. The same stream is read a second time,
    // and the skipped entry moves to the requested ones: 2 + 1 = 3.
    answers.mShadowQuality = 2;
    RenderConfig::SetTestAnswers(answers);
    EXPECT_TRUE(K4EffectPreload::PreloadPack("Pack", stream, 0.0f, 0, false));
    EXPECT_EQ(0, K4EffectPreload::GetLastPreloadCounts().mSkipped);
    EXPECT_EQ(3, K4EffectPreload::GetLastPreloadCounts().mRequested);
    // A pack with a wrong magic preloads nothing and still reports true.
    EXPECT_TRUE(K4EffectPreload::PreloadPack("Bad", StreamOf({1, 2, 3, 4, 0, 0, 0, 0}), 0.0f, 0, false));
    EXPECT_EQ(0, K4EffectPreload::GetLastPreloadCounts().mEntries);
    EXPECT_EQ(0, K4EffectPreload::GetLastPreloadCounts().mRequested);
}

TEST_F(K4EffectPreloadRecorderTest, FeaturesAreAdaptedToTheLightingModeKeyShadowAndGlow) {
    struct Case {
        uint32_t mIn; // bits 76, 77, 78 as bits 0, 1, 2; bit 3: feature 60, bit 4: feature 64
        int32_t mMode;
        bool mKeyShadowCut;
        bool mGlow;
        uint32_t mOut;
    };
    // With bit 76 set, the mode decides about 77 and 78: mode 0 clears all three, 1 keeps 76
    // alone, 2 sets all three, 3 gives 76 and 77, and for 5 the stored 76 and 78 stay. The last
    // three rows use the other two switches: the key shadow cut clears feature 60, disabled glow
    // clears 64, and neither touches the other's bit.
    const Case cases[] = {
        {0b00111, 0, false, true, 0b00000},
        {0b00001, 1, false, true, 0b00001},
        {0b00111, 1, false, true, 0b00001},
        {0b00001, 2, false, true, 0b00111},
        {0b00101, 3, false, true, 0b00011},
        {0b00101, 5, false, true, 0b00101},
        // Linear depth fetch clear: 77 and 78 stay as stored, whatever the mode.
        {0b00110, 0, false, true, 0b00110},
        {0b00010, 2, false, true, 0b00010},
        {0b11000, 1, true, true, 0b10000},
        {0b11000, 1, false, false, 0b01000},
        {0b11000, 1, true, false, 0b00000},
    };
    // The position in this array is the bit position in mIn and mOut, so its order has to follow
    // the comment on mIn.
    const uint32_t bits[5] = {76, 77, 78, 60, 64};
    for (const Case& c : cases) {
        EffectFeatureSet features;
        for (int b = 0; b < 5; ++b) {
            if (c.mIn & (1u << b)) {
                features.Set(bits[b]);
            }
        }
        K4EffectPreload::AdaptFeatures(features, c.mMode, c.mKeyShadowCut, c.mGlow);
        uint32_t out = 0;
        for (int b = 0; b < 5; ++b) {
            out |= features.IsSet(bits[b]) ? 1u << b : 0;
        }
        // The message prints mIn in decimal: "in 7" is the row 0b00111.
        EXPECT_EQ(c.mOut, out) << "in " << c.mIn << " mode " << c.mMode;
    }
    for (uint32_t type = 70; type <= 80; ++type) {
        // Skipped are 71 to 76, 78 and 79. Type 77 is a gap inside the range, which is why the
        // loader test above still sees it requested without shadows.
        EXPECT_EQ(type != 70 && type != 77 && type != 80, K4EffectPreload::IsSkippedWithoutShadows(type))
            << type;
    }
    // The configuration's answers the loader reads.
    EXPECT_TRUE(RenderConfig::IsKeyShadowCut(1));
    EXPECT_TRUE(RenderConfig::IsKeyShadowCut(2));
    EXPECT_TRUE(RenderConfig::IsKeyShadowCut(3));
    // 0 and 4 are both outside, so the cut is a range in the middle and not a threshold.
    EXPECT_FALSE(RenderConfig::IsKeyShadowCut(0));
    EXPECT_FALSE(RenderConfig::IsKeyShadowCut(4));
    EXPECT_EQ(0, RenderConfig::GetLightingModeForQuality(4));
    EXPECT_EQ(1, RenderConfig::GetLightingModeForQuality(3));
    EXPECT_TRUE(RenderConfig::IsGlowEnabled());
    RenderConfig::ClearTestAnswers();
    // Without a configuration, glow is off and the shadow quality is 0, so the loader then clears
    // feature 64 and skips the shadow effects.
    EXPECT_FALSE(RenderConfig::IsGlowEnabled());
    EXPECT_EQ(0, RenderConfig::GetShadowQuality());
}

TEST_F(K4EffectPreloadRecorderTest, ThreadsRecordingTheSameProgramsWhileFramesWriteKeepOneEntryEach) {
    StreamLocation user("<User>/");
    ASSERT_TRUE(K4EffectPreload::RecordScene("Room.scene"));
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (uint32_t i = 0; i < 2000; ++i) {
                // The dynamic key depends on i alone, so the four threads produce the same 2000
                // programs and 8000 calls must end as 2000 entries. Which thread adds an entry is
                // open, so the result of the call is not checked. None of these keys needs a
                // program in the cache.
                const uint32_t key[2] = {i, 0};
                K4EffectPreload::RecordEffect(10, key, i % 7, 0, -1.0f);
            }
        });
    }
    for (int frame = 0; frame < 50; ++frame) {
        K4EffectPreload::Update();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // After the joins, so that this write sees the complete list; the writes in the loop may have
    // caught any part of it.
    K4EffectPreload::Update();
    EXPECT_EQ(2000u, K4EffectPreload::GetEntries().size());
    K4EffectPreloadLoadedPack pack;
    ASSERT_TRUE(
        K4EffectPreload::ReadPack(user.OpenResource(Symbol("Room_PC_Mid.k4fxpreloadpack"), 1, 0), pack));
    // The pack holds the whole list, not just what was added since the write before, and
    // GetEntries shows that writing does not empty the list either.
    EXPECT_EQ(2000u, pack.mEntries.size());
}

TEST_F(K4EffectPreloadRecorderTest, ShutdownDropsARunningRecordingWithoutWriting) {
    StreamLocation user("<User>/");
    ASSERT_TRUE(K4EffectPreload::RecordScene("Room.scene"));
    EXPECT_TRUE(Record(10, 1));
    K4EffectPreload::Shutdown();
    // The file exists since the recording began, but no Update ran after the entry was recorded.
    // It is still empty, so Shutdown did not write the entry out on its way.
    EXPECT_EQ(0u, BytesOf(user.OpenResource(Symbol("Room_PC_Mid.k4fxpreloadpack"), 1, 0)).size());
    EXPECT_FALSE(Record(10, 2));
    EXPECT_FALSE(K4EffectPreload::IsRecording());
    // TearDown calls Shutdown again, so the recorder is brought back up to give that call its
    // counterpart.
    K4EffectPreload::Initialize();
}

} // namespace k4_effect_preload_recorder_test
