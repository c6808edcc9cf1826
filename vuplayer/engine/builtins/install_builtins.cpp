// Installs the handlers of every built-in module of this build; a module
// that is not built yet leaves its entries as the machine's stub (program
// error 30, the built-in does not exist in this player).
#include "vuplayer/engine/builtins/install_builtins.h"

#include "vuplayer/engine/builtins/builtin_groups.h"
#include "vuplayer/engine/builtins/environment_statements.h"
#include "vuplayer/engine/builtins/general_builtins.h"

#ifdef ZR_HAVE_VUPLAYER_REGEX
#include "vuplayer/engine/regex/regex_builtins.h"
#endif
#ifdef ZR_HAVE_VUPLAYER_VUFILES
#include "vuplayer/engine/vufiles/vufiles_builtins.h"
#endif
#ifdef ZR_HAVE_VUPLAYER_FORMATTED_IO
#include "vuplayer/engine/formatted_io/formatted_io_builtins.h"
#endif
#ifdef ZR_HAVE_VUPLAYER_DATAPOOLS
#include "vuplayer/engine/datapools/datapool_builtins.h"
#endif

void install_general_builtins(void (*exit_user)(int status)) {
    set_user_exit_function(exit_user);
    install_string_builtins();
    install_system_builtins();
    install_script_builtins();
}

void install_builtins(void (*exit_user)(int status)) {
    install_general_builtins(exit_user);
    install_environment_statements();
#ifdef ZR_HAVE_VUPLAYER_REGEX
    install_regex_builtins();
#endif
#ifdef ZR_HAVE_VUPLAYER_VUFILES
    install_vufiles_builtins();
#endif
#ifdef ZR_HAVE_VUPLAYER_FORMATTED_IO
    install_formatted_io_builtins();
#endif
#ifdef ZR_HAVE_VUPLAYER_DATAPOOLS
    install_datapools_builtins();
#endif
}
