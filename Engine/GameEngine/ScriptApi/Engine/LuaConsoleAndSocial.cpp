// The script functions of console platforms and of a social network that the game's scripts
// carry for every platform. Here each is a constant answer or a forward to the platform object,
// so scripts written for any platform run unchanged. Sign-in requests, the achievements overlay
// and the achievement table are wait-style calls of the platform object, which the desktop
// answers at once; rich presence and the achievement table go to the store platforms through
// the platform object, which answer as "none running" while no store runs.
#include "CVPlatform.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/AchievementTable.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

namespace {

int NothingToDo(const ScriptArguments& args) {
    args.Clear();
    return 0;
}

int Answer(const ScriptArguments& args, bool answer) {
    args.Clear();
    return args.PushBool(answer);
}

int AnswerNil(const ScriptArguments& args) {
    args.Clear();
    return args.PushNil();
}

// --- Forwards to the platform object ---

// Wait-style calls: they yield only when the platform made the calling script thread wait (the
// desktop's operations answer at once).
int RequestSignIn(const ScriptArguments& args, bool showUI) {
    lua_State* const state = args.State();
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->RequestSignIn(showUI);
    }
    return FinishWaitStyleCall(state, ScriptManager::GetCurrentScriptThread(state), 0);
}

ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, StartPlayingGame, "") {
    return RequestSignIn(args, true);
}

ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, StopPlayingGame, "") {
    return RequestSignIn(args, false);
}

ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, ShowAchievementsUI, "") {
    lua_State* const state = args.State();
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->OpenAchievementUI();
    }
    return FinishWaitStyleCall(state, ScriptManager::GetCurrentScriptThread(state), 0);
}

// The achievement table of the first running store client; nil with none. Like
// PlatformGetAchievements it yields when the platform told the calling thread to wait.
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, GetAchievements, "") {
    args.Clear();
    return AnswerAchievements(args, {});
}

// The name goes to the platform as given (an empty one too, as PlatformUnlockAchievement hands
// it on): what a store client makes of it is the client's.
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, WriteAchievement, "s") {
    const String name = args.Text(1);
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->UnlockAchievement(name);
    }
    return 0;
}

ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, SetRichPresenceGameState, "s") {
    const String value = args.Text(1);
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->SetUserContext(String("GameState"), value);
    }
    return 0;
}

// Opens a store offer on platforms that have a marketplace. The offer text is read with one or
// two arguments (the optional number is read and not used) and empty otherwise; the platform
// object decides what to show, and this platform has no marketplace.
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, ShowMarketplaceUI, "sn") {
    const String offer = args.Count() == 1 || args.Count() == 2 ? args.Text(1) : String();
    args.Clear();
    if (CVPlatform* platform = CVPlatform::Get()) {
        platform->ShowMarketplace(offer);
    }
    return 0;
}

bool UserSpaceAvailable() {
    CVPlatform* platform = CVPlatform::Get();
    return platform == nullptr || platform->IsUserSpaceAvailable();
}

ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, IsStorageSelected, "") {
    return Answer(args, UserSpaceAvailable());
}

ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, GetPrefsLoaded, "") {
    return Answer(args, UserSpaceAvailable());
}

ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, IsUserSignedIn, "") {
    CVPlatform* platform = CVPlatform::Get();
    return Answer(args, platform == nullptr || platform->IsUserSignedIn());
}

// --- Constants ---

ENGINE_SCRIPT_API(SocialNetworkLogin, FacebookEnabled, "") {
    return Answer(args, false);
}

ENGINE_SCRIPT_API(SocialNetworkLogin, FacebookSetAppId, "s") {
    return NothingToDo(args);
}

ENGINE_SCRIPT_API(SocialNetworkLogin, FacebookSetPermissions, "s") {
    return NothingToDo(args);
}

// These keep the caller's arguments and add false.
int KeepAndAnswerFalse(const ScriptArguments& args) {
    if (!args.Room(1)) {
        return args.Count();
    }
    args.PushBool(false);
    return args.Count() + 1;
}

ENGINE_SCRIPT_API(SocialNetworkLogin, FacebookRequestAccessToken, "") {
    return KeepAndAnswerFalse(args);
}

ENGINE_SCRIPT_API(SocialNetworkLogin, FacebookGetAccessToken, "") {
    return KeepAndAnswerFalse(args);
}

ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, SetMessagesWhileLoading, "") {
    return NothingToDo(args);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, SetContentName, "") {
    return NothingToDo(args);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, SetContentSize, "") {
    return NothingToDo(args);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, StorageDeviceErrorOnRemoval, "") {
    return NothingToDo(args);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, ShowStorageDeviceSelectionUI, "") {
    return NothingToDo(args);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, ShowSignInUI, "") {
    return NothingToDo(args);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, SetNotifyPositionUI, "") {
    return NothingToDo(args);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, WriteGamerPicture, "") {
    return NothingToDo(args);
}

ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, IsUserOnline, "") {
    return Answer(args, true);
}

ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, GetConnectionStatus, "") {
    args.Clear();
    return args.PushText(String("Connected"));
}

ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, GetCurrentUserXUID, "") {
    args.Clear();
    return args.PushText(String());
}

ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, IsSaveGameCorrupt, "") {
    return Answer(args, false);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, IsSystemUIShowing, "") {
    return Answer(args, false);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, GameRelaunched, "") {
    return Answer(args, false);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, ShowSystemMessageUI, "") {
    return Answer(args, false);
}

// --- Statistics, achievements, profile and friends: nothing to update, nothing to get ---

ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, UpdateStatsAndWait, "") {
    return NothingToDo(args);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, UpdateAchievementsAndWait, "") {
    return NothingToDo(args);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, UpdateProfileAndWait, "") {
    return NothingToDo(args);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, UpdateFriendsAndWait, "nn") {
    return NothingToDo(args);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, UpdateStatInt64, "sssn") {
    return NothingToDo(args);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, GetStats, "") {
    return AnswerNil(args);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, GetStatsMeta, "") {
    return AnswerNil(args);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, GetProfile, "") {
    return AnswerNil(args);
}
ENGINE_SCRIPT_API(ConsoleStyleUserAchievementAndStorageServices, GetFriends, "") {
    return AnswerNil(args);
}

} // namespace
