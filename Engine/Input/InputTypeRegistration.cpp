#include "Input/InputTypeRegistration.h"

#include "Input/InputMapper.h"
#include "Meta/Types/EngineTypeRegistration.h"

void RegisterInputTypes() {
    GetMetaClassDescription<InputMapper::EventMapping>();
}

void InstallInputTypeRegistration() {
    SetInputTypeRegistration(&RegisterInputTypes);
}
