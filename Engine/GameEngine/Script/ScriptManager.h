// ScriptManager: the engine's one Lua 5.2 state and everything that runs code in it. It builds
// the state (on the script heap, with some standard functions replaced), runs the project, boot
// and preference scripts, loads enciphered script chunks through the resource locations, drives
// the per-frame script work (budgeted garbage collection, the boot script, script threads) and
// offers the calls through which engine code runs script code. The operations are free functions
// over process-wide data; the members are implemented in several files, one per concern, named
// at each group below.
//
// Policy the whole runtime keeps:
// - Script errors are silent: every call into scripts is protected; error values are dropped,
//   never logged or shown. `error` returns normally, `print` does nothing and
//   `debug.traceback` returns "".
// - A call the engine makes into a script runs as a script thread (a coroutine), so a callback
//   that waits simply continues in later frames; an error ends only that thread.
// - Only enciphered chunks load from resources; text that arrives in memory (CompileBuffer,
//   ExecuteString, and the scripts' own load and loadstring) compiles as source text only,
//   never as a compiled chunk.
//
// Lifetime: no state before the first Initialize and between a Shutdown and the next set-up;
// Update builds one when none exists. Registry references, metatables, threads and delegates
// belong to the state that made them; the script heap, the agent set-up callback array's
// storage, the current script name and the engine's random generator survive a rebuild.
//
// Threads: main thread only. Other threads reach scripts through main-thread actions.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>
#include <span>
#include <vector>

struct lua_State;
class Agent;
class Scene;
class Blowfish;
class Callbacks;
class DeferredScriptCall;
class HandleBase;
class InputAgent;
class MetaClassDescription;
class PlaybackController;
class PropertySet;
class ResourceConcreteLocation;
class ScriptObject;
class ScriptThread;
struct Color;
struct Polar;
struct Quaternion;
struct Vector2;
struct Vector3;
template <typename T>
class Handle;
template <class T>
class Ptr;
template <typename T>
struct TRange;

// One engine value handed to a script: a pointer to it and its description. The value must
// live until the call it is passed to returns.
struct ScriptArgument {
    const void* mpValue = nullptr;
    MetaClassDescription* mpClass = nullptr;

    template <typename T>
    static ScriptArgument Of(const T& value) {
        return ScriptArgument{&value, GetMetaClassDescription<T>()};
    }
};

class ScriptManager {
public:
    ScriptManager() = delete;

    // The engine-preference keys naming the two start-up scripts (known only by their hash).
    static constexpr uint64_t kPreferenceScriptAKey = 0xA4EBBB1313B96C69ull;
    static constexpr uint64_t kPreferenceScriptBKey = 0xAF655D905717F5C9ull;

    // ========================== The state (ScriptManager.cpp) ==========================
    // Shuts any state down and builds a new one; runs preference script A and then B when asked.
    // Asked while script code runs, it only asks for the shut-down below: the next Update
    // closes the state and builds the new one.
    static void Initialize(bool runPreferenceScriptB, bool runPreferenceScriptA);
    // Releases everything that holds script references and closes the state. Harmless without
    // a state, and when called twice. Asked while script code runs (a script calls something
    // that ends here), the state is not closed under it: the shut-down waits for the start of
    // the next Update, and the script runs on until it returns or yields. A shut-down asked
    // during one (a script run by it) adds nothing.
    static void Shutdown();
    static bool IsInitialized();
    // Whether script code is running: a script thread is being resumed, or a function runs on
    // the state's main stack (a protected call, a finalizer).
    static bool IsScriptRunning();
    // Whether a shut-down asked for while scripts ran waits for the next Update.
    static bool IsShutdownPending();
    static lua_State* GetState();
    // The coroutine of the script thread being resumed, or null outside a resume.
    static lua_State* GetCurrentThreadState();

    // The boot script the next Update rebuilds the state around; loadedFromSave becomes the
    // global `loaded` of that state.
    static void SetBootScript(const String& name, bool loadedFromSave);
    static const String& GetBootScript();
    // The per-frame entry: a pending shut-down, budgeted collection, deferred calls, the boot
    // script (or a state when none exists), then the script threads. frameTime is not used.
    // Reached while script code runs, the shut-down and the rebuild wait for the next frame.
    static void Update(float frameTime);

    // Loads and runs a script; true when both succeeded. As a boot script it also records the
    // script's OnSetupAgent (or -1) among the agent set-up callbacks and becomes the current
    // script name.
    static bool RunScriptFile(const String& path, bool asBootScript);
    // Runs "_project.lua"; failures are silent.
    static void RunProjectScript();
    // Run the start-up scripts the engine preferences name, when a location holds them. B
    // first makes the preferred language current (whether or not a script is named).
    static void RunPreferenceScriptA();
    static void RunPreferenceScriptB();

    static const String& GetCurrentScriptName();
    static void SetCurrentScriptName(const String& name);
    // Registry references of the agent set-up callbacks, in order; -1 marks an empty entry.
    static const std::vector<int32_t>& GetAgentSetupCallbacks();
    // Appends a registry reference (-1 for none) to the agent set-up callbacks; the list owns it.
    static void AddAgentSetupCallback(int32_t ref);
    // Takes the entry at position out of the list (later entries move up) and gives its
    // reference to the caller, who releases it; -1 for a position past the end.
    static int32_t TakeAgentSetupCallback(size_t position);

    // Puts the script services into the hooks of the layers below: the handle-object cache's
    // garbage collection, the asynchronous loader's batch callbacks, the save and load
    // manager's script steps. Start-up calls it once the managers exist.
    static void InstallEngineHooks();

    // =================== Loading scripts (ScriptLoader.cpp) ===================
    // The concrete location that holds the resource a script names by path (a locator address,
    // or an address resolved through the logical locations), and the resource's name there;
    // null when no location holds it. Script functions that open resource files find them
    // the same way.
    static Ptr<ResourceConcreteLocation> FindScriptLocation(const char* path, Symbol& name);
    // Finds path through the resource locations, reads it, accepts it only as an enciphered
    // chunk and compiles it. 0 with the chunk pushed; otherwise a non-zero status (7 for every
    // problem with the file) with an error value pushed. Never raises.
    static int32_t LoadScriptFile(lua_State* state, const char* path);
    // What became of one LoadScriptFile call. A file that deciphers but does not compile is a
    // wrong key when the deciphered bytes are no script (not text, or a compiled chunk whose
    // header is not this interpreter's), and a syntax error otherwise.
    enum class LoadResult : int32_t {
        eLoaded,        // compiled and pushed
        eNotFound,      // no location holds it
        eReadFailed,    // it could not be read whole (or is 2 GiB or more)
        eNotEnciphered, // plain text, a plain compiled chunk or anything else
        eNoKey,         // enciphered, and the engine has no cipher key
        eWrongKey,      // deciphered with the engine's key it is no script
        eSyntaxError,   // source text that does not compile
        eRunFailed,     // loaded, but running it raised an error that stopped it part way
    };
    // Told of every LoadScriptFile call with the path as given, the result and, for a syntax
    // error, the compiler's message (else empty); and, after eLoaded, of an error that stopped
    // a script the engine runs itself (boot, description, project and preference scripts:
    // RunScriptFile and the project and preference runs), with the error value as text. The
    // engine still drops those errors; only the observer hears them. Null (the default) tells
    // nothing. The engine program reports through it; main thread only.
    using LoadObserver = void (*)(const char* path, LoadResult result, const char* detail);
    static void SetLoadObserver(LoadObserver observer);
    static LoadObserver GetLoadObserver();
    // Compiles Lua source text from memory (the text is also the chunk name). True with the
    // function pushed; false with nothing pushed. Compiled chunks are refused.
    static bool CompileBuffer(lua_State* state, const char* text, uint64_t length);
    // The module searcher (the only entry of package.searchers), and the replacements of
    // dofile and loadfile (loadfile's second argument is the chunk's environment).
    static int SearchModule(lua_State* state);
    static int DoFile(lua_State* state);
    static int LoadFile(lua_State* state);
    // Rewrites Lua 5.0 table loops and the 5.0 `arg` table of vararg functions in a source
    // text; true with the converted text pushed, false (nothing pushed) when nothing changed.
    static bool FixupLegacyScriptText(lua_State* state, const char* text, uint64_t length);

    // ============== The enciphered chunk form (ScriptChunkCipher.cpp) ==============
    // A stored script: 4 bytes of kind magic, then the largest multiple of 8 bytes that follows
    // enciphered block by block, then 0 to 7 plain bytes.
    static constexpr uint8_t kCompiledMagic[4] = {0x1B, 'L', 'E', 'n'};
    static constexpr uint8_t kSourceMagic[4] = {0x1B, 'L', 'E', 'o'};
    static constexpr uint8_t kLuaSignature[4] = {0x1B, 'L', 'u', 'a'};
    // In place: ESC "Lua" becomes ESC "LEn", four zero bytes (room left before source text)
    // become ESC "LEo", either enciphered magic stays; then the body is enciphered. False,
    // with the buffer unchanged, for a shorter buffer, another magic, or a key context without
    // a key.
    static bool EncipherChunk(const Blowfish& key, uint8_t* buffer, uint64_t length);
    // The inverse: deciphers the body and turns ESC "LEn" back into ESC "Lua". False, with
    // the buffer unchanged, unless the buffer starts with an enciphered magic and the context
    // has a key.
    static bool DecipherChunk(const Blowfish& key, uint8_t* buffer, uint64_t length);

    // ================= Errors and stack traces (ScriptErrors.cpp) =================
    // Pushes the rich-error metatable ("__cvg_RichError"), creating it on first use.
    static void PushRichErrorMetatable(lua_State* state);
    // Pushes a rich error {message, file, line}.
    static void PushRichError(lua_State* state, const String& message, const String& file, int32_t line);
    // True when the value at index is a rich error; then fills the three outputs. The stack is
    // left as found.
    static bool GetRichError(lua_State* state, int index, String& message, String& file, int32_t& line);
    // "stack trace:\n" and one line per active function of the state.
    static String FormatStackTrace(lua_State* state);
    // The output of the script function Trace: writes nothing.
    static void TraceText(const char* text);
    // The interpreter's short form of a file chunk name ("@path"): the path, or "..." and its
    // last 116 characters when the name is longer than 120 characters.
    static String GetShortSource(const char* chunkName);

    // =============== Calling scripts (ScriptCalls.cpp) ===============
    // Runs the function at index with the values above it as arguments, as a script thread;
    // function and arguments leave the stack, results are dropped, errors end the thread.
    static void CallFunctionAt(lua_State* state, int index);
    // lua_pcall without message handler; a failure pops the error value.
    static bool CallProtected(lua_State* state, int argCount, int resultCount);
    // lua_pcall of the function at index with every value above it, all results kept.
    static bool CallProtectedAt(lua_State* state, int index);
    // Pushes the raw global name (a function or not) and gives its index; true for a function.
    static bool PushGlobalFunction(const String& name, int& index);
    // Calls a global function with no arguments as a script thread; anything else is ignored.
    static void CallGlobalFunction(const String& name);
    // Calls a global function with no arguments as a nested protected call; the state's stack
    // height is unchanged afterwards.
    static void CallGlobalFunctionDirect(const String& name);
    // Runs Lua text on the running script thread (or the global state) and returns what it
    // returned, or yielded first, as texts; one entry "FAILED" for a compile error. A text
    // that yields nothing keeps running as a script thread.
    static DCArray<String> ExecuteString(const String& text);
    // The same with values handed to the text as its `...`, so that callers never paste data
    // into Lua source ("local name, count = ..."). Values are pushed as PushReflectedValue does.
    static DCArray<String> ExecuteString(const String& text, std::span<const ScriptArgument> arguments);
    // The text of a value: strings copied, anything else through luaL_tolstring in a protected
    // call; a failing __tostring or a non-string result gives "".
    static String ToString(lua_State* state, int index);
    static bool IsString(lua_State* state, int index);
    static const char* GetString(lua_State* state, int index);
    static bool IsNil(lua_State* state, int index);

    // Registry references of global functions (0 means none).
    static bool IsFunctionDefined(const String& name);
    static int32_t GetGlobalFunctionRef(const String& name);
    static int32_t GetFunctionRefFromStack(lua_State* state, int index);
    static void ReleaseRegistryRef(int32_t ref);
    static void CallRegistryFunction(int32_t ref);
    static void CallRegistryFunction(int32_t ref, const String& text);
    static void CallRegistryFunction(int32_t ref, const String& text1, const String& text2);

    // The weak-value store: ids for values Lua may still collect. StoreWeak pops the value
    // (nil gives -1); PushWeak pushes nil once the value is collected.
    static int32_t StoreWeak(lua_State* state);
    static void PushWeak(lua_State* state, int32_t id);
    static void ReleaseWeak(lua_State* state, int32_t id);

    // ============ Garbage collection (ScriptGarbageCollection.cpp) ============
    // More than 5,242,879 bytes on the engine heap, or the script heap at least 80% full.
    static bool IsUnderMemoryPressure();
    // Under pressure and more than 1/3 s after the last burst: collector steps for about 1 ms.
    static void StepGarbageCollector();
    // Mode 1: a full collection that also restarts the 1/3 s timer; mode 0: the budgeted step.
    static void CollectGarbage(int32_t mode);
    // The performance-counter reading of the last burst or full collection.
    static uint64_t GetLastCollectTime();

    // ================== Script threads (ScriptThread.cpp) ==================
    // Starts the function at functionIndex (arguments above it) as a new script thread and
    // runs it to its first yield; resultCount values (all for -1) it returned or yielded come
    // back onto state. Null when no thread could be made (state left as it was).
    static ScriptThread* StartThread(lua_State* state, int functionIndex, int resultCount);
    // Compiles text on the global state and starts it with no arguments; null on a compile error.
    static ScriptThread* StartThreadFromText(const String& text);
    // Resumes a suspended thread with the argCount topmost values of callerState.
    static void ResumeThread(lua_State* callerState, ScriptThread* thread, int argCount, int resultCount);
    // The per-frame update: each thread's step, then removal of the stopped ones.
    static void UpdateThreads(lua_State* state);
    // Kills and destroys every thread; with a null state only the records go.
    static void KillAllThreads(lua_State* state);
    // Cuts the thread's handle and registry entries loose (with a state) and deletes the record.
    static void DestroyThread(ScriptThread* thread, lua_State* state);
    // Threads not stopped.
    static int32_t CountRunningThreads();
    // Pause and Unpause of every thread not stopped (diagnostics; the script functions that
    // would reach them do nothing).
    static void PauseAllThreads();
    static void WakeAllThreads();
    // The script thread whose coroutine state is; null for the global state and other coroutines.
    static ScriptThread* GetCurrentScriptThread(lua_State* state);
    // The thread of a thread handle at index; null for anything else.
    static ScriptThread* ToScriptThread(lua_State* state, int index);
    // Pushes the thread's handle {coroutine, thread}, making it on first use.
    static void PushThreadHandle(ScriptThread* thread, lua_State* state);
    // The current thread of state waits for a dialog instance (legacy dialogs, dialog trees);
    // an id of -1 and a state without a current thread do nothing.
    static void WaitOnDialogInstance(lua_State* state, int32_t id);
    static void WaitOnDlgInstance(lua_State* state, int32_t id);
    // The current thread of state waits until the controller reaches its end (its end
    // callbacks run: the end of playback, a kill). Null, or no current thread, does nothing.
    static void WaitOnController(lua_State* state, PlaybackController* controller);
    static void CreateThreadMetatable(lua_State* state);
    static void ReleaseThreadMetatable(lua_State* state);

    // ============== Engine values in scripts (ScriptValues.cpp) ==============
    // Pushes exactly one Lua value for an engine value: numbers, booleans, strings, Symbol and
    // vector values, the table forms of Vector2, Color, Polar and TRange<float>, script objects
    // (containers, resource entries, property sets, classes with a script hook) and class-bound
    // copies of anything else. A null value or class pushes nil. Returns the script object when
    // one was pushed, else null.
    static ScriptObject* PushReflectedValue(lua_State* state, const void* value,
                                            const MetaClassDescription* valueClass);
    // Converts the Lua value at index into out, an object of valueClass the caller constructed;
    // false (out as the caller left it, or partly filled for tables) when it cannot.
    static bool ToReflectedValue(lua_State* state, int index, void* out, MetaClassDescription* valueClass);

    // Symbol values: an 8-byte userdata with "SymbolMetaTable".
    static void PushSymbol(lua_State* state, const Symbol& symbol);
    static bool IsSymbolUserdata(lua_State* state, int index);
    // A string or number hashed from its text, a Symbol value's hash, else the empty Symbol.
    static Symbol ToSymbol(lua_State* state, int index);
    // Dialog ids travel as "dlg_id: <unsigned decimal>". Like every Push function here that
    // answers an int, it answers the number of values pushed (1), never a stack index.
    static int PushDlgID(lua_State* state, uint64_t id);
    static void ToDlgIDOrSymbol(lua_State* state, int index, uint64_t& outId, Symbol& outSymbol);
    // 0..3 give 1..4; anything else 0.
    static int32_t ToEnumFromIndex(lua_State* state, int index);

    // Vector values: a 12-byte userdata (x, y, z) with the "Vector3" metatable.
    static bool IsVectorUserdata(lua_State* state, int index);
    // The three floats of the vector at index; a string, number or table there is first
    // replaced in its slot by a vector value. Null for anything else.
    static float* ToVectorPointer(lua_State* state, int index);
    static int ToVector3(lua_State* state, int index, Vector3& out);
    static int PushVector3(lua_State* state, const Vector3& vector);
    static void ToVector2(lua_State* state, int index, Vector2& out);
    static int PushVector2(lua_State* state, const Vector2& vector);
    static void ToQuaternion(lua_State* state, int index, Quaternion& out);
    static int PushQuaternion(lua_State* state, const Quaternion& quaternion);
    static void ToColor(lua_State* state, int index, Color& out);
    static int PushColor(lua_State* state, const Color& color);
    static void ToPolar(lua_State* state, int index, Polar& out);
    static int PushPolar(lua_State* state, const Polar& polar);
    static void ToRange(lua_State* state, int index, TRange<float>& out);
    static int PushRange(lua_State* state, const TRange<float>& range);

    // Class-bound values: a userdata holding a copy of a value, its metatable the class table.
    static void PushClassMetatable(lua_State* state, MetaClassDescription* valueClass);
    static void PushValueUserdata(lua_State* state, const void* value, MetaClassDescription* valueClass);
    // The class of a class-bound value at index (recognised by its metatable's identity and its
    // size), or null.
    static MetaClassDescription* GetValueUserdataClass(lua_State* state, int index);
    static void* GetValueUserdataPointer(lua_State* state, int index, MetaClassDescription* valueClass);
    // Fills out from the string keys of a table through the class's field setter (LocationInfo).
    static void ReadValueFromTable(lua_State* state, int index, void* out, MetaClassDescription* valueClass);
    static void SetupLocationInfoMetatable(lua_State* state);

    // Property values: pushes the value of key found in the set or its parents, or nil.
    static void PushPropertyValue(lua_State* state, PropertySet* propertySet, const Symbol& key);
    static void PushHandlePropertyValue(lua_State* state, const Handle<PropertySet>& handle,
                                        const Symbol& key);
    // Stores the value at index into an existing key (found in the set or a parent; a parent's
    // key is created in the set itself). Nil, a missing key or a failed conversion change nothing.
    static void SetPropertyValue(lua_State* state, PropertySet* propertySet, const Symbol& key, int index);
    static void SetHandlePropertyValue(lua_State* state, const Handle<PropertySet>& handle, const Symbol& key,
                                       int index);

    // ========== Deferred calls and dialog callbacks (DeferredScriptCall.cpp, ScriptDialogCallbacks.cpp)
    // ========== Appends a call to the queue, which owns it from then on. Any thread.
    static void QueueDeferredCall(DeferredScriptCall* call);
    // Runs every queued call in queue order (calls queued meanwhile from this thread run in the
    // same pass, from other threads wait for the lock and the next frame) and empties the queue.
    static void RunDeferredCalls(lua_State* state);
    // Destroys the queued calls without running them.
    static void ClearDeferredCalls();
    static int32_t GetDeferredCallCount();

    // Dialog-tree node callbacks by node-class index (0..20 the node classes, 22 every class,
    // 23 and 24 the child-set kinds): a global function name, run when a node begins or ends.
    static constexpr int32_t kDlgNodeClassAll = 22;
    static constexpr int32_t kDlgChildChoices = 23;
    static constexpr int32_t kDlgChildConditional = 24;
    static void SetDlgNodeBeginCallback(int32_t classIndex, const String& functionName);
    static void SetDlgNodeEndCallback(int32_t classIndex, const String& functionName);
    // Called by the dialog-tree runtime: runs the class's function and then the every-class
    // one (never for child sets) with the dialog's name, the node's dialog id text and the two
    // numbers as values.
    static void OnDlgNodeBegin(int32_t classIndex, const String& dialogName, uint64_t nodeId, int32_t number1,
                               int32_t number2);
    static void OnDlgNodeEnd(int32_t classIndex, const String& dialogName, uint64_t nodeId, int32_t number1,
                             int32_t number2);
    // The dialog-tree runtime's four event rings (choices available, choices changed, dialog
    // begin, dialog end); null entries for rings that do not exist.
    static void SetDlgEventCallbackLists(Callbacks* choicesAvailable, Callbacks* choicesChanged,
                                         Callbacks* dialogBegin, Callbacks* dialogEnd);
    // Empties the four rings and both node maps (the dialog-tree system shuts down).
    static void ClearDlgCallbacks();
    // Removes the script-function delegates whose reference was released from the four rings.
    static void RemoveDlgEventCallbacks();
    // What Shutdown runs while the state still exists, before the engine-owned script objects
    // go: the dialog-tree runtime clears its callbacks and removes its running dialogs there
    // (their deferred scripts still run). Null: nothing.
    static void SetDlgShutdownHook(void (*hook)());

    // ============== Script objects (ScriptObject.cpp, ScriptMetatables.cpp) ==============
    static ScriptObject* GetScriptObject(void* object, MetaClassDescription* objectClass);
    static ScriptObject* FindScriptObject(const void* object);
    static void DestroyScriptObject(ScriptObject* scriptObject);
    static void PushScriptObjectKey(lua_State* state);
    // A table whose raw "__ScriptObject" is a userdata.
    static bool IsScriptObjectTable(lua_State* state, int index);
    // The script object of a script-object table, or null: only a userdata the engine issued to
    // a live script object counts.
    static ScriptObject* ToScriptObject(lua_State* state, int index, bool quiet = false);
    // The controller a script object at index stands for: a controller's own, or a resource
    // entry whose object is one (loaded on demand). Null for anything else.
    static PlaybackController* ToPlaybackController(lua_State* state, int index);
    // The script object of a handle's resource entry; returns the number of values pushed: 1,
    // or 0 (nothing pushed) for an empty handle.
    static int PushHandleScriptObject(lua_State* state, const HandleBase& handle);
    static int PushHandle(lua_State* state, const HandleBase& handle);
    // As PushHandleScriptObject, but nil (and 0) for an empty handle.
    static int PushHandleObjectInfo(lua_State* state, const HandleBase& handle);
    // A resource named by a string, number or Symbol value (a name without extension gets
    // valueClass's; one with another class's extension gives the empty handle), or the entry a
    // script object stands for when its resource class is valueClass. Nothing is loaded.
    static HandleBase ToHandle(lua_State* state, int index, MetaClassDescription* valueClass);
    // A resource named by an address text (a string or number) or a Symbol value, its class
    // taken from the name's extension, or the entry a script object stands for. A "cvcache"
    // address gives only an entry already in the cache; an address of another scheme than
    // "locator" only a resource its location holds. Nothing is loaded; the empty handle when
    // nothing fits.
    static HandleBase ToResourceHandle(lua_State* state, int index);
    // Calls the function a registry reference holds in the global state with text as its one
    // argument (a plain protected call, results left on the stack; an error value is popped).
    static void CallFunctionWithString(int32_t functionRef, const String& text);
    // Calls the function a registry reference holds with one input event table (code, type, x,
    // y, controller, agent: the scene agent's table or nil, agentName), as a script thread.
    static void CallInputEventFunction(lua_State* state, int32_t functionRef, int32_t code, int32_t type,
                                       float x, float y, InputAgent* agent, int32_t controller);
    // Calls field methodName of the table a registry reference holds with the table itself and
    // one input event table, as a script thread; the stack is left as it was found.
    static void CallInputEventMethod(lua_State* state, int32_t objectRef, const String& methodName,
                                     int32_t code, int32_t type, float x, float y, InputAgent* agent,
                                     int32_t controller);

    // --- Agent, scene and property-set arguments (ScriptConversions.cpp). ---
    // An agent argument: a string, number or Symbol is an agent name looked up in the global
    // agent set; any other value must be the script object of an agent or of an agent's
    // resource record. Null when nothing matches.
    static Agent* GetAgentArgument(lua_State* state, int index);
    // The agent of the script object at index (not counted); null when none.
    static Agent* GetAgentFromScriptObject(lua_State* state, int index);
    // A scene resource argument as a handle (ToHandle with the Scene class), not loaded.
    static Handle<Scene> ToSceneHandle(lua_State* state, int index);
    // The same for a string or Symbol value only; anything else gives the empty handle.
    static Handle<Scene> ToSceneHandleByName(lua_State* state, int index);
    // A scene argument: a name or Symbol (the scene is loaded), a scene's resource record or an
    // agent's script object (its scene); null when the argument yields no scene.
    static Scene* ToScene(lua_State* state, int index);
    // The registry references of the interned "x", "y" and "z".
    static int32_t GetKeyRefX();
    static int32_t GetKeyRefY();
    static int32_t GetKeyRefZ();
    // The text of an argument-type report: always empty (reports are not shown).
    static String GetArgumentDescription(lua_State* state);
    static String GetCurrentArgumentDescription();
    // Script-object records in use, and the number the pool's pages hold.
    static int32_t GetScriptObjectCount();
    static int32_t GetScriptObjectCapacity();

    // The preference (known by its hash) that gives agents' tables "AgentMetaTable".
    static constexpr uint64_t kAgentMetatablePreferenceKey = 0x3712B771A6C6E374ull;

private:
    // Every row of PushReflectedValue and ToReflectedValue; those two take float numbers
    // themselves and call these, kept apart, for everything else.
    [[gnu::noinline]] static ScriptObject* PushReflectedValueRows(lua_State* state, const void* value,
                                                                  const MetaClassDescription* valueClass);
    [[gnu::noinline]] static bool ToReflectedValueRows(lua_State* state, int index, void* out,
                                                       MetaClassDescription* valueClass);
};