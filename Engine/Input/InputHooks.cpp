/*
 * Holds the two global hook tables; setters overwrite a whole table, and getters return references
 * that show later replacements.
 */
#include "Input/InputHooks.h"

namespace {
InputScriptHooks gScriptHooks;
InputWindowHooks gWindowHooks;
} // namespace

void SetInputScriptHooks(const InputScriptHooks& hooks) {
    gScriptHooks = hooks;
}
const InputScriptHooks& GetInputScriptHooks() {
    return gScriptHooks;
}
void SetInputWindowHooks(const InputWindowHooks& hooks) {
    gWindowHooks = hooks;
}
const InputWindowHooks& GetInputWindowHooks() {
    return gWindowHooks;
}
