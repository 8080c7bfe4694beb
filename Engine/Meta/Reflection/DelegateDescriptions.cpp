// The argument-description slots of the delegate argument types the engine registers.
#include "Meta/Reflection/DelegateDescriptions.h"

#include "Core/Delegate/FunctionBase.h"
#include "Core/Math/Vector2.h"
#include "Meta/Reflection/MetaFillers.h"

#include <cstdint>

namespace DelegateDescriptions {

void Register() {
    DelegateArgumentDescription<Vector2>::Install(&GetMetaClassDescription<Vector2>);
    DelegateArgumentDescription<int32_t>::Install(&GetMetaClassDescription<int32_t>);
    DelegateArgumentDescription<float>::Install(&GetMetaClassDescription<float>);
    DelegateArgumentDescription<bool>::Install(&GetMetaClassDescription<bool>);
}

} // namespace DelegateDescriptions
