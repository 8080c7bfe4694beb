// SaveGame: the record stored as the member "default.save" of a save bundle. It keeps what the
// runtime property sets, which travel beside it as members of the same bundle, cannot: the
// script to run after loading, where the agents stand that moved away from where their scene
// put them, which runtime property sets the bundle holds, and which dynamic patch sets were
// enabled.
//
// The serialized form is the default serialization of the four members in declaration order;
// SaveGame::AgentInfo likewise. The member order of both descriptions is the field order of the
// files and must not change.
//
// Invariant: a new AgentInfo is the identity placement (origin, rotation w = 1), not attached,
// with empty names.
//
// Threads: plain data; the save and load manager uses records on the main thread only.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Set.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h"

class ResourceBundle;

class SaveGame {
public:
    // The placement of one agent that moved away from where its scene put it. The transform
    // is relative to the attachment when mbAttached is set, else the agent node's local one.
    struct AgentInfo {
        Symbol mAgentName;
        // Empty when the agent belongs to no scene.
        Symbol mSceneName;
        Vector3 mPosition;
        Quaternion mQuaternion;
        bool mbAttached = false;
        Symbol mAttachedToAgent;
        // Empty for the attached-to agent's root node.
        Symbol mAttachedToNode;

        static void DescribeMeta(MetaClassBuilder<AgentInfo>& meta);
    };

    // The bundle member name of the record.
    static constexpr const char* kMemberName = "default.save";

    String mLuaDoFile;
    DCArray<AgentInfo> mAgentInfo;
    Set<Symbol> mRuntimePropNames;
    Set<Symbol> mEnabledDynamicSets;

    static void DescribeMeta(MetaClassBuilder<SaveGame>& meta);
    // Builds the descriptions of the record, its element type and the container types the save
    // and load code uses. Safe to run again.
    static void RegisterTypes();
};

// The bundle member of that name and class SaveGame, created with a new, empty record when the
// bundle has none; empty for a bundle without a location of its own and for a member of that
// name of another class.
Handle<SaveGame> GetSaveGameFromBundle(ResourceBundle& bundle, const String& name);

ENGINE_TYPE_NAME(SaveGame);
ENGINE_TYPE_NAME_AS(SaveGame::AgentInfo, "SaveGame::AgentInfo");
