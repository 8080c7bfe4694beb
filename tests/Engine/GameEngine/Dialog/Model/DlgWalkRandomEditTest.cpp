// Depth-first walks of dialogs whose callbacks edit links at random: the engine's walk (which
// reads its walk table until an edit and the nodes after it) visits exactly what a plain walk
// over the nodes visits, round after round on the same dialog.
#include "Engine/GameEngine/Dialog/Model/DlgTestSupport.h"

#include "GameEngine/Dialog/Model/DlgNodeKinds.h"

#include <functional>
#include <random>
#include <set>

namespace dlg_test {
namespace {

class DlgWalkRandomEditTest : public DlgFixture {};

constexpr uint64_t kFirstNode = 0x1000;
constexpr uint64_t kFirstChild = 0x8000;

// count sequence nodes with random next links and up to three elements with random links.
void BuildRandom(Dlg& dialog, uint32_t seed, int count, uint64_t& nextChild) {
    std::mt19937 random(seed);
    for (int index = 0; index < count; ++index) {
        const uint64_t next = random() % 4 == 0 ? 0 : kFirstNode + random() % count;
        auto* node = AddNode<DlgNodeSequence>(dialog, kFirstNode + index, "n", 0, next);
        const int children = static_cast<int>(random() % 4);
        for (int c = 0; c < children; ++c) {
            const uint64_t link = random() % 3 == 0 ? 0 : kFirstNode + random() % count;
            AddChild<DlgNodeSequence::Element>(node->mElements, nextChild++, "e", link, kFirstNode + index);
        }
    }
}

// One random edit (or none) of the dialog, chosen by random; ids only, so the same draws make
// the same edit in a twin dialog. walk: a nested walk of the same kind as the caller's.
void RandomEdit(Dlg& dialog, std::mt19937& random, int& count, uint64_t& nextChild,
                const std::function<std::vector<uint64_t>(Dlg&, uint64_t)>& walk,
                std::vector<std::vector<uint64_t>>& nested) {
    const uint32_t kind = random() % 10;
    const uint64_t a = kFirstNode + random() % count;
    const uint64_t b = kFirstNode + random() % count;
    DlgNode* node = dialog.FindNode(Id(a));
    auto* sequence = dynamic_cast<DlgNodeSequence*>(node);
    switch (kind) {
    case 0:
        node->SetNextID(Id(b));
        break;
    case 1:
        node->SetNextID(DlgObjID());
        break;
    case 2:
        if (sequence != nullptr && sequence->mElements.GetNumChildren() > 0) {
            sequence->mElements.GetChild(0)->SetLinkID(Id(b));
        }
        break;
    case 3:
        if (sequence != nullptr) {
            AddChild<DlgNodeSequence::Element>(sequence->mElements, nextChild++, "e", b, a);
        }
        break;
    case 4:
        if (sequence != nullptr) {
            sequence->mElements.DeleteChildren();
        }
        break;
    case 5: {
        const uint64_t id = kFirstNode + count++;
        AddNode<DlgNodeSequence>(dialog, id, "added", 0, b);
        node->SetNextID(Id(id));
        break;
    }
    case 6:
        nested.push_back(walk(dialog, b));
        break;
    default:
        break; // most visits edit nothing
    }
}

TEST_F(DlgWalkRandomEditTest, WalksWithRandomEditsInTheirCallbacksMatchThePlainWalk) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        const int nodes = 4 + static_cast<int>(seed % 23);
        Dlg engine;
        Dlg plain;
        int engineCount = nodes;
        int plainCount = nodes;
        uint64_t engineChild = kFirstChild;
        uint64_t plainChild = kFirstChild;
        BuildRandom(engine, seed, nodes, engineChild);
        BuildRandom(plain, seed, nodes, plainChild);
        std::mt19937 rounds(seed * 7919u);
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE(round);
            const uint64_t start = kFirstNode + rounds() % static_cast<uint32_t>(engineCount);
            const uint32_t editSeed = rounds();
            const bool edits = round % 3 != 0; // some rounds walk a table left current
            std::mt19937 engineRandom(editSeed);
            std::mt19937 plainRandom(editSeed);
            std::vector<std::vector<uint64_t>> engineNested;
            std::vector<std::vector<uint64_t>> plainNested;
            const std::function<std::vector<uint64_t>(Dlg&, uint64_t)> engineWalk = [](Dlg& dialog,
                                                                                       uint64_t from) {
                return WalkOrderFromCalling(dialog, from, [](uint64_t) {});
            };
            const std::function<std::vector<uint64_t>(Dlg&, uint64_t)> plainWalk =
                [](Dlg& dialog, uint64_t from) { return PlainWalk(dialog, from, [](uint64_t) {}); };
            const std::vector<uint64_t> got = WalkOrderFromCalling(engine, start, [&](uint64_t) {
                if (edits) {
                    RandomEdit(engine, engineRandom, engineCount, engineChild, engineWalk, engineNested);
                }
            });
            const std::vector<uint64_t> expected = PlainWalk(plain, start, [&](uint64_t) {
                if (edits) {
                    RandomEdit(plain, plainRandom, plainCount, plainChild, plainWalk, plainNested);
                }
            });
            ASSERT_EQ(got, expected);
            ASSERT_EQ(engineNested, plainNested);
            ASSERT_EQ(WalkOrderFromCalling(engine, start, [](uint64_t) {}),
                      PlainWalk(plain, start, [](uint64_t) {}));
        }
    }
}

} // namespace
} // namespace dlg_test
