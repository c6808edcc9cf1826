// Two text services of the script information: copy-to-agent file lists
// whose entries name the script through variables ($SCRIPT_ID, ${SCRIPT_FILE},
// {SCRIPT_NAME}, ...), expanded into local paths; and the interface table
// file ("idl/<interface>.csv") of an IDL name found in a VU object file.
#pragma once

#include <string>
#include <vector>

// The script the variables stand for.
struct CopyListScript {
    std::string script_id;
    std::string script_name;
};

// The text with its variables replaced; the input text itself after
// workload error 200 (a braced name not closed or holding another
// character) or 201 (an unknown name).
std::string var_sub(const std::string &text, const CopyListScript &script);

// var_sub, then the list split at every "," and each entry joined to the
// datapath ("%s%s" when it ends with a separator, else "%s/%s"). An empty
// list gives no paths.
std::vector<std::string> expand_file_list(const std::string &list, const std::string &datapath,
                                          const CopyListScript &script);

// Status of an IDL file name.
enum IdlNameStatus { IDL_FILE_EXISTS = 0, IDL_NAME_EMPTY = 1, IDL_NO_INTERFACE = 2, IDL_FILE_MISSING = 3 };

// "IDL:Bank/Account:1.0" gives "idl/Bank-Account.csv": the second of the
// ":"-separated tokens (empty tokens skipped), with every slash and
// backslash turned into "-". The path is set whenever there is an interface.
IdlNameStatus idl_file_name(const std::string &idl_name, std::string *path);

// True when the path ends with "/" or "\".
bool ends_with_separator(const std::string &path);
