// The definitions every node kind and child kind shares, generated from the kind's class
// constants (see DLG_NODE_KIND and DLG_CHILD_KIND in DlgNodeKinds.h). Included by the units
// that define kinds only.
#pragma once

#include "GameEngine/Dialog/Model/DlgClassRegistry.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"

// Expands to out-of-class definitions, so the kind's class must already declare these functions.
// GetType is left out: a kind that answers it in its own way uses this macro and writes GetType by
// hand. ClassID and ClassFlags are pasted into member function bodies, so constants of the class
// can be named without qualification. The flags object is a function-local static, built on the
// first call and shared by every instance of the kind. Clone goes through the kind's copy
// constructor and returns a new object that the caller must take over.
#define DLG_DEFINE_NODE_KIND_COMMON(Kind, ClassID, ClassFlags)                                               \
    MetaClassDescription* Kind::GetObjectMetaClassDescription() {                                            \
        return GetMetaClassDescription<Kind>();                                                              \
    }                                                                                                        \
    const Flags& Kind::GetClassFlags() const {                                                               \
        static const Flags kClassFlags{ClassFlags};                                                          \
        return kClassFlags;                                                                                  \
    }                                                                                                        \
    DlgNodeClassInfo* Kind::GetClassInfo() const {                                                           \
        return DlgClassInfos::NodeRecord(ClassID);                                                           \
    }                                                                                                        \
    DlgNode* Kind::Clone() const {                                                                           \
        return new Kind(*this);                                                                              \
    }

// Adds the plain GetType, which returns the same ClassID that GetClassInfo looks up, so the type
// number and the class record can't drift apart. Using it for a kind that also defines GetType by
// hand is a redefinition error.
#define DLG_DEFINE_NODE_KIND(Kind, ClassID, ClassFlags)                                                      \
    DLG_DEFINE_NODE_KIND_COMMON(Kind, ClassID, ClassFlags)                                                   \
    int32_t Kind::GetType() const {                                                                          \
        return ClassID;                                                                                      \
    }

// The child counterpart, again without GetType. The label String is built from Label on the first
// call and then handed out by reference, so callers can keep the reference and each instance of
// the kind returns the same text. DlgChildSet's copy assignment relies on Clone here to reproduce
// a child with its concrete class.
#define DLG_DEFINE_CHILD_KIND_COMMON(Kind, ChildClassID, Label)                                              \
    MetaClassDescription* Kind::GetObjectMetaClassDescription() {                                            \
        return GetMetaClassDescription<Kind>();                                                              \
    }                                                                                                        \
    DlgChildClassInfo* Kind::GetClassInfo() const {                                                          \
        return DlgClassInfos::ChildRecord(ChildClassID);                                                     \
    }                                                                                                        \
    const String& Kind::GetLabel() const {                                                                   \
        static const String kLabel(Label);                                                                   \
        return kLabel;                                                                                       \
    }                                                                                                        \
    DlgChild* Kind::Clone() const {                                                                          \
        return new Kind(*this);                                                                              \
    }

// The usual form for a child kind: one ChildClassID serves both GetType and the class record.
#define DLG_DEFINE_CHILD_KIND(Kind, ChildClassID, Label)                                                     \
    DLG_DEFINE_CHILD_KIND_COMMON(Kind, ChildClassID, Label)                                                  \
    int32_t Kind::GetType() const {                                                                          \
        return ChildClassID;                                                                                 \
    }

// A set kind made this way describes only its base. One with reflected members of its own has to
// write DescribeMeta by hand, as this macro already defines it.
#define DLG_DEFINE_CHILD_SET_KIND(Kind)                                                                      \
    MetaClassDescription* Kind::GetObjectMetaClassDescription() {                                            \
        return GetMetaClassDescription<Kind>();                                                              \
    }                                                                                                        \
    void Kind::DescribeMeta(MetaClassBuilder<Kind>& meta) {                                                  \
        meta.DefaultObjectFunctions().Base<DlgChildSet>();                                                   \
    }
