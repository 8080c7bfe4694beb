// Resource classes that language records and dialog trees name by handle but whose owners are
// other subsystems: Chore ("chore") is the chores' own class, Animation ("anm") its playback's,
// K4Texture ("d3dtx") the render library's and Dlg ("dlog") the dialog-tree model's. This header
// gathers them for the code that only names them.
#pragma once

#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Chore/Chore.h"
#include "Render/Device/K4Texture.h"
