/* Terminal emulation commands, timers and test cases. */
int a;
string s, t;
{
    send "login\r"; send ["cmd1"] "ls\r"; msend "x";
    recv "$ "; erecv "error"; nrecv 10; grecv 5;
    precv "prompt"; precv "x", &s, &t; precv "x", "y";
    send_brk; send_brk 3; set_line;
    start_time ["t1"] 5; start_time; stop_time ["t1"]; stop_time ["t2"] _lcr_ts;
    testcase ["tc1"] a == 1, "passed", "failed";
    testcase a;
    emulate ["e1"] a, "log";
}
