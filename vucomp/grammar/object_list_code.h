// The object file's lists that declarations build: datapool
// configurations (with their flag conflicts and recorded columns), cookie
// caches, the server list and sync points.
#pragma once

#include <cstdint>

// Datapool flags as the grammar carries them: one code per flag keyword.
enum DatapoolFlagCode : int32_t {
    DP_FLAG_SHARED,
    DP_FLAG_PRIVATE,
    DP_FLAG_WRAP,
    DP_FLAG_NOWRAP,
    DP_FLAG_RANDOM,
    DP_FLAG_SEQUENTIAL,
    DP_FLAG_SHUFFLE,
    DP_FLAG_OVERRIDE,
    DP_FLAG_EXCLUDE,
    DP_FLAG_PERSISTENT,
    DP_FLAG_CODE_COUNT
};
enum DatapoolDirective : int32_t { DP_DIRECTIVE_INCLUDE, DP_DIRECTIVE_EXCLUDE, DP_DIRECTIVE_OVERRIDE };
enum ColumnValueKind : int32_t { COLUMN_NO_VALUE, COLUMN_LITERAL, COLUMN_VARIABLE };

// The object-file flag word of a flag code, as an integer constant index
// (a flag keyword used as a number).
int32_t datapool_flag_constant(int32_t code);

// A configuration's flags: the empty list starts a new configuration;
// each flag is checked against those before it (error 13).
int32_t begin_datapool_config();
int32_t add_datapool_flag(int32_t flags, int32_t code);
void add_datapool_column(int32_t directive, int32_t name_text, int32_t type_text, int32_t value_kind, int32_t value);
void end_datapool_config(int32_t name_text, int32_t flags);

// secure_text -1: not given.
void add_cookie(int32_t name, int32_t value, int32_t third, int32_t fourth, int32_t secure_text);
void end_cookie_cache();

void add_server_label(int32_t label_text, int32_t value_text);
// 203 and the sync point's number; its name goes to the sync-point list.
void emit_sync_point(int32_t name_text);

void reset_object_list_code();
