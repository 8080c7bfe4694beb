/*
 * Supplies the constant object-function table of Color, whose new values start from the colour
 * below, and asks the description getters at start-up for six raw pointer types.
 */
#include "Meta/Types/ElementDescriptions.h"

namespace {

constexpr Color kNewColor{0.0f, 0.0f, 0.0f, 1.0f};

} // namespace

namespace ElementDescriptions {

const MetaObjectFunctions kColorObjectFunctions = MetaObjectFunctionsStartingAt<Color, kNewColor>::kTable;

} // namespace ElementDescriptions

void RegisterElementDescriptions() {
    GetMetaClassDescription<InputMapper*>();
    GetMetaClassDescription<LuaCallback*>();
    GetMetaClassDescription<ScriptObject*>();
    GetMetaClassDescription<void*>();
    GetMetaClassDescription<Agent*>();
    GetMetaClassDescription<Node*>();
}
