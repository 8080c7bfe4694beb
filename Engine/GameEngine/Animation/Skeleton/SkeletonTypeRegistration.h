// Start-up registration of the skeleton code: the descriptions of the skeleton instance and
// its records, the skeleton module's agent set-up (slot eSlot_Skeleton of the module registry),
// the animation manager's skeleton consumer (values of kinds 3, 8 and 9, controller removal,
// the skeleton step of the manager's update) and the joint query of location anchors. Main
// thread, start-up step 9, after the animation types.
#pragma once

void RegisterSkeletonTypes();
