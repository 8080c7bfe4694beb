// Resource classes that language records name by handle but whose owners are other
// subsystems: Animation ("anm", animation playback) and Dlg ("dlog", the dialog-tree model).
// They are declared here by name and extension only, so that handles to them can be made,
// compared and serialized by name. Loading either fails: their owners take the classes over,
// with their members and operations, when they are built.
//
// Threads: descriptions are built under the reflection build lock.
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"

class Animation {
public:
    static void DescribeMeta(MetaClassBuilder<Animation>& meta);
};
ENGINE_TYPE_NAME(Animation);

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
