// The element records of the registered containers.
#include "Containers/Descriptions/RegisteredElements.h"

// The order of the Member calls is the order in which the default operations visit the fields, so
// moving one changes the serialized layout: both filters, the handle, then the priority.
void K4MeshPropertyEntry::DescribeMeta(MetaClassBuilder<K4MeshPropertyEntry>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MeshPropertyEntry::mIncludeFilter>("mIncludeFilter")
        .Member<&K4MeshPropertyEntry::mExcludeFilter>("mExcludeFilter")
        .Member<&K4MeshPropertyEntry::mhProperties>("mhProperties")
        .Member<&K4MeshPropertyEntry::mPriority>("mPriority");
}

// Colour first, then the two floats, for the same reason.
void K4ToonGradientRegion::DescribeMeta(MetaClassBuilder<K4ToonGradientRegion>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4ToonGradientRegion::mColor>("mColor")
        .Member<&K4ToonGradientRegion::mSize>("mSize")
        .Member<&K4ToonGradientRegion::mGradientSize>("mGradientSize");
}
