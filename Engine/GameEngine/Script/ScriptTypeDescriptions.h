// Small reflected types described beside the script runtime: DependencyLoader<1> (an optional
// list of dependency names carried in resources).
//
// DependencyLoader<1> owns the object it holds: only a DCArray<String> is ever kept; reading
// drops any other class (the object is destroyed, not kept) and refuses a class the registry
// does not know.
//
// The registration here also builds LocalizeInfo's description (the language tag of a localized
// text, GameEngine/Localization/LocalizeInfo.h).
//
// Threads: plain values; descriptions are built once by their getters.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/String.h"
#include "GameEngine/Localization/LocalizeInfo.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"

#include <cstdint>

template <int N>
class DependencyLoader {
public:
    DependencyLoader() = default;
    DependencyLoader(const DependencyLoader&) = delete;
    DependencyLoader& operator=(const DependencyLoader&) = delete;
    ~DependencyLoader() { Clear(); }

    // The dependency names, or null.
    DCArray<String>* GetNames() const { return mpNames; }
    void SetNames(DCArray<String>* names) {
        Clear();
        mpNames = names;
    }
    void Clear() {
        delete mpNames;
        mpNames = nullptr;
    }

    static void DescribeMeta(MetaClassBuilder<DependencyLoader>& meta);
    // Serialize: a bool, then (when true) the class Symbol and the object.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    // Operation 59: deletes the held object; 1.
    static int32_t MetaRelease(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);

private:
    DCArray<String>* mpNames = nullptr;
};
ENGINE_TYPE_NAME_AS(DependencyLoader<1>, "DependencyLoader<1>");

template <>
void DependencyLoader<1>::DescribeMeta(MetaClassBuilder<DependencyLoader<1>>& meta);
template <>
int32_t DependencyLoader<1>::MetaSerialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
template <>
int32_t DependencyLoader<1>::MetaRelease(void* object, MetaClassDescription* description,
                                         MetaMemberDescription* member, void* userData);

namespace ScriptTypeDescriptions {
constexpr int32_t kDependencyLoaderReleaseId = 59;
void RegisterScriptTypeDescriptions();
} // namespace ScriptTypeDescriptions
