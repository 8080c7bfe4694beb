// StyleGuideRef: names one palette class of one style guide, and optionally one palette group of
// that class, by ids. Legacy dialog exchanges carry such references in arrays and in maps keyed
// by name.
//
// Invariants: while the guide loads, the setters keep only ids that name a class (and a group of
// that class); while it does not load they store ids unchecked. mPaletteClassIndex is -1 after
// every read (an older index is converted to an id and the stream marked modified).
// mPalettesUsed is carried, copied and stored; the engine does not read it.
//
// Stored form: the reflected members in table order.
//
// Threads: main thread.
#pragma once

#include "Containers/Templates/DArray.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>

class StyleGuideRef {
public:
    StyleGuideRef() = default;
    StyleGuideRef(const StyleGuideRef& other) = default;
    StyleGuideRef& operator=(const StyleGuideRef& other) = default;
    ~StyleGuideRef() = default;

    // Stores the handle; a guide that loads sets the class to its default class (-1 without
    // one). An empty handle changes nothing else.
    void SetStyleGuide(const Handle<StyleGuide>& guide);
    // Stores the id; -1 when the loaded guide has no class of that id.
    void SetPaletteClassUID(int32_t id);
    // Stores the id; -1 when the loaded guide's referenced class has no group of that id.
    void SetPaletteClassGroupUID(int32_t id);
    // The referenced class of the loaded guide, or null.
    ActingPaletteClass* GetPaletteClass();
    bool HasPaletteClass() { return GetPaletteClass() != nullptr; }

    // Points the reference at overrideGuide's class of the same role: its default class when
    // the referenced class is its guide's default, otherwise the first class whose mName equals
    // the referenced class's ignoring case. Nothing happens when the reference was overridden
    // already, either guide does not load, the class is missing or the override has no such
    // class; otherwise mOverridden is set.
    void ResolveOverrideTo(const Handle<StyleGuide>& overrideGuide);
    // ResolveOverrideTo the override the game's style guide override map gives for the guide
    // (StyleGuideMapper::FindOverride); nothing without one. Returns the reference.
    StyleGuideRef& ResolveOverride();

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<StyleGuideRef>& meta);

    Handle<StyleGuide> mhStyleGuide;
    int32_t mPaletteClassUID = -1;
    int32_t mPaletteClassGroupUID = -1;
    bool mOverridden = false;
    // The older stored form of the class: an index into the guide's classes; -1 when not in use.
    int32_t mPaletteClassIndex = -1;
    DArray<bool> mPalettesUsed;

private:
    // The loaded guide, or null.
    StyleGuide* LoadedGuide();
};
ENGINE_TYPE_NAME(StyleGuideRef);
