/* Every Tuxedo emulation command. */
int a, b;
string s;
{
    tux_bq "q"; tux_tpabort 0; tux_tpacall "svc", a, 0;
    tux_tpbroadcast "l", "u", "c", a, 0; tux_tpcall "svc", a, b, 0; tux_tpcommit 0;
    tux_tpconnect "svc", a, 0; tux_tpdequeue "qs", "q", a, b, 0; tux_tpdiscon a;
    tux_tpenqueue "qs", "q", a, b, 0; tux_tpgetrply a, b, 0; tux_tpinit a;
    tux_tpnotify a, b, 0; tux_tppost "ev", a, 0; tux_tprecv a, b, a, 0;
    tux_tpresume a, 0; tux_tpsend a, b, a, 0; tux_tpsubscribe "ev", s, a, 0;
    tux_tpsuspend a, 0; tux_tpterm; tux_tpunsubscribe a, 0;
}
