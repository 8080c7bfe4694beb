#include "GameEngine/Scene/SceneHooks.h"

#include <algorithm>

SceneHooks& SceneHooks::Get() {
    static SceneHooks sHooks;
    return sHooks;
}

void SceneHooks::AddSceneClosing(SceneAction action, int32_t rank) {
    if (action == nullptr) {
        return;
    }
    RemoveSceneClosing(action);
    // After every function of the same or a lower rank.
    auto at = std::upper_bound(mSceneClosing.begin(), mSceneClosing.end(), rank,
                               [](int32_t value, const SceneClosing& entry) { return value < entry.mRank; });
    mSceneClosing.insert(at, SceneClosing{action, rank});
}

bool SceneHooks::RemoveSceneClosing(SceneAction action) {
    auto found = std::find_if(mSceneClosing.begin(), mSceneClosing.end(),
                              [action](const SceneClosing& entry) { return entry.mpAction == action; });
    if (found == mSceneClosing.end()) {
        return false;
    }
    mSceneClosing.erase(found);
    return true;
}

void SceneHooks::CallSceneClosing(Scene* scene) const {
    // A copy: a closing function that adds or removes one must not move the walk under it.
    const std::vector<SceneClosing> closing = mSceneClosing;
    for (const SceneClosing& entry : closing) {
        entry.mpAction(scene);
    }
}
