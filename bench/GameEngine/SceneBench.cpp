// Scene structures beside plain references in the same run:
// - SceneNodeUpdate: the roots of 1,000 nodes (100 chains of 10, as 100 agents with their
//   attached nodes) moved and every world transform read (Node's lazy global transforms),
//   beside a flat array of the same 4x4 matrix products in parent order (Reference);
// - SceneAgentFind: Agent::FindGlobal over 1,000 agents, and SceneEntryFind:
//   Scene::FindAgentInfo over a scene of 1,000 entries, each beside std::unordered_map finds of
//   the same Symbols (Reference).
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "SharedHandleCache.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Both node benchmarks index a node as chain * kChainLength + depth, so the root of chain 3 is
// element 30 and its last node is element 39.
constexpr int kChains = 100;
constexpr int kChainLength = 10;
constexpr int kNames = 1000;

using Matrix = std::array<float, 16>;

// Row-major product in which the parent goes on the left: with the translation in the fourth
// column, Multiply(world, local) applies the local step inside the parent's frame.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a[row * 4 + k] * b[k * 4 + column];
            }
            out[row * 4 + column] = sum;
        }
    }
    return out;
}

// The offsets land at elements 3, 7 and 11, the last column of the row-major layout that Multiply
// expects.
Matrix Translation(float x, float y, float z) {
    return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

void NodeUpdateReference(benchmark::State& state) {
    // Every node starts one unit along x from its parent; the timed loop rewrites just the roots'
    // entries.
    std::vector<Matrix> local(kChains * kChainLength, Translation(1, 0, 0));
    std::vector<Matrix> world(local.size());
    float offset = 0.0f;
    for (auto _ : state) {
        offset += 1.0f;
        for (int chain = 0; chain < kChains; ++chain) {
            const int first = chain * kChainLength;
            local[first] = Translation(offset, static_cast<float>(chain), 0);
            world[first] = local[first];
            for (int i = 1; i < kChainLength; ++i) {
                // The parent's world matrix was written one step earlier in this same pass, so the
                // order matters. With offset 5 in chain 2, the root is at (5, 2, 0) and the tenth
                // node at (14, 2, 0).
                world[first + i] = Multiply(world[first + i - 1], local[first + i]);
            }
        }
        // Lets the array's address escape, so that the compiler has to keep the matrix writes.
        benchmark::DoNotOptimize(world.data());
    }
}

void NodeUpdateNodes(benchmark::State& state) {
    std::vector<Ptr<Node>> nodes;
    for (int chain = 0; chain < kChains; ++chain) {
        for (int i = 0; i < kChainLength; ++i) {
            Ptr<Node> node(new Node);
            if (i > 0) {
                // For i > 0 the last node pushed is the previous one of the same chain, so each
                // node hangs from its neighbour. At i == 0 nothing is attached, which starts a new
                // chain with its own root.
                node->AttachTo(nodes.back().Get(), false);
                node->SetLocalTransformRaw(Transform(Quaternion::Identity, Vector3{1, 0, 0}));
            }
            nodes.push_back(node);
        }
    }
    float offset = 0.0f;
    for (auto _ : state) {
        offset += 1.0f;
        for (int chain = 0; chain < kChains; ++chain) {
            // The offset grows between iterations, so the roots are given new positions instead of
            // repeating the last ones.
            nodes[chain * kChainLength]->SetWorldPosition(Vector3{offset, static_cast<float>(chain), 0},
                                                          false);
        }
        // The vector holds each parent before its child, so the reads run from root to tail, the
        // same order as the reference.
        for (const Ptr<Node>& node : nodes) {
            benchmark::DoNotOptimize(node->GetWorldTransform());
        }
    }
}

// Builds agent0 to agent999, the same strings FindWorld registers; the two must stay in step or
// the lookups would miss.
std::vector<Symbol> Names() {
    std::vector<Symbol> names;
    for (int i = 0; i < kNames; ++i) {
        names.emplace_back(("agent" + std::to_string(i)).c_str());
    }
    return names;
}

void FindReference(benchmark::State& state) {
    const std::vector<Symbol> names = Names();
    // The values point into names, which therefore has to outlive the map and not be resized.
    std::unordered_map<uint64_t, const Symbol*> map;
    for (const Symbol& name : names) {
        map.emplace(name.GetCRC(), &name);
    }
    for (auto _ : state) {
        // One iteration is 1,000 lookups that all hit, so the reported time is for the whole pass
        // and not for one find.
        for (const Symbol& name : names) {
            benchmark::DoNotOptimize(map.find(name.GetCRC()));
        }
    }
}

// The scene, its entries and an agent of each name (no property sets: the lookup is the
// subject).
struct FindWorld {
    std::unique_ptr<Scene> mpScene;
    std::vector<Agent*> mAgents;

    FindWorld() {
        bench::EnsureHandleCache();
        mpScene = std::make_unique<Scene>();
        mpScene->SetNameRaw(String("bench.scene"));
        for (int i = 0; i < kNames; ++i) {
            const std::string name = "agent" + std::to_string(i);
            // Each name is entered twice: as a scene entry for FindAgentInfo and, on the next
            // line, as an agent for FindGlobal.
            mpScene->AddAgent(String(name.c_str()), Handle<PropertySet>());
            mAgents.push_back(Agent::Create(String(name.c_str()), mpScene.get(), false));
        }
        // Runs once after the loop, when all 1,000 agents exist, and before either benchmark
        // starts looking them up.
        Agent::RebuildGlobalSet();
    }
};

FindWorld& FindBenchWorld() {
    return bench::Shared<FindWorld>();
}

void FindGlobalAgents(benchmark::State& state) {
    // Called for its effect alone: the agents have to exist before the timed loop, and the
    // returned world is not needed.
    FindBenchWorld();
    const std::vector<Symbol> names = Names();
    for (auto _ : state) {
        for (const Symbol& name : names) {
            benchmark::DoNotOptimize(Agent::FindGlobal(name));
        }
    }
}

void FindSceneEntries(benchmark::State& state) {
    Scene& scene = *FindBenchWorld().mpScene;
    const std::vector<Symbol> names = Names();
    for (auto _ : state) {
        for (const Symbol& name : names) {
            benchmark::DoNotOptimize(scene.FindAgentInfo(name));
        }
    }
}

} // namespace

BENCHMARK(NodeUpdateReference)->Name("SceneNodeUpdate/Reference");
BENCHMARK(NodeUpdateNodes)->Name("SceneNodeUpdate/Node");
BENCHMARK(FindReference)->Name("SceneAgentFind/Reference");
BENCHMARK(FindGlobalAgents)->Name("SceneAgentFind/FindGlobal");
// The same reference function is registered again under this group's name, so that each kind of
// find has a baseline beside it.
BENCHMARK(FindReference)->Name("SceneEntryFind/Reference");
BENCHMARK(FindSceneEntries)->Name("SceneEntryFind/FindAgentInfo");
