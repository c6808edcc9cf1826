# 1 "sql.s"
int a, b, c, ind, errs[3];
string s, t;
{
    sqlexec "select 1"; sqlexec 5;
    sqlexec "insert", a, "y", SQL_NULL, a:&b, s:&t:&ind;
    sqlexec EXPECT_ERROR {1, 2}, EXPECT_ROWS 3, "x";
    sqlexec EXPECT_ERROR errs, 7;
    sqlprepare "x"; sqlprepare "x", {10, 20}; sqlprepare EXPECT_ROWS 1, "y";
    sqlnrecv 5; sqlnrecv EXPECT_ROWS 1, 5;
    sqllongrecv a, b, c, 1;
    sqldeclare_cursor "c1", "select" READ_ONLY_CURSOR;
    sqldeclare_cursor "c2", "select" UPDATE_CURSOR {"k1", "k2"};
    sqldeclare_cursor "c3", "select" UPDATE_CURSOR;
    sqlopen_cursor "c", "sel", a, s;
    sqlopen_cursor a;
    sqlfetch_cursor a FETCH_NEXT, 10; sqlfetch_cursor a FETCH_PREV; sqlfetch_cursor a FETCH_FIRST;
    sqlfetch_cursor a FETCH_LAST; sqlfetch_cursor a FETCH_ABSOLUTE 5; sqlfetch_cursor a FETCH_RELATIVE -1;
    sqldelete_cursor a, "tbl", "tag";
    sqlupdate_cursor CURSOR_LOCK, a, "t", "set x = ?", "tag", b;
    sqlclose_cursor a;
    sqlposition_cursor CURSOR_UNLOCK, a, "tag";
    sqlrefresh_cursor a, "tag";
    sqlinsert_cursor a, "t", "tag", "v", 1;
    sqlsysteminfo "x", a, "y";
    sqlsessionbegin "user", "pw"; sqlsessionbegin "user", "pw", 1;
    sqlsessioncontrol 1, 2;
    sqlsessionend 1;
}
