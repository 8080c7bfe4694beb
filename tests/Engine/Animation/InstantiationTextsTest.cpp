// The animated-value templates for symbols, texts and script enumerations: every member, the key
// arrays and the descriptions, so that rarely used members still compile and the other test files
// need not compile them (see AnimatedValueInstances.h).
#include "AnimatedValueInstances.h"

template class KeyframedValue<Symbol>;
template class KeyframedValue<String>;
template class KeyframedValue<ScriptEnum>;
template class SingleValue<Symbol>;
template class SingleValue<String>;
template class SingleValue<ScriptEnum>;

template class DCArray<KeyframedValue<Symbol>::Sample>;
template class DCArray<KeyframedValue<String>::Sample>;
template class DCArray<KeyframedValue<ScriptEnum>::Sample>;

template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Symbol>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<String>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<ScriptEnum>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<Symbol>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<String>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<ScriptEnum>>();
