/*
 * Registers the input types by asking for the description of each, which is why the results are
 * dropped. Installing only passes on the function's address; no description is built until that
 * function is called.
 */
#include "Input/InputTypeRegistration.h"

#include "Containers/Templates/DCArray.h"
#include "Input/InputMapper.h"
#include "Input/PlatformInputMapper.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Types/EngineTypeRegistration.h"

void RegisterInputTypes() {
    GetMetaClassDescription<InputMapper>();
    GetMetaClassDescription<Handle<InputMapper>>();
    GetMetaClassDescription<InputMapper::EventMapping>();
    GetMetaClassDescription<DCArray<InputMapper::EventMapping>>();
    GetMetaClassDescription<DCArray<InputMapper::RawEvent>>();
    GetMetaClassDescription<DCArray<PlatformInputMapper::EventMapping>>();
}

void InstallInputTypeRegistration() {
    SetInputTypeRegistration(&RegisterInputTypes);
}
