// The network-service script functions answer as a client without a service: the upload's
// failure reaches the named function in the next script update, the "kept" functions give
// their arguments back, and the rest answer their fixed values.
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"
#include "GameEngine/ResourceFramer/ResourceFramer.h"
#include "ResourceDirectory.h"

#include <filesystem>
#include <string>

namespace lua_network_api_test {

// Calls the network functions from Lua and compares what comes back as text: the fixture's Call
// renders each returned value as type:value and joins several with a bar, so one string shows
// their number, types and contents. Callbacks are observed through Lua globals, and they run when
// the test itself runs the deferred calls. The mounting functions are also checked by their effect
// on the ResourceFramer's pending list.
class LuaNetworkApiTest : public script_api_test::ScriptApiFixture {};

TEST_F(LuaNetworkApiTest, TheUploadFailsInTheNextUpdate) {
    // Each callback appends its arguments to one global string, so the number of callbacks, their
    // order and their arguments are all visible in a single comparison.
    Call("calls = '' function OnUploaded(ok, why) calls = calls .. tostring(ok) .. ':' .. why .. ';' end");
    EXPECT_EQ(Call("NetworkAPIUploadCredentials('OnUploaded') return calls"), "string:");
    // A function value, a missing name, an empty one and one that names no function run nothing.
    Call("NetworkAPIUploadCredentials(OnUploaded) NetworkAPIUploadCredentials() "
         "NetworkAPIUploadCredentials('') NetworkAPIUploadCredentials('NoSuchFunction')");
    // A single run delivers the one valid request. Had any of the four malformed calls queued
    // something, a second entry would follow in the string.
    ScriptManager::RunDeferredCalls(mpState);
    EXPECT_EQ(Call("return calls"), "string:false:Networking Disabled;");
    // A second run adds nothing, so a queued failure is delivered once and then gone.
    ScriptManager::RunDeferredCalls(mpState);
    EXPECT_EQ(Call("return calls"), "string:false:Networking Disabled;");
}

TEST_F(LuaNetworkApiTest, FixedAnswers) {
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    // next(t) gives nil for an empty table, and select('#', ...) counts the returned values, so
    // number:0 tells a function that returns nothing from one that returns nil.
    const Case cases[] = {
        {"return NetworkAPIGetCVGAccountURLToken(1, 'a')", "number:1 | string:a | nil:"},
        {"return NetworkAPICloudGetPatchPath()", "nil:"},
        {"local t = NetworkAPIGetCredential('any') return type(t), next(t)", "string:table | nil:"},
        {"local t = NetworkAPIGetCredentialList() return type(t), next(t)", "string:table | nil:"},
        {"return NetworkAPIPerformServicesGetRequest('/a', 'b=c')", "boolean:true"},
        {"return NetworkAPICloudSyncUserData('n', {'a'}, 'x', true, false, true, 'a', 'b', 'c')",
         "boolean:false"},
        {"return NetworkAPICloudSyncResolveLocationConflict('n', true, 'x')", "boolean:false"},
        {"return NetworkAPICloudSyncContent('n', true, 'x')", "boolean:false"},
        {"return NetworkAPICloudCheckLocalSize('n')", "number:0"},
        {"return NetworkAPICloudMountContent('n'), NetworkAPICloudMountAllContent()",
         "boolean:false | boolean:false"},
        {"return select('#', NetworkAPIAddCredential('n', {a = 'b'}, {{}}, true))", "number:0"},
        {"return select('#', GameAnalytics_SendEventImmediately({}, 1))", "number:0"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

TEST_F(LuaNetworkApiTest, MountingCloudContentScansTheGameFoldersAgain) {
    ResourceFramer::Create();
    ResourceFramer* framer = ResourceFramer::Get();
    ASSERT_NE(framer, nullptr);
    for (const char* call : {"NetworkAPICloudMountContent('any')", "NetworkAPICloudMountAllContent()"}) {
        const std::filesystem::path folder = mFolder / "content";
        std::filesystem::create_directories(folder);
        framer->AddDirectory(ResourceDirectory::FindOrCreate(String((folder.string() + "/").c_str()), false));
        // Without a pending folder the check after the call would pass even if the call did
        // nothing. The second pass adds the same folder again for the same reason.
        ASSERT_EQ(framer->GetPendingDirectories().size(), 1u);
        // A run empties the pending list.
        EXPECT_EQ(Call(std::string("return ") + call), "boolean:false") << call;
        EXPECT_TRUE(framer->GetPendingDirectories().empty()) << call;
    }
    ResourceFramer::Destroy();
}

} // namespace lua_network_api_test
