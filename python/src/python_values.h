#pragma once
// Numbers from Python checked for what they stand for, with messages that name the value.

#include <pybind11/pybind11.h>

#include <string>

namespace ve_python {

namespace py = pybind11;

// A whole number: a Python or numpy integer, or a float without a fraction (44100.0).
// TypeError for other types (text, None, bool), ValueError for a fraction or a non-finite float.
long long wholeNumber(py::handle value, const std::string& what);

// A finite real number (int, float or a numpy scalar). TypeError for other types, ValueError for
// NaN and infinities.
double finiteNumber(py::handle value, const std::string& what);

// A number as short as people write it: 24, -80, 1.5, 0.001.
std::string numberText(double value);

// repr(value), for messages.
std::string reprOf(py::handle value);

}  // namespace ve_python
