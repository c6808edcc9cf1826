# Shared variables, environment references in expressions and strings,
# back-quoted names and comments.
SHARED hits = 0
shared limit = $WDL_USERS * 10        # 30
N_users = ${WDL_USERS}
Results_dir = "${WDL_BASE}/results"   # environment substitution
Task_dir = "$WDL_BASE/tasks\tx"
ASSIGN users TO userlists: `the clerks` = 1 THRU 2
ASSIGN logins TO users: `the clerks` = "clerk"
ASSIGN tasks TO users: ALL = [delay(1)]
