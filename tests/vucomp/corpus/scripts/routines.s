/* Procedures and functions of every result type, arguments by value and
   by reference, array arguments and returns. */
int total;
string label;

proc add(n) int n; { total += n; return; }
func twice(n) int n; { return n * 2; }
string func name(k) int k; { return itoa(k); }
func [] row(v) int v[]; { return v; }
proc set_it(r, w) reference int r; reference string w; { r = 1; w = "set"; }
func count(v, w) int v[]; string w; { return (limitof v) + strlen(w); }

{
    int local[2];
    add(1);
    total = twice(total) + count(local, "ab");
    label = name(total);
    set_it(&total, &label);
    local = row(local);
}
