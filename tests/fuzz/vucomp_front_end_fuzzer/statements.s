# 1 "statements.s"
int a, b;
string s;
{
    while (a < 10) {
        a++;
        if (a == 5)
            continue;
        if (a > 8) break; else b++;
    }
    do { a--; } while (a > 0);
    for (a = 0, s = "x"; a < 3; a++, b--) {
        for (;;) break 2;
    }
    print a, s, "done";
    push Timeout_val = 5;
    push [Think_avg = 1, Think_dist = "N"];
    set Escape_seq = "ab";
    set Logout_seq = bank("q", "r");
    pop Timeout_val;
    show [Timeout_val, Think_dist];
    reset Think_avg; save Think_avg; restore [Think_avg, Think_sd];
    sync_point "first";
    sync_point "second";
    ;
}
