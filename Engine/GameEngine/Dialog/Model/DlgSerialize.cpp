// The "dlog" form of a Dlg and the class's other meta-operations.
//
// Stored form: the reflected members (the default member walk), an int32 folder count and each
// folder through the DlgFolder class, an int32 node count and per node the class hash of its
// kind followed by the node through its kind's class. Counts are outside data: a negative count
// or one that the bytes left cannot hold fails the read before any array grows; a class hash
// that names no node kind fails it; a failed member pass, folder or node ends it at once.
#include "GameEngine/Dialog/Model/Dlg.h"

#include "GameEngine/Dialog/Model/DlgClassRegistry.h"
#include "GameEngine/Dialog/Model/DlgSerializeSupport.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Reflection/ObjectCollector.h"
#include "Meta/Stream/MetaStream.h"

namespace {

// The smallest stored folder: its id, props flags, child count, name and a property set.
constexpr uint64_t kMinFolderBytes = 24;

// The order here is the contract with ReadDialog: members, folder count, folders, node count,
// nodes. With 2 folders and 3 nodes the stream holds the members, 2, two folder bodies, 3, then
// three entries of class hash and body. Moving a step here without the same move in ReadDialog
// makes old and new data unreadable to each other.
int32_t WriteDialog(Dlg& dialog, MetaClassDescription* description, MetaMemberDescription* member,
                    MetaStream& stream) {
    int32_t result = Meta::DefaultSerialize(&dialog, description, member, &stream);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    // SerializeCount serves both directions through a reference, so the count needs a local
    // variable even though a write only takes the value from it.
    int32_t folderCount = dialog.GetNumFolders();
    if (!DlgSerialize::SerializeCount(stream, folderCount)) {
        return MetaOpResult_Error;
    }
    MetaClassDescription* folderClass = GetMetaClassDescription<DlgFolder>();
    for (int32_t index = 0; index < folderCount; ++index) {
        DlgFolder* folder = dialog.GetFolder(index);
        // The count is already in the stream, so a missing folder cannot be skipped: the reader
        // would take the bytes that follow for a folder. The write fails instead.
        if (folder == nullptr) {
            return MetaOpResult_Error;
        }
        result = DlgSerialize::SerializeObject(folder, folderClass, stream);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    int32_t nodeCount = dialog.GetNumNodes();
    if (!DlgSerialize::SerializeCount(stream, nodeCount)) {
        return MetaOpResult_Error;
    }
    for (int32_t index = 0; index < nodeCount; ++index) {
        DlgNode* node = dialog.GetNode(index);
        if (node == nullptr) {
            return MetaOpResult_Error;
        }
        // Folders share one class and need no tag, but nodes differ in kind, so the entry starts
        // with the hash that lets the reader create the right object. The pointer and the
        // description both come from the node and must stay a matching pair.
        result = DlgSerialize::WriteClassEntry(stream, node->GetMetaObjectPointer(),
                                               node->GetObjectMetaClassDescription());
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    return MetaOpResult_Succeed;
}

// Mirrors WriteDialog step by step. Nothing is rolled back on failure, so a failed read can leave
// the dialog with part of its folders and nodes, and the caller must go by the result.
int32_t ReadDialog(Dlg& dialog, MetaClassDescription* description, MetaMemberDescription* member,
                   MetaStream& stream) {
    // The loops below only add folders and nodes, so a dialog that already held some would end up
    // with old and new content mixed.
    dialog.Clear(true);
    int32_t result = Meta::DefaultSerialize(&dialog, description, member, &stream);
    // The member walk may report success although the stream ran short, so both are checked. The
    // walk's own failure code wins; a short read under a success code becomes MetaOpResult_Error.
    if (result != MetaOpResult_Succeed || stream.HasReadError()) {
        return result != MetaOpResult_Succeed ? result : MetaOpResult_Error;
    }
    int32_t folderCount = 0;
    // The bound is tested before the first AddFolder. With 240 bytes left, 10 folders of at least
    // 24 bytes can pass, while a count of 11 ends the read with nothing added.
    if (!DlgSerialize::SerializeCount(stream, folderCount) ||
        !stream.CountFits(folderCount, kMinFolderBytes)) {
        return MetaOpResult_Error;
    }
    MetaClassDescription* folderClass = GetMetaClassDescription<DlgFolder>();
    for (int32_t index = 0; index < folderCount; ++index) {
        // The folder joins the dialog with an empty name and id first, and the serializer then
        // fills it in place.
        DlgFolder* folder = dialog.AddFolder(Symbol(), DlgObjID(), false);
        if (folder == nullptr) {
            return MetaOpResult_Failed;
        }
        result = DlgSerialize::SerializeObject(folder, folderClass, stream);
        if (result != MetaOpResult_Succeed || stream.HasReadError()) {
            return result != MetaOpResult_Succeed ? result : MetaOpResult_Error;
        }
    }
    int32_t nodeCount = 0;
    // The smallest entry is taken as the 8 bytes of its class hash alone, so this bound is loose:
    // 80 bytes left admit up to 10 nodes. An entry whose body is cut short is caught later, in
    // ReadClassEntry.
    if (!DlgSerialize::SerializeCount(stream, nodeCount) ||
        !stream.CountFits(nodeCount, DlgSerialize::kMinClassEntryBytes)) {
        return MetaOpResult_Error;
    }
    for (int32_t index = 0; index < nodeCount; ++index) {
        // Only a node kind may stand here; any other class (a child, a String ...) ends the read.
        DlgNode* node = nullptr;
        result = DlgSerialize::ReadClassEntry(stream, &DlgClassFamily::NewNode, node);
        // ReadClassEntry has already deleted a node whose members failed to load and left the
        // pointer null, so there is nothing to free on this path.
        if (result != MetaOpResult_Succeed) {
            return result;
        }
        if (!dialog.AddNode(node)) {
            return MetaOpResult_Failed;
        }
    }
    // The map is not in the stream, so it is rebuilt here, and only once the last node is in
    // place. A failed rebuild fails the whole read.
    return dialog.RebuildChildOwnerMap() ? MetaOpResult_Succeed : MetaOpResult_Failed;
}

} // namespace

// A write is finished once WriteDialog returns. A read goes on to set up the language database and
// runtime data handles, which depend on mName and mFlags and so must wait until ReadDialog has
// loaded them. A stream in neither mode is an error.
int32_t Dlg::MetaSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* userData) {
    auto* dialog = static_cast<Dlg*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (dialog == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Write) {
        return WriteDialog(*dialog, description, member, *stream);
    }
    if (stream->GetMode() != MetaStream::eMetaStream_Read) {
        return MetaOpResult_Error;
    }
    const int32_t result = ReadDialog(*dialog, description, member, *stream);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    if ((dialog->mFlags.mFlags & kFlag_SeparateLanguageDBs) != 0) {
        // The texts live in the per-language database: the embedded one leaves the lookups.
        dialog->mLangDB.RemoveFromLiveList();
        const String language = Localization::GetCurrentLanguageName();
        const Symbol name(LanguageDB::MakeLanguageDBName(dialog->mName, language));
        const Symbol* current = dialog->mhLangDB.GetObjectName();
        // A handle that already names the wanted database is left alone. Otherwise it is
        // reassigned, and a load is requested only if the database is not yet loaded but can be. A
        // database that cannot be loaded does not fail the read.
        if (current == nullptr || *current != name) {
            dialog->mhLangDB.Assign(Handle<LanguageDB>(name));
            if (HandleObjectInfo* info = dialog->mhLangDB.GetHandleObjectInfo()) {
                if (!dialog->mhLangDB.IsLoaded() && dialog->mhLangDB.IsLoadedOrLoadable()) {
                    info->LoadOrQueue(stream);
                }
            }
        }
    }
    // This runs after each successful read, whatever the language flag says, because the file name
    // is derived from the mName just read. Only the handle is set; no load is requested here.
    dialog->mhRuntimeData = Handle<PreloadPackage::RuntimeDataDialog>(
        Symbol(PreloadPackage::GetDialogFileName(dialog->mName, false)));
    return MetaOpResult_Succeed;
}

// Unlike the first pass, a failure does not stop the work: the remaining folders and nodes still
// get their second pass, and the error is kept in result. With 3 nodes of which the first fails,
// the other two are still processed and MetaOpResult_Error is returned.
int32_t Dlg::MetaSecondPass(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData) {
    auto* dialog = static_cast<Dlg*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (dialog == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    int32_t result = Meta::DefaultSerializeSecondPass(object, description, member, userData);
    MetaClassDescription* folderClass = GetMetaClassDescription<DlgFolder>();
    for (int32_t index = 0; index < dialog->GetNumFolders(); ++index) {
        if (DlgFolder* folder = dialog->GetFolder(index)) {
            if (DlgSerialize::SerializeSecondPass(folder, folderClass, *stream) != MetaOpResult_Succeed) {
                result = MetaOpResult_Error;
            }
        }
    }
    for (int32_t index = 0; index < dialog->GetNumNodes(); ++index) {
        DlgNode* node = dialog->GetNode(index);
        if (DlgSerialize::SerializeSecondPass(node->GetMetaObjectPointer(),
                                              node->GetObjectMetaClassDescription(),
                                              *stream) != MetaOpResult_Succeed) {
            result = MetaOpResult_Error;
        }
    }
    // The language database is updated after the folders and nodes have had their second pass, and
    // only when reading. It also happens when one of those passes failed.
    if (stream->GetMode() == MetaStream::eMetaStream_Read) {
        dialog->UpdateLanguageDB(Localization::GetCurrentLanguageName());
    }
    return result;
}

int32_t Dlg::MetaSetName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* dialog = static_cast<Dlg*>(object);
    auto* name = static_cast<String*>(userData);
    if (dialog == nullptr || name == nullptr) {
        return MetaOpResult_Error;
    }
    // The caller may pass the dialog's own mName, in which case there is nothing to copy.
    if (name != &dialog->mName) {
        dialog->mName = *name;
    }
    return MetaOpResult_Succeed;
}

// Folders and nodes are not reflected members, so the default checksum alone would miss a change
// made only inside one of them. The same userData is therefore handed on to each in turn. A
// failure is remembered but does not cut the walk short.
int32_t Dlg::MetaObjectState(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData) {
    auto* dialog = static_cast<Dlg*>(object);
    if (dialog == nullptr) {
        return MetaOpResult_Error;
    }
    int32_t result = Meta::DefaultObjectStateChecksum(object, description, member, userData);
    MetaClassDescription* folderClass = GetMetaClassDescription<DlgFolder>();
    for (int32_t index = 0; index < dialog->GetNumFolders(); ++index) {
        if (DlgFolder* folder = dialog->GetFolder(index)) {
            if (Meta::PerformOperation(folder, folderClass, nullptr, MetaOperation_ObjectState, userData) !=
                MetaOpResult_Succeed) {
                result = MetaOpResult_Error;
            }
        }
    }
    for (int32_t index = 0; index < dialog->GetNumNodes(); ++index) {
        DlgNode* node = dialog->GetNode(index);
        if (Meta::DefaultObjectStateChecksum(node->GetMetaObjectPointer(),
                                             node->GetObjectMetaClassDescription(), nullptr,
                                             userData) != MetaOpResult_Succeed) {
            result = MetaOpResult_Error;
        }
    }
    return result;
}

// A null object counts as success here, since there is simply nothing to collect. The results of
// the visits are not looked at. Nodes are visited before folders, which matters to a caller that
// relies on the order of what it collects.
int32_t Dlg::MetaCollectTyped(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                              void* userData) {
    auto* dialog = static_cast<Dlg*>(object);
    if (dialog == nullptr) {
        return MetaOpResult_Succeed;
    }
    ObjectCollector::MetaCollectObjectsOfType(object, description, member, userData);
    for (int32_t index = 0; index < dialog->GetNumNodes(); ++index) {
        if (DlgNode* node = dialog->GetNode(index)) {
            // The node's own class is passed rather than DlgNode, so the collector sees the
            // concrete kind.
            ObjectCollector::Visit(node->GetMetaObjectPointer(), node->GetObjectMetaClassDescription(),
                                   userData);
        }
    }
    MetaClassDescription* folderClass = GetMetaClassDescription<DlgFolder>();
    for (int32_t index = 0; index < dialog->GetNumFolders(); ++index) {
        if (DlgFolder* folder = dialog->GetFolder(index)) {
            ObjectCollector::Visit(folder, folderClass, userData);
        }
    }
    return MetaOpResult_Succeed;
}

// Only the nodes are asked for their handles; the dialog's own handles are not visited here.
int32_t Dlg::MetaVisitHandles(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* dialog = static_cast<Dlg*>(object);
    if (dialog == nullptr) {
        return MetaOpResult_Error;
    }
    for (int32_t index = 0; index < dialog->GetNumNodes(); ++index) {
        DlgNode* node = dialog->GetNode(index);
        MetaClassDescription* kind = node->GetObjectMetaClassDescription();
        // A node kind that registers no operation of its own for this is skipped, with no fallback
        // to a default. The result of the visit is ignored, so one node cannot stop the others.
        if (MetaOperation visit =
                MetaClassDescription::GetOperationSpecialization(kind, MetaOperation_VisitResourceHandles)) {
            visit(node->GetMetaObjectPointer(), kind, nullptr, userData);
        }
    }
    return MetaOpResult_Succeed;
}

int32_t Dlg::MetaAddToCache(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    // The record is marked and tied to the language database only after the default operation has
    // accepted the object; on failure both stay untouched.
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    auto* dialog = static_cast<Dlg*>(object);
    auto* record = static_cast<HandleObjectInfo*>(userData);
    // A null record is not an error: the success of the default operation stands and only the
    // extra steps are left out.
    if (dialog != nullptr && record != nullptr) {
        record->SetMarkedFlag(true);
        dialog->mLangDB.SetOwnerRecord(record);
    }
    return MetaOpResult_Succeed;
}

// The member list decides what the default walk stores, so adding, removing or reordering entries
// can change the stored form. Folders, nodes, mhLangDB and mhRuntimeData are absent from it, which
// is why the operations above deal with them by hand.
void Dlg::DescribeMeta(MetaClassBuilder<Dlg>& meta) {
    meta.Extension("dlog")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &Dlg::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &Dlg::MetaSecondPass>()
        .Operation<MetaOperation_SetObjectName, &Dlg::MetaSetName>()
        .Operation<MetaOperation_ObjectState, &Dlg::MetaObjectState>()
        .Operation<MetaOperation_VisitResourceHandles, &Dlg::MetaVisitHandles>()
        .Operation<MetaOperation_Save, &Meta::DefaultSave>()
        .Operation<MetaOperation_AddToCache, &Dlg::MetaAddToCache>()
        .Operation<MetaOperation_CollectTyped, &Dlg::MetaCollectTyped>()
        .Operation<MetaOperation_FinishCreatedObject, &Meta::SucceedWithoutEffect>()
        .Base<DlgObjIDOwner>()
        .Member<&Dlg::mName>("mName")
        .Member<&Dlg::mVersion>("mVersion")
        .Member<&Dlg::mDefFolderID>("mDefFolderID")
        .Member<&Dlg::mLangDB>("mLangDB")
        .Member<&Dlg::mProjectID>("mProjectID")
        .Member<&Dlg::mResourceLocationID>("mResourceLocationID")
        .Member<&Dlg::mChronology>("mChronology")
        .Member<&Dlg::mFlags>("mFlags")
        .Member<&Dlg::mDependencies>("mDependencies")
        .Member<&Dlg::mProdReportProps>("mProdReportProps")
        .Member<&Dlg::mJiraRecordManager>("mJiraRecordManager")
        .Member<&Dlg::mbHasToolOnlyData>("mbHasToolOnlyData");
}
