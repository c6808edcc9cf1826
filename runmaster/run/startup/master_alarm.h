// The run master's one alarm: a handler and a due time on the run clock.
// The master never lets the alarm signal interrupt its work: it holds the
// signal, and the code that waits (the request loop, the cleanup wait)
// waits no longer than the due time and then runs the handler through
// check_alarm. An alarm signal from the monitor runs the handler at once
// (fire_alarm).
#pragma once

using AlarmHandler = void (*)(int signal_number);

// Stores the handler; due time = now + seconds * 1000. Seconds of 0 or less
// make the alarm due at once.
void setalarm(int seconds, AlarmHandler handler);
void clearalarm();
// Runs the handler when the due time has come; true when it ran.
bool check_alarm();
// Runs the handler in force now (the monitor's alarm signal).
void fire_alarm();
// Milliseconds until the due time (0 when due), or -1 when no alarm is set.
int alarm_time_left_ms();
bool alarm_armed();
AlarmHandler alarm_handler();

// Back to no alarm (tests).
void reset_alarm_for_tests();
