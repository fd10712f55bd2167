// ve._native: libve's engines and facts for the Python package ve, which re-exports them.

#include <pybind11/pybind11.h>

#include "library_facts.h"

namespace ve_python {
void registerExpander(py::module_& module);
void registerMonoToStereo(py::module_& module);
void registerPresets(py::module_& module);
}  // namespace ve_python

PYBIND11_MODULE(_native, module) {
    module.doc() = "libve's engines and facts; use them through the package ve.";
    ve_python::registerFacts(module);
    ve_python::registerExpander(module);
    ve_python::registerMonoToStereo(module);
    ve_python::registerPresets(module);
}
