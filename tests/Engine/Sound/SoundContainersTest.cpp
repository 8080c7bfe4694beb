// The sound code's two maps as containers: the bus tree (a map of bus descriptions whose values
// hold a map of the same type) and a bank's wave map. Copies keep the shape and none of the
// source's callbacks; a subscript or a value-less SetElement gives the default value (a bus
// without children); removing a bus takes its subtree with it; both descriptions carry the
// stream, checksum and equivalence operations.
#include "Sound/BusDescription.h"
#include "Sound/SoundBankWaveMap.h"

#include "Core/Delegate/FunctionImpl.h"
#include "Core/Memory/EngineHeap.h"
#include "Meta/Reflection/MetaOperations.h"

#include <gtest/gtest.h>

#include <memory>

namespace sound_containers_test {

using SoundBusSystem::BusDescription;
using BusMap = Map<String, BusDescription, std::less<String>>;
using WaveMap = Map<Symbol, SoundBankWaveMapEntry, std::less<Symbol>>;

void Ignore(const Ptr<PtrBase>&) {}

void AddCallback(ContainerInterface& container) {
    ASSERT_TRUE(container.GetModifiedCallbacks().AddCallback(
        std::unique_ptr<FunctionBase>(new FunctionImpl<void(const Ptr<PtrBase>&)>(&Ignore))));
}

// master: "music", and "dialog" with "chatter" below it.
BusDescription MakeTree() {
    BusDescription master;
    master.children[String("music")].fVolumedB = -3.0f;
    BusDescription& dialog = master.children[String("dialog")];
    dialog.bEnableLowPass = true;
    dialog.fLowPassFrequencyCutoff = 8000.0f;
    dialog.children[String("chatter")].fReverbWetLeveldB = -6.0f;
    dialog.autoAssignPatternCollection.mIncludeMasks.Push(String("vo_*"));
    return master;
}

void ExpectDefault(const BusDescription& bus) {
    EXPECT_EQ(bus.fVolumedB, 0.0f);
    EXPECT_EQ(bus.fReverbWetLeveldB, 0.0f);
    EXPECT_EQ(bus.fLowPassFrequencyCutoff, 22000.0f);
    EXPECT_EQ(bus.fHighPassFrequencyCutoff, 0.0f);
    EXPECT_FALSE(bus.bEnableLowPass);
    EXPECT_FALSE(bus.bEnableHighPass);
    EXPECT_EQ(bus.children.size(), 0u);
    EXPECT_EQ(bus.autoAssignPatternCollection.mIncludeMasks.GetSize(), 0);
}

TEST(SoundContainersTest, ACopiedBusTreeHasTheSameShapeAndNoneOfTheSourcesCallbacks) {
    BusDescription source = MakeTree();
    AddCallback(source.children);
    AddCallback(source.children[String("dialog")].children);
    {
        const BusDescription copy = source;
        ASSERT_EQ(copy.children.size(), 2u);
        const BusDescription& dialog = copy.children.find(String("dialog"))->second;
        EXPECT_TRUE(dialog.bEnableLowPass);
        EXPECT_EQ(dialog.fLowPassFrequencyCutoff, 8000.0f);
        ASSERT_EQ(dialog.children.size(), 1u);
        EXPECT_EQ(dialog.children.find(String("chatter"))->second.fReverbWetLeveldB, -6.0f);
        EXPECT_EQ(dialog.autoAssignPatternCollection.mIncludeMasks.GetSize(), 1);
        EXPECT_EQ(copy.children.find(String("music"))->second.fVolumedB, -3.0f);
        EXPECT_EQ(const_cast<BusMap&>(copy.children).GetModifiedCallbacks().GetNumCallbacks(), 0u);
        EXPECT_EQ(const_cast<BusMap&>(dialog.children).GetModifiedCallbacks().GetNumCallbacks(), 0u);
        EXPECT_FALSE(copy.children.HasScriptObject());
    }
    // The copy is gone; the source is whole.
    ASSERT_EQ(source.children.size(), 2u);
    EXPECT_EQ(source.children[String("dialog")].children[String("chatter")].fReverbWetLeveldB, -6.0f);
    EXPECT_EQ(source.children.GetModifiedCallbacks().GetNumCallbacks(), 1u);

    // Assignment replaces the tree and keeps the target's own callbacks.
    BusDescription target;
    target.children[String("old")].fVolumedB = -1.0f;
    AddCallback(target.children);
    target = source;
    EXPECT_EQ(target.children.size(), 2u);
    EXPECT_EQ(target.children.count(String("old")), 0u);
    EXPECT_EQ(target.children.GetModifiedCallbacks().GetNumCallbacks(), 1u);
}

TEST(SoundContainersTest, AnAbsentBusNameAndAValuelessSetElementGiveTheDefaultBus) {
    BusDescription master;
    ExpectDefault(master.children[String("new")]);
    EXPECT_EQ(master.children.size(), 1u) << "the subscript inserts";

    master = MakeTree();
    BusMap& buses = master.children;
    int32_t dialog = -1;
    for (int32_t i = 0; i < buses.GetNumberOfElements(); ++i) {
        if (buses.GetElementName(i) == String("dialog")) {
            dialog = i;
        }
    }
    ASSERT_GE(dialog, 0);
    ASSERT_TRUE(buses.SetElement(dialog, nullptr, nullptr, nullptr));
    EXPECT_EQ(buses.size(), 2u);
    ExpectDefault(*static_cast<BusDescription*>(buses.GetElement(dialog)));

    // The wave map's value-less SetElement: length 0 and no file name.
    WaveMap waves;
    waves[Symbol("line_01")] = SoundBankWaveMapEntry{2.5f, String("line_01.ogg")};
    ASSERT_TRUE(waves.SetElement(0, nullptr, nullptr, nullptr));
    const SoundBankWaveMapEntry& entry = waves.find(Symbol("line_01"))->second;
    EXPECT_EQ(entry.fLengthSeconds, 0.0f);
    EXPECT_TRUE(entry.strFileName.empty());
    EXPECT_EQ(waves[Symbol("absent")].fLengthSeconds, 0.0f);
}

// Builds the tree and removes "dialog" from it, checking the removal as it goes.
void BuildAndRemoveDialog() {
    BusDescription master = MakeTree();
    BusMap& buses = master.children;
    const int64_t whole = EngineHeap::GetBytesInUse();
    int32_t dialog = -1;
    for (int32_t i = 0; i < buses.GetNumberOfElements(); ++i) {
        if (buses.GetElementName(i) == String("dialog")) {
            dialog = i;
        }
    }
    ASSERT_GE(dialog, 0);
    ASSERT_TRUE(buses.RemoveElement(dialog));
    EXPECT_EQ(buses.size(), 1u);
    EXPECT_LT(EngineHeap::GetBytesInUse(), whole);
    EXPECT_FALSE(buses.RemoveElement(5));
}

TEST(SoundContainersTest, RemovingABusTakesItsSubtreeWithIt) {
    // The first round makes what stays for the life of the process (the node pools and the
    // class descriptions made on first use), so that only the second round is measured.
    BuildAndRemoveDialog();
    const int64_t empty = EngineHeap::GetBytesInUse();
    BuildAndRemoveDialog();
    EXPECT_LE(EngineHeap::GetBytesInUse(), empty) << "nothing of the tree is left";
}

TEST(SoundContainersTest, BothMapsStreamChecksumAndCompare) {
    for (MetaClassDescription* description :
         {GetMetaClassDescription<BusMap>(), GetMetaClassDescription<WaveMap>()}) {
        ASSERT_NE(description, nullptr);
        for (const int32_t id : {MetaOperation_Serialize, MetaOperation_SerializeSecondPass,
                                 MetaOperation_ObjectState, MetaOperation_Equivalence}) {
            EXPECT_NE(MetaClassDescription::GetOperationSpecialization(description, id), nullptr)
                << description->mpTypeName << " " << id;
        }
    }
    // Equivalence descends into the children.
    BusDescription a = MakeTree();
    BusDescription b = MakeTree();
    MetaEquivalence equivalence;
    equivalence.mpOther = &b.children;
    Meta::PerformOperation(&a.children, GetMetaClassDescription<BusMap>(), nullptr, MetaOperation_Equivalence,
                           &equivalence);
    EXPECT_TRUE(equivalence.mbEqual);
    b.children[String("dialog")].children[String("chatter")].fReverbWetLeveldB = 0.0f;
    equivalence.mbEqual = true;
    Meta::PerformOperation(&a.children, GetMetaClassDescription<BusMap>(), nullptr, MetaOperation_Equivalence,
                           &equivalence);
    EXPECT_FALSE(equivalence.mbEqual);
}

} // namespace sound_containers_test
