// The footstep module's containers: the monitor array (a monitor holds its node counted; the
// default monitor is all zero; removing one from the middle releases only its node) and the map
// of sound-file banks (registered names and descriptions; setting an entry without a value
// leaves an empty bank under the key; the stream form read from hand-made bytes and written back
// identically; a bank's run-time indexes are not stored). Then the voice speaker's set of bank
// file names (read from hand-made bytes in unsigned name order, written back identically, bad
// streams refused) and the agent state's copy.
#include "Engine/GameEngine/Scene/SceneTestSupport.h"

#include "GameEngine/Scene/AgentState.h"
#include "GameEngine/Sound/FootstepBankFuzzCheck.h"
#include "GameEngine/Sound/Footsteps/FootSteps.h"
#include "GameEngine/Sound/Footsteps/Footsteps2.h"
#include "GameEngine/Sound/Modules/VoiceSpeaker.h"

#include "Support/FuzzCorpus.h"

#include "Core/Delegate/FunctionImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace footstep_containers_test {

using namespace MetaSerializeTestSupport;
using Monitor = FootSteps::FootStepMonitor;
using Bank = FootSteps::FootstepBank;

class FootstepContainersTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterFootstepTypes();
    }
    static Ptr<Node> NamedNode(const char* name) {
        Ptr<Node> node(new Node());
        node->mName = Symbol(name);
        return node;
    }
    static SoundFootstepsEnumMaterial Material(int32_t value) {
        SoundFootstepsEnumMaterial material;
        material.mVal = value;
        return material;
    }
};

TEST_F(FootstepContainersTest, TheMonitorArrayCountsItsNodes) {
    MetaClassDescription* array =
        MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<FootSteps::FootStepMonitor>"));
    ASSERT_EQ(array, GetMetaClassDescription<DCArray<Monitor>>());
    MetaClassDescription* element = GetMetaClassDescription<Monitor>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(Symbol("FootSteps::FootStepMonitor")), element);
    EXPECT_EQ(element->mpFirstMember, nullptr) << "a monitor has no members";

    Ptr<Node> nodes[3] = {NamedNode("a"), NamedNode("b"), NamedNode("c")};
    DCArray<Monitor> monitors;
    EXPECT_EQ(monitors.GetContainerDataClassDescription(), element);
    for (const Ptr<Node>& node : nodes) {
        Monitor monitor;
        monitor.mpNode = node;
        monitor.mFootDownHeight = 0.05f;
        monitor.mbDown = true;
        monitors.Push(monitor);
    }
    for (const Ptr<Node>& node : nodes) {
        EXPECT_EQ(node->GetRefCount(), 2) << "the test's and the monitor's";
    }

    // Removing the middle one releases its node only.
    monitors.RemoveElement(1);
    ASSERT_EQ(monitors.GetSize(), 2);
    EXPECT_EQ(nodes[0]->GetRefCount(), 2);
    EXPECT_EQ(nodes[1]->GetRefCount(), 1);
    EXPECT_EQ(nodes[2]->GetRefCount(), 2);
    EXPECT_EQ(monitors[1].mpNode.Get(), nodes[2].Get());

    // Set to nothing: the size stays, the slot is the zero record, the node is released.
    monitors.SetElement(0, nullptr, nullptr, element);
    ASSERT_EQ(monitors.GetSize(), 2);
    EXPECT_EQ(monitors[0].mpNode.Get(), nullptr);
    EXPECT_EQ(monitors[0].mFootDownHeight, 0.0f);
    EXPECT_FALSE(monitors[0].mbDown);
    EXPECT_EQ(nodes[0]->GetRefCount(), 1);

    // A copy of the array takes a reference per node; its destruction gives them back.
    {
        DCArray<Monitor> copy(monitors);
        EXPECT_EQ(nodes[2]->GetRefCount(), 3);
    }
    EXPECT_EQ(nodes[2]->GetRefCount(), 2);
    ASSERT_TRUE(monitors.AddElement(monitors.GetSize(), nullptr, nullptr, element));
    EXPECT_EQ(monitors[2].mpNode.Get(), nullptr) << "a new monitor is the zero record";
}

TEST_F(FootstepContainersTest, TheBankMapSetsAnEntryWithoutAValueToAnEmptyBank) {
    MetaClassDescription* map = GetMetaClassDescription<FootSteps::BankMap>();
    EXPECT_EQ(
        MetaClassDescription::FindByTypeSymbol(Symbol("Map<Symbol,FootSteps::FootstepBank,less<Symbol>>")),
        map);
    MetaClassDescription* bank = GetMetaClassDescription<Bank>();
    const MetaMemberDescription* sounds = bank->mpFirstMember;
    ASSERT_NE(sounds, nullptr);
    EXPECT_STREQ(sounds->mpName, "mSounds");
    EXPECT_STREQ(sounds->mpMemberType->mpTypeName, "DCArray<Handle<SoundData>>");
    ASSERT_NE(sounds->mpNext, nullptr);
    EXPECT_STREQ(sounds->mpNext->mpName, "mMaterialFootsteps");
    EXPECT_STREQ(
        sounds->mpNext->mpMemberType->mpTypeName,
        "Map<SoundFootsteps::EnumMaterial,DCArray<Handle<SoundData>>,less<SoundFootsteps::EnumMaterial>>");
    EXPECT_EQ(sounds->mpNext->mpNext, nullptr) << "the run-time indexes are not described";

    FootSteps::BankMap banks;
    EXPECT_EQ(banks.GetContainerDataClassDescription(), bank);
    Bank& snow = banks[Symbol("snow")];
    snow.mSounds.Push(Handle<SoundData>("snow.wav"));
    snow.mMaterialFootsteps[Material(9)].Push(Handle<SoundData>("leaves.wav"));
    snow.mNextSound = 3;
    snow.mNextMaterialSound[Material(9)] = 1;
    const Symbol key("snow");
    banks.SetElement(0, &key, nullptr, bank);
    ASSERT_EQ(banks.size(), 1u);
    const Bank& reset = banks[Symbol("snow")];
    EXPECT_TRUE(reset.mSounds.IsEmpty());
    EXPECT_TRUE(reset.mMaterialFootsteps.empty());
    EXPECT_EQ(reset.mNextSound, 0);
    EXPECT_TRUE(reset.mNextMaterialSound.empty());
}

// The map's stream form, written out by hand: the count; per entry in key order the key's
// hash, then the bank with each of its two members in a block: the sounds (count, then each
// handle's name hash) and the material lists (count, then per material its number and its
// list). Elements and entries of containers sit in no block of their own.
TEST_F(FootstepContainersTest, TheBankMapReadsHandMadeBytesAndWritesThemBack) {
    const Symbol snow("snow");
    const Symbol mud("mud");
    ASSERT_LT(mud.GetCRC(), snow.GetCRC()) << "the fixture lists mud first";

    auto soundList = [&](std::initializer_list<const char*> names) {
        ByteVector list;
        PutU32(list, static_cast<uint32_t>(names.size()));
        for (const char* name : names) {
            PutU64(list, Symbol(name).GetCRC());
        }
        return list;
    };
    auto bankBytes = [&](std::initializer_list<const char*> sounds, int32_t material,
                         std::initializer_list<const char*> materialSounds) {
        ByteVector bank;
        PutBlock(bank, soundList(sounds));
        ByteVector lists;
        PutU32(lists, material != 0 ? 1u : 0u);
        if (material != 0) {
            PutU32(lists, static_cast<uint32_t>(material));
            const ByteVector list = soundList(materialSounds);
            lists.insert(lists.end(), list.begin(), list.end());
        }
        PutBlock(bank, lists);
        return bank;
    };
    ByteVector section;
    PutU32(section, 2);
    for (const auto& [key, bank] :
         {std::make_pair(mud, bankBytes({}, 0, {})),
          std::make_pair(snow, bankBytes({"snow1.wav", "snow2.wav"}, 9, {"leaves.wav"}))}) {
        PutU64(section, key.GetCRC());
        section.insert(section.end(), bank.begin(), bank.end());
    }

    MetaClassDescription* description = GetMetaClassDescription<FootSteps::BankMap>();
    FootSteps::BankMap empty;
    const WriteResult emptyFile = Write(&empty, description);
    ASSERT_EQ(emptyFile.mResult, MetaOpResult_Succeed);

    FootSteps::BankMap read;
    const ReadResult result = Read(WithSection1(emptyFile.mFile, section), &read, description);
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed) << Hex(section);
    EXPECT_TRUE(result.mbConsumedSection);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[mud].mSounds.IsEmpty());
    const Bank& snowBank = read[snow];
    ASSERT_EQ(snowBank.mSounds.GetSize(), 2);
    EXPECT_EQ(snowBank.mSounds[1].GetNameValue(), Symbol("snow2.wav").GetCRC());
    ASSERT_EQ(snowBank.mMaterialFootsteps.size(), 1u);
    EXPECT_EQ(snowBank.mMaterialFootsteps.begin()->first.mVal, 9);
    EXPECT_EQ(snowBank.mMaterialFootsteps.begin()->second[0].GetNameValue(), Symbol("leaves.wav").GetCRC());
    EXPECT_EQ(snowBank.mNextSound, 0);

    const WriteResult written = Write(&read, description);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), section) << Hex(Section1(written.mFile));

    // A count beyond the bytes left is refused.
    ByteVector lying = section;
    lying[0] = 0xFF;
    lying[3] = 0x7F;
    FootSteps::BankMap refused;
    EXPECT_NE(Read(WithSection1(emptyFile.mFile, lying), &refused, description).mResult,
              MetaOpResult_Succeed);
}

// The voice speaker's bank set, written out by hand: the count, then per element in order of the
// name's hash as an unsigned 64-bit value the file name, whose base part sits in a block holding
// the 8-byte hash. Two of the names' hashes have their top bit set: a signed order would put them
// first.
TEST_F(FootstepContainersTest, TheVoiceSpeakersBankSetReadsHandMadeBytesInUnsignedOrder) {
    using BankSet = VoiceSpeaker::BankSet;
    MetaClassDescription* description = GetMetaClassDescription<BankSet>();
    EXPECT_EQ(MetaClassDescription::FindByTypeSymbol(
                  Symbol("Set<FileName<SoundEventBankDummy>,less<FileName<SoundEventBankDummy>>>")),
              description);
    EXPECT_EQ(BankSet().GetContainerDataClassDescription(),
              GetMetaClassDescription<FileName<SoundEventBankDummy>>());

    // The names in unsigned hash order; at least one hash has its top bit set, one has not.
    std::vector<Symbol> names;
    for (const char* name : {"voice_hero.bank", "sfx.bank", "music.bank", "dialog_ep1.bank"}) {
        names.push_back(Symbol(name));
    }
    std::sort(names.begin(), names.end(),
              [](const Symbol& a, const Symbol& b) { return a.GetCRC() < b.GetCRC(); });
    ASSERT_LT(names.front().GetCRC(), 1ull << 63) << "the fixture needs a hash without the top bit";
    ASSERT_GE(names.back().GetCRC(), 1ull << 63) << "the fixture needs a hash with the top bit";

    auto setBytes = [](const std::vector<Symbol>& elements) {
        ByteVector bytes;
        PutU32(bytes, static_cast<uint32_t>(elements.size()));
        for (const Symbol& name : elements) {
            ByteVector base;
            PutU64(base, name.GetCRC());
            PutBlock(bytes, base);
        }
        return bytes;
    };
    const std::vector<ClassEntry> classes = {
        Current(description), Current(GetMetaClassDescription<FileName<SoundEventBankDummy>>()),
        Current(GetMetaClassDescription<FileNameBase>())};
    const ByteVector section = setBytes(names);

    BankSet read;
    const ReadResult result = Read(MakeFile(classes, section), &read, description);
    ASSERT_EQ(result.mResult, MetaOpResult_Succeed) << Hex(section);
    EXPECT_TRUE(result.mbConsumedSection);
    ASSERT_EQ(read.size(), names.size());
    size_t at = 0;
    for (const FileName<SoundEventBankDummy>& bank : read) {
        EXPECT_EQ(bank.mFileName, names[at]) << "element " << at;
        ++at;
    }
    const WriteResult written = Write(&read, description);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EXPECT_EQ(Section1(written.mFile), section) << Hex(Section1(written.mFile));

    // Stored out of order and with a name twice: the set holds each name once, in unsigned order,
    // and writes the ordered form.
    {
        std::vector<Symbol> shuffled(names.rbegin(), names.rend());
        shuffled.push_back(names[1]);
        BankSet reordered;
        const ByteVector unordered = setBytes(shuffled);
        ASSERT_EQ(Read(MakeFile(classes, unordered), &reordered, description).mResult, MetaOpResult_Succeed);
        EXPECT_EQ(Section1(Write(&reordered, description).mFile), section);
    }

    // Bad streams: cut inside an element, cut inside the count, a count past the bytes left, and
    // an element block whose size runs past the section.
    ByteVector cutElement(section.begin(), section.end() - 3);
    ByteVector cutCount(section.begin(), section.begin() + 2);
    ByteVector lyingCount = section;
    lyingCount[0] = 0xFF;
    lyingCount[3] = 0x7F;
    ByteVector lyingBlock = section;
    lyingBlock[4] = 0xF0;
    struct BadCase {
        const char* mName;
        const ByteVector* mpBytes;
    };
    const BadCase bad[] = {{"cut element", &cutElement},
                           {"cut count", &cutCount},
                           {"count past the bytes left", &lyingCount},
                           {"block past the section", &lyingBlock}};
    for (const BadCase& c : bad) {
        SCOPED_TRACE(c.mName);
        BankSet refused;
        EXPECT_NE(Read(MakeFile(classes, *c.mpBytes), &refused, description).mResult, MetaOpResult_Succeed);
        EXPECT_LE(refused.size(), names.size());
    }
}

void IgnoreModified(const Ptr<PtrBase>&) {}

// The event banks' map: setting an entry without a value leaves the default bank under its key
// (inserting it for an absent key); assigning a bank copies the source's material map into the
// target's, which keeps its own modified callbacks; the map round-trips through its description.
TEST_F(FootstepContainersTest, TheEventBankMapResetsAndAssignsBanks) {
    using EventBanks = Map<Symbol, Footsteps2FootstepBank>;
    MetaClassDescription* description = GetMetaClassDescription<EventBanks>();
    EXPECT_EQ(
        MetaClassDescription::FindByTypeSymbol(Symbol("Map<Symbol,Footsteps2::FootstepBank,less<Symbol>>")),
        description);
    MetaClassDescription* bankType = GetMetaClassDescription<Footsteps2FootstepBank>();

    auto bankWith = [](const char* event, int32_t materials) {
        Footsteps2FootstepBank bank;
        bank.mEventName = SoundEventName<0>(Symbol(event));
        for (int32_t m = 1; m <= materials; ++m) {
            SoundFootstepsEnumMaterial key;
            key.mVal = m + 1;
            bank.mMaterialMap[key] = SoundEventName<0>(Symbol(event));
        }
        return bank;
    };
    EventBanks banks;
    banks[Symbol("a")] = bankWith("event:/a", 3);
    const Symbol a("a");
    const Symbol b("b");
    struct Case {
        const char* mName;
        const Symbol* mpKey;
        size_t mCountAfter;
    };
    const Case cases[] = {{"present key", &a, 1}, {"absent key", &b, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        EXPECT_TRUE(banks.SetElement(0, c.mpKey, nullptr, bankType));
        ASSERT_EQ(banks.size(), c.mCountAfter);
        const Footsteps2FootstepBank& reset = banks[*c.mpKey];
        EXPECT_TRUE(reset.mEventName.mEventGuid.IsEmpty());
        EXPECT_TRUE(reset.mMaterialMap.empty());
    }

    Footsteps2FootstepBank target = bankWith("event:/five", 5);
    ASSERT_TRUE(target.mMaterialMap.GetModifiedCallbacks().AddCallback(
        std::unique_ptr<FunctionBase>(new FunctionImpl<void(const Ptr<PtrBase>&)>(&IgnoreModified))));
    const Footsteps2FootstepBank two = bankWith("event:/two", 2);
    banks[a] = target;
    EXPECT_TRUE(banks.SetElement(0, &a, &two, bankType));
    EXPECT_EQ(banks[a].mMaterialMap.size(), 2u);
    target = two;
    EXPECT_EQ(target.mMaterialMap.size(), 2u);
    EXPECT_EQ(target.mEventName.mEventGuid, Symbol("event:/two"));
    EXPECT_EQ(target.mMaterialMap.GetModifiedCallbacks().GetNumCallbacks(), 1u)
        << "the target keeps its callbacks";

    const WriteResult written = Write(&banks, description);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    EventBanks back;
    const ReadResult read = Read(written.mFile, &back, description);
    EXPECT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[a].mMaterialMap.size(), 2u);
    EXPECT_EQ(Write(&back, description).mFile, written.mFile);
}

// The agent state's table: reading an entry whose key is present adds the stream's symbols to
// the set already there.
TEST_F(FootstepContainersTest, ReadingTheSymbolSetMapAddsToASetAlreadyThere) {
    using Table = Map<Symbol, Set<Symbol>>;
    MetaClassDescription* description = GetMetaClassDescription<Table>();
    Table stored;
    stored[Symbol("K")].insert(Symbol("b"));
    const WriteResult written = Write(&stored, description);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    Table table;
    table[Symbol("K")].insert(Symbol("a"));
    EXPECT_EQ(Read(written.mFile, &table, description).mResult, MetaOpResult_Succeed);
    ASSERT_EQ(table.size(), 1u);
    const Set<Symbol>& merged = table[Symbol("K")];
    EXPECT_EQ(merged.size(), 2u);
    EXPECT_TRUE(merged.contains(Symbol("a")));
    EXPECT_TRUE(merged.contains(Symbol("b")));
}

TEST_F(FootstepContainersTest, FuzzCorpusReplay) {
    test::ReplayFuzzCorpus("FootstepBank", FootstepBankFuzzCheck);
    test::ReplayMutatedFuzzCorpus("FootstepBank", 5, 2000, FootstepBankFuzzCheck);
}

TEST_F(FootstepContainersTest, CopyingAnAgentStateSharesItsAgentsWeakSlot) {
    Scene* scene = MakeScene("state.scene");
    AddEntry(scene, "hero");
    Scene::RequestAdd(AddressOf("state.scene"), String(), 1000, false, false, false);
    if (ScriptManager::GetState() == nullptr) {
        ScriptManager::Initialize(false, false);
    }
    Scene::ProcessPendingRequests(0.0f);
    Scene::AgentInfo* entry = scene->FindAgentInfo(Symbol("hero"));
    ASSERT_NE(entry, nullptr);
    Agent* agent = entry->mpAgent;
    ASSERT_NE(agent, nullptr);

    auto* state = new AgentState();
    state->SetAgent(agent);
    WeakPointerSlot* slot = agent->GetWeakPointerSlot();
    ASSERT_NE(slot, nullptr);
    const int32_t count = slot->mWeakCount;

    MetaClassDescription* description = GetMetaClassDescription<AgentState>();
    void* copy = MetaClassDescription::New(description);
    ASSERT_NE(copy, nullptr);
    MetaClassDescription::Destroy(description, copy);
    MetaClassDescription::CopyConstruct(description, copy, state);
    EXPECT_EQ(slot->mWeakCount, count + 1);
    EXPECT_EQ(static_cast<AgentState*>(copy)->GetAgent(), agent);
    MetaClassDescription::Delete(description, copy);
    EXPECT_EQ(slot->mWeakCount, count);
    delete state;
    EXPECT_EQ(slot->mWeakCount, count - 1);
}

} // namespace footstep_containers_test
