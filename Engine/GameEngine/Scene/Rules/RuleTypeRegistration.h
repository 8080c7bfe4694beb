// RegisterRuleTypes: the start-up registration of the reflected types of rules: the logic
// group with its item and the containers that hold them, the rule, the "rules" resource with
// its handle and the array and list of those handles, and the map that holds a resource's
// rules. Run by the scene types' registration (RegisterSceneTypes), on the main thread; the
// getters build any of them on first use as well.
#pragma once

void RegisterRuleTypes();
