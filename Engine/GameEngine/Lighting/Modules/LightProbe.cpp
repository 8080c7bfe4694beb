#include "GameEngine/Lighting/Modules/LightProbe.h"

#include "GameEngine/Lighting/LightManager.h"

LightProbe::~LightProbe() {
    Detach();
}

void LightProbe::Detach() {
    if (mpLightManager != nullptr) {
        mpLightManager->RemoveLightProbe(this);
        mpLightManager = nullptr;
    }
}
