// DialogInstanceID: the record that ties a playback controller to the dialog instance whose
// line it plays. Whoever starts a line for a running dialog (the voice of a dialog-tree line,
// the chore of a legacy dialog line, a legacy timed text) hangs one on the controller as object
// data under the name "dialog_instance"; subtitles read the id back when they are shown. Both
// dialog systems share the record, so the ids of either kind travel the same way.
//
// Invariant: a controller carries at most one record under the name; tagging it again
// overwrites the id. The record is owned by the controller and dies with it.
//
// Threads: main thread only, like the controllers' object data.
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

class ObjOwner;

struct DialogInstanceID {
    DialogInstanceID() = default;
    explicit DialogInstanceID(int32_t id) : mID(id) {}

    static void DescribeMeta(MetaClassBuilder<DialogInstanceID>& meta);

    int32_t mID = -1;
};

ENGINE_TYPE_NAME_AS(DialogInstanceID, "DialogInstance::InstanceID");

namespace DialogInstanceData {

// Attaches id to owner under "dialog_instance" (creating the record, or overwriting the id of
// the one it has). An id of -1 attaches nothing.
void Tag(ObjOwner& owner, int32_t id);
// The id the owner carries under "dialog_instance", or -1 when it carries none; never creates
// a record.
int32_t Read(ObjOwner& owner);

} // namespace DialogInstanceData
