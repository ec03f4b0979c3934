// One line per sample on stdout, each value named and with its data type's
// unit: readable, or comma-separated with a header line before the first
// sample.
#pragma once

#include <string>
#include <utility>

#include "sensor_client.h"

class sample_printer {
 public:
  sample_printer(std::string type, bool csv) : type_(std::move(type)), csv_(csv) {}

  // Prints `s`, received `t_ms` ms after the first sample.
  void print(const sample& s, double t_ms);

 private:
  void print_csv(const sample& s, double t_ms);

  const std::string type_;
  const bool csv_;
  bool csv_header_ = false;  // printed
};
