// Message ids: a text "MC_<set>_<subset>_<number>" stands for that catalog
// message wherever a text is expected.
#pragma once

// The catalog text of the id, or the text itself when it is not an id.
const char *resolve_message_id(const char *text);

// The id's identity and text joined by a blank, or the text itself when it
// is not an id. The result is shared and overwritten by the next call.
const char *resolve_message_id_full(const char *text);
