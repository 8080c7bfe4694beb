#include "GameEngine/Lighting/Modules/EnvironmentTile.h"

#include "GameEngine/Lighting/LightManager.h"

EnvironmentTile::~EnvironmentTile() {
    Detach();
}

void EnvironmentTile::Detach() {
    if (mpLightManager != nullptr) {
        mpLightManager->RemoveEnvironmentTile(this);
        mpLightManager = nullptr;
    }
}
