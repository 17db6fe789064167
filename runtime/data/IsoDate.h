#pragma once

#include "runtime/data/FieldType.h"

#include <cstddef>

namespace kxrt {

// The date-time texts of the ADO XML format, converted straight to and from day numbers
// (days since 1899-12-30, the fraction the time of day): these run once per cell of an
// answer, so they avoid QDateTime and its time-zone look-ups.

// "2026-12-22T18:30:00[.mmm]" (a blank for the T is accepted), "2026-12-22" or "18:30:00";
// a trailing "Z" or "+08:00" is accepted and ignored, as the format keeps local times.
bool parseIsoDateTime(const char *text, std::size_t len, double &out);

// Writes the form for the field kind (Date: the day, Time: the time of day, else both) into
// buf, which must hold 32 bytes; returns the length.
int formatIsoDateTime(double oleDate, FieldType type, char *buf);

double oleFromCivil(int year, int month, int day);

} // namespace kxrt
