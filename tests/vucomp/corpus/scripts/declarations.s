/* Declaration forms: initialisers, persistent and shared names, array
   shapes and constants, datapools, cookie caches, server lists. */
DE_BUG;
DE_BUG;
int i = 1, n = -2;
string s = "init", v;
persistent int p;
shared int h, k;
int fixed[3] = {1, 2, 3}, open_[2..], bounded[1..5, 4], empty[], grid[2][3] = {{1, 2}, {3:*}};
int rep[4] = {1:3, 2};
string names[2] = {"a", "b"};
string grid_s[2][2] = {{"a"}, {"b", "c"}};
INFO SERVER "db" = "host1", "app" = "host2";
DATAPOOL_CONFIG "pool" DP_SHARED DP_WRAP DP_SEQUENTIAL {
    INCLUDE, "c1", "string", "v1";
    OVERRIDE, "c2", "string", "v2";
    EXCLUDE, "c3", "string", v;
}
DATAPOOL_CONFIG "pool2" OVERRIDE DP_PRIVATE DP_NOWRAP DP_RANDOM {
    INCLUDE, "d1", "string", "w1";
}
DATAPOOL_CONFIG "pool3" EXCLUDE DP_PERSISTENT DP_SHUFFLE { }
COOKIE_CACHE {
    "n1" = "v1", "/", "example.com";
    "n2" = "v2", "/", "example.com", "secure";
}
{
    i = n + p + h + k + fixed[0] + rep[3] + grid[1][0];
    s = s + names[1] + grid_s[1][1];
}
