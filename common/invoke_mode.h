// How the program was started, from STROVAINVOKE.
#pragma once

// 0 when STROVAINVOKE is unset; with exact 0, 1 when it begins with the name;
// with exact 1, 1 when it equals the name.
int invoke_mode_is(const char *name, int exact);

// Started from the graphical front end ("xStrova" prefix).
int invoked_from_xhead();

// Started from the front end's one-head mode (exactly "xStrova_1head").
int invoked_from_xhead_1head();
