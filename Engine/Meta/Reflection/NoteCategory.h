// NoteCategory: a named, coloured category of notes in the dialog-tree model, kept by name in
// a Map<String,NoteCategory>. Its unique id comes from its UID::Owner part.
//
// Invariant: a default category has id UID::UnassignedID, an empty name and the colour
// (0, 0, 0, 1). Copies keep the id, the name and the colour.
//
// Description: no class flags; members "Baseclass_UID::Owner", "mName" (String), "mColor"
// (Color); default object functions with the cast to the object's own class. A category
// reports this description through GetObjectMetaClassDescription.
//
// Threads: a value type; one thread at a time per object.
#pragma once

#include "Core/Math/Color.h"
#include "Core/String.h"
#include "Core/UID.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/UIDOwnerDescription.h"

class NoteCategory : public UID::Owner {
public:
    NoteCategory() = default;
    NoteCategory(const NoteCategory&) = default;
    NoteCategory& operator=(const NoteCategory&) = default;
    // Releases the name's text, then the owner part.
    ~NoteCategory() override = default;

    MetaClassDescription* GetObjectMetaClassDescription() override;
    static void DescribeMeta(MetaClassBuilder<NoteCategory>& meta);

    String mName;
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
};

ENGINE_TYPE_NAME(NoteCategory);
