// A sensor's attribute event: printed, and read for what the stream needs
// (its stream type and rates).
#pragma once

#include <cstdio>

#include "sns_std.pb.h"

// "attributes:" and one line per attribute, its name and its values, to
// `out`.
void print_attributes(FILE* out, const sns_std_attr_event& attrs);

// The stream type attribute; streaming when the sensor has none.
int stream_type(const sns_std_attr_event& attrs);

// The rate without --rate: 50 Hz when the rates attribute lists it, else the
// highest rate it lists; 50 Hz for a sensor without the attribute.
double default_rate(const sns_std_attr_event& attrs);

// Whether the rates attribute allows `rate_hz`: any rate from its lowest to
// its highest, which go to `lowest` and `highest`. A sensor without the
// attribute allows every rate.
bool rate_allowed(const sns_std_attr_event& attrs, double rate_hz, double* lowest, double* highest);
