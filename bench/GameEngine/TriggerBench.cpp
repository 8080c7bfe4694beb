// TriggerUpdate: Trigger::UpdateAll over 10 triggers and 500 selectable agents of one open
// scene (a tenth of them inside a trigger and staying there, so no callbacks run), beside a
// bare loop of BoundingBox::OrientedBoxesOverlap over the same pairs with boxes and transforms
// in arrays (Reference).
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Transform.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Interaction/Selectable.h"
#include "GameEngine/Scene/Interaction/Trigger.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "SharedHandleCache.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kTriggers = 10;
constexpr int kSelectables = 500;
constexpr float kTriggerSpacing = 20.0f;

const BoundingBox kTriggerBox(Vector3{-0.5f, 0.0f, -0.5f}, Vector3{0.5f, 0.25f, 0.5f});
const BoundingBox kSelectableBox(Vector3{-0.5f, -0.5f, -0.5f}, Vector3{0.5f, 0.5f, 0.5f});

// Where selectable i stands: every tenth at a trigger (the next one in turn), the others in
// rows away from them.
Vector3 SelectablePosition(int i) {
    if (i % 10 == 0) {
        return Vector3{static_cast<float>((i / 10) % kTriggers) * kTriggerSpacing, 0.0f, 0.1f};
    }
    return Vector3{static_cast<float>(i % 50) * 4.0f, 0.0f, 10.0f + static_cast<float>(i / 50) * 3.0f};
}

Vector3 TriggerPosition(int i) {
    return Vector3{static_cast<float>(i) * kTriggerSpacing, 0.0f, 0.0f};
}

// One open scene holding the trigger agents (each with its own box) and the selectable agents.
// Built once and kept for the program's life.
struct TriggerWorld {
    std::unique_ptr<Scene> mpScene;

    TriggerWorld() {
        bench::EnsureHandleCache();
        mpScene = std::make_unique<Scene>();
        mpScene->SetNameRaw(String("triggers.scene"));
        for (int i = 0; i < kTriggers; ++i) {
            mpScene->AddAgent(String(("trigger" + std::to_string(i)).c_str()), Handle<PropertySet>());
        }
        for (int i = 0; i < kSelectables; ++i) {
            mpScene->AddAgent(String(("walker" + std::to_string(i)).c_str()), Handle<PropertySet>());
        }
        mpScene->BeginOpen();
        mpScene->FinishOpen();
        for (int i = 0; i < kTriggers; ++i) {
            Agent* agent = Agent::Find(Symbol(("trigger" + std::to_string(i)).c_str()), mpScene.get(), false);
            Selectable* box = AddSelectable(agent, kTriggerBox, TriggerPosition(i));
            box->SetGameSelectable(false);
            auto* trigger = new Trigger;
            trigger->SetAgent(agent);
            agent->mpNode->AddObjData(GetMetaClassDescription<Trigger>(), Symbol(), trigger);
        }
        for (int i = 0; i < kSelectables; ++i) {
            Agent* agent = Agent::Find(Symbol(("walker" + std::to_string(i)).c_str()), mpScene.get(), false);
            AddSelectable(agent, kSelectableBox, SelectablePosition(i));
        }
        // The first update lets the near ones in; later updates change nothing.
        Trigger::UpdateAll();
    }

    static Selectable* AddSelectable(Agent* agent, const BoundingBox& box, const Vector3& position) {
        auto* selectable = new Selectable;
        selectable->SetAgent(agent);
        selectable->mBoundingBox = box;
        agent->mpNode->AddObjData(GetMetaClassDescription<Selectable>(), Symbol(), selectable);
        agent->mpNode->SetWorldPosition(position, true);
        return selectable;
    }
};

void UpdateReference(benchmark::State& state) {
    // Every trigger's box against every other box of the scene (the other triggers' included),
    // as UpdateAll tests them.
    std::vector<BoundingBox> boxes;
    std::vector<Transform> places;
    for (int i = 0; i < kTriggers; ++i) {
        boxes.push_back(kTriggerBox);
        places.emplace_back(Quaternion::Identity, TriggerPosition(i));
    }
    for (int i = 0; i < kSelectables; ++i) {
        boxes.push_back(kSelectableBox);
        places.emplace_back(Quaternion::Identity, SelectablePosition(i));
    }
    for (auto _ : state) {
        int inside = 0;
        for (int t = 0; t < kTriggers; ++t) {
            for (size_t s = 0; s < boxes.size(); ++s) {
                if (s != static_cast<size_t>(t)) {
                    inside +=
                        BoundingBox::OrientedBoxesOverlap(boxes[t], places[t], boxes[s], places[s]) ? 1 : 0;
                }
            }
        }
        benchmark::DoNotOptimize(inside);
    }
}

void UpdateTriggers(benchmark::State& state) {
    bench::Shared<TriggerWorld>();
    for (auto _ : state) {
        Trigger::UpdateAll();
    }
    size_t inside = 0;
    for (const Trigger& trigger : Trigger::GetList()) {
        inside += trigger.GetInside().size();
    }
    state.counters["inside"] = static_cast<double>(inside);
}

} // namespace

BENCHMARK(UpdateReference)->Name("TriggerUpdate/Reference");
BENCHMARK(UpdateTriggers)->Name("TriggerUpdate/UpdateAll");
