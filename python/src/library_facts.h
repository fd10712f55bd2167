#pragma once
// What the module knows about libve, asked from the library each time: rates, back-ends, tables,
// parameters and latency, and the texts of the exceptions that name them.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "ve.h"

namespace ve_python {

namespace py = pybind11;

// The sample rates the library takes, as people read them: "8000 to 48000 Hz", or the list of
// tabulated rates when only those are taken.
std::string supportedRatesText();

// A sample rate from Python: a whole number of Hz the library takes. TypeError for a value that
// is not a whole number, ValueError for a rate the library does not take.
uint32_t checkedRate(py::handle rate);

// "float", "packed" or "auto" to the library's back-end; ValueError naming the accepted names.
int backendFromName(const std::string& name);
// "poles" or "sections" to the library's table; ValueError naming both.
int tableFromName(const std::string& name);
const char* tableName(int table);

// The library's description of a parameter; never null for 0 <= param < ve_param_count().
const ve_param_info& parameterInfo(int param);

// Throws the Python exception for a failed library call (ValueError for a refused value or
// configuration, MemoryError, RuntimeError otherwise); `what` says what was being done.
[[noreturn]] void throwResult(int result, const std::string& what);

// A ve_config for creating an engine, every field checked: ValueError or TypeError on the first
// bad one. `maxDelay` and `smoothing` may be None for the library's defaults.
ve_config makeConfig(py::handle rate, const std::string& backend, const std::string& table,
                     py::handle maxDelay, py::handle smoothing);

// Registers rates(), rate_supported(), parameter_infos(), latency(), library_version() and the
// back-end and table names on the module.
void registerFacts(py::module_& module);

}  // namespace ve_python
