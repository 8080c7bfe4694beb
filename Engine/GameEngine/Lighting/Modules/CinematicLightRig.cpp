#include "GameEngine/Lighting/Modules/CinematicLightRig.h"

#include "GameEngine/Lighting/LightManager.h"

CinematicLightRig::~CinematicLightRig() {
    Detach();
}

void CinematicLightRig::Detach() {
    if (mpLightManager != nullptr) {
        mpLightManager->RemoveCinematicLightRig(this);
        mpLightManager = nullptr;
    }
}
