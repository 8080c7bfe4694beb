#include "GameEngine/Lighting/Modules/Environment.h"

#include "GameEngine/Lighting/LightManager.h"

Environment::~Environment() {
    Detach();
}

void Environment::Detach() {
    if (mpLightManager != nullptr) {
        mpLightManager->RemoveEnvironment(this);
        mpLightManager = nullptr;
    }
}

EnvironmentLightGroup::~EnvironmentLightGroup() {
    Detach();
}

void EnvironmentLightGroup::Detach() {
    if (mpLightManager != nullptr) {
        mpLightManager->RemoveEnvironmentLightGroup(this);
        mpLightManager = nullptr;
    }
}
