#include "Meta/Types/ElementDescriptions.h"

#include <new>

namespace {

constexpr Color kNewColor{0.0f, 0.0f, 0.0f, 1.0f};

void* NewColor() {
    return new (std::nothrow) Color(kNewColor);
}

void ConstructColor(void* storage) {
    ::new (storage) Color(kNewColor);
}

} // namespace

namespace ElementDescriptions {

const MetaObjectFunctions kColorObjectFunctions = {
    &NewColor,
    MetaObjectFunctionsFor<Color>::kTable.mpDelete,
    &ConstructColor,
    MetaObjectFunctionsFor<Color>::kTable.mpCopyConstruct,
    MetaObjectFunctionsFor<Color>::kTable.mpDestroy,
    nullptr,
};

} // namespace ElementDescriptions

void RegisterElementDescriptions() {
    GetMetaClassDescription<InputMapper*>();
    GetMetaClassDescription<LuaCallback*>();
    GetMetaClassDescription<ScriptObject*>();
    GetMetaClassDescription<void*>();
    GetMetaClassDescription<Agent*>();
    GetMetaClassDescription<Node*>();
}
