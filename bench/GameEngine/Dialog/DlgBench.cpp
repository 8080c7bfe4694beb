// The dialog-tree resource's lookups and walk beside plain references in the same run, over a
// dialog of 5,000 Sequence nodes in one chain, each with two elements (10,000 children):
// - Dlg::FindNode of every node id in a shuffled order beside std::unordered_map<uint64_t, void*>
//   finds of the same ids (target: at most 1.5 times the reference);
// - Dlg::FindChild of every child id beside the same map over the child ids (at most 2.5 times);
// - Dlg::VisitNodesDepthFirst from the first node beside an iterative depth-first walk of a plain
//   adjacency array of the same shape (at most 3 times), and beside the least a walk over these
//   objects must do: from the first node, follow each mNext (FindNextNode) and read the link of
//   every child of every child set, in one loop without the walk's stack, marks or visits
//   ("LinksOnly"), which shows what part of the walk's ratio is its own;
// - the same walk from 16 varying start nodes per pass beside the adjacency walk from the same
//   starts, as the engine walks (one walk per folder child, from wherever a chain begins).
// The dialog is not edited between passes, so after the first pass every walk reads the dialog's
// walk table (ids and successor entries) and none of the node and child objects; LinksOnly shows
// what reading those objects alone would cost; "AfterAnEdit" counts an edit before every walk,
// so each walk rebuilds the table first (the cost of a walk while dialogs are edited or read).
#include "BenchSupport.h"
#include "GameEngine/Dialog/Model/Dlg.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kNodes = 5000;

struct DialogWorld {
    std::unique_ptr<Dlg> mDialog = std::make_unique<Dlg>();
    std::vector<uint64_t> mNodeIDs;
    std::vector<uint64_t> mChildIDs;
    std::unordered_map<uint64_t, void*> mNodeReference;
    std::unordered_map<uint64_t, void*> mChildReference;
    // The same tree as adjacency lists: per node, the nodes it leads to in walk order.
    std::vector<std::vector<int>> mAdjacency;

    DialogWorld() {
        std::mt19937_64 random(49);
        for (int index = 0; index < kNodes; ++index) {
            mNodeIDs.push_back(random() | 1);
        }
        mAdjacency.resize(kNodes);
        for (int index = 0; index < kNodes; ++index) {
            auto* node = new DlgNodeSequence();
            node->mDlgObjID = DlgObjID(mNodeIDs[index]);
            node->SetNextID(index + 1 < kNodes ? DlgObjID(mNodeIDs[index + 1]) : DlgObjID());
            node->mPrev.mDlgObjID = index > 0 ? DlgObjID(mNodeIDs[index - 1]) : DlgObjID();
            for (int element = 0; element < 2; ++element) {
                auto* child = new DlgNodeSequence::Element();
                child->mDlgObjID = DlgObjID(random() | 1);
                node->mElements.AddChild(child);
                mChildIDs.push_back(child->mDlgObjID.GetValue());
                mChildReference[child->mDlgObjID.GetValue()] = child;
            }
            mNodeReference[mNodeIDs[index]] = node;
            if (index + 1 < kNodes) {
                mAdjacency[index].push_back(index + 1);
            }
            mDialog->AddNode(node);
        }
        mDialog->RebuildChildOwnerMap();
        std::shuffle(mNodeIDs.begin(), mNodeIDs.end(), random);
        std::shuffle(mChildIDs.begin(), mChildIDs.end(), random);
    }
};

DialogWorld& DialogBenchWorld() {
    return bench::Shared<DialogWorld>();
}

void FindNodeReference(benchmark::State& state) {
    DialogWorld& world = DialogBenchWorld();
    for (auto _ : state) {
        for (uint64_t id : world.mNodeIDs) {
            benchmark::DoNotOptimize(world.mNodeReference.find(id)->second);
        }
    }
}

void FindNodeEngine(benchmark::State& state) {
    DialogWorld& world = DialogBenchWorld();
    for (auto _ : state) {
        for (uint64_t id : world.mNodeIDs) {
            benchmark::DoNotOptimize(world.mDialog->FindNode(DlgObjID(id)));
        }
    }
}

void FindChildReference(benchmark::State& state) {
    DialogWorld& world = DialogBenchWorld();
    for (auto _ : state) {
        for (uint64_t id : world.mChildIDs) {
            benchmark::DoNotOptimize(world.mChildReference.find(id)->second);
        }
    }
}

void FindChildEngine(benchmark::State& state) {
    DialogWorld& world = DialogBenchWorld();
    for (auto _ : state) {
        for (uint64_t id : world.mChildIDs) {
            benchmark::DoNotOptimize(world.mDialog->FindChild(DlgObjID(id)));
        }
    }
}

void WalkReference(benchmark::State& state) {
    DialogWorld& world = DialogBenchWorld();
    std::vector<int> stack;
    std::vector<uint8_t> seen(kNodes);
    for (auto _ : state) {
        std::fill(seen.begin(), seen.end(), 0);
        int visited = 0;
        stack.push_back(0);
        while (!stack.empty()) {
            const int node = stack.back();
            stack.pop_back();
            if (seen[node] != 0) {
                continue;
            }
            seen[node] = 1;
            ++visited;
            const std::vector<int>& next = world.mAdjacency[node];
            for (auto it = next.rbegin(); it != next.rend(); ++it) {
                stack.push_back(*it);
            }
        }
        benchmark::DoNotOptimize(visited);
    }
}

// Walks from varying start nodes, as the engine's own walks go (one per folder child, from
// wherever a chain begins): each pass walks from every node of a fixed shuffled list of starts.
constexpr int kDlgWalkStarts = 16;

const std::vector<int>& DlgWalkStarts() {
    static const std::vector<int> starts = [] {
        std::mt19937_64 random(4949);
        std::vector<int> indexes;
        for (int index = 0; index < kDlgWalkStarts; ++index) {
            indexes.push_back(static_cast<int>(random() % kNodes));
        }
        return indexes;
    }();
    return starts;
}

void DlgVaryingStartsReference(benchmark::State& state) {
    DialogWorld& world = DialogBenchWorld();
    std::vector<int> stack;
    std::vector<uint8_t> seen(kNodes);
    for (auto _ : state) {
        int visited = 0;
        for (int start : DlgWalkStarts()) {
            std::fill(seen.begin(), seen.end(), 0);
            stack.push_back(start);
            while (!stack.empty()) {
                const int node = stack.back();
                stack.pop_back();
                if (seen[node] != 0) {
                    continue;
                }
                seen[node] = 1;
                ++visited;
                const std::vector<int>& next = world.mAdjacency[node];
                for (auto it = next.rbegin(); it != next.rend(); ++it) {
                    stack.push_back(*it);
                }
            }
        }
        benchmark::DoNotOptimize(visited);
    }
}

void DlgVaryingStartsEngine(benchmark::State& state) {
    DialogWorld& world = DialogBenchWorld();
    std::vector<DlgObjID> starts;
    for (int start : DlgWalkStarts()) {
        starts.push_back(world.mDialog->GetNode(start)->mDlgObjID);
    }
    for (auto _ : state) {
        int visited = 0;
        for (const DlgObjID& start : starts) {
            world.mDialog->VisitNodesDepthFirst(
                start, [](const DlgObjID&, void* count) { ++*static_cast<int*>(count); }, &visited);
        }
        benchmark::DoNotOptimize(visited);
    }
}

void WalkEngine(benchmark::State& state) {
    DialogWorld& world = DialogBenchWorld();
    const DlgObjID start = world.mDialog->GetNode(0)->mDlgObjID;
    for (auto _ : state) {
        int visited = 0;
        world.mDialog->VisitNodesDepthFirst(
            start, [](const DlgObjID&, void* count) { ++*static_cast<int*>(count); }, &visited);
        benchmark::DoNotOptimize(visited);
    }
}

// The walk after an edit elsewhere (any dialog's link: the edit count is shared by all
// dialogs), so no walk can use the dialog's walk table and each reads the nodes themselves:
// what a walk costs while dialogs are being edited or read.
void WalkEngineAfterAnEdit(benchmark::State& state) {
    DialogWorld& world = DialogBenchWorld();
    const DlgObjID start = world.mDialog->GetNode(0)->mDlgObjID;
    for (auto _ : state) {
        DlgGraphEdits::Note();
        int visited = 0;
        world.mDialog->VisitNodesDepthFirst(
            start, [](const DlgObjID&, void* count) { ++*static_cast<int*>(count); }, &visited);
        benchmark::DoNotOptimize(visited);
    }
}

// The reads a walk cannot skip, along the chain: each node's child sets and their children's
// links, then the next node found by id.
void WalkLinksOnly(benchmark::State& state) {
    DialogWorld& world = DialogBenchWorld();
    Dlg& dialog = *world.mDialog;
    for (auto _ : state) {
        uint64_t links = 0;
        DlgNode* node = dialog.GetNode(0);
        for (int steps = 0; node != nullptr && steps < kNodes; ++steps) {
            DlgChildSet* sets[DlgNode::kMaxChildSets] = {};
            for (int32_t s = node->GetChildSetArray(sets) - 1; s >= 0; --s) {
                const DCArray<Ptr<DlgChild>>& children = sets[s]->GetChildren();
                for (int32_t c = children.GetSize() - 1; c >= 0; --c) {
                    links += children[c]->GetLink().mDlgObjID.GetValue();
                }
            }
            node = dialog.FindNextNode(*node);
        }
        benchmark::DoNotOptimize(links);
    }
}

// The walks' references and subjects alternate, round by round (each ratio is also reported
// as the best of the rounds: other work on the machine moves single rounds a lot, the walks
// that read the nodes themselves most).
constexpr int kDlgWalkRounds = 5;

const bool kDlgWalksRegistered = [] {
    for (int round = 0; round < kDlgWalkRounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("DlgDepthFirstWalk/Reference" + suffix).c_str(), WalkReference);
        benchmark::RegisterBenchmark(("DlgDepthFirstWalk/Dlg" + suffix).c_str(), WalkEngine);
        benchmark::RegisterBenchmark(("DlgDepthFirstWalk/LinksOnly" + suffix).c_str(), WalkLinksOnly);
        benchmark::RegisterBenchmark(("DlgDepthFirstWalk/AfterAnEdit" + suffix).c_str(),
                                     WalkEngineAfterAnEdit);
        benchmark::RegisterBenchmark(("DlgDepthFirstWalkVaryingStarts/Reference" + suffix).c_str(),
                                     DlgVaryingStartsReference);
        benchmark::RegisterBenchmark(("DlgDepthFirstWalkVaryingStarts/Dlg" + suffix).c_str(),
                                     DlgVaryingStartsEngine);
    }
    return true;
}();

} // namespace

BENCHMARK(FindNodeReference)->Name("DlgFindNode/Reference");
BENCHMARK(FindNodeEngine)->Name("DlgFindNode/Dlg");
BENCHMARK(FindChildReference)->Name("DlgFindChild/Reference");
BENCHMARK(FindChildEngine)->Name("DlgFindChild/Dlg");
