// The script functions of the account, cloud and analytics services. This engine reaches no
// such service: each function takes the scripts' arguments and answers as a client without a
// network service would, so that the scripts' offline paths run. The one asynchronous answer,
// the credential upload, arrives as a real failure would: a call of the named global function
// in the next script update with false and "Networking Disabled". The cloud mount functions
// scan the game folders again, so that content placed there by other means becomes visible.
//
// Functions marked "kept" leave their arguments on the stack and add their result after them.
#include "GameEngine/ResourceFramer/ResourceFramer.h"
#include "GameEngine/Script/DeferredScriptCall.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include "lua.h"

namespace {

constexpr const char* kUploadFailure = "Networking Disabled";

int NoNetworkResult(const ScriptArguments& args) {
    args.Clear();
    return 0;
}

int BooleanResult(const ScriptArguments& args, bool value) {
    args.Clear();
    return args.PushBool(value);
}

int EmptyTableResult(const ScriptArguments& args) {
    args.Clear();
    lua_newtable(args.State());
    return 1;
}

// The arguments, then nil.
int KeptNilResult(const ScriptArguments& args) {
    if (!args.Room(1)) {
        return args.Count();
    }
    lua_pushnil(args.State());
    return args.Count() + 1;
}

// Scans the game folders again when the resource framer exists.
int MountScanResult(const ScriptArguments& args) {
    args.Clear();
    if (ResourceFramer* framer = ResourceFramer::Get()) {
        framer->MountResourceDescriptions();
    }
    return args.PushBool(false);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPILoadCredentials, "") {
    return NoNetworkResult(args);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPIWriteCredentials, "") {
    return NoNetworkResult(args);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPIAddCredential, "sttb") {
    return NoNetworkResult(args);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPIUpdateCredential, "st") {
    return NoNetworkResult(args);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPIClearCredential, "s") {
    return NoNetworkResult(args);
}

// The upload fails the way a real one would without a network: the named global function is
// called in the next script update (skipped there when the name names no function).
ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPIUploadCredentials, "s") {
    if (!args.Has(1)) {
        return NoNetworkResult(args);
    }
    const String name = args.Text(1);
    args.Clear();
    auto* call = new DeferredScriptCall(name);
    call->Add(false);
    call->Add(String(kUploadFailure));
    ScriptManager::QueueDeferredCall(call);
    return 0;
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPIGetCredentialList, "") {
    return EmptyTableResult(args);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPIGetCredential, "s") {
    return EmptyTableResult(args);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPISetCustomerCohort, "s") {
    return NoNetworkResult(args);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPIGetCVGAccountURLToken, "") {
    return KeptNilResult(args);
}

// No request is made; the answer is the one a sent request gives.
ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPIPerformServicesGetRequest, "ss") {
    return BooleanResult(args, true);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPICloudSyncUserData, "stsbbbsss") {
    return BooleanResult(args, false);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPICloudSyncProcessLocation, "sbs") {
    return NoNetworkResult(args);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPICloudSyncResolveLocationConflict, "sbs") {
    return BooleanResult(args, false);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPICloudSyncContent, "sbss") {
    return BooleanResult(args, false);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPICloudGetPatchPath, "") {
    return KeptNilResult(args);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPICloudCancelAll, "") {
    return NoNetworkResult(args);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPICloudCheckLocalSize, "s") {
    args.Clear();
    return args.PushNumber(0.0);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkCloudErase, "s") {
    return NoNetworkResult(args);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPICloudMountContent, "s") {
    return MountScanResult(args);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkAPICloudMountAllContent, "") {
    return MountScanResult(args);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, NetworkResourceUploadJSON, "") {
    return NoNetworkResult(args);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, GameAnalytics_SendEventImmediately, "") {
    return NoNetworkResult(args);
}

ENGINE_SCRIPT_API(NetworkServicesAndCloudStorage, DbgListCloudData, "") {
    return NoNetworkResult(args);
}

} // namespace
