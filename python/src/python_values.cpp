/*
 * Turns Python values into C++ numbers, checking that each holds what it claims, and throws
 * TypeError or ValueError with messages that quote the value through reprOf. wholeNumber and
 * finiteNumber both reject bools first, through isBool, because Python's bool is an int subclass
 * and would otherwise pass the integer checks. numberText formats numbers for those messages.
 */
#include "python_values.h"

#include <cmath>
#include <cstdio>

namespace ve_python {
namespace {

// Covers both Python's bool and numpy.bool_. numpy is imported on every call, so each check needs
// numpy to be importable.
bool isBool(py::handle value) {
    return PyBool_Check(value.ptr()) ||
           py::isinstance(value, py::module_::import("numpy").attr("bool_"));
}

}  // namespace

std::string reprOf(py::handle value) {
    return py::repr(value).cast<std::string>();
}

std::string numberText(double value) {
    char text[32];
    // Up to ten significant digits with trailing zeros dropped: 1.5 gives "1.5" and 24.0 gives
    // "24".
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

long long wholeNumber(py::handle value, const std::string& what) {
    if (!isBool(value) && PyIndex_Check(value.ptr())) {
        // PyNumber_Index returns a new reference, so it is stolen rather than borrowed. A null
        // result means a Python error is already set.
        py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
        if (!index) throw py::error_already_set();
        int overflow = 0;
        // overflow becomes nonzero when the integer does not fit in a long long. The returned
        // value is then not usable.
        const long long whole = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
        if (overflow != 0) throw py::value_error(what + " " + reprOf(value) + " is out of range");
        return whole;
    }
    if (!isBool(value) && PyFloat_Check(value.ptr())) {
        const double number = PyFloat_AsDouble(value.ptr());
        if (!std::isfinite(number) || number != std::floor(number)) {
            throw py::value_error(what + " must be a whole number, got " + reprOf(value));
        }
        // Stays below 2^53 (about 9.007e15), where a double holds every whole number exactly. So
        // 44100.0 returns 44100, while 1.5 fails the floor test above.
        if (std::fabs(number) > 9.0e15) {
            throw py::value_error(what + " " + reprOf(value) + " is out of range");
        }
        return static_cast<long long>(number);
    }
    throw py::type_error(what + " must be a whole number, got " + reprOf(value) + " (" +
                         std::string(Py_TYPE(value.ptr())->tp_name) + ")");
}

double finiteNumber(py::handle value, const std::string& what) {
    // Accepts any type with nb_float, such as numpy float scalars, but never text or bytes, even
    // though those have their own conversions.
    const bool number = !isBool(value) && !PyUnicode_Check(value.ptr()) &&
                        !PyBytes_Check(value.ptr()) &&
                        (PyFloat_Check(value.ptr()) || PyIndex_Check(value.ptr()) ||
                         (Py_TYPE(value.ptr())->tp_as_number != nullptr &&
                          Py_TYPE(value.ptr())->tp_as_number->nb_float != nullptr));
    if (!number) {
        throw py::type_error(what + " must be a number, got " + reprOf(value) + " (" +
                             std::string(Py_TYPE(value.ptr())->tp_name) + ")");
    }
    const double result = PyFloat_AsDouble(value.ptr());
    // -1.0 is also a valid result, so failure shows only when a Python error is set.
    if (result == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    if (!std::isfinite(result)) {
        throw py::value_error(what + " must be a finite number, got " + reprOf(value));
    }
    return result;
}

}  // namespace ve_python
