// Resource classes that language records name by handle but whose owners are other
// subsystems: Dlg ("dlog", the dialog-tree model) is declared here by name and extension only,
// so that handles to it can be made, compared and serialized by name; loading it fails until
// its owner takes the class over. Animation ("anm") is its playback's own class.
//
// Threads: descriptions are built under the reflection build lock.
#pragma once

#include "GameEngine/Animation/Playback/Animation.h"
#include "Meta/Reflection/MetaClassBuilder.h"

class Dlg {
public:
    static void DescribeMeta(MetaClassBuilder<Dlg>& meta);
};
ENGINE_TYPE_NAME(Dlg);

namespace DeclaredResourceClasses {
// MetaOperation_OpenResource of a declared class: locating and existence queries take the
// default; a load fails (there is no reader yet).
int32_t OpenDeclared(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                     void* userData);
} // namespace DeclaredResourceClasses
