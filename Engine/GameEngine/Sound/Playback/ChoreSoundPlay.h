// Sounds inside chores: what a chore line whose object is a sound file, an event or a snapshot
// asks of the sound system when its chore starts, and the voice of a language line played on
// its own. A chore line's share of a play request is its control curves, its resource
// properties, its blocks as the time ranges the sound plays in (narrowed by a voice line's
// lead-in and lead-out while voice sync is on), the chore's volumes and its two controllers: the line's own
// and, as the clock the ranges and curves follow, the chore's.
//
// Invariant: a request built here names its chore line and holds a lock on the chore that owns
// it, so the line (its curves, its properties) outlives every playback made from it.
//
// Threads: main thread only.
#pragma once

#include "Core/Ptr.h"
#include "Meta/Reflection/MetaClassDescription.h"

#include <cstdint>

class Agent;
class ChoreResource;
class HandleBase;
class PlaybackController;
struct SoundPlayRequest;

namespace ChoreSoundPlay {

// Fills request (expected fresh) for a chore line playing source: the source's kind from its
// handle; agent as the speaker; controller as the main controller and its parent as the second
// (the parent's parent for a language-record line while voice sync is on); the line and a lock
// on its chore; the line's blocks as {start, end} ranges, a language-record line's narrowed by
// SoundSystem::GetVoiceLeadIn and GetVoiceLeadOut while voice sync is on.
void BuildLineRequest(SoundPlayRequest& request, const HandleBase& source, Agent* agent, ChoreResource* line,
                      PlaybackController* controller);

// Operation 3 (a chore instance sets a line up for an agent; userData is the line's
// ChoreResourceSetupContext) of the three sound classes: each builds the line's request and
// schedules it keeping its ranges. An event line of a language record also names the record's
// voice resource and voice-line id; a snapshot line stops at each range's end. Errors without an
// agent instance, a line or a controller; success without effect while no sound system exists.
int32_t MetaPlayEventLine(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* userData);
int32_t MetaPlaySnapshotLine(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData);
int32_t MetaPlaySoundDataLine(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                              void* userData);

// Installs SoundData's operation 3 (the class belongs to the language code, which plays no sound
// of its own) and the language code's voice hook. Start-up registration; idempotent.
void Install();

// The language code's voice hook: plays voice (a SoundData handle) at once under a new
// controller with contribution below 1 taken as the new controller's; null while no sound
// system exists, the voice does not load or nothing plays.
Ptr<PlaybackController> PlayVoice(const HandleBase& voice, float contribution);

} // namespace ChoreSoundPlay
