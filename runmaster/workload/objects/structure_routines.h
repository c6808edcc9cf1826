// The per-object and prepare routines of the MVA structures (hosts, sync
// points, transactors, jobclasses, userlists, users, lines) and the
// constructors they share with the object lists.
#pragma once

struct Host;
struct Transactor;
struct Userlist;
struct WdlLine;
struct ListParamRecord;

// Installs the structures' routines into their operand records and the
// Execution_list routines into its parameter record.
void install_structure_routines();

Transactor *make_transactor(const char *name);
WdlLine *make_line(int number, const char *name);
void remove_host(Host *host);
Userlist *make_userlist();
void userlist_add_user(Userlist *list, int user);
void userlist_clear(Userlist *list);

// Execution_list: builds the run order from the collected values; prints it.
void assign_execution_list(ListParamRecord *record, int force);
void print_execution_list(const ListParamRecord *record, const char *prefix, int width);
