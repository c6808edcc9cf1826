# A workload with errors: each is reported with its line and reading goes on
# (a syntax error swallows up to the next "}"); then the run does not start.
N_users = 3
Start_time = 2
Quiet_mode = "on"
Unknown = 4
ASSIGN tasks TO hosts: "h" = [DELAY(1)]
Results_dir = 5
Execution_list = "all"
SHARED N_users = 1
N_users = = 5
Run_time = 99
ASSIGN logins TO users: { 1 = "x" }
ASSIGN tasklimits TO users: 1 THRU 3 = 1, 2
Cleanup_time = 60
ASSIGN rand_seeds TO users: 1 = 0
ASSIGN tasks TO users: 2 = [TSIDX(1) ; TCIDX(0) (TC_START ; TSIDX(0) ; TC_END)]
