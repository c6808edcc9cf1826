# Userlists: numbers, ranges, unions, references with slices and END,
# host userlists and "_MASTER", replacement with ":=".
N_users = 10
ASSIGN hosts TO users: 9 THRU 10 = "far"
ASSIGN users TO userlists: clerks = 1 THRU 4
ASSIGN users TO userlists: managers = 5, 6, UNION(clerks[3..END], 7 THRU 8)
ASSIGN users TO userlists: remote = _far
ASSIGN users TO userlists: local = _MASTER[1..2]
ASSIGN users TO userlists: clerks := clerks[2..END], 8
ASSIGN logins TO users: managers[1..2] = "boss"
ASSIGN logins TO users: _far = "far"
ASSIGN tasks TO users: ALL = [delay(10)]
