#include "GameEngine/LegacyDialog/DialogUI.h"

#include "GameEngine/Script/LUAFunction.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Reflection/MetaClassBuilder.h"

DialogUI& DialogUI::Get() {
    // Kept to process exit: script delegates must not be destroyed after the state is gone.
    static DialogUI* sDialogUI = new DialogUI();
    return *sDialogUI;
}

bool DialogUI::SetCallback(Event event, std::unique_ptr<FunctionBase> delegate) {
    if (event < 0 || event >= eEvent_Count || delegate == nullptr) {
        return false;
    }
    if (Replaces(event)) {
        mRings[event].Clear();
    }
    return mRings[event].AddCallback(std::move(delegate));
}

bool DialogUI::SetCallback(Event event, const String& functionName) {
    return SetCallback(event, std::unique_ptr<FunctionBase>(new LUAFunction(functionName)));
}

int32_t DialogUI::Notify(Event event, int32_t id) {
    if (event < 0 || event >= eEvent_Count) {
        return 0;
    }
    return static_cast<int32_t>(mRings[event].Call(&id, GetMetaClassDescription<int32_t>()));
}

void DialogUI::SetTestCallback(const String& name) {
    if (mTestCallbackRef != 0) {
        ScriptManager::ReleaseRegistryRef(mTestCallbackRef);
        mTestCallbackRef = 0;
    }
    mTestCallbackRef = name.empty() ? 0 : ScriptManager::GetGlobalFunctionRef(name);
}

void DialogUI::ClearCallbacks() {
    if (mTestCallbackRef != 0) {
        ScriptManager::ReleaseRegistryRef(mTestCallbackRef);
        mTestCallbackRef = 0;
    }
    for (int32_t event = eEvent_Count - 1; event >= 0; --event) {
        mRings[event].Clear();
    }
}

int32_t DialogUI::CountCallbacks(Event event) const {
    return event >= 0 && event < eEvent_Count ? static_cast<int32_t>(mRings[event].GetNumCallbacks()) : 0;
}
