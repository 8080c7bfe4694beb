// RegisterStyleTypes: the start-up registration of the style idle types (the Style module object,
// the fade record riding on style idle controllers) and the hooks the style idles install: the
// set-up of the style module ("module_style.prop"), the animation manager's style consumer (values
// flagged as style values take the slot keys they animate) and its notice of a finished
// controller (the keys it drove are let go; a chore that asks for it lets the style idles go),
// the clearing of every palette class status when the scenes close or switch, and the finder
// through which a style idle transition reaches its agent's style idle manager. Run once per
// engine start on the main thread, with the acting types.
#pragma once

void RegisterStyleTypes();
