/*
 * Routes dialog events to script functions through one ring per event, and owns the timed texts
 * until they are done. SetCallback fills a ring and Notify calls it with an id. CreateTimedText
 * adds to a list that FinishTimedTexts only signals; deletion happens in Update, or at once in
 * ClearTimedTexts. Both take a text off the list before deleting it, so the list never holds a
 * dead pointer.
 */
#include "GameEngine/LegacyDialog/DialogUI.h"

#include "GameEngine/LegacyDialog/TimedText.h"
#include "GameEngine/Script/LUAFunction.h"
#include "GameEngine/Script/ScriptManager.h"
#include "Meta/Reflection/MetaClassBuilder.h"

namespace {
DialogUI* gpDialogUI = nullptr;
} // namespace

DialogUI& DialogUI::Get() {
    // Kept to process exit: script delegates must not be destroyed after the state is gone.
    if (gpDialogUI == nullptr) {
        gpDialogUI = new DialogUI();
    }
    return *gpDialogUI;
}

DialogUI* DialogUI::GetIfMade() {
    return gpDialogUI;
}

bool DialogUI::SetCallback(Event event, std::unique_ptr<FunctionBase> delegate) {
    if (event < 0 || event >= eEvent_Count || delegate == nullptr) {
        return false;
    }
    // Clearing comes after the checks, so a bad event or null delegate leaves the ring's present
    // functions in place.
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
    // The id is passed by address along with its type description, so the ring can hand it on
    // without knowing its type.
    return static_cast<int32_t>(mRings[event].Call(&id, GetMetaClassDescription<int32_t>()));
}

void DialogUI::SetTestCallback(const String& name) {
    if (mTestCallbackRef != 0) {
        ScriptManager::ReleaseRegistryRef(mTestCallbackRef);
        mTestCallbackRef = 0;
    }
    // The old reference has been released by now, so an empty name simply leaves none.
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

TimedText* DialogUI::CreateTimedText(int32_t dialogInstanceID, DialogExchange* exchange) {
    // The unique_ptr covers the push: if the vector fails to grow, the text is freed. After
    // release the list is the owner, and callers must not delete the result.
    auto timedText = std::make_unique<TimedText>(dialogInstanceID, exchange);
    mTimedTexts.push_back(timedText.get());
    return timedText.release();
}

TimedText* DialogUI::FindTimedText(int32_t dialogInstanceID) const {
    for (TimedText* timedText : mTimedTexts) {
        if (timedText->GetDialogInstanceID() == dialogInstanceID) {
            return timedText;
        }
    }
    return nullptr;
}

void DialogUI::FinishTimedTexts(int32_t dialogInstanceID) {
    for (TimedText* timedText : mTimedTexts) {
        if (timedText->GetDialogInstanceID() == dialogInstanceID) {
            timedText->FinishFromOutside();
        }
    }
}

void DialogUI::ClearTimedTexts() {
    // Always the first: a destructor may reach back into the list.
    while (!mTimedTexts.empty()) {
        TimedText* first = mTimedTexts.front();
        mTimedTexts.erase(mTimedTexts.begin());
        delete first;
    }
}

void DialogUI::Update() {
    // The index moves on only past texts that stay, because an erase shifts the next one into slot
    // i. If the text at 1 of three is finished, the former third is looked at next, again at 1.
    for (size_t i = 0; i < mTimedTexts.size();) {
        TimedText* timedText = mTimedTexts[i];
        if (timedText->IsFinished()) {
            mTimedTexts.erase(mTimedTexts.begin() + static_cast<std::ptrdiff_t>(i));
            delete timedText;
        } else {
            ++i;
        }
    }
}
