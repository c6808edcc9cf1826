/* The WDL grammar: statements (run parameters, shared variables, multi-valued
   assignments), integer expressions and schedule expressions. The actions
   check and assign parameters, collect the selectors and values of each
   assignment item and build schedule trees; syntax errors recover at "}". */
%code requires {
#include "runmaster/workload/scanner/wdl_scanner.h"
/* The value is a plain pair of words, so the parser may grow its stacks
   (from 200 entries up to 10000) even when compiled as C++. */
#define WDL_YYSTYPE_IS_TRIVIAL 1
}

%code {
#include "runmaster/workload/grammar/grammar_actions.h"
}

%define api.prefix {wdl_yy}
%define api.token.prefix {T_}
%define api.value.type {WdlValue}
%define parse.error simple

%token INT_PARAMETER 258 STRING_PARAMETER 259 ASSIGN 260 TO 261 THRU 262 MVA_OPERAND 263
%token ALL 264 NEW_NAME 265 NAME 266 TASK_NAME 267 JOBCLASS_NAME 268 STRING 269 NUMBER 270
%token SHARED 271 SHARED_VAR 272 SCRIPT_SHARED_VAR 273 DELAY 274 DLB_FREQ 275 DLB_TIME 276
%token PERMUTE 277 ENV_STRING 278 ENV_EMPTY 279 USERLIST_NAME 280 LIST_PARAMETER 281 END 282
%token UNION 283 MASTER 284 delay_ms 285 HOST_USERLIST_NAME 286 SYC 287 EXE 288 ASYNC_EXE 289
%token EVENT 290 DEPENDENCY 291 RANDOM_OR 292 DELAY_FROM_START 293 DELAY_UNTIL_TOD 294 WGT 295
%token TIME 296 REPS 297 TRANSACTOR 298 TSIDX 299 TCIDX 300 TC_START 301 TC_END 302 PRECOND 303
%token PARALLEL 304 PARALLEL_MAX_TC_COV 305 EQUALS 306 FORCE_ASSIGN 307 DOTDOT 308 ELLIPSIS 309
%token PERCENT 310

/* Expressions. */
%left '+' '-'
%left '*' '/' PERCENT
/* Schedules, loosest first: ";", the keyword prefixes, "|", the ":"
   suffixes, and the numeric prefixes (n) and (n, n, n). */
%left ';'
%precedence PREFIX
%left '|'
%precedence ':'
%precedence NUMPREFIX

/* Both resolved by shifting: a string after "Execution_list =" is the
   wrong-typed assignment, and "(" expr ")" in a value list is a
   parenthesised number rather than a group of one value. */
%expect 2

%%

workload
  : %empty
  | workload statement
  | workload error '}'                  { yyerrok; set_wdl_path_mode(false); }
  ;

statement
  : INT_PARAMETER assign_op expr        { assign_int_param($1.symbol, $3.number, $2.number); }
  | INT_PARAMETER assign_op STRING      { report_int_param_given_string($1.symbol, $3.text); }
  | STRING_PARAMETER assign_op STRING   { assign_str_param($1.symbol, $3.text, $2.number); }
  | STRING_PARAMETER assign_op expr     { report_str_param_given_int($1.symbol, $3.number); }
  | LIST_PARAMETER assign_op begin_list_values list_values
                                        { assign_list_param($1.symbol, $2.number); }
  | LIST_PARAMETER assign_op STRING     { report_list_param_given_string($1.symbol, $3.text); }
  | object_name assign_op expr          { workload_error(103, $1.symbol->name, "integer parameter"); }
  | object_name assign_op STRING        { workload_error(103, $1.symbol->name, "string parameter"); }
  | SHARED SCRIPT_SHARED_VAR EQUALS expr
                                        { set_shared_variable($2.symbol, $4.number, SHV_ASSIGNED); }
  | SHARED new_name EQUALS expr         { set_shared_variable($2.symbol, $4.number, SHV_NEW | SHV_ASSIGNED); }
  | SHARED declared_kind EQUALS expr    { workload_error(105, $2.symbol->name, $1.symbol->name); }
  | ASSIGN MVA_OPERAND TO MVA_OPERAND ':'
                                        { assign_header($2.symbol, $4.symbol); }
    item_block
  | ASSIGN object_name TO MVA_OPERAND ':'
                                        { refuse_assign_header($2.symbol, nullptr); }
    item_block
  | ASSIGN MVA_OPERAND TO object_name ':'
                                        { refuse_assign_header(nullptr, $4.symbol); }
    item_block
  | ASSIGN object_name TO object_name ':'
                                        { refuse_assign_header($2.symbol, $4.symbol); }
    item_block
  ;

expr
  : NUMBER
  | '$' env_ref                         { $$ = $2; }
  | '$' '{' env_ref '}'                 { $$ = $3; }
  | INT_PARAMETER                       { $$.number = int_param_value($1.symbol); }
  | END                                 { $$.number = end_value(); }
  | '(' expr ')'                        { $$ = $2; }
  | expr '+' expr                       { $$.number = wrap_int32((long long)$1.number + $3.number); }
  | expr '-' expr                       { $$.number = wrap_int32((long long)$1.number - $3.number); }
  | expr '*' expr                       { $$.number = wrap_int32((long long)$1.number * $3.number); }
  | expr '/' expr                       { $$.number = divide(DIVIDE, $1.number, $3.number); }
  | expr PERCENT expr                   { $$.number = divide(MODULUS, $1.number, $3.number); }
  ;

env_ref
  : ENV_STRING                          { $$.number = env_number($1.symbol); }
  | ENV_EMPTY                           { workload_error(120, $1.symbol->name); $$.number = -1; }
  | new_name                            { workload_error(103, $1.symbol->name, "environment variable"); $$.number = -1; }
  ;

assign_op
  : EQUALS                              { $$.number = 0; }
  | FORCE_ASSIGN                        { $$.number = 1; }
  ;

list_values
  : value
  | value_list ',' value
  ;

item_block
  : item
  | '{' item_seq '}'
  ;

item_seq
  : item
  | item_seq item
  ;

item
  : begin_selectors selectors assign_op begin_values values_part
                                        { assign_mva_item($3.number); }
  ;

begin_selectors : %empty                { begin_mva_selectors(); $$.number = 0; } ;
begin_values : %empty                   { begin_mva_values(); $$.number = 0; } ;
begin_list_values : %empty              { begin_mva_values(); $$.number = 0; } ;

selectors
  : selector
  | selectors ',' selector
  ;

values_part
  : value_list
  | value_list ELLIPSIS                 { mva_mark_ellipsis(); }
  | '[' begin_schedule schedule ']'     { finish_schedule($3.node); }
  ;

begin_schedule : %empty                 { set_wdl_path_mode(true); $$.number = 0; } ;

value_list
  : value
  | '(' value                           { mva_open_group(); }
  | value_list ',' value
  | value_list ',' '(' value            { mva_open_group(); }
  | value_list ')'                      { mva_close_group(); }
  ;

selector
  : expr                                { add_mva_selector(ITEM_NUMBER, $1.number, 0); }
  | STRING                              { add_mva_selector(ITEM_STRING, (long)$1.text, 0); }
  | ALL                                 { add_mva_selector(ITEM_ALL, 0, 0); }
  | expr THRU expr                      { add_mva_selector(ITEM_RANGE, $1.number, $3.number); }
  | plain_name                          { add_mva_selector(ITEM_IDENTIFIER, (long)$1.symbol, 0); }
  | USERLIST_NAME index_mark index      { userlist_selector($1.symbol, $3, false); }
  | HOST_USERLIST_NAME host_index_mark index
                                        { userlist_selector($1.symbol, $3, true); }
  ;

index_mark : %empty                     { open_index($0.symbol); $$.number = 0; } ;
host_index_mark : %empty                { open_index($0.symbol); $$.number = 0; } ;
value_index_mark : %empty               { open_index($0.symbol); $$.number = 0; } ;

index
  : %empty                              { $$ = whole_index(); }
  | '[' expr ']'                        { $$.number = $2.number; $$.second = $2.number; written_index(); }
  | '[' expr DOTDOT expr ']'            { $$.number = $2.number; $$.second = $4.number; written_index(); }
  ;

value
  : expr                                { add_mva_value(ITEM_NUMBER, $1.number, 0); }
  | STRING                              { add_mva_value(ITEM_STRING, (long)$1.text, 0); }
  | ALL                                 { add_mva_value(ITEM_ALL, 0, 0); }
  | MASTER                              { add_mva_value(ITEM_MASTER, 0, 0); }
  | expr THRU expr                      { add_mva_value(ITEM_RANGE, $1.number, $3.number); }
  | plain_name                          { add_mva_value(ITEM_IDENTIFIER, (long)$1.symbol, 0); }
  | union
  | userlist_value
  ;

userlist_value
  : userlist_ref value_index_mark index { userlist_value($1.symbol, $3); }
  ;

userlist_ref
  : USERLIST_NAME
  | HOST_USERLIST_NAME
  ;

union_start : %empty                    { $$.number = add_mva_value(ITEM_UNION, 0, 0); } ;

union
  : UNION union_start '(' union_members ')'
                                        { close_union($2.number, $4.number); }
  ;

union_members
  : union_member                        { $$.number = 1; }
  | union_members ',' union_member      { $$.number = $1.number + 1; }
  ;

union_member
  : userlist_value
  | expr                                { add_mva_value(ITEM_NUMBER, $1.number, 0); }
  | expr THRU expr                      { add_mva_value(ITEM_RANGE, $1.number, $3.number); }
  ;

declared_kind
  : INT_PARAMETER | STRING_PARAMETER | LIST_PARAMETER | MVA_OPERAND | JOBCLASS_NAME | TASK_NAME
  | SHARED_VAR | ENV_STRING | ENV_EMPTY | USERLIST_NAME | HOST_USERLIST_NAME
  ;

new_name : NEW_NAME | NAME ;

object_name : plain_name | USERLIST_NAME ;

plain_name
  : NEW_NAME | NAME | JOBCLASS_NAME | TASK_NAME | SHARED_VAR | SCRIPT_SHARED_VAR | ENV_STRING | ENV_EMPTY
  ;

schedule
  : script_ref                          { $$.node = new_node(SCHED_TEST_SCRIPT, nullptr, $1.number, 0); }
  | DELAY '(' expr ')'                  { $$.node = new_node(SCHED_DELAY, $1.symbol, wrap_int32((long long)$3.number * 1000), DELAY_PLAIN); }
  | delay_ms '(' expr ')'               { $$.node = new_node(SCHED_DELAY, $1.symbol, $3.number, DELAY_PLAIN); }
  | DELAY_FROM_START '(' expr ')'       { $$.node = new_node(SCHED_DELAY, $1.symbol, wrap_int32((long long)$3.number * 1000), DELAY_FROM_RUN_START); }
  | DELAY_UNTIL_TOD '(' expr ')'        { $$.node = new_node(SCHED_DELAY, $1.symbol, $3.number, DELAY_UNTIL_TIME_OF_DAY); }
  | TC_START                            { $$.node = new_node(SCHED_TC_START, nullptr, 0, 0); }
  | TC_END                              { $$.node = new_node(SCHED_TC_END, nullptr, 0, 0); }
  | SYC '(' sync_name ')'               { $$.node = new_sync_leaf($3.number); }
  | EVENT '(' STRING ')'                { $$.node = new_event_node(event_number($3.text, 1, 0), SCHED_EVENT); }
  | DEPENDENCY '(' STRING ')'           { $$.node = new_event_node(event_number($3.text, 0, 1), SCHED_DEPENDENCY); }
  | schedule ':' weight                 { apply_weight($1.node, $3.number); }
  | schedule ':' repetitions            { set_duration($1.node, DURATION_REPS, $3.number); }
  | schedule ':' duration_time          { set_duration($1.node, DURATION_TIME, $3.number); }
  | schedule '|' schedule               { $$.node = combine(SCHED_OR, $1.node, $3.node); }
  | schedule ';' schedule               { $$.node = combine(SCHED_SEQ, $1.node, $3.node); }
  | TRANSACTOR transactor_name schedule %prec PREFIX
                                        { $$.node = $2.number < 0 ? $3.node : set_transactor($1.symbol, $3.node, $2.number); }
  | TCIDX '(' expr ')' schedule %prec PREFIX
                                        { $$ = $5; if (schedule_test_case_index_ok($3.number)) set_test_case($1.symbol, $5.node, $3.number); }
  | PRECOND schedule %prec PREFIX       { $$ = $2; set_precondition($1.symbol, $2.node); }
  | RANDOM_OR schedule %prec PREFIX     { $$.node = add_modifier(0, $1.symbol, $2.node, nullptr); }
  | PERMUTE schedule %prec PREFIX       { $$.node = add_modifier(SCHED_PERMUTE, $1.symbol, $2.node, nullptr); }
  | PARALLEL schedule %prec PREFIX      { $$.node = add_modifier(SCHED_PARALLEL, $1.symbol, $2.node, nullptr); }
  | PARALLEL_MAX_TC_COV schedule %prec PREFIX
                                        { $$.node = add_modifier(SCHED_PARALLEL_MAX_TC_COV, $1.symbol, $2.node, nullptr); }
  | DLB_FREQ dlb_option schedule %prec PREFIX
                                        { $$.node = add_modifier(SCHED_DLB_FREQ, $1.symbol, $3.node, $2.dlb); }
  | DLB_TIME dlb_option schedule %prec PREFIX
                                        { $$.node = add_modifier(SCHED_DLB_TIME, $1.symbol, $3.node, $2.dlb); }
  | '(' schedule ')'                    { $$ = $2; close_schedule($2.node); }
  | '(' expr ',' expr ',' expr ')' schedule %prec NUMPREFIX
                                        { $$ = $8; place_schedule($8.node, $2.number, $4.number, $6.number); }
  | '(' expr ')' schedule %prec NUMPREFIX
                                        { $$ = $4; set_sched_incr_iter($4.node); }
  ;

script_ref
  : TSIDX '(' expr ')'                  { $$ = $3; schedule_script_index_ok($3.number); }
  ;

sync_name : STRING                      { $$.number = sync_point_number($1.text); } ;

transactor_name : STRING                { $$.number = transactor_number($1.text, 1); } ;

weight
  : expr                                { $$.number = check_weight(1, $1.number) ? $1.number : 1; }
  | '*'                                 { $$.number = 0; }
  | WGT '(' expr ')'                    { $$.number = check_weight(1, $3.number) ? $3.number : 1; }
  | WGT '(' '*' ')'                     { $$.number = 0; }
  ;

repetitions
  : REPS '(' expr ')'                   { $$ = $3; }
  | REPS '(' '*' ')'                    { $$.number = 0; }
  ;

duration_time : TIME '(' clock_time ')' { $$ = $3; } ;

clock_time
  : expr
  | expr ':' expr                       { $$.number = wrap_int32((long long)$1.number * 60 + $3.number); }
  | expr ':' expr ':' expr              { $$.number = wrap_int32((long long)$1.number * 3600 + (long long)$3.number * 60 + $5.number); }
  ;

dlb_option
  : %empty                              { $$.dlb = nullptr; $$.second = 0; }
  | '[' dlb_values ']'                  { $$ = $2; }
  ;

dlb_values
  : expr                                { $$.dlb = new_dlb_list($1.number); $$.second = 0; }
  | dlb_values ',' expr                 { append_dlb_value($1.dlb, $3.number); }
  ;

%%

int parse_wdl() { return wdl_yyparse(); }
