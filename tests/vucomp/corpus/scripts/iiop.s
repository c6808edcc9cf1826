/* IIOP emulation commands and their parameter lists. */
int obj, req;
string out1, out2;
{
    obj = iiop_bind "IDL:Bank:1.0", "corbaloc::host:1050/Bank";
    obj = iiop_bind "IDL:Acct:1.0", "x", "IOR:0000";
    iiop_invoke "balance", obj, "acct":"42", "total"::&out1, "note":"n":&out2;
    iiop_invoke &req, "balance", obj;
    iiop_invoke req;
    iiop_send_oneway "ping", obj;
    iiop_send_deferred "slow", obj, "in":"1";
    iiop_get_response req, "r"::&out1;
    iiop_get_exception("e"::&out2);
    iiop_get_exception();
    iiop_locate obj;
}
