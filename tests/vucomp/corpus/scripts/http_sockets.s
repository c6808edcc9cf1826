/* HTTP and socket emulation commands. */
int a;
string s;
{
    http_request ["h1"] "host:80", "GET / HTTP/1.0\r\n\r\n";
    http_request "host:80", 1, "GET / HTTP/1.0\r\n\r\n";
    http_header_recv ["h2"] "200"; http_header_recv 100;
    http_recv "x"; http_nrecv 100; http_nrecv 100 %%;
    http_precv "x", &s;
    sock_send "data"; sock_recv "ok"; sock_nrecv 4;
}
