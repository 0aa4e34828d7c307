// The timers' state around program starts.
#pragma once

// A program starts: every running timer is killed, the eight handlers are dropped (their heap is
// gone) and every timer is marked stopped.
void ResetTimers();
// The timer's stopped flag is 0.
bool TimerRunning(int number);
