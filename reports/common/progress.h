// Progress of a report program as the host sees it: the log programs' main
// pass covers the floor to the floor plus 70 percent of the log's size; a
// percentage is sent only when it rises.
#pragma once

#include <cstdint>

void progress_set_total(uint64_t total);  // 0 is taken as 1
void progress_set_floor(int percent);     // only upwards, and at most 100
void progress_set(int percent);           // sends "p" when above the last sent
void progress_event(uint64_t location);   // floor + location / total * 70, below 100
int progress_get();                       // the last percent sent
int progress_remaining();                 // 100 minus it, within 0..100
void progress_done();                     // "d" with the last percent sent

// Back to the start state (total 1, floor 0, nothing sent), for a program
// that runs a second report in one process and for tests.
void progress_reset();
