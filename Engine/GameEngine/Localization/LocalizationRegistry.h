// LocalizationRegistry ("locreg"): the names of the language flags of LocalizeInfo, flag name
// to flag number and back. The project's one registry is the resource
// "MasterLocalizationRegistry.locreg"; every language database carries its own as a fallback
// for when the master cannot be loaded. The maps are filled only by reading a file.
//
// LanguageRegister ("lanreg"): a resource that is nothing but an id counter (UID::Generator),
// named by the preference "Language Register Name"; nothing in the engine reads it.
//
// Threads: main thread; the descriptions are built under the reflection build lock.
#pragma once

#include "Containers/Templates/Map.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Core/UID.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/UIDOwnerDescription.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdint>

class LocalizationRegistry {
public:
    static constexpr const char* kMasterName = "MasterLocalizationRegistry.locreg";

    // The handle of the master registry (not loaded here).
    static Handle<LocalizationRegistry> GetMasterRegistry();
    // The process-wide switch that lets language databases try the master registry; on from
    // the start.
    static bool UseMaster();
    static void SetUseMaster(bool on);
    // Whether name is one of the sixteen language names (Symbols: case does not matter).
    static bool IsLanguageName(const Symbol& name);

    // The flag number of name: true and index set, or false with index untouched.
    bool GetFlagIndex(const Symbol& name, int32_t& index) const;
    bool GetFlagName(int32_t index, Symbol& name) const;
    // Empties both maps (the tool properties stay).
    void Clear();

    static void DescribeMeta(MetaClassBuilder<LocalizationRegistry>& meta);

    Map<Symbol, int32_t> mFlagIndexMap;
    Map<int32_t, Symbol> mFlagIndexMapReverse;
    ToolProps mToolProps;
};
ENGINE_TYPE_NAME(LocalizationRegistry);

class LanguageRegister : public UID::Generator {
public:
    // The preference that names the register resource.
    static constexpr const char* kRegisterNameKey = "Language Register Name";

    // The register named by the preferences' "Language Register Name" (a String, parents
    // searched); empty when the preferences do not load, and the handle of the empty name when
    // the key is absent or not a String.
    static Handle<LanguageRegister> GetProjectRegister();

    static void DescribeMeta(MetaClassBuilder<LanguageRegister>& meta);
};
ENGINE_TYPE_NAME(LanguageRegister);
