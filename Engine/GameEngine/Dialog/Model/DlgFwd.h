// The dialog-tree resource class by name only, for code that holds Handle<Dlg> members without
// needing the class itself (the language records). Code that builds the description of
// Handle<Dlg> includes GameEngine/Dialog/Model/Dlg.h.
#pragma once

#include "Meta/Reflection/TypeName.h"

class Dlg;
ENGINE_TYPE_NAME(Dlg);
