// NoteCategory's description.
#include "Meta/Reflection/NoteCategory.h"

// Describes NoteCategory as its UID::Owner base plus two members, and returns that description
// from the virtual call each object answers.
MetaClassDescription* NoteCategory::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<NoteCategory>();
}

void NoteCategory::DescribeMeta(MetaClassBuilder<NoteCategory>& meta) {
    meta.DefaultObjectFunctions()
        .Base<UID::Owner>()
        .Member<&NoteCategory::mName>("mName")
        .Member<&NoteCategory::mColor>("mColor");
}
