/*
 * Answers questions about an engine's settings from the library's parameter facts. It finds which
 * parameters belong to an engine, looks one up by name, checks a value a caller sets, turns a
 * stored value back into a Python number, and builds its docstring. Every function goes through
 * parameterInfo, and engineParameters gives the library order the others follow.
 */
#include "engine_settings.h"

#include <cmath>
#include <deque>

#include "python_values.h"

namespace ve_python {

std::vector<int> engineParameters(uint32_t engine) {
    std::vector<int> params;
    for (int param = 0; param < ve_param_count(); ++param) {
        if ((parameterInfo(param).engines & engine) != 0) params.push_back(param);
    }
    return params;
}

std::vector<int> productStart(uint32_t engine) {
    std::vector<int> params;
    for (int param : engineParameters(engine)) {
        const ve_param_info& info = parameterInfo(param);
        // Keeps the parameters whose product_default differs from default_value.
        if (info.product_default != info.default_value) params.push_back(param);
    }
    return params;
}

int findSetting(uint32_t engine, const std::string& className, const std::string& name) {
    const std::vector<int> params = engineParameters(engine);
    std::string names;
    for (int param : params) {
        // Names must match exactly, case included; the error lists the engine's settings in
        // library order.
        if (name == parameterInfo(param).name) return param;
        names += (names.empty() ? "" : ", ") + std::string(parameterInfo(param).name);
    }
    throw py::type_error(className + " has no setting '" + name + "'" +
                         (names.empty() ? "; it has no settings" : "; its settings are " + names));
}

// Checks run in this order: finite number, whole number when the setting is integer, inside the
// published range, then not above `ceiling`. So 5000 on a 0 to 10000 range with a ceiling of 2000
// fails only on the last check.
float checkedSetting(int param, py::handle value, double ceiling) {
    const ve_param_info& info = parameterInfo(param);
    const std::string name = info.name;
    const std::string unit = *info.unit != '\0' ? std::string(" ") + info.unit : "";
    const double number = finiteNumber(value, name);
    if (info.integer != 0 && number != std::floor(number)) {
        throw py::value_error(name + " must be a whole number of" + unit + ", got " +
                              numberText(number));
    }
    if (number < info.minimum || number > info.maximum) {
        throw py::value_error(name + " must be from " + numberText(info.minimum) + " to " +
                              numberText(info.maximum) + unit + ", got " + numberText(number));
    }
    if (number > ceiling) {
        throw py::value_error(name + " " + numberText(number) + unit + " is beyond this engine's " +
                              "max_delay of " + numberText(ceiling) + unit +
                              "; create it with a larger max_delay");
    }
    return float(number);
}

py::object settingObject(int param, float value) {
    // Integer settings come back as a Python int, truncated by the cast; others come back as a
    // float.
    if (parameterInfo(param).integer != 0) return py::int_(static_cast<long long>(value));
    return py::float_(value);
}

const char* settingDoc(int param) {
    // A deque does not move its elements on push_back, so each returned pointer stays valid. Every
    // call appends a new string.
    static std::deque<std::string> docs;
    const ve_param_info& info = parameterInfo(param);
    const std::string unit = *info.unit != '\0' ? std::string(" ") + info.unit : "";
    docs.push_back(std::string(info.help) + " From " + numberText(info.minimum) + " to " +
                   numberText(info.maximum) + unit + (info.integer != 0 ? ", whole numbers" : "") +
                   "; default " + numberText(info.product_default) + unit +
                   ". A new value is reached over the smoothing time; a value outside the range "
                   "raises ValueError.");
    return docs.back().c_str();
}

}  // namespace ve_python
