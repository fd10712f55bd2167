#pragma once
// The settings of an engine as Python sees them: one property per library parameter the engine
// has, named, described and bounded by the library, and checked strictly (the library would clamp
// a value out of range; a script is better told).

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library_facts.h"

namespace ve_python {

namespace py = pybind11;

// The parameters of the engine with bit `engine` (VE_ENGINE_*), in the library's order.
std::vector<int> engineParameters(uint32_t engine);

// The parameters of that engine whose start in products differs from the plain library's default
// (ve_param_info.product_default): a Python engine starts as the other front ends do.
std::vector<int> productStart(uint32_t engine);

// The parameter of that engine called `name`; TypeError listing the engine's settings otherwise.
int findSetting(uint32_t engine, const std::string& className, const std::string& name);

// `value` checked for `param` and converted for the library: ValueError when it is outside the
// library's range, not whole for a whole-valued parameter, or beyond `ceiling` (an engine's
// maximum delay); TypeError when it is not a number.
float checkedSetting(int param, py::handle value, double ceiling);

// The value of `param` as Python shows it: an int for whole-valued parameters, else a float.
py::object settingObject(int param, float value);

// A property's docstring: the library's help, unit, range and default. Kept for the life of the
// process, as pybind11 keeps the pointer.
const char* settingDoc(int param);

// "spread=3.0, center=0.0, ..." of the engine's settings, for repr().
template <typename Handle>
std::string settingsText(const Handle& handle, uint32_t engine) {
    std::string text;
    for (int param : engineParameters(engine)) {
        text += ", " + std::string(parameterInfo(param).name) + "=" +
                py::repr(settingObject(param, handle.setting(param))).template cast<std::string>();
    }
    return text;
}

// Adds one property per parameter of `engine` to the class; Handle has setting(int) and
// setSetting(int, py::handle).
template <typename Handle>
void addSettingProperties(py::class_<Handle>& cls, uint32_t engine) {
    for (int param : engineParameters(engine)) {
        cls.def_property(
            parameterInfo(param).name,
            [param](const Handle& self) { return settingObject(param, self.setting(param)); },
            [param](Handle& self, py::handle value) { self.setSetting(param, value); },
            settingDoc(param));
    }
}

}  // namespace ve_python
