// A dialog's saved state read from a hand-made "all_dlg_state.prop" section (the set's layout:
// version, flags, a block of parents and key groups; the visit counts a map of node id to
// count under their key), played on and written back; saved values of the wrong type are
// dealt afresh; a sequence's saved elements resume where it was. Also the run-time containers
// start-up registers, and the names of the criteria thresholds.
#include "DlgRuntimeTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceChoices.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceSequence.h"
#include "GameEngine/Dialog/Runtime/DlgRuntimeTypes.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace dlg_saved_state_test {

using namespace MetaSerializeTestSupport;
using dlg_test::AddNode;
using dlg_test::Id;

constexpr uint64_t kVisitCountsKey = 0x7EBBC20E25B47A96ull;
enum : uint64_t { kStart = 0x10, kLogic = 0x11, kUnplayed = 0x12 };

// A set with one key holding value of the type named typeName.
ByteVector StateSection(const char* typeName, const ByteVector& value) {
    ByteVector content;
    PutU32(content, 0); // no parents
    PutU32(content, 1); // one group
    PutU64(content, Symbol(typeName).GetCRC());
    PutU32(content, 1); // one key
    PutU64(content, kVisitCountsKey);
    content.insert(content.end(), value.begin(), value.end());
    ByteVector bytes;
    PutU32(bytes, 2); // version
    PutU32(bytes, 0); // flags
    PutBlock(bytes, content);
    return bytes;
}

// The map form: an int32 count, then each id (its one Symbol member) and its count, ids in
// ascending order.
ByteVector Counts(const std::vector<std::pair<uint64_t, int32_t>>& counts) {
    ByteVector bytes;
    PutU32(bytes, static_cast<uint32_t>(counts.size()));
    for (const auto& [id, count] : counts) {
        PutU64(bytes, id);
        PutU32(bytes, static_cast<uint32_t>(count));
    }
    return bytes;
}

class DlgSavedStateTest : public dlg_runtime_test::DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        DlgSystem::Enable20System(true);
        DlgManager::Create();
        auto* dialog = new Dlg();
        dialog->mName = "saved.dlog";
        AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kLogic, true);
        AddNode<DlgNodeLogic>(*dialog, kLogic, "logic", kStart, 0);
        AddNode<DlgNodeLogic>(*dialog, kUnplayed, "unplayed", 0, 0, true);
        mhDialog = CacheDialog("saved.dlog", dialog);
    }
    void TearDown() override {
        DlgManager::Destroy();
        DlgSystem::ResetCachedVersionForTesting();
        DlgRuntimeFixture::TearDown();
    }

    ByteVector File(const ByteVector& section) {
        return MakeFile(
            {Current(GetMetaClassDescription<PropertySet>()), Current(GetMetaClassDescription<Flags>())},
            section);
    }
    // Plays the dialog from its start to its end with state.
    void Play(PropertySet& state) {
        Ptr<DlgContext> context(new DlgContext(mhDialog, DlgContext::eMode_Execute, nullptr, &state));
        const int32_t id = DlgManager::GetGlobal()->Run(context, Id(kStart), false);
        ASSERT_GT(id, 0);
        DlgManager::GetGlobal()->Update();
        EXPECT_EQ(DlgManager::GetGlobal()->FindInstance(id), nullptr);
    }

    Handle<Dlg> mhDialog;
};

TEST_F(DlgSavedStateTest, VisitCountsLoadPlayOnAndWriteBack) {
    constexpr const char kMapType[] = "Map<DlgObjID,int,DlgObjIDLess>";
    // The name the layouts give is the one the engine registers the map under.
    EXPECT_EQ(GetMetaClassDescription<DlgVisitCountMap>()->mHash, Symbol(kMapType).GetCRC());

    const ByteVector saved = StateSection(kMapType, Counts({{kStart, 3}, {kLogic, 1}, {kUnplayed, 7}}));
    PropertySet state;
    const ReadResult read = Read(File(saved), &state, GetMetaClassDescription<PropertySet>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(DlgContext::GetVisitCountRef(&state, Id(kStart)), 3);
    EXPECT_EQ(DlgContext::GetVisitCountRef(&state, Id(kUnplayed)), 7);

    // Unchanged, it writes back byte for byte; played once, the two counts it passed move on.
    EXPECT_EQ(Section1(Write(&state, GetMetaClassDescription<PropertySet>()).mFile), saved);
    Play(state);
    EXPECT_EQ(Section1(Write(&state, GetMetaClassDescription<PropertySet>()).mFile),
              StateSection(kMapType, Counts({{kStart, 4}, {kLogic, 2}, {kUnplayed, 7}})));
}

TEST_F(DlgSavedStateTest, ValuesOfAnotherTypeAreDealtAfresh) {
    struct Case {
        const char* mWhat;
        const char* mType;
        ByteVector mValue;
    } cases[] = {
        {"an int", "int32",
         [] {
             ByteVector bytes;
             PutU32(bytes, 5);
             return bytes;
         }()},
        {"a text", "String",
         [] {
             ByteVector bytes;
             PutString(bytes, "three");
             return bytes;
         }()},
    };
    for (const Case& c : cases) {
        PropertySet state;
        ASSERT_EQ(Read(File(StateSection(c.mType, c.mValue)), &state, GetMetaClassDescription<PropertySet>())
                      .mResult,
                  MetaOpResult_Succeed)
            << c.mWhat;
        EXPECT_EQ(DlgContext::GetVisitCountRef(&state, Id(kStart)), 0) << c.mWhat;
        Play(state);
        EXPECT_EQ(DlgContext::GetVisitCountRef(&state, Id(kStart)), 1) << c.mWhat;
        EXPECT_EQ(Section1(Write(&state, GetMetaClassDescription<PropertySet>()).mFile),
                  StateSection("Map<DlgObjID,int,DlgObjIDLess>", Counts({{kStart, 1}, {kLogic, 1}})))
            << c.mWhat;
    }
}

TEST_F(DlgSavedStateTest, RunTimeContainersAreRegisteredAndOwnNothing) {
    RegisterDialogRuntimeTypes();
    for (const char* name :
         {"DCArray<DlgConditionInstance*__ptr64>", "DCArray<Ptr<DlgExecutor>>", "DCArray<Handle<Chore>>",
          "DCArray<Ptr<DlgChoiceInstance>>", "DCArray<Ptr<DlgNodeInstanceParallel::ElemInstance>>",
          "DlgNodeInstanceSequence::ElemInstanceData", "DCArray<DlgNodeInstanceSequence::ElemInstanceData>",
          "DCArray<DlgNodeInstanceParallel::ElemInstanceData>"}) {
        const MetaClassDescription* found = MetaClassDescription::FindByTypeSymbol(Symbol(name));
        ASSERT_NE(found, nullptr) << name;
        EXPECT_TRUE(found->IsRegistered()) << name;
    }
    // Destroying an array of executors leaves them alone.
    DlgExecutor executor;
    {
        DCArray<Ptr<DlgExecutor>> executors;
        executors.Push(Ptr<DlgExecutor>(&executor));
        executors.Push(Ptr<DlgExecutor>(&executor));
        executors.RemoveElement(0);
    }
    EXPECT_EQ(executor.GetInstances().GetSize(), 0);
}

// One key of a hand-made set: its hash, its value's type name and the value's bytes.
struct SavedKey {
    uint64_t mKey;
    const char* mType;
    ByteVector mValue;
};

// A set of keys, grouped by value type: groups in ascending type-hash order, the keys of a group
// in ascending key-hash order.
ByteVector StateSection(std::vector<SavedKey> keys) {
    std::sort(keys.begin(), keys.end(), [](const SavedKey& left, const SavedKey& right) {
        const uint64_t leftType = Symbol(left.mType).GetCRC();
        const uint64_t rightType = Symbol(right.mType).GetCRC();
        return leftType != rightType ? leftType < rightType : left.mKey < right.mKey;
    });
    ByteVector content;
    PutU32(content, 0); // no parents
    ByteVector groups;
    uint32_t groupCount = 0;
    for (size_t first = 0; first < keys.size();) {
        size_t end = first;
        while (end < keys.size() && Symbol(keys[end].mType).GetCRC() == Symbol(keys[first].mType).GetCRC()) {
            ++end;
        }
        PutU64(groups, Symbol(keys[first].mType).GetCRC());
        PutU32(groups, static_cast<uint32_t>(end - first));
        for (size_t index = first; index < end; ++index) {
            PutU64(groups, keys[index].mKey);
            groups.insert(groups.end(), keys[index].mValue.begin(), keys[index].mValue.end());
        }
        ++groupCount;
        first = end;
    }
    PutU32(content, groupCount);
    content.insert(content.end(), groups.begin(), groups.end());
    ByteVector bytes;
    PutU32(bytes, 2); // version
    PutU32(bytes, 0); // flags
    PutBlock(bytes, content);
    return bytes;
}

ByteVector Int32(int32_t value) {
    ByteVector bytes;
    PutU32(bytes, static_cast<uint32_t>(value));
    return bytes;
}

// An array of element records: the count, then per element its id (a record member, so in a
// block) and its uses left (a plain int32).
ByteVector Elements(const std::vector<std::pair<uint64_t, int32_t>>& elements) {
    ByteVector bytes;
    PutU32(bytes, static_cast<uint32_t>(elements.size()));
    for (const auto& [id, uses] : elements) {
        ByteVector idBytes;
        PutU64(idBytes, id);
        PutBlock(bytes, idBytes);
        PutU32(bytes, static_cast<uint32_t>(uses));
    }
    return bytes;
}

// A file holding one set section.
ByteVector StateFile(const ByteVector& section) {
    return MakeFile(
        {Current(GetMetaClassDescription<PropertySet>()), Current(GetMetaClassDescription<Flags>())},
        section);
}

class DlgSavedSequenceTest : public dlg_runtime_test::DlgManagerFixture {};

TEST_F(DlgSavedSequenceTest, TheSequenceResumesAtTheSavedElement) {
    enum : uint64_t { kSequenceStart = 0x30, kSequence = 0x31, kElements = 0x40 };
    Dlg* dialog = NewDialog("sequence.dlog");
    AddNode<DlgNodeStart>(*dialog, kSequenceStart, "start", 0, kSequence, true);
    auto* sequence = AddNode<DlgNodeSequence>(*dialog, kSequence, "steps", kSequenceStart, 0);
    sequence->mPlaybackMode = DlgNodeSequence::eSequential;
    sequence->mLifetimeMode = DlgNodeSequence::eLooping;
    for (uint64_t index = 0; index < 3; ++index) {
        const uint64_t id = kElements + index;
        auto* element = dlg_test::AddChild<DlgNodeSequence::Element>(sequence->mElements, id, "element",
                                                                     id + 0x100, kSequence);
        element->mRepeat = DlgNodeSequence::Element::eOne;
        element->mPlayPosition = DlgNodeSequence::Element::eUnspecified;
        const std::string note = std::string("Note('") + char('A' + index) + "')";
        AddScript(*dialog, id + 0x100, id, 0, note.c_str(), true);
    }
    dialog->RebuildChildOwnerMap();

    // The type names the layouts give are those the engine registers the values under.
    constexpr const char kElementArray[] = "DCArray<DlgNodeInstanceSequence::ElemInstanceData>";
    EXPECT_EQ(GetMetaClassDescription<int32_t>()->mHash, Symbol("int32").GetCRC());
    EXPECT_EQ(GetMetaClassDescription<DlgNodeInstanceSequence::ElemDataArray>()->mHash,
              Symbol(kElementArray).GetCRC());
    // A state key is the node's id continued with the key's text.
    auto key = [](const char* suffix) {
        Symbol symbol(static_cast<uint64_t>(kSequence));
        symbol.Concat(suffix);
        return symbol.GetCRC();
    };
    ByteVector finished;
    finished.push_back('0');
    ByteVector noShuffle;
    PutU64(noShuffle, DlgObjID().GetValue());
    // A was played: B is next, at index 1.
    const ByteVector saved = StateSection({
        {kVisitCountsKey, "Map<DlgObjID,int,DlgObjIDLess>", Counts({{kSequenceStart, 1}, {kSequence, 1}})},
        {key("complete cycles"), "int32", Int32(0)},
        {key("cur elem index"), "int32", Int32(1)},
        {key("finished"), "bool", finished},
        {key("final shuffle"), "DlgObjID", noShuffle},
        {key("elem data"), kElementArray, Elements({{kElements, 0}, {kElements + 1, 1}, {kElements + 2, 1}})},
        {key("elem uses in cycle"), "int32", Int32(0)},
        {key("elem data pre"), kElementArray, Elements({})},
        {key("elem data post"), kElementArray, Elements({})},
    });
    const ReadResult read = Read(StateFile(saved), &mState, GetMetaClassDescription<PropertySet>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_EQ(Section1(Write(&mState, GetMetaClassDescription<PropertySet>()).mFile), saved);

    const int32_t id = Run(kSequenceStart);
    mpManager->Update();
    EXPECT_FALSE(Running(id));
    EXPECT_EQ(dlg_runtime_test::NoteLog(), "B ");
    EXPECT_EQ(DlgContext::GetVisitCountRef(&mState, Id(kSequence)), 2);
    const int32_t* index = mState.GetKeyValue<int32_t>(Symbol(key("cur elem index")));
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(*index, 2);
}

// A choice instance that notes its own deletion.
class NotedChoice : public DlgChoiceInstance {
public:
    NotedChoice(const Ptr<DlgContext>& parent, bool& deleted)
        : DlgChoiceInstance(parent, Handle<Dlg>(), nullptr, DlgObjID(), nullptr), mrDeleted(deleted) {}
    ~NotedChoice() override { mrDeleted = true; }

private:
    bool& mrDeleted;
};

TEST_F(DlgSavedStateTest, ChoiceArraysDeleteTheChoiceWithItsLastReference) {
    RegisterDialogRuntimeTypes();
    Ptr<DlgContext> parent(new DlgContext(mhDialog, DlgContext::eMode_Execute, nullptr, nullptr));
    struct Case {
        const char* mWhat;
        void (*mDrop)(DCArray<Ptr<DlgChoiceInstance>>*&);
    } cases[] = {
        {"RemoveElement", [](DCArray<Ptr<DlgChoiceInstance>>*& array) { array->RemoveElement(1); }},
        {"ClearElements", [](DCArray<Ptr<DlgChoiceInstance>>*& array) { array->ClearElements(); }},
        {"the array destroyed",
         [](DCArray<Ptr<DlgChoiceInstance>>*& array) {
             delete array;
             array = nullptr;
         }},
    };
    for (const Case& c : cases) {
        bool deleted = false;
        bool otherDeleted = false;
        auto* array = new DCArray<Ptr<DlgChoiceInstance>>();
        Ptr<DlgChoiceInstance> kept(new NotedChoice(parent, otherDeleted));
        array->Push(kept);
        array->Push(Ptr<DlgChoiceInstance>(new NotedChoice(parent, deleted)));
        EXPECT_FALSE(deleted) << c.mWhat;
        c.mDrop(array);
        EXPECT_TRUE(deleted) << c.mWhat;
        // A choice still referenced elsewhere stays.
        EXPECT_FALSE(otherDeleted) << c.mWhat;
        delete array;
        kept = nullptr;
        EXPECT_TRUE(otherDeleted) << c.mWhat;
    }
}

TEST_F(DlgSavedStateTest, CriteriaThresholdNames) {
    MetaClassDescription* type = GetMetaClassDescription<DlgNodeCriteria::EnumThresholdT>();
    DlgNodeCriteria::EnumThresholdT threshold;
    String text("eAll");
    EXPECT_EQ(Meta::PerformOperation(&threshold, type, nullptr, MetaOperation_FromString, &text),
              MetaOpResult_Succeed);
    EXPECT_EQ(threshold.mVal, DlgNodeCriteria::eAll);
    threshold.mVal = 0;
    String name("unchanged");
    EXPECT_NE(Meta::PerformOperation(&threshold, type, nullptr, MetaOperation_ToString, &name),
              MetaOpResult_Succeed);
    EXPECT_EQ(name, String("unchanged"));
}

} // namespace dlg_saved_state_test
