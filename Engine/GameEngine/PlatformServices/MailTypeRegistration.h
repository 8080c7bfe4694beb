// RegisterMailTypes: the start-up registration of the mail service's tables, the maps of
// contacts and of authored e-mails by id (values described as the shared, never serialized
// pointer description: a stream holds only the ids). Run by the engine's start-up with the
// other types, on the main thread; the getters build either description on first use as well.
#pragma once

void RegisterMailTypes();
