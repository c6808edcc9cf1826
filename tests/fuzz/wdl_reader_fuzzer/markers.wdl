#line 3 "a.wdf"
N_users = 2
#line 9 "b.wdf"
ASSIGN tasks TO users: ALL = [DELAY(1) ; (2) delay(3)]
