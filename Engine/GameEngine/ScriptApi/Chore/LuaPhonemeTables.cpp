// The phoneme table function for scripts: PhonemeTableAddAnimation(table, phoneme, resource)
// makes the table's entry of the phoneme (a name; found or added) show the resource: an
// animation or a chore. Nothing changes when the table or the resource does not load, or when
// the resource is of another class. It returns nothing. (Its group is the languages' group.)
#include "Core/Symbol.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/LipSync/PhonemeTable.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

ENGINE_SCRIPT_API(Languages, PhonemeTableAddAnimation, "OkO") {
    const HandleBase tableHandle = args.Resource(1, GetMetaClassDescription<PhonemeTable>());
    const Symbol phoneme = args.Key(2);
    const HandleBase resource = args.AnyResource(3);
    args.Clear();
    auto* table = tableHandle.IsEmpty() || !tableHandle.EnsureLoaded()
                      ? nullptr
                      : static_cast<PhonemeTable*>(tableHandle.GetObject());
    if (table == nullptr || resource.IsEmpty() || !resource.EnsureLoaded()) {
        return 0;
    }
    MetaClassDescription* type = resource.GetTypeDescription();
    if (type == GetMetaClassDescription<Animation>()) {
        table->SetPhonemeAnimation(phoneme, Handle<Animation>(resource));
    } else if (type == GetMetaClassDescription<Chore>()) {
        table->SetPhonemeChore(phoneme, Handle<Chore>(resource));
    }
    return 0;
}
