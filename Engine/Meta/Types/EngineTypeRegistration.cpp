#include "Meta/Types/EngineTypeRegistration.h"

#include "Containers/Descriptions/ContainerTypeRegistration.h"
#include "Containers/Descriptions/RegisteredElements.h"
#include "Containers/Descriptions/RegisteredHolderContainers.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/BitSetDescriptions.h"
#include "Meta/Reflection/DelegateDescriptions.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaIntrinsic.h"
#include "Meta/Reflection/MetaNumeric.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Reflection/PerfCounterDescription.h"
#include "Meta/Reflection/UIDOwnerDescription.h"
#include "Meta/Types/ElementDescriptions.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Meta/Types/LightingDescriptions.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Meta/Types/MovieCaptureDescriptions.h"
#include "Meta/Types/ParticleDescriptions.h"
#include "Meta/Types/PlainDataDescriptions.h"
#include "Meta/Types/PreloadDescriptions.h"
#include "Meta/Types/ResourceHandleTypes.h"
#include "Meta/Types/SceneResourceDescriptions.h"
#include "Meta/Types/SoundDescriptions.h"
#include "Meta/Types/TextAlignmentDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"

namespace {

void (*gInputTypeRegistration)() = nullptr;
void (*gKeyframedValueTypeRegistration)() = nullptr;

// Operation 14 of int32 and float: installed with the intrinsics so that the two answer it, but
// nothing in the engine performs it; it succeeds without effect. Its records are static, so a
// restart, which finds the ids installed, keeps them.
constexpr int32_t kValueOperationNeverPerformed = 14;

void InstallNeverPerformedValueOperations() {
    static MetaOperationDescription sInt32{kValueOperationNeverPerformed, &Meta::SucceedWithoutEffect,
                                           nullptr};
    static MetaOperationDescription sFloat{kValueOperationNeverPerformed, &Meta::SucceedWithoutEffect,
                                           nullptr};
    MetaClassDescription::InstallOperation(GetMetaClassDescription<int32_t>(), &sInt32);
    MetaClassDescription::InstallOperation(GetMetaClassDescription<float>(), &sFloat);
}

} // namespace

void SetInputTypeRegistration(void (*registration)()) {
    gInputTypeRegistration = registration;
}

void SetKeyframedValueTypeRegistration(void (*registration)()) {
    gKeyframedValueTypeRegistration = registration;
}

void RegisterEngineTypes() {
    // The compiler and intrinsic types with their serialize, text, checksum, equality and
    // conversion operations, then comparison and arithmetic on the numeric ones.
    MetaIntrinsic::RegisterIntrinsicTypes();
    InstallNeverPerformedValueOperations();
    Meta::InstallNumericOperations();

    // The engine's types.
    MetaFillers::RegisterValueTypes();
    BitSetDescriptions::RegisterAll();
    DelegateDescriptions::Register();
    RegisterUIDOwnerDescription();
    RegisterPerfCounterDescriptions();
    RegisterValueTypeDescriptions();
    RegisterPlainDataDescriptions();
    RegisterElementDescriptions();
    RegisterEnumTypes();
    RegisterParticleTypes();
    RegisterLightingTypes();
    RegisterMaterialTypes();
    RegisterMovieCaptureTypes();
    RegisterTextAlignmentTypes();
    RegisterSoundTypes();
    if (gInputTypeRegistration != nullptr) {
        gInputTypeRegistration();
    }
    RegisterPreloadTypes();
    RegisterSceneResourceDescriptions();
    RegisterEngineInlineTypes();
    GetMetaClassDescription<K4ToonGradientRegion>();
    PropertySetDescriptions::RegisterPropertySetTypes();
    // The containers and small values that the records above hold as members.
    RegisterMemberContainerTypes();
    RegisteredHolderContainers::RegisterHolderContainerTypes();

    // Handles of the resource classes, the animated values of every value type, then, last, the
    // containers that data names by type.
    RegisterResourceHandleTypes();
    if (gKeyframedValueTypeRegistration != nullptr) {
        gKeyframedValueTypeRegistration();
    }
    RegisterContainerTypes();
}
