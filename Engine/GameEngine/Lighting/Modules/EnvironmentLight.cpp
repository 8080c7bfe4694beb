#include "GameEngine/Lighting/Modules/EnvironmentLight.h"

#include "GameEngine/Lighting/LightManager.h"

EnvironmentLight::~EnvironmentLight() {
    Detach();
}

void EnvironmentLight::Detach() {
    if (mpLightManager != nullptr) {
        mpLightManager->RemoveEnvironmentLight(this);
        mpLightManager = nullptr;
    }
}
