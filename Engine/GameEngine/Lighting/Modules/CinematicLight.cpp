#include "GameEngine/Lighting/Modules/CinematicLight.h"

#include "GameEngine/Lighting/LightManager.h"

CinematicLight::~CinematicLight() {
    Detach();
}

void CinematicLight::Detach() {
    if (mpLightManager != nullptr) {
        mpLightManager->RemoveCinematicLight(this);
        mpLightManager = nullptr;
    }
}
