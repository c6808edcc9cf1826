# Hosts and their fields; every field of users; lines named by number and
# by text with every line field.
N_users = 6
Line_suffix = "%02d"
ASSIGN hosts TO users: { 1 THRU 2 = "agent-1" 3 = "agent 2" 6 = MASTER }
ASSIGN address TO hosts: "agent-1", "agent 2" = "10.0.0.1", "10.0.0.2"
ASSIGN working_dir TO hosts: ALL = "/work"
ASSIGN return_files TO hosts: "agent-1" = "*.log"
ASSIGN remove_files TO hosts: "agent-1" = "*.tmp"
ASSIGN task_transfers TO hosts: "agent 2" = "OFF"

ASSIGN lines TO users: 1 THRU 4 = 1, 2, 3, 4
ASSIGN multilines TO users: 5 = 20, "/dev/ttyX"
ASSIGN line_info TO lines: 1 = "info"
ASSIGN Parity TO lines: ALL = "NONE"
ASSIGN Baud TO lines: 1 THRU 4 = 9600, 19200 ...
ASSIGN Stopbits TO lines: 1 = 2
ASSIGN Charsize TO lines: 1 = 7
ASSIGN Log_level TO lines: 2 = "ALL"
ASSIGN Record_level TO lines: 2 = "TIMEOUT"
ASSIGN Flow_control TO lines: "/dev/ttyX" = "XON"
ASSIGN Modem_control TO lines: "/dev/ttyX" = "OFF"
ASSIGN NPIs TO lines: 3 = "telnet"
ASSIGN Emulation TO lines: 3 = "VT220"
ASSIGN XSERVERs TO lines: 4 = "xs"
ASSIGN XPSEUDOSERVERs TO lines: 4 = "xp"
ASSIGN screenview TO lines: 4 = "OFF"
ASSIGN SQLDBs TO lines: 20 = "db"
ASSIGN SATELLITEs TO lines: 20 = "sat"
ASSIGN SERVERs TO lines: 20 = "srv"
ASSIGN GPDs TO lines: 20 = "gpd"
ASSIGN VU_env_vars TO lines: 20 = "Timeout_val=5"

ASSIGN logins TO users: 1 THRU 6 = "u1", "u2", "u3", "u4", "u5", "u6"
ASSIGN Log_level TO users: ALL = "ALL"
ASSIGN VU_env_vars TO users: 1 = "Think_avg=100"
ASSIGN Record_level TO users: 1 = "ALL"
ASSIGN Emulation TO users: 2 = "VT100_ATTR"
ASSIGN tasklimits TO users: 1 THRU 6 = 5
ASSIGN rand_flags TO users: 1 = "rf"
ASSIGN rand_seeds TO users: 1 THRU 5 = 6, (7, 8) ...
ASSIGN start_tasks TO users: 3 = 2
ASSIGN buf_sizes TO users: 4 = 4096
ASSIGN environment TO users: 1 = "LANG=C"
ASSIGN gui_options TO users: 6 = "opt=1"
ASSIGN watch_modes TO users: 1 = "w"
ASSIGN screenview TO users: 2 = "ON"
ASSIGN GUIs TO users: 6 = "desk"
ASSIGN NPIs TO users: 1 = "npi1"
ASSIGN XSERVERs TO users: 2 = "xs2"
ASSIGN XPSEUDOSERVERs TO users: 2 = "xp2"
ASSIGN SQLDBs TO users: 3 = "db3"
ASSIGN SATELLITEs TO users: 3 = "sat3"
ASSIGN SERVERs TO users: 4 = "srv4"
ASSIGN GPDs TO users: 4 = "gpd4"
ASSIGN tasks TO users: ALL = [DELAY(1)]
