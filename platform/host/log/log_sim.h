// Test controls of the Android logging stand-in: while a test captures, every
// line it receives is kept (priority, tag, formatted text). Nothing is kept
// before the first clear(), so a program that never captures keeps nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace log_sim {

struct line {
  int prio;
  std::string tag;
  std::string text;
};

// Every line kept so far, oldest first.
std::vector<line> lines();
// Lines whose text contains `needle`.
std::vector<line> find(const std::string& needle);
size_t count(const std::string& needle);
// Waits until a kept line contains `needle`; false when `timeout` passed.
bool wait_for(const std::string& needle, std::chrono::milliseconds timeout);
// Forgets every kept line and captures from here on: a test's set-up starts
// its capture with it.
void clear();
// Forgets every kept line and keeps none until the next clear().
void stop_capture();
// Also prints each line to standard error as "<prio> <tag>: <text>" (off by
// default).
void set_echo(bool on);

}  // namespace log_sim
