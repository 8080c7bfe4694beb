// DialogBase: the common part of the six element kinds of a "dlg" dialog resource (line,
// exchange, item, branch, dialog, text): the kind, the unique id given by the authoring tool, the
// parent's unique id, a background chore, style-guide references, a dependency on a branch's
// visibility and an optional logic rule, with the stored form of those members and the virtual
// operations through which the resource walks its element tree.
//
// Elements never point at each other: a parent names its children by keys of the resource's
// maps, and every walk goes through the resource, skipping a key the resource does not hold.
// The resource owns every element (its maps); mpResource is a plain back pointer, valid for the
// element's life once the resource has adopted it.
//
// Invariant: bit 0 of mFlags is set exactly when mpRule exists.
//
// Threads: main thread (or the loader while the resource is read, before it is published).
#pragma once

#include "Containers/Templates/DArray.h"
#include "Containers/Templates/DCArray.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Text/StringCase.h"
#include "GameEngine/Chore/Acting/StyleGuideRef.h"
#include "GameEngine/Chore/Chore.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

class DialogResource;
class Rule;
struct DialogLinkRoots;

// Language-resource id -> number of references (CountLanguageIDs).
using DialogLanguageCounts = std::unordered_map<int32_t, int32_t>;

class DialogBase {
public:
    enum ElemType : int32_t {
        eElem_Line = 0,
        eElem_Exchange = 1,
        eElem_Item = 2,
        eElem_Branch = 3,
        eElem_Dialog = 4,
        eElem_Text = 5,
    };
    // Bit of mFlags: the element has a rule.
    static constexpr uint32_t kFlag_HasRule = 0x1;
    // Bit of an object collection's flags: the walk goes on into the elements an element lists.
    static constexpr int32_t kCollectChildren = 0x1;
    // Bit of a rule's mFlags that marks it as a dialog element's.
    static constexpr uint32_t kRuleFlag_Dialog = 0x4;

    explicit DialogBase(DialogResource* resource = nullptr);
    DialogBase(const DialogBase&) = delete;
    DialogBase& operator=(const DialogBase&) = delete;
    virtual ~DialogBase();

    // --- Virtual operations, in the order of the element interface. ---
    // The kind's default property set in the handle cache; empty when the cache has none.
    virtual Handle<PropertySet> GetDefaultPropsHandle() = 0;
    // Removes the element's children from the resource (through its removal functions).
    virtual void RemoveAllChildren() {}
    // Appends the ids of the element's own text references that the active language database
    // holds (display texts only when skipDisplayTexts is false), then, with recurse, those of
    // the children.
    virtual void CollectLanguageIDs(DArray<int32_t>& ids, bool skipDisplayTexts, bool recurse);
    virtual void CountLanguageIDs(DialogLanguageCounts& counts, bool skipDisplayTexts, bool recurse);
    virtual String GetDisplayName(bool reloadTexts);
    virtual bool IsVisible() { return false; }
    virtual bool IsValid() { return mUID != 0; }
    // Moves this element one place among its parent's children, or in its resource's top-level
    // list when no element of the resource has mParentUID as its unique id.
    bool Move(bool up);
    virtual bool MoveChild(int32_t childID, bool up);
    // The element's key in its kind's map of the resource; 0 when it is not there.
    virtual int32_t GetID() = 0;
    // Gives every child this element's unique id as its parent's, then links the child's own.
    virtual void LinkChildren() {}
    virtual MetaClassDescription* GetObjectMetaClassDescription();
    virtual void* GetMetaObjectPointer() { return this; }

    // --- Common operations. ---
    // Copies the kind, the rule (when the source has one), the background chore and the
    // visibility branch; the resource only when this element has none. Ids, names, flags other
    // than the rule's bit, the task id and the style guides are not copied.
    void CopyFrom(const DialogBase& source);
    Rule* GetOrCreateRule();
    Rule* GetRule() const { return mpRule.get(); }
    void DeleteRule();
    // The rule's name becomes "<resource name>:<display name>", or empty for an empty rule.
    void UpdateRuleName();
    // The element's own chore when it names one that loads; else, with useParent, the direct
    // parent's own chore; else the empty handle.
    Handle<Chore> GetBackgroundChore(bool useParent);
    DialogBase* GetParent() const;
    const String& GetResourceName() const;
    Handle<DialogResource> GetResourceHandle() const;
    // True when no branch is named, or when an item of the named branch shows. A branch asked
    // about again while its own answer is being worked out on this thread (an item depending on
    // its own branch, two branches depending on each other) counts as not visible there.
    bool IsDependentVisBranchVisible();
    DCArray<StyleGuideRef>* GetStyleGuideRefs() const { return mpStyleGuideRefs.get(); }
    // Gives the element a style-guide list (empty) when it has none; returns it.
    DCArray<StyleGuideRef>& GetOrCreateStyleGuideRefs();
    DialogResource* GetResource() const { return mpResource; }
    void SetResource(DialogResource* resource) { mpResource = resource; }
    bool HasRule() const { return (mFlags.mFlags & kFlag_HasRule) != 0; }

    // The text of the active language database's line of that id; empty without one.
    static String GetLanguageText(int32_t id);
    // Sets that line's text: -1 without a loadable active database or for an empty text, 0
    // when no line has the id, else the id.
    static int32_t SetLanguageText(int32_t id, const String& text);
    // A bool of the engine preferences (parents searched); fallback when the preferences do not
    // load or the key is absent or holds another type.
    static bool GetPreferenceBool(const char* key, bool fallback);

    // Meta-operations: 74 and 75 of the common part (see the .cpp).
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSecondPass(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<DialogBase>& meta);

    int32_t mDialogElemType = 0;
    String mDependentVisBranch;
    bool mbHasStyleGuides = false;
    uint32_t mUID = 0;
    int32_t mParentUID = 0;
    String mDescriptiveName;
    Flags mFlags;
    uint32_t mTaskID = 0;
    Handle<Chore> mhBackgroundChore;

protected:
    // Looks the kind's default property file up in the handle cache.
    static Handle<PropertySet> FindDefaultProps(const char* name);
    // Adds an empty property set to the handle cache under name (unless one is there), held in
    // memory for good; returns the set or null.
    static PropertySet* RegisterDefaultProps(const char* name);
    // LinkChildren of an element: links down from roots (the element alone) when it belongs to a
    // resource.
    void LinkDownFrom(DialogLinkRoots roots);

    std::unique_ptr<Rule> mpRule;
    std::unique_ptr<DCArray<StyleGuideRef>> mpStyleGuideRefs;
    DialogResource* mpResource = nullptr;
};
ENGINE_TYPE_NAME(DialogBase);
template <>
struct PtrTraits<DialogBase> : PtrHookNone<DialogBase> {};

// The stored names of the element kinds' default property sets.
namespace DialogDefaultProps {
inline constexpr const char kDialog[] = "Default_Dialog_Dialog.prop";
inline constexpr const char kBranch[] = "Default_Dialog_Branch.prop";
inline constexpr const char kItem[] = "Default_Dialog_Item.prop";
inline constexpr const char kExchange[] = "Default_Dialog_Exchange.prop";
inline constexpr const char kLine[] = "Default_Dialog_Line.prop";
} // namespace DialogDefaultProps
