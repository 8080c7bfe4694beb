#include "GameEngine/Localization/LocalizationRegistry.h"

#include "GameEngine/Application/GameEngine.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Resources/Locations/ResourceAddress.h"

#include <atomic>

namespace {

std::atomic<bool> gUseMaster{true};

constexpr const char* kRegistryLanguageNames[] = {
    "arabic",   "czech",  "dutch",  "english",    "french",  "german",  "hungarian", "italian",
    "japanese", "korean", "polish", "portuguese", "russian", "chinese", "spanish",   "traditional_chinese",
};

} // namespace

Handle<LocalizationRegistry> LocalizationRegistry::GetMasterRegistry() {
    return Handle<LocalizationRegistry>(kMasterName);
}

bool LocalizationRegistry::UseMaster() {
    return gUseMaster.load(std::memory_order_relaxed);
}

void LocalizationRegistry::SetUseMaster(bool on) {
    gUseMaster.store(on, std::memory_order_relaxed);
}

bool LocalizationRegistry::IsLanguageName(const Symbol& name) {
    for (const char* language : kRegistryLanguageNames) {
        if (Symbol(language) == name) {
            return true;
        }
    }
    return false;
}

bool LocalizationRegistry::GetFlagIndex(const Symbol& name, int32_t& index) const {
    auto found = mFlagIndexMap.find(name);
    if (found == mFlagIndexMap.end()) {
        return false;
    }
    index = found->second;
    return true;
}

bool LocalizationRegistry::GetFlagName(int32_t index, Symbol& name) const {
    auto found = mFlagIndexMapReverse.find(index);
    if (found == mFlagIndexMapReverse.end()) {
        return false;
    }
    name = found->second;
    return true;
}

void LocalizationRegistry::Clear() {
    mFlagIndexMap.clear();
    mFlagIndexMapReverse.clear();
}

void LocalizationRegistry::DescribeMeta(MetaClassBuilder<LocalizationRegistry>& meta) {
    meta.Extension("locreg")
        .DefaultObjectFunctions()
        .Member<&LocalizationRegistry::mFlagIndexMap>("mFlagIndexMap")
        .Member<&LocalizationRegistry::mFlagIndexMapReverse>("mFlagIndexMapReverse")
        .Member<&LocalizationRegistry::mToolProps>("mToolProps");
}

Handle<LanguageRegister> LanguageRegister::GetProjectRegister() {
    Handle<PropertySet>& preferences = GameEngine::GetPreferences();
    PropertySet* set = preferences.IsEmpty() ? nullptr : preferences.GetObject();
    if (set == nullptr) {
        return Handle<LanguageRegister>();
    }
    String name;
    if (String* value = set->GetKeyValue<String>(Symbol(kRegisterNameKey))) {
        name = *value;
    }
    Handle<LanguageRegister> handle;
    ResourceAddress address;
    address.InitFromString(name);
    handle.SetObjectFromAddress(address, GetMetaClassDescription<LanguageRegister>());
    return handle;
}

void LanguageRegister::DescribeMeta(MetaClassBuilder<LanguageRegister>& meta) {
    meta.Extension("lanreg").DefaultObjectFunctions().Base<UID::Generator>();
}
