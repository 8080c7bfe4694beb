/*
 * Describes the chore recording settings to reflection: a flag table gives each listed option its
 * bit and display name, and DescribeMeta registers the flags member with that table before the
 * chores, names and agents.
 */
#include "GameEngine/Chore/ChorecorderParameters.h"

#include "GameEngine/Chore/Chore.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaMemberDescription.h"

namespace {

// The position in this table says nothing about the bit: 0x80000 stands between 0x8 and 0x10, so
// an entry is identified by its value and not by its index.
constexpr MetaFlagValue kRecordingFlagNames[] = {
    {"Select Agents to Chorecord", 0x1},
    {"Create New Cut", 0x2},
    {"Record Camera", 0x4},
    {"Split Anims At Camera Cuts", 0x8},
    {"Split Anims At Guides", 0x80000},
    {"Check in files", 0x10},
    {"Make Jira Polish Task", 0x20},
    {"Edit Jira Polish Task", 0x100000},
    {"Dynamics Only", 0x40},
    {"Add Camera Anims to Chore", 0x80},
    {"Add Anims To Chore", 0x100},
    {"Set new cut as Master", 0x200},
    {"Extend time keys to the start and end of each block", 0x400},
    {"Only record visible agents (for each cut)", 0x800},
    {"Treat agents as visible if they are only visible in a shadow view", 0x1000},
    {"Show all chore agents in selection list", 0x2000},
    {"Skip recording inverse kinematics", 0x4000},
    {"Include All Except Dynamics", 0x8000},
    {"Auto Select Agents", 0x10000},
    {"Unity Export", 0x20000},
    {"Unity Export As", 0x200000},
    {"Unity Maya Export", 0x40000},
    {"Dynamics Hair Only", 0x800000},
    {"Add Anims to Both Chore and New Cut", 0x1000000},
    {"Resource Out Facial Animation", 0x2000000},
    {"Allow phoneme animation", 0x4000000},
    {"Allow look-At animation", 0x8000000},
};
// A name added or removed stops the build until the count here is changed with it.
static_assert(sizeof(kRecordingFlagNames) / sizeof(kRecordingFlagNames[0]) == 27);

} // namespace

void ChorecorderParameters::DescribeMeta(MetaClassBuilder<ChorecorderParameters>& meta) {
    meta.DefaultObjectFunctions();
    FlagsMember<&ChorecorderParameters::mFlags>(meta, "mFlags", kRecordingFlagNames,
                                                MetaMemberFlag_FlagValues);
    // The two chore handles and the agent set carry the dialog flag; the three strings are
    // registered with no flags of their own.
    meta.Member<&ChorecorderParameters::mhDialogChore>("mhDialogChore", MetaMemberFlag_DialogMember)
        .Member<&ChorecorderParameters::mhCutChore>("mhCutChore", MetaMemberFlag_DialogMember)
        .Member<&ChorecorderParameters::mNewCutName>("mNewCutName")
        .Member<&ChorecorderParameters::mCameraAgentToUse>("mCameraAgentToUse")
        .Member<&ChorecorderParameters::mAgentsToChorecord>("mAgentsToChorecord", MetaMemberFlag_DialogMember)
        .Member<&ChorecorderParameters::mChorecordingName>("mChorecordingName");
}
