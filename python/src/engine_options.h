#pragma once
// The keyword arguments shared by the engines' constructors, read into a ve_config.

#include <pybind11/pybind11.h>

#include <string>

#include "ve.h"

namespace ve_python {

namespace py = pybind11;

struct EngineOptions {
    ve_config config;
    std::string backend;  // as the caller named it
};

// rate, backend and table as given; max_delay and smoothing may be None for the defaults.
EngineOptions readEngineOptions(py::handle rate, py::handle backend, py::handle table,
                                py::handle maxDelay, py::handle smoothing);

// `value` as text; TypeError naming the argument otherwise.
std::string textArgument(py::handle value, const std::string& what);

}  // namespace ve_python
