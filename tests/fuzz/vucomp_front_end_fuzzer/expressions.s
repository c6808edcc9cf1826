# 1 "expressions.s"
int a, b, c, d;
string s, t;
shared int h;
int x[3], m[2][3], y[];
string sa[2];
{
    a = b - c - d; a = b = c; a = b + c * d / 2 % 3;
    a = b & c | d ^ b; a = b << 1 >> c; a = ~b + -c; a = !b;
    a = b > c; a = b >= c; a = b < c; a = b <= c; a = b == c; a = b != c;
    a = s > t; a = s >= t; a = s < t; a = s <= t; a = s == t; a = s != t;
    a = b && c || d; a = (b || c) && d; a = b ? c : d ? b : c;
    a += 1; a -= 1; a *= 2; a /= 2; a %= 2; a &= 1; a |= 1; a ^= 1; a <<= 1; a >>= 1;
    ++a; --a; a++; a--;
    h = 1; h += 1; ++h; --h; h++; h--; a = h;
    a = _uid; s = _cmd_id; s = "x" "y"; s = s + t; s += t; s = a ? s : t;
    a = eval Timeout_val; s = eval Think_dist;
    a = bank("x")[int]; s = bank("x")[string][1]; a = (bank("x") + bank("y"))[int][1];
    a = eval Escape_seq[int];
    a = x[1]; a = m[1][2]; x[1] = a; x[1] += a; ++x[1]; --x[1]; x[1]++; x[1]--;
    sa[1] = "v"; sa[1] += "w"; s = sa[1];
    y = x; y += x; y = {4, 5}; y += {6}; y = x + y; y = m[1]; a = limitof x;
    a = abs(b); s = itoa(a); a = printf("%d %s\n", b, s); a = sprintf(&s, "x");
    a = sscanf("1", "%d", &b); a = sprintf(&sa[1], "%d", x[2]);
}
