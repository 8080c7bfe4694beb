#include "GameEngine/Scene/SceneHooks.h"

SceneHooks& SceneHooks::Get() {
    static SceneHooks sHooks;
    return sHooks;
}
