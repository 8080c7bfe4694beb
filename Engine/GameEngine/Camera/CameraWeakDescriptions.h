// The descriptions of the weak camera references scenes keep: WeakPtr<Camera> (no members and
// no operations: a stored weak reference carries no bytes, so a list of them is stored as its
// count alone and read back as that many empty references) and List<WeakPtr<Camera>>, the
// element type of a camera layer.
//
// Threads: the getters build once, from any thread.
#pragma once

#include "Containers/Templates/List.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Camera/Camera.h"
#include "Meta/Reflection/MetaClassBuilder.h"

template <>
struct MetaClassFiller<WeakPtr<Camera>> {
    static void Fill(MetaClassBuilder<WeakPtr<Camera>>& meta) { meta.DefaultObjectFunctions(); }
};
