// The base holder's destructor, out of line so that its virtual table has one home.
#include "Meta/ComputedValue.h"

ComputedValueBase::~ComputedValueBase() = default;
