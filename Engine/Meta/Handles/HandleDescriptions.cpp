// The description of the untyped handle.
#include "Meta/Handles/HandleDescriptions.h"

// With no resource class T to pass in, the Base variants find the class at run time, from the type
// hash in the stream or the text's extension. For the same reason no resource class or computed
// value is registered.
void MetaClassFiller<HandleBase>::Fill(MetaClassBuilder<HandleBase>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &HandleMeta::BaseSerialize>()
        .Operation<MetaOperation_ConvertFrom, &HandleMeta::BaseConvertFrom>()
        .Operation<MetaOperation_ObjectState, &HandleMeta::ObjectState>()
        .Operation<MetaOperation_LoadAndLockResources, &HandleMeta::LoadAndLockResources>()
        .Operation<MetaOperation_GetObjectName, &HandleMeta::GetObjectName>()
        .Operation<MetaOperation_Equivalence, &HandleMeta::Equivalence>()
        .Operation<MetaOperation_FromString, &HandleMeta::BaseFromString>()
        .Operation<MetaOperation_RequestPreload, &HandleMeta::RequestPreload>();
}
